// The archived signal and its byte encoding; see StoredSignal.h.
#include "StoredSignal.h"

#include <QDataStream>
#include <QIODevice>
#include <cmath>

#include "analysis/Texts.h"

namespace {
namespace T = AnalysisTexts;

constexpr char Magic[4] = {'K', 'S', 'I', 'G'};
constexpr int HeaderSize = 14; // magic, version, body length, body CRC
// Far above a full cycle of two channels (16384 codes of at most 5 bytes each, plus the
// settings); a claim beyond it is a corrupt header, not a signal to allocate for.
constexpr quint32 MaxPayload = 4u << 20;

quint32 crc32(const char* data, qsizetype size) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ static_cast<quint8>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putLE(QByteArray& out, quint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

quint64 getLE(const QByteArray& in, int at, int bytes) {
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<quint64>(static_cast<quint8>(in[at + i])) << (8 * i);
    return v;
}

// Successive codes differ little (a slow baseline with noise), so their differences mostly
// fit one or two bytes.
QByteArray packCodes(const std::vector<int32_t>& codes) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(codes.size()) * 2);
    // Each code is predicted on the line through the two before it; peaks are smooth over
    // several samples, so the misses stay small where plain differences grow.
    int64_t prev = 0, prev2 = 0;
    for (const int32_t code : codes) {
        const int64_t d = static_cast<int64_t>(code) - (2 * prev - prev2);
        prev2 = prev;
        prev = code;
        auto z = (static_cast<uint64_t>(d) << 1) ^ static_cast<uint64_t>(d >> 63);
        while (z >= 0x80) {
            out.append(static_cast<char>((z & 0x7F) | 0x80));
            z >>= 7;
        }
        out.append(static_cast<char>(z));
    }
    return out;
}

bool unpackCodes(const QByteArray& in, qsizetype count, std::vector<int32_t>& codes) {
    codes.clear();
    codes.reserve(static_cast<size_t>(count));
    qsizetype at = 0;
    int64_t prev = 0, prev2 = 0;
    for (qsizetype n = 0; n < count; ++n) {
        uint64_t z = 0;
        int shift = 0;
        for (;;) {
            if (at >= in.size() || shift > 35)
                return false;
            const auto b = static_cast<quint8>(in[at++]);
            z |= static_cast<uint64_t>(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80))
                break;
        }
        const auto d = static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
        const int64_t code = 2 * prev - prev2 + d;
        if (code < INT32_MIN || code > INT32_MAX)
            return false;
        codes.push_back(static_cast<int32_t>(code));
        prev2 = prev;
        prev = code;
    }
    return at == in.size();
}

// Concentration reads the first CalibrCount parts, at least one and at most all.
int usedParts(int32_t calibrCount) {
    return std::clamp<int32_t>(calibrCount, 1, MaxCalibrParts);
}

void prepare(QDataStream& s) {
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
}
} // namespace

TSmootherState CaptureSmoother(const TMathFilter& filter) {
    TSmootherState s;
    s.Range = filter.Range();
    const auto& buf = filter.Buf();
    s.History.assign(
        buf.begin(),
        buf.begin() + std::clamp<int32_t>(filter.Samples(), 0, static_cast<int32_t>(buf.size())));
    return s;
}

void RestoreSmoother(TMathFilter& filter, const TSmootherState& state) {
    filter = TMathFilter(state.Range);
    for (auto it = state.History.rbegin(); it != state.History.rend(); ++it)
        filter.Add(*it);
}

QByteArray EncodeSignal(const TStoredSignal& signal) {
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        prepare(s);
        s << signal.Period << signal.ExchangeRate;
        for (const TStoredChannel& ch : signal.Channels) {
            s << qint32(ch.Start.Range) << quint32(ch.Start.History.size());
            // The smoother holds converter codes, whole numbers that pack like the codes;
            // anything else is kept as doubles.
            std::vector<int32_t> whole;
            for (const double v : ch.Start.History)
                if (v == std::trunc(v) && v >= INT32_MIN && v <= INT32_MAX)
                    whole.push_back(static_cast<int32_t>(v));
            const bool packed = whole.size() == ch.Start.History.size();
            s << quint8(packed ? 1 : 0);
            if (packed) {
                s << packCodes(whole);
            } else {
                for (const double v : ch.Start.History)
                    s << v;
            }
            s << quint32(ch.Codes.size()) << packCodes(ch.Codes);
        }
        s << qint32(signal.RelaxLimit) << qint32(signal.CycleLimit) << qint32(signal.Count)
          << qint32(signal.CalibrCount) << quint32(signal.Windows.size());
        for (size_t i = 0; i < signal.Windows.size(); ++i) {
            const TWindowSpec& w = signal.Windows[i];
            s << qint32(w.Group) << qint32(w.IsReal) << qint32(w.WithOffset) << qint32(w.WStart)
              << qint32(w.WStop);
            // Only the parts the concentration can reach.
            const auto& parts = signal.Calibr.at(i);
            for (int k = 0; k < usedParts(signal.CalibrCount); ++k)
                s << parts[static_cast<size_t>(k)].A << parts[static_cast<size_t>(k)].B
                  << qint32(parts[static_cast<size_t>(k)].RightSide);
        }
    }
    const QByteArray body = qCompress(payload, 6);
    QByteArray out;
    out.reserve(HeaderSize + body.size());
    out.append(Magic, 4);
    putLE(out, TStoredSignal::Version, 2);
    putLE(out, static_cast<quint64>(body.size()), 4);
    putLE(out, crc32(body.constData(), body.size()), 4);
    out.append(body);
    return out;
}

bool DecodeSignal(const QByteArray& bytes, TStoredSignal& signal, QString& error) {
    if (bytes.size() < HeaderSize || !bytes.startsWith(QByteArray(Magic, 4))) {
        error = T::SignalNotASignal;
        return false;
    }
    const auto version = static_cast<quint16>(getLE(bytes, 4, 2));
    if (version != TStoredSignal::Version) {
        error = T::SignalUnknownVersion.arg(version);
        return false;
    }
    const auto bodySize = getLE(bytes, 6, 4);
    if (bodySize != static_cast<quint64>(bytes.size() - HeaderSize)) {
        error = T::SignalTruncated;
        return false;
    }
    const char* body = bytes.constData() + HeaderSize;
    if (crc32(body, bytes.size() - HeaderSize) != getLE(bytes, 10, 4) || bodySize < 4) {
        error = T::SignalCorrupt;
        return false;
    }
    // qCompress leads with the payload's length, big-endian.
    const quint32 claimed = (quint32(quint8(body[0])) << 24) | (quint32(quint8(body[1])) << 16) |
                            (quint32(quint8(body[2])) << 8) | quint32(quint8(body[3]));
    if (claimed > MaxPayload) {
        error = T::SignalCorrupt;
        return false;
    }
    const QByteArray payload =
        qUncompress(reinterpret_cast<const uchar*>(body), static_cast<qsizetype>(bodySize));
    if (payload.size() != static_cast<qsizetype>(claimed)) {
        error = T::SignalCorrupt;
        return false;
    }

    TStoredSignal r;
    QDataStream s(payload);
    prepare(s);
    const auto bad = [&error] {
        error = T::SignalInconsistent;
        return false;
    };
    s >> r.Period >> r.ExchangeRate;
    // The exchange rate is the settings' single-precision value as the cycle measured with it,
    // whatever the settings file held (infinite or not a number included); the signal keeps
    // it so that measuring again gives what the cycle gave.
    if (!std::isfinite(r.Period))
        return bad();
    for (TStoredChannel& ch : r.Channels) {
        qint32 range = 0;
        quint32 held = 0;
        s >> range >> held;
        if (s.status() != QDataStream::Ok || range < 0 || range > TMathFilter::MaxRange ||
            held > quint32(2 * range + 1))
            return bad();
        ch.Start.Range = range;
        quint8 historyKind = 0;
        s >> historyKind;
        if (historyKind == 1) {
            QByteArray bytes;
            std::vector<int32_t> whole;
            s >> bytes;
            if (s.status() != QDataStream::Ok || !unpackCodes(bytes, held, whole))
                return bad();
            ch.Start.History.assign(whole.begin(), whole.end());
        } else if (historyKind == 0) {
            ch.Start.History.resize(held);
            for (double& v : ch.Start.History)
                s >> v;
        } else {
            return bad();
        }
        quint32 count = 0;
        QByteArray packed;
        s >> count;
        if (s.status() != QDataStream::Ok || count > quint32(MaxSamples))
            return bad();
        s >> packed;
        if (s.status() != QDataStream::Ok || !unpackCodes(packed, count, ch.Codes))
            return bad();
    }
    qint32 relax = 0, cycle = 0, count = 0, parts = 0;
    quint32 windows = 0;
    s >> relax >> cycle >> count >> parts >> windows;
    if (s.status() != QDataStream::Ok || windows > quint32(MaxComponents) || count < 0 ||
        count > MaxComponents)
        return bad();
    r.RelaxLimit = relax;
    r.CycleLimit = cycle;
    r.Count = count;
    r.CalibrCount = parts;
    r.Windows.resize(windows);
    r.Calibr.resize(windows);
    for (quint32 i = 0; i < windows; ++i) {
        TWindowSpec& w = r.Windows[i];
        qint32 g = 0, real = 0, offset = 0, start = 0, stop = 0;
        s >> g >> real >> offset >> start >> stop;
        w = {g, real, offset, start, stop};
        for (int k = 0; k < usedParts(parts); ++k) {
            TCalibrPart& p = r.Calibr[i][static_cast<size_t>(k)];
            qint32 side = 0;
            s >> p.A >> p.B >> side;
            p.RightSide = side;
        }
    }
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return bad();
    signal = std::move(r);
    return true;
}
