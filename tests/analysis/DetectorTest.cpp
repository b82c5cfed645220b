// The detector buffer: what each stored sample holds, the restoration to the last bit in
// extended precision, the smoother's history across cycles, and a full buffer.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "analysis/Detector.h"
#include "analysis/TimeWind.h"
#include "settings/HromoData.h"
#include "support/Defaults.h"

namespace {

// The reference results depend on 80-bit long double; a platform without it would quietly
// give different indices and restored values.
TEST(ExtendedPrecision, LongDoubleIsEightyBitAndDecidesIndices) {
    EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
    const double period = DefaultSamplePeriod();
    EXPECT_NEAR(period, 185.185185, 1e-6);
    EXPECT_EQ(SampleIndex(5000, period), 26);
    EXPECT_EQ(static_cast<int>(5000 / period), 27); // what a double division would give
    EXPECT_EQ(SampleIndex(10000, period), 53);
    EXPECT_EQ(SampleIndex(15000, period), 80);
    EXPECT_EQ(SampleIndex(-1, period), 0); // truncated toward zero
}

TEST(Detector, RestorationOfHundredToHundredTenIsExtendedPrecisionResult) {
    TDetector d;
    d.Period = 200;
    d.ExchangeRate = 0.5;
    const double r = d.Restore(100, 110);
    EXPECT_EQ(std::bit_cast<uint64_t>(r), std::bit_cast<uint64_t>(205.00000000000009));
    EXPECT_NE(r, 205.0);
}

TEST(Detector, SamplesStoreRawSmoothedAndRestored) {
    TDetector d;
    d.Period = 200;
    d.ExchangeRate = 0.5;
    d.AddSample(100);
    EXPECT_EQ(d.Len, 1);
    EXPECT_EQ(d.Points[0].Raw, 100);
    EXPECT_EQ(d.Points[0].Integral, 100);
    EXPECT_EQ(d.Points[0].Real, 100); // first of the cycle: nothing to restore from
    d.AddSample(110);
    EXPECT_EQ(d.Points[1].Real, 205.00000000000009);
    EXPECT_EQ(d.Points[1].RealCopy, d.Points[1].Real);
    EXPECT_EQ(LastValue(d, 0), d.Points[1].Real);
    EXPECT_EQ(LastValue(d, 1), 110);
    EXPECT_EQ(LastValue(d, 2), 110);
    EXPECT_EQ(LastValue(d, 3), d.Points[1].Real);
}

// p - q differs from c in the last bits once rounded to double, so a constant restores to
// itself within a few units in the last place, not bit for bit.
TEST(Detector, ConstantInputRestoresToItself) {
    TDetector d;
    d.Period = DefaultSamplePeriod();
    d.ExchangeRate = 0.5;
    d.Smoother.SetRange(3);
    for (int i = 0; i < 50; ++i) {
        d.AddSample(4321);
        ASSERT_EQ(d.Points[i].Integral, 4321);
        ASSERT_DOUBLE_EQ(d.Points[i].Real, 4321);
    }
}

TEST(Detector, EmptyDetectorLastValueIsZero) {
    TDetector d;
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(LastValue(d, kind), 0.0);
    d.AddSample(5);
    EXPECT_EQ(LastValue(d, 4), 0.0);
    d.Reset();
    EXPECT_EQ(LastValue(d, 2), 0.0);
}

TEST(Detector, ResetKeepsSmootherHistory) {
    TDetector d;
    d.Period = 200;
    d.ExchangeRate = 0.5;
    d.Smoother.SetRange(1);
    for (int i = 0; i < 3; ++i)
        d.AddSample(300);
    d.Reset();
    d.AddSample(0); // held 0, 300, 300 weighted 1, 2, 1
    EXPECT_EQ(d.Len, 1);
    EXPECT_EQ(d.Points[0].Integral, 225);
    EXPECT_EQ(d.Points[0].Real, 225);
}

TEST(Detector, ZeroRateOrPeriodLeavesSmoothedSignal) {
    for (auto [period, rate] : {std::pair{200.0, 0.0}, std::pair{0.0, 0.5}}) {
        TDetector d;
        d.Period = period;
        d.ExchangeRate = rate;
        d.AddSample(100);
        d.AddSample(110);
        EXPECT_EQ(d.Points[1].Real, 110) << period << " " << rate;
    }
}

TEST(Detector, SamplesBeyondBufferAreCountedNotStored) {
    TDetector d;
    d.Period = 200;
    d.ExchangeRate = 0.5;
    for (int i = 0; i < MaxSamples; ++i)
        d.AddSample(i);
    EXPECT_EQ(d.Len, MaxSamples);
    EXPECT_EQ(d.Dropped, 0);
    d.AddSample(-1);
    d.AddSample(-2);
    EXPECT_EQ(d.Len, MaxSamples);
    EXPECT_EQ(d.Dropped, 2);
    EXPECT_EQ(LastValue(d, 2), MaxSamples - 1);
    d.Reset();
    EXPECT_EQ(d.Dropped, 0);
    EXPECT_EQ(d.Len, 0);
}

} // namespace
