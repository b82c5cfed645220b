// What a cycle shows of each peak beyond its height: where its top lies in the window, the
// baseline under the window's edges, and how noisy each channel's signal was. Kept beside the
// composition row so that a peak creeping towards its window's edge is seen before it leaves.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/Detector.h"
#include "analysis/TimeWind.h"
#include "settings/HromoData.h"

struct TPeakReading {
    bool Measured = false; // the cycle reached the window's end
    // A top inside the window: the highest point above the baseline lies neither on the
    // window's first nor on its last sample and stands above the baseline. A peak that has
    // left the window leaves only a slope, whose highest point is an edge.
    bool Found = false;
    double ApexTime = 0; // ms from the cycle's start, on the windows' axis
    double Height = 0;   // above the baseline, as the composition measures it
    // (ApexTime - WStart) / (WStop - WStart): 0 at the window's start, 1 at its end; 0.5 for a
    // window without width.
    double Position = 0;
    double BaseStart = 0; // the baseline's level at the window's start
    double BaseStop = 0;  // and at its end
};

struct TPeakDiagnostics {
    int32_t Count = 0; // windows read (list positions)
    std::array<TPeakReading, MaxComponents> Peaks{};
    // Per channel (I, II): the noise of the restored signal (see ChannelNoise); NaN when the
    // channel had no quiet stretch to measure it on.
    std::array<double, 2> Noise{};
};

// One window on its channel's detector, exactly as the composition measures it.
TPeakReading ReadPeak(const TTimeWind& window, const TDetector& detector);

// The noise of one channel (group 1 or 2): the standard deviation of the restored signal about
// its least-squares straight line (so that a drifting baseline does not count as noise) over
// the quiet stretch before the channel's first window, from the list's RelaxLimit (the end of
// the injection upset) to that window's start. A channel without windows uses the whole cycle
// from RelaxLimit. NaN with fewer than MinNoiseSamples samples there.
double ChannelNoise(const TTimeWindList& list, int32_t group, const TDetector& detector);
inline constexpr int32_t MinNoiseSamples = 8;

// Every window of the list (up to MaxComponents) and both channels' noise.
TPeakDiagnostics DiagnosePeaks(const TTimeWindList& list, const TDetector& d1, const TDetector& d2);
