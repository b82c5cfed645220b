// Measuring an archived cycle again: the detectors rebuilt from the stored codes and smoother
// history, then each window measured and converted exactly as at the end of a live cycle.
#pragma once

#include <array>
#include <vector>

#include "analysis/Detector.h"
#include "analysis/PeakDiagnostics.h"
#include "analysis/StoredSignal.h"

struct TRemeasured {
    std::array<int, MaxComponents> Found{}; // 1 measured, 0 window end not reached
    std::array<double, MaxComponents> Heights{};
    std::array<double, MaxComponents> Concentrations{};
    // Where each measured height was found: the time of that sample from the cycle's start,
    // ms, on the axis the windows are set on (Found 1 only).
    std::array<double, MaxComponents> ApexTimes{};
    int32_t Count = 0; // windows measured (list positions)
    // Each window's apex position, edge baselines and the channels' noise, as a live cycle
    // keeps them.
    TPeakDiagnostics Diagnostics;
};

// Fills the detector with one stored channel: period, rate, the smoother as the cycle began,
// then every code through AddSample.
void RebuildDetector(const TStoredSignal& signal, int channel, TDetector& detector);

// The cycle measured with the windows and calibration it was measured with.
TRemeasured Remeasure(const TStoredSignal& signal);
// The cycle measured with other windows (list position i is component i), other search
// limits and another calibration of `parts` parts per component.
TRemeasured Remeasure(const TStoredSignal& signal, const std::vector<TWindowSpec>& windows,
                      int32_t relaxLimit, int32_t cycleLimit, int32_t parts,
                      const std::vector<std::array<TCalibrPart, MaxCalibrParts>>& calibr);

// A component record's channel kind as the window that measures it.
TWindowSpec WindowSpecOf(const TTimeWindowRec& rec);
