// Watching each component's retention time for the drift that comes before a lost peak: a
// carrier pressure or oven temperature that wanders moves the peak's top towards its window's
// edge and then out of it, where its concentration silently collapses. Widget-free; the run
// feeds it each measured cycle and reports what it raises and clears.
#pragma once

#include <QString>
#include <array>
#include <vector>

#include "analysis/PeakDiagnostics.h"
#include "settings/HromoData.h"

struct TDriftSettings {
    double EdgeShare = 0.10; // a top this close to an edge (share of the window's width) warns
    int Cycles = 3;          // in this many cycles running

    static constexpr double DefaultEdgeSharePercent = 10;
    static constexpr int DefaultCycles = 3;
    // From the settings file's [Drift] section (EdgeShare in %, Cycles); a missing, unreadable
    // or senseless value (a share outside 0..50 %, fewer than 1 cycle) gives its default.
    static TDriftSettings Read();
};

enum class TDriftEdge { Start, Stop };

struct TDriftWarning {
    int Slot = 0;
    TDriftEdge Edge = TDriftEdge::Stop; // the edge the top is drifting to
    bool Lost = false;                  // the peak was found N cycles running and is gone
    bool operator==(const TDriftWarning&) const = default;
};

class TDriftWatch {
public:
    explicit TDriftWatch(TDriftSettings settings = {}) : settings_(settings) {}

    // Takes one cycle's readings of `count` components; returns what changed: warnings that
    // came up and slots whose warning went away.
    struct TChange {
        std::vector<TDriftWarning> Raised;
        std::vector<int> Cleared;
    };
    TChange Take(const TPeakDiagnostics& cycle, int count);
    // Forgets every cycle (a new run); the warnings standing are dropped too.
    void Reset();

    // The warnings standing now, in slot order.
    std::vector<TDriftWarning> Active() const;
    bool Any() const;
    const TDriftSettings& Settings() const { return settings_; }

private:
    struct TSlot {
        int NearRun = 0;  // cycles running with the top near an edge
        int FoundRun = 0; // cycles running with a top found
        TDriftEdge Edge = TDriftEdge::Stop;
        bool Warned = false;
        TDriftWarning Warning;
    };
    TDriftSettings settings_;
    std::array<TSlot, MaxComponents> slots_{};
};
