// Retention time windows: each gas component's stretch of the cycle, the peak measurement in
// it (height above a baseline found from the lowest points beside the window), and the list
// of a run's windows, whose neighbours on one channel limit each other's baseline search.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/Detector.h"
#include "settings/HromoData.h"

class TTimeWindList;

// A window's reading: the peak height above the baseline and the sample index where it was
// found (-1 when the detector holds no sample), the window's first and last sample indices and
// the baseline's level there.
struct TPeak {
    double Height = 0;
    int64_t Apex = -1;
    int64_t First = -1;
    int64_t Last = -1;
    double BaseStart = 0;
    double BaseStop = 0;
};

class TTimeWind {
public:
    explicit TTimeWind(const TTimeWindowRec& Rec);
    virtual ~TTimeWind() = default;

    // Takes the channel kind and the window edges from Rec; the owning list stays.
    void Assign(const TTimeWindowRec& Rec);

    // Where this window's baseline search begins and ends, ms.
    int32_t LeftLimit() const;
    int32_t RightLimit() const;
    // Whether the detector's cycle has reached this window's end.
    bool IsPassed(const TDetector& Detector) const;
    // The peak height in this window above its baseline, on the detector's real or integral
    // signal. Reads stored samples only; 0 when the detector holds none.
    double Measure(const TDetector& Detector) const;
    // The same reading with the sample it was found at.
    TPeak MeasurePeak(const TDetector& Detector) const;

    int32_t Group = 2;             // 1 channel I, 2 channel II
    int32_t IsReal = 0;            // 1 real signal, 0 integral signal
    int32_t WithOffset = 1;        // 0 flat baseline, 1 sloped
    int32_t WStart = 0;            // ms
    int32_t WStop = 0;             // ms
    TTimeWindList* List = nullptr; // the owning list, not owned
};

class TTimeWindList {
public:
    TTimeWindList() = default;
    TTimeWindList(const TTimeWindList&) = delete;
    TTimeWindList& operator=(const TTimeWindList&) = delete;

    void Clear();
    // Appends Wind, takes ownership and sets its List; returns it.
    TTimeWind* Add(std::unique_ptr<TTimeWind> Wind);
    void Delete(int32_t i);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TTimeWind* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }
    TTimeWind* operator[](int32_t i) const { return Items(i); }

    int32_t LeftLimit(int32_t i) const { return Items(i)->LeftLimit(); }
    int32_t RightLimit(int32_t i) const { return Items(i)->RightLimit(); }

    int32_t RelaxLimit = 0; // earliest time any baseline search may start, ms
    int32_t CycleLimit = 0; // latest time any baseline search may reach, ms

private:
    std::vector<std::unique_ptr<TTimeWind>> items_;
};

// The sample index of a time on a detector's axis: Time / Period truncated toward zero, the
// division in extended precision (so that 5000 ms at the default 185.185... ms period is
// index 26, not the 27 a double division gives).
int64_t SampleIndex(int32_t Time, double Period);

// The concentration of a peak height X by a component's piecewise-linear calibration of N
// parts (N clamped to 1..16): the part with the smallest right border above X, else the one
// with the largest border. A result that is not a finite number gives 0.
double Concentration(int32_t N, const std::array<TCalibrPart, MaxCalibrParts>& Parts, double X);
