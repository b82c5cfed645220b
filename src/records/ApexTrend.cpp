// The day's apex trend; see ApexTrend.h.
#include "ApexTrend.h"

#include <algorithm>
#include <cmath>

#include "settings/DateTime.h"

TApexTrend BuildApexTrend(const QDate& day, const std::vector<TStoredApex>& apexes,
                          const THromoData& settings) {
    TApexTrend t;
    t.Day = day;
    // A negative Count gives no series, and more than MaxComponents are cut off.
    const int count = std::clamp(settings.Count, 0, MaxComponents);
    // With no window and no point both stay infinite, and Low and High keep their defaults 0 and
    // 1.
    double low = INFINITY, high = -INFINITY;
    for (int i = 0; i < count; ++i) {
        const TTimeWindowRec& w = settings.TimeWindow[static_cast<size_t>(i)];
        TApexSeries s;
        s.Slot = i;
        s.Name = w.Name;
        s.Color = w.Color;
        s.WStart = w.WStart / 1000.0;
        s.WStop = w.WStop / 1000.0;
        low = std::min({low, s.WStart, s.WStop});
        high = std::max({high, s.WStart, s.WStop});
        t.Series.push_back(std::move(s));
    }
    const TDateTime dayStart = ToDateTime(day, QTime(0, 0));
    for (const TStoredApex& a : apexes) {
        if (a.Slot < 0 || a.Slot >= count || !std::isfinite(a.ApexTime))
            continue;
        // The difference is in days. The negated test also drops a not-a-number hour and a start
        // at the next midnight.
        const double hour = (a.Start - dayStart) * 24;
        if (!(hour >= 0 && hour < 24))
            continue;
        const double seconds = a.ApexTime / 1000;
        t.Series[static_cast<size_t>(a.Slot)].Points.push_back({hour, seconds, a.Found});
        low = std::min(low, seconds);
        high = std::max(high, seconds);
    }
    if (std::isfinite(low) && std::isfinite(high)) {
        // A little room above and below, so that a point on an edge is not on the frame.
        const double pad = std::max((high - low) * 0.05, 0.5);
        t.Low = std::max(0.0, low - pad);
        t.High = high + pad;
    }
    return t;
}
