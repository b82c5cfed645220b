// One cycle's signal as the archive keeps it: both channels' converter codes as received and
// everything the cycle's heights were computed from (sample period, smoothing half-widths and
// the smoothers' history carried over from the previous cycle, exchange rate, the time windows
// and calibration in force), with its compact, versioned byte encoding.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "analysis/MathFilter.h"
#include "settings/HromoData.h"

// A smoothing filter's state: its half-width and the samples it holds, newest first.
struct TSmootherState {
    int32_t Range = 0;
    std::vector<double> History;

    bool operator==(const TSmootherState&) const = default;
};

TSmootherState CaptureSmoother(const TMathFilter& filter);
// A filter in exactly the captured state: the held samples are fed again, oldest first.
void RestoreSmoother(TMathFilter& filter, const TSmootherState& state);

// A time window as it measured: channel, signal, baseline kind and edges.
struct TWindowSpec {
    int32_t Group = 2;
    int32_t IsReal = 0;
    int32_t WithOffset = 1;
    int32_t WStart = 0;
    int32_t WStop = 0;

    bool operator==(const TWindowSpec&) const = default;
};

struct TStoredChannel {
    TSmootherState Start;       // the smoother when the cycle began
    std::vector<int32_t> Codes; // the converter codes stored in the cycle, in order

    bool operator==(const TStoredChannel&) const = default;
};

struct TStoredSignal {
    static constexpr uint16_t Version = 1;

    double Period = 0;       // ms
    double ExchangeRate = 0; // 1/s
    std::array<TStoredChannel, 2> Channels;
    int32_t RelaxLimit = 0;
    int32_t CycleLimit = 0;
    std::vector<TWindowSpec> Windows; // list position i is component i
    int32_t Count = 0;                // components of the cycle's settings
    int32_t CalibrCount = 0;
    std::vector<std::array<TCalibrPart, MaxCalibrParts>> Calibr; // one per window

    bool operator==(const TStoredSignal&) const = default;
};

// Second differences of the codes (misses of a straight-line prediction) as zigzag varints,
// compressed with zlib, behind a header with a magic word, the format version and a CRC.
QByteArray EncodeSignal(const TStoredSignal& signal);
// False with a message naming what is wrong for anything that is not a whole, consistent
// signal of a known version; `signal` is then left as it was.
bool DecodeSignal(const QByteArray& bytes, TStoredSignal& signal, QString& error);
