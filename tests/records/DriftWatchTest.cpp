// The retention-drift watch: a top near an edge for N cycles running warns and names the edge;
// a peak found N cycles running and then gone warns; a top back in the window's middle clears.
#include <gtest/gtest.h>

#include <QFile>

#include "records/DriftWatch.h"
#include "support/ProgramDir.h"

namespace {

constexpr double Gone = -1; // no top found in the window
constexpr double Skip = -2; // window not reached

// One cycle of one component at `position` (share of the window's width).
TPeakDiagnostics Cycle(double position) {
    TPeakDiagnostics d;
    d.Count = 1;
    TPeakReading& r = d.Peaks[0];
    r.Measured = position != Skip;
    r.Found = position >= 0;
    r.Position = position >= 0 ? position : 0;
    return d;
}

// What the watch stands at after each cycle: "" none, "S"/"E" near the start/end, "S!"/"E!"
// lost on that side.
std::string State(const TDriftWatch& w) {
    const auto a = w.Active();
    if (a.empty())
        return "";
    return std::string(a[0].Edge == TDriftEdge::Start ? "S" : "E") + (a[0].Lost ? "!" : "");
}

TEST(DriftWatch, RaisesAfterNCyclesRunningAndClearsWhenBack) {
    struct Case {
        const char* name;
        std::vector<double> positions;
        std::vector<std::string> states; // after each cycle
    };
    const Case cases[] = {
        {"creeping to the end", {0.5, 0.8, 0.91, 0.93, 0.95, 0.97}, {"", "", "", "", "E", "E"}},
        {"creeping to the start", {0.5, 0.09, 0.05, 0.02}, {"", "", "", "S"}},
        {"the share is strict: 0.9 is not near", {0.9, 0.9, 0.9}, {"", "", ""}},
        {"one cycle back in the middle restarts the count",
         {0.95, 0.95, 0.5, 0.95, 0.95, 0.95},
         {"", "", "", "", "", "E"}},
        {"a jump from one edge to the other restarts the count",
         {0.95, 0.95, 0.05, 0.05, 0.05},
         {"", "", "", "", "S"}},
        {"back in the middle clears", {0.95, 0.95, 0.95, 0.5}, {"", "", "E", ""}},
        {"found three cycles, then gone: lost towards the side it was on",
         {0.3, 0.2, 0.2, Gone, Gone},
         {"", "", "", "S!", "S!"}},
        {"found only twice, then gone: no warning", {0.5, 0.5, Gone}, {"", "", ""}},
        {"a warning standing turns into lost when the top leaves",
         {0.95, 0.95, 0.95, Gone},
         {"", "", "E", "E!"}},
        {"found again in the middle clears a lost peak",
         {0.5, 0.5, 0.5, Gone, 0.5},
         {"", "", "", "E!", ""}},
        {"a window not reached changes nothing",
         {0.95, Skip, 0.95, 0.95, Skip},
         {"", "", "", "E", "E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDriftWatch w;
        for (size_t k = 0; k < c.positions.size(); ++k) {
            w.Take(Cycle(c.positions[k]), 1);
            EXPECT_EQ(State(w), c.states[k]) << "after cycle " << k + 1;
        }
    }
}

TEST(DriftWatch, ReportsEachChangeOnceWithItsSlot) {
    TDriftWatch w({0.2, 2});
    TPeakDiagnostics d;
    d.Count = 3;
    for (auto& r : d.Peaks)
        r.Measured = r.Found = true;
    const auto at = [&](double a, double b, double c) {
        d.Peaks[0].Position = a;
        d.Peaks[1].Position = b;
        d.Peaks[2].Position = c;
        return w.Take(d, 3);
    };
    EXPECT_TRUE(at(0.5, 0.85, 0.1).Raised.empty());
    auto change = at(0.5, 0.85, 0.1);
    ASSERT_EQ(change.Raised.size(), 2u);
    EXPECT_EQ(change.Raised[0], (TDriftWarning{1, TDriftEdge::Stop, false}));
    EXPECT_EQ(change.Raised[1], (TDriftWarning{2, TDriftEdge::Start, false}));
    // Standing: not raised again.
    change = at(0.5, 0.85, 0.1);
    EXPECT_TRUE(change.Raised.empty());
    EXPECT_TRUE(change.Cleared.empty());
    change = at(0.5, 0.5, 0.1);
    EXPECT_EQ(change.Cleared, std::vector<int>{1});
    EXPECT_TRUE(w.Any());
    // Components beyond the count given are not watched.
    d.Peaks[2].Found = false;
    change = w.Take(d, 2);
    EXPECT_TRUE(change.Raised.empty());
    w.Reset();
    EXPECT_FALSE(w.Any());
}

TEST(DriftWatch, SettingsComeFromTheSettingsFileOrTheirDefaults) {
    struct Case {
        const char* text;
        double share;
        int cycles;
    };
    const Case cases[] = {
        {"", 0.10, 3},
        {"[Drift]\r\nEdgeShare=15\r\nCycles=5\r\n", 0.15, 5},
        {"[drift]\r\nedgeshare=12,5\r\n", 0.125, 3},
        {"[Drift]\r\nEdgeShare=60\r\nCycles=0\r\n", 0.10, 3},
        {"[Drift]\r\nEdgeShare=abc\r\nCycles=-4\r\n", 0.10, 3},
    };
    TTempProgramDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QFile f(dir.filePath("Lumeq.Ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        const TDriftSettings s = TDriftSettings::Read();
        EXPECT_DOUBLE_EQ(s.EdgeShare, c.share);
        EXPECT_EQ(s.Cycles, c.cycles);
    }
}

} // namespace
