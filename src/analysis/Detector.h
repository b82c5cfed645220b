// One detector channel's sample buffer for the current cycle: every ADC value as received,
// smoothed (the integral signal) and restored from the detector's lag (the real signal).
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/MathFilter.h"
#include "settings/ExtendedPrecision.h"

struct TSamplePoint {
    double Real = 0;     // restored signal
    double Integral = 0; // smoothed signal
    double Raw = 0;      // the ADC value as received
    double RealCopy = 0; // the same restored value as Real
};

using TValues = std::vector<TSamplePoint>;

class TDetector {
public:
    TDetector();
    virtual ~TDetector() = default;
    TDetector(const TDetector&) = delete;
    TDetector& operator=(const TDetector&) = delete;

    // Stores one sample at index Len. Once the buffer is full the sample still goes through
    // the smoother (so its history stays that of the real signal) but is not stored; it is
    // counted in Dropped instead.
    virtual void AddSample(int32_t Value);
    // Starts a new cycle at index 0. The smoother keeps its history on purpose: the first
    // smoothed values of a cycle blend in the end of the previous one.
    void Reset();
    // The real signal from two successive smoothed values, one Period apart: the trapezoid
    // inverse of a first-order lag with rate ExchangeRate. Returns Cur when the rate or the
    // period is zero (no lag to undo).
    double Restore(double Prev, double Cur) const;

    int32_t IntegralArrayId = 0; // chart array of the integral curve (kept for the run)
    int32_t RealArrayId = 0;     // chart array of the real curve
    double Period = 0;           // sample period, ms
    int32_t Len = 0;             // samples stored in this cycle
    TMathFilter Smoother;
    TValues Points;          // MaxSamples elements, allocated once
    double ExchangeRate = 0; // gas exchange rate, 1/s
    int32_t Dropped = 0;     // samples of this cycle that did not fit the buffer
};

// Field Kind (0 Real, 1 Integral, 2 Raw, 3 RealCopy) of the newest stored sample; 0 when
// nothing is stored or Kind is out of range.
double LastValue(const TDetector& Detector, int32_t Kind);
