// Retention-drift watch; see DriftWatch.h.
#include "DriftWatch.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <optional>

#include "settings/IniFile.h"
#include "settings/ProgramDir.h"

TDriftSettings TDriftSettings::Read() {
    TDriftSettings s;
    // An exception leaves every field not yet set at its default.
    try {
        const TIniFile ini(ProgramFile(QStringLiteral("Lumeq.Ini")), TIniFile::TUnreadable::Empty);
        const QString section = QStringLiteral("Drift");
        // Read as text so that both "12.5" and "12,5" are taken.
        QString share = ini.ReadString(section, QStringLiteral("EdgeShare"), QString()).trimmed();
        share.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double percent = share.toDouble(&ok);
        // 12,5 becomes 0.125, while 60, a negative share or text that is no number gives 0.10.
        s.EdgeShare =
            (ok && percent >= 0 && percent <= 50 ? percent : DefaultEdgeSharePercent) / 100;
        const int cycles = ini.ReadInteger(section, QStringLiteral("Cycles"), DefaultCycles);
        s.Cycles = cycles >= 1 && cycles <= 1000 ? cycles : DefaultCycles;
    } catch (const std::exception&) {
    }
    return s;
}

TDriftWatch::TChange TDriftWatch::Take(const TPeakDiagnostics& cycle, int count) {
    TChange change;
    // Slots past n are left as they stand, with their runs and warnings untouched.
    const int n = std::clamp(std::min(count, cycle.Count), 0, MaxComponents);
    for (int i = 0; i < n; ++i) {
        const TPeakReading& r = cycle.Peaks[static_cast<size_t>(i)];
        TSlot& s = slots_[static_cast<size_t>(i)];
        // A window the cycle did not reach says nothing either way.
        if (!r.Measured)
            continue;
        std::optional<TDriftWarning> now;
        if (r.Found) {
            const bool nearStart = r.Position < settings_.EdgeShare;
            const bool nearStop = r.Position > 1 - settings_.EdgeShare;
            // With EdgeShare 0.10, 0.05 is near the start and 0.95 near the stop; exactly 0.5
            // counts towards the stop.
            const TDriftEdge edge = r.Position < 0.5 ? TDriftEdge::Start : TDriftEdge::Stop;
            // Only cycles near the same edge add up; a top jumping to the other edge starts the
            // run again at 1.
            if (nearStart || nearStop)
                s.NearRun = s.NearRun > 0 && edge == s.Edge ? s.NearRun + 1 : 1;
            else
                s.NearRun = 0;
            s.Edge = edge;
            ++s.FoundRun;
            // With Cycles 3, positions 0.95, 0.93 and 0.97 raise a Stop warning on the third
            // cycle, and it stands while tops stay near.
            if (s.NearRun >= settings_.Cycles)
                now = TDriftWarning{i, edge, false};
        } else {
            // Gone: after N cycles found, or while a warning stood (the drift it warned of has
            // carried the top out of the window).
            if (s.FoundRun >= settings_.Cycles || s.Warned)
                now = TDriftWarning{i, s.Warned ? s.Warning.Edge : s.Edge, true};
            // A Lost warning keeps standing through later cycles without a top, since Warned stays
            // set. It is not raised again because it equals the one standing.
            s.FoundRun = 0;
            s.NearRun = 0;
        }
        // A warning is raised only when it is new or changed (another edge, or now lost). A
        // standing warning with no successor is cleared.
        if (now && (!s.Warned || !(s.Warning == *now)))
            change.Raised.push_back(*now);
        else if (!now && s.Warned)
            change.Cleared.push_back(i);
        s.Warned = now.has_value();
        if (now)
            s.Warning = *now;
    }
    return change;
}

void TDriftWatch::Reset() {
    slots_ = {};
}

std::vector<TDriftWarning> TDriftWatch::Active() const {
    std::vector<TDriftWarning> out;
    for (const TSlot& s : slots_)
        if (s.Warned)
            out.push_back(s.Warning);
    return out;
}

bool TDriftWatch::Any() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const TSlot& s) { return s.Warned; });
}
