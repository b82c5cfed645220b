// The trend of a day's apex times against the windows' edges: per component, where its peak
// topped in each stored cycle of the day, beside the window it is measured in, so that a peak
// walking towards an edge shows as a slope long before it leaves.
#pragma once

#include <QDate>
#include <QString>
#include <vector>

#include "records/PeakStore.h"
#include "settings/HromoData.h"

struct TApexPoint {
    double Hour = 0;    // of the day, local time, 0..24
    double Seconds = 0; // apex time from the cycle's start
    bool Found = true;  // false: no top inside the window (the apex is where the flank ended)
};

struct TApexSeries {
    int Slot = 0;
    QString Name;
    TColor Color = 0;
    double WStart = 0, WStop = 0; // s, the window in force
    std::vector<TApexPoint> Points;
};

struct TApexTrend {
    QDate Day;
    std::vector<TApexSeries> Series; // one per component of the settings, in slot order
    double Low = 0, High = 1;        // s: every window and every point lies within
};

// The trend of `day` from the stored apexes (of any day; the others are left out) and the
// components' windows in `settings`. Apexes of slots the settings do not have are left out.
TApexTrend BuildApexTrend(const QDate& day, const std::vector<TStoredApex>& apexes,
                          const THromoData& settings);
