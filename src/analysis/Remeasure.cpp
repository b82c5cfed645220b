// Re-measurement of an archived cycle; see Remeasure.h.
#include "Remeasure.h"

#include <algorithm>
#include <memory>

#include "analysis/TimeWind.h"

void RebuildDetector(const TStoredSignal& signal, int channel, TDetector& detector) {
    // Channel 2 reads the second stored channel and any other value reads the first; at() throws
    // when that channel is absent.
    const TStoredChannel& ch = signal.Channels.at(channel == 2 ? 1 : 0);
    // Reset only empties the buffer; the period and rate are set before any AddSample because
    // Restore reads them for every sample.
    detector.Reset();
    detector.Period = signal.Period;
    detector.ExchangeRate = signal.ExchangeRate;
    RestoreSmoother(detector.Smoother, ch.Start);
    for (const int32_t code : ch.Codes)
        detector.AddSample(code);
}

TRemeasured Remeasure(const TStoredSignal& signal) {
    // The stored windows, limits and calibration are used, so the result matches the cycle as it
    // was first measured.
    return Remeasure(signal, signal.Windows, signal.RelaxLimit, signal.CycleLimit,
                     signal.CalibrCount, signal.Calibr);
}

TRemeasured Remeasure(const TStoredSignal& signal, const std::vector<TWindowSpec>& windows,
                      int32_t relaxLimit, int32_t cycleLimit, int32_t parts,
                      const std::vector<std::array<TCalibrPart, MaxCalibrParts>>& calibr) {
    // Two buffers of 16384 points each: on the heap, not the stack.
    auto d1 = std::make_unique<TDetector>();
    auto d2 = std::make_unique<TDetector>();
    RebuildDetector(signal, 1, *d1);
    RebuildDetector(signal, 2, *d2);

    TTimeWindList list;
    list.RelaxLimit = relaxLimit;
    list.CycleLimit = cycleLimit;
    for (const TWindowSpec& s : windows) {
        // Each window is built from an empty record and then given the spec's fields, so list
        // position i stays component i.
        TTimeWind* w = list.Add(std::make_unique<TTimeWind>(TTimeWindowRec{}));
        w->Group = s.Group;
        w->IsReal = s.IsReal;
        w->WithOffset = s.WithOffset;
        w->WStart = s.WStart;
        w->WStop = s.WStop;
    }

    // The same steps, in the same order, as the end of a live cycle.
    TRemeasured r;
    r.Count = std::min(list.Count(), MaxComponents);
    for (int i = 0; i < r.Count; ++i) {
        const TTimeWind* w = list[i];
        const TDetector& d = w->Group == 1 ? *d1 : *d2;
        // A window that was not passed leaves Found at 0 and its height, time and concentration at
        // 0.
        if (w->IsPassed(d)) {
            const TPeak peak = w->MeasurePeak(d);
            r.Heights[i] = peak.Height;
            r.ApexTimes[i] = static_cast<double>(peak.Apex) * d.Period;
            r.Found[i] = 1;
        }
    }
    // The diagnostics read the same list and detectors, so their heights and apex times agree with
    // the readings above.
    r.Diagnostics = DiagnosePeaks(list, *d1, *d2);
    static const std::array<TCalibrPart, MaxCalibrParts> none{};
    for (int i = 0; i < r.Count; ++i) {
        if (r.Found[i] != 1)
            continue;
        // Components past the end of the calibration convert with a part set whose entries are all
        // zero.
        const auto& p = static_cast<size_t>(i) < calibr.size() ? calibr[i] : none;
        double c = ::Concentration(parts, p, r.Heights[i]);
        // A negative or NaN concentration is stored as 0.
        if (!(c >= 0))
            c = 0;
        r.Concentrations[i] = c;
    }
    return r;
}

TWindowSpec WindowSpecOf(const TTimeWindowRec& rec) {
    // A window built from the record gives the channel kind and edges exactly as a live window
    // derives them.
    const TTimeWind w(rec);
    return {w.Group, w.IsReal, w.WithOffset, w.WStart, w.WStop};
}
