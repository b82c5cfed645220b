// The archive's stored-signal decoder on arbitrary bytes, and on arbitrary payloads inside a
// sound envelope (magic, version, length, CRC, compressed body) so that the field reading
// past the checksum gets exercised too. What decodes must encode back to the same bytes,
// keep its own limits, restore its smoothers exactly and re-measure without fault; what
// does not must leave the target as it was and say why.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzCheck.h"
#include "analysis/MathFilter.h"
#include "analysis/Remeasure.h"
#include "analysis/StoredSignal.h"

namespace {

quint32 crc32(const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c ^= static_cast<quint8>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void putLE(QByteArray& out, quint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The payload behind a header the decoder accepts.
QByteArray envelope(const QByteArray& payload) {
    const QByteArray body = qCompress(payload, 1);
    QByteArray out("KSIG", 4);
    putLE(out, TStoredSignal::Version, 2);
    putLE(out, static_cast<quint64>(body.size()), 4);
    putLE(out, crc32(body), 4);
    return out + body;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// A decoded signal as the archive view uses it.
void checkDecoded(const TStoredSignal& s) {
    FUZZ_CHECK(std::isfinite(s.Period));
    FUZZ_CHECK(s.Count >= 0 && s.Count <= MaxComponents);
    FUZZ_CHECK(s.Windows.size() <= size_t(MaxComponents));
    FUZZ_CHECK(s.Calibr.size() == s.Windows.size());
    for (const TStoredChannel& ch : s.Channels) {
        FUZZ_CHECK(ch.Start.Range >= 0 && ch.Start.Range <= TMathFilter::MaxRange);
        FUZZ_CHECK(ch.Start.History.size() <= size_t(2 * ch.Start.Range + 1));
        FUZZ_CHECK(ch.Codes.size() <= size_t(MaxSamples));
        // The smoother comes back exactly as it was kept.
        TMathFilter f;
        RestoreSmoother(f, ch.Start);
        const TSmootherState again = CaptureSmoother(f);
        FUZZ_CHECK(again.Range == ch.Start.Range);
        FUZZ_CHECK(sameBits(again.History, ch.Start.History));
    }
    // Encoding what was decoded and decoding it again gives the same bytes.
    const QByteArray bytes = EncodeSignal(s);
    TStoredSignal back;
    QString error;
    FUZZ_CHECK(DecodeSignal(bytes, back, error));
    FUZZ_CHECK(EncodeSignal(back) == bytes);

    const TRemeasured r = Remeasure(s);
    FUZZ_CHECK(r.Count >= 0 && r.Count <= MaxComponents);
    FUZZ_CHECK(size_t(r.Count) == std::min(s.Windows.size(), size_t(MaxComponents)));
    for (int i = 0; i < MaxComponents; ++i) {
        FUZZ_CHECK(r.Found[i] == 0 || r.Found[i] == 1);
        FUZZ_CHECK(i < r.Count || r.Found[i] == 0);
        // Negative and not-a-number concentrations are shown as 0.
        FUZZ_CHECK(r.Concentrations[i] >= 0 || r.Found[i] == 0);
    }
}

void decode(const QByteArray& bytes) {
    // A target holding something else: a refused signal leaves it alone.
    TStoredSignal target;
    target.Period = 123.5;
    target.Count = 3;
    target.Channels[1].Codes = {1, 2, 3};
    const QByteArray before = EncodeSignal(target);
    QString error;
    const bool ok = DecodeSignal(bytes, target, error);
    if (!ok) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(EncodeSignal(target) == before);
        return;
    }
    checkDecoded(target);
}

TStoredSignal seedSignal(int codes, bool wholeHistory) {
    TStoredSignal s;
    s.Period = 1000.0 / 5.4;
    s.ExchangeRate = 0.3f;
    for (int ch = 0; ch < 2; ++ch) {
        s.Channels[ch].Start.Range = 2 + ch;
        for (int k = 0; k < 2 * (2 + ch) + 1; ++k)
            s.Channels[ch].Start.History.push_back(1000 + k + (wholeHistory ? 0.0 : 0.25));
        for (int k = 0; k < codes; ++k) {
            const int peak =
                std::abs(k - codes / 2) < 10 ? 4000 - 400 * std::abs(k - codes / 2) : 0;
            s.Channels[ch].Codes.push_back(50000 + 3 * k + ((k * 7919) % 61) - 30 + peak);
        }
    }
    s.RelaxLimit = 1000;
    s.CycleLimit = codes * 185;
    s.Count = 2;
    s.CalibrCount = 2;
    s.Windows = {{1, 1, 0, codes * 185 / 4, codes * 185 * 3 / 4}, {2, 0, 1, 0, codes * 185}};
    s.Calibr.resize(2);
    s.Calibr[0][0] = {0.001, 0.5, 100000};
    s.Calibr[1][1] = {0.002, -1, 400000};
    return s;
}

} // namespace

// With KESTROLA_FUZZ_SEEDS set to a directory, writes the seed inputs there and stops.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("KESTROLA_FUZZ_SEEDS");
    if (!dir)
        return 0;
    int n = 0;
    for (const int codes : {0, 40, 300})
        for (const bool whole : {true, false}) {
            const QByteArray bytes = EncodeSignal(seedSignal(codes, whole));
            // As stored (raw), and as the payload behind the envelope.
            for (const char mode : {'\0', '\1'}) {
                QByteArray input(1, mode);
                input += mode == 0 ? bytes : qUncompress(bytes.mid(14));
                FILE* f = std::fopen(
                    (QByteArray(dir) + "/seed" + QByteArray::number(n++)).constData(), "wb");
                if (!f)
                    FUZZ_FAIL("cannot write a seed");
                std::fwrite(input.constData(), 1, size_t(input.size()), f);
                std::fclose(f);
            }
        }
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1,
                          static_cast<qsizetype>(size - 1));
    decode(data[0] & 1 ? envelope(rest) : rest);
    return 0;
}
