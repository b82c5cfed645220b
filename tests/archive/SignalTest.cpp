// The archived signal's encoding: what goes in comes out whole, and anything damaged is
// refused with a message instead of being measured.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "analysis/Remeasure.h"
#include "analysis/StoredSignal.h"

namespace {

TStoredSignal SampleSignal() {
    TStoredSignal s;
    s.Period = 1000.0 / 5.4;
    s.ExchangeRate = 0.3f;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 40);
    for (int ch = 0; ch < 2; ++ch) {
        s.Channels[ch].Start.Range = 3 + ch;
        for (int k = 0; k < 2 * (3 + ch) + 1; ++k)
            // Channel II's history is not whole codes: the other way of keeping it.
            s.Channels[ch].Start.History.push_back(1000 + k + (ch == 1 ? 0.25 : 0.0));
        // A full buffer, with the converter's extremes in it.
        for (int k = 0; k < MaxSamples; ++k)
            s.Channels[ch].Codes.push_back(static_cast<int32_t>(50000 + 3 * k + noise(rng)));
        s.Channels[ch].Codes[10] = -8388608;
        s.Channels[ch].Codes[11] = 8388607;
    }
    s.RelaxLimit = 1000;
    s.CycleLimit = 180000;
    s.Count = 2;
    s.CalibrCount = 3;
    s.Windows = {{1, 1, 0, 10000, 20000}, {2, 0, 1, 30000, 45000}};
    s.Calibr.resize(2);
    s.Calibr[0][0] = {0.001, 0.5, 100};
    s.Calibr[1][2] = {-2.25, 1e-9, 400};
    return s;
}

TEST(StoredSignalTest, RoundTrip_KeepsEverythingAndIsCompact) {
    const TStoredSignal s = SampleSignal();
    const QByteArray bytes = EncodeSignal(s);
    TStoredSignal back;
    QString error;
    ASSERT_TRUE(DecodeSignal(bytes, back, error)) << error.toStdString();
    EXPECT_EQ(back, s);
    // Raw codes as 32-bit integers would take 4 bytes each.
    EXPECT_LT(bytes.size(), 2 * MaxSamples * 4 / 2);
}

TEST(StoredSignalTest, EmptyCycle_RoundTrips) {
    TStoredSignal s;
    TStoredSignal back = SampleSignal();
    QString error;
    ASSERT_TRUE(DecodeSignal(EncodeSignal(s), back, error)) << error.toStdString();
    EXPECT_EQ(back, s);
}

TEST(StoredSignalTest, DamagedBytes_RefusedWithMessageAndTargetUntouched) {
    const QByteArray good = EncodeSignal(SampleSignal());
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    QByteArray newer = good;
    newer[4] = 2;
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray longer = good + QByteArray("tail");
    const std::vector<Case> cases{
        {"empty", QByteArray()},
        {"header only", good.left(10)},
        {"truncated", good.left(good.size() - 1)},
        {"cut in half", good.left(good.size() / 2)},
        {"one bit flipped", flipped},
        {"unknown version", newer},
        {"not a signal", badMagic},
        {"trailing bytes", longer},
        {"garbage", QByteArray(4096, '\xA5')},
    };
    for (const Case& c : cases) {
        TStoredSignal target = SampleSignal();
        const TStoredSignal before = target;
        QString error;
        EXPECT_FALSE(DecodeSignal(c.bytes, target, error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(target, before) << c.what;
    }
}

TEST(StoredSignalTest, ExchangeRateFromAnySettingsFile_RoundTrips) {
    // A settings file can hold any single-precision bits for the exchange rate; a cycle run
    // with it is archived and must read back, to be measured again as it measured.
    for (const double rate : {std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()}) {
        TStoredSignal s = SampleSignal();
        s.ExchangeRate = rate;
        TStoredSignal back;
        QString error;
        ASSERT_TRUE(DecodeSignal(EncodeSignal(s), back, error)) << rate << error.toStdString();
        EXPECT_EQ(std::isnan(back.ExchangeRate), std::isnan(rate));
        if (!std::isnan(rate)) {
            EXPECT_EQ(back.ExchangeRate, rate);
        }
        back.ExchangeRate = s.ExchangeRate = 0;
        EXPECT_EQ(back, s);
    }
}

TEST(StoredSignalTest, UnknownVersion_NamedInMessage) {
    QByteArray bytes = EncodeSignal(SampleSignal());
    bytes[4] = 7;
    TStoredSignal target;
    QString error;
    ASSERT_FALSE(DecodeSignal(bytes, target, error));
    EXPECT_TRUE(error.contains("7")) << error.toStdString();
}

TEST(StoredSignalTest, SmootherRestored_ContinuesExactlyAsTheOriginal) {
    for (const int range : {0, 1, 5, TMathFilter::MaxRange}) {
        TMathFilter original(range);
        for (int k = 0; k < 3 * range + 2; ++k)
            original.Add(1000 + 37 * k % 101);
        // A narrower half-width later in the run keeps the newest samples.
        original.SetRange(range / 2);
        TMathFilter copy;
        RestoreSmoother(copy, CaptureSmoother(original));
        for (int k = 0; k < 20; ++k) {
            original.Add(5000 - 13 * k);
            copy.Add(5000 - 13 * k);
            ASSERT_EQ(original.Value(), copy.Value()) << range << " " << k;
        }
    }
}

} // namespace
