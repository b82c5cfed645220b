// The instrument settings record: everything the program knows about the instrument and the
// analysis. A plain value type, copied into each window that edits or uses it.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "DateTime.h"

constexpr int MaxComponents = 16;  // time windows (gas components)
constexpr int MaxCalibrParts = 16; // calibration parts per component
constexpr int MaxSamples = 16384;  // samples per channel and cycle
constexpr int MaxHistoryPoints = 1440;

using TColor = int32_t; // 0x00BBGGRR, red in the low byte

struct TTimeWindowRec {
    int32_t WStart = 0;   // ms from the start of the cycle
    int32_t WStop = 0;    // ms
    double BeforeInc = 0; // carried, never written
    int32_t Channel =
        0;        // kind 0..7: bit 0 sloped baseline, bit 1 integral signal, bit 2 channel II
    QString Name; // at most 255 characters
    TColor Color = 0;
    int32_t SensorID = 0; // carried, never written

    bool operator==(const TTimeWindowRec&) const = default;
};

struct TCalibrPart {
    double A = 0;          // slope: concentration per unit of peak height
    double B = 0;          // offset
    int32_t RightSide = 0; // right border of the part, in peak-height units

    bool operator==(const TCalibrPart&) const = default;
};

struct TNet {
    QString Path;     // mail directory of the data receiver
    QString PassWord; // kept in memory in the clear; never written so

    bool operator==(const TNet&) const = default;
};

struct THromoData {
    QString Sourse; // serial port name
    int32_t Count = 0;
    std::array<TTimeWindowRec, MaxComponents> TimeWindow{};
    int32_t CalibrCount = 0;
    std::array<std::array<TCalibrPart, MaxCalibrParts>, MaxComponents> Calibr{};
    int32_t Steps = 0;     // sample period in ms; 0: derived from the converter settings
    int32_t GasOut = 0;    // cycle time, ms
    int32_t GasLoad = 0;   // dose sampling time, ms
    int32_t TimeOut = 0;   // link watchdog interval, ms
    float GasExChg = 0;    // gas exchange rate constant, 1/s
    int32_t RelaxTime = 0; // earliest time in the cycle for a baseline, ms
    double Min = 0;        // live chart's vertical range, thousands of counts
    double Max = 0;
    std::array<uint8_t, 3> Force{}; // gain codes; [1] channel I, [2] channel II
    uint16_t Filter = 0;            // converter output-rate divisor
    int32_t QuartzHertz = 0;
    int32_t Multiplaer = 0;
    int32_t RangeIn = 0;  // smoothing half-width, channel I
    int32_t RangeOut = 0; // smoothing half-width, channel II
    TNet Net;
    TDateTime StartTime = 0;  // start of the current cycle
    TDateTime CalibrTime = 0; // last calibration

    bool operator==(const THromoData&) const = default;
};

// Converter output rate in Hz: QuartzHertz / (Multiplaer * 128 * Filter).
double AdcRate(const THromoData& d);

// Sample period in ms: Steps when set, otherwise derived from the converter settings. The
// division is done in extended precision and rounded once to double.
double SamplePeriod(const THromoData& d);
