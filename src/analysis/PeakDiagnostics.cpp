// Peak positions, edge baselines and channel noise; see PeakDiagnostics.h.
#include "PeakDiagnostics.h"

#include <algorithm>
#include <cmath>
#include <limits>

// A window the cycle has not yet passed gives the default reading: Measured false and everything
// else 0.
TPeakReading ReadPeak(const TTimeWind& window, const TDetector& detector) {
    TPeakReading r;
    if (!window.IsPassed(detector))
        return r;
    const TPeak p = window.MeasurePeak(detector);
    r.Measured = true;
    r.Height = p.Height;
    r.BaseStart = p.BaseStart;
    r.BaseStop = p.BaseStop;
    // Without an apex, the reading stays measured with its height and baselines, but it has no
    // time, position or top.
    if (p.Apex < 0)
        return r;
    // The same product as the re-measurement of an archived cycle, so the two agree exactly.
    r.ApexTime = static_cast<double>(p.Apex) * detector.Period;
    const double width = static_cast<double>(window.WStop) - window.WStart;
    // For WStart 1000, WStop 3000 and an apex at 2500 ms, the position is (2500 − 1000) / 2000 =
    // 0.75.
    r.Position = width > 0 ? (r.ApexTime - window.WStart) / width : 0.5;
    r.Found = p.Apex != p.First && p.Apex != p.Last && p.Height > 0;
    return r;
}

double ChannelNoise(const TTimeWindList& list, int32_t group, const TDetector& detector) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    const int64_t len =
        std::min<int64_t>(detector.Len, static_cast<int64_t>(detector.Points.size()));
    // The negated test also turns away a NaN period.
    if (len <= 0 || !(detector.Period > 0))
        return none;
    int64_t end = len;
    // The end moves to the earliest start among this group's windows; if the group has no windows,
    // it stays at len.
    for (int32_t i = 0; i < std::min(list.Count(), MaxComponents); ++i)
        if (list[i]->Group == group)
            end = std::min(end, SampleIndex(list[i]->WStart, detector.Period));
    const int64_t begin = std::max<int64_t>(0, SampleIndex(list.RelaxLimit, detector.Period));
    end = std::clamp<int64_t>(end, 0, len);
    // n is negative when RelaxLimit lies past the first window's start, and the test below then
    // returns NaN as well.
    const int64_t n = end - begin;
    if (n < MinNoiseSamples)
        return none;
    // Least squares about the stretch's middle sample keeps the sums small.
    const double mid = static_cast<double>(begin + end - 1) / 2;
    double sy = 0, sxx = 0, sxy = 0;
    for (int64_t j = begin; j < end; ++j) {
        const double x = static_cast<double>(j) - mid;
        const double y = detector.Points[static_cast<size_t>(j)].Real;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double mean = sy / static_cast<double>(n);
    const double slope = sxx > 0 ? sxy / sxx : 0;
    double ss = 0;
    for (int64_t j = begin; j < end; ++j) {
        const double e = detector.Points[static_cast<size_t>(j)].Real - mean -
                         slope * (static_cast<double>(j) - mid);
        ss += e * e;
    }
    // Two parameters fitted: n - 2 degrees of freedom.
    const double s = std::sqrt(ss / static_cast<double>(n - 2));
    // A non-finite signal value spoils the sums, and such a result is reported as NaN.
    return std::isfinite(s) ? s : none;
}

TPeakDiagnostics DiagnosePeaks(const TTimeWindList& list, const TDetector& d1,
                               const TDetector& d2) {
    TPeakDiagnostics d;
    d.Count = std::min(list.Count(), MaxComponents);
    for (int32_t i = 0; i < d.Count; ++i) {
        const TTimeWind* w = list[i];
        // Group 1 reads d1; any other group reads d2.
        d.Peaks[static_cast<size_t>(i)] = ReadPeak(*w, w->Group == 1 ? d1 : d2);
    }
    // Noise is measured only for groups 1 and 2, whatever groups the list holds.
    d.Noise = {ChannelNoise(list, 1, d1), ChannelNoise(list, 2, d2)};
    return d;
}
