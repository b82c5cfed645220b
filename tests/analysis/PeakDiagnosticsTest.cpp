// Peak diagnostics: where the apex lies in its window (and whether it is a top at all), the
// baseline at the window's edges, and a channel's noise over its quiet stretch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "analysis/PeakDiagnostics.h"

namespace {

// Period 100 ms: index i is at i*100 ms. A sloped baseline 1000 + 2 i with one triangular peak
// of height 50 and half-width 5 samples at `apex` (none when apex < 0).
struct Chromatogram {
    explicit Chromatogram(int len, int apex, int group = 1) {
        det.Period = 100;
        det.Len = len;
        for (int i = 0; i < len; ++i) {
            const double top = apex >= 0 ? std::max(0.0, 50.0 - 10.0 * std::abs(i - apex)) : 0;
            det.Points[i].Real = det.Points[i].Integral = 1000 + 2.0 * i + top;
        }
        list.RelaxLimit = 0;
        list.CycleLimit = len * 100;
        TTimeWindowRec r;
        r.WStart = 4000;
        r.WStop = 6000;
        r.Channel = group == 1 ? 1 : 5; // real signal, sloped baseline
        window = list.Add(std::make_unique<TTimeWind>(r));
    }
    TDetector det;
    TTimeWindList list;
    TTimeWind* window = nullptr;
};

TEST(PeakDiagnostics, ApexPositionAndWhetherItIsATop) {
    struct Case {
        const char* name;
        int apex; // sample index of the simulated top
        bool found;
        double apexTime, position; // NaN: any
    };
    const double any = std::numeric_limits<double>::quiet_NaN();
    // The window runs over samples 40..60.
    const Case cases[] = {
        {"in the middle", 50, true, 5000, 0.5},
        {"near the end", 57, true, 5700, 0.85},
        {"near the start", 42, true, 4200, 0.1},
        {"left past the end: only the rising flank", 64, false, any, any},
        {"left before the start: only the falling flank", 36, false, 4000, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chromatogram g(100, c.apex);
        const TPeakReading r = ReadPeak(*g.window, g.det);
        EXPECT_TRUE(r.Measured);
        EXPECT_EQ(r.Found, c.found);
        if (!std::isnan(c.apexTime)) {
            EXPECT_DOUBLE_EQ(r.ApexTime, c.apexTime);
            EXPECT_DOUBLE_EQ(r.Position, c.position);
        }
        // The same height the composition takes.
        EXPECT_EQ(r.Height, g.window->Measure(g.det));
    }
}

TEST(PeakDiagnostics, BaselineAtTheWindowEdgesFollowsItsSlope) {
    Chromatogram g(100, 50);
    const TPeakReading r = ReadPeak(*g.window, g.det);
    EXPECT_DOUBLE_EQ(r.BaseStart, 1000 + 2.0 * 40);
    EXPECT_DOUBLE_EQ(r.BaseStop, 1000 + 2.0 * 60);
    EXPECT_DOUBLE_EQ(r.Height, 50);
}

TEST(PeakDiagnostics, WindowNotReachedIsNotMeasured) {
    Chromatogram g(55, 50);
    const TPeakReading r = ReadPeak(*g.window, g.det);
    EXPECT_FALSE(r.Measured);
    EXPECT_FALSE(r.Found);
}

TEST(PeakDiagnostics, NoiseIsTheScatterAboutTheBaselineBeforeTheFirstWindow) {
    // A drifting baseline alone is no noise.
    Chromatogram flat(100, 50);
    EXPECT_NEAR(ChannelNoise(flat.list, 1, flat.det), 0, 1e-9);

    // Alternating +-3 on the drift before the window; the peak inside the window must not
    // count.
    Chromatogram noisy(100, 50);
    for (int i = 0; i < 40; ++i)
        noisy.det.Points[i].Real += (i % 2 ? 3.0 : -3.0);
    const double s = ChannelNoise(noisy.list, 1, noisy.det);
    EXPECT_NEAR(s, 3.0, 0.2);
    // Scatter after the stretch (from the window on) changes nothing.
    noisy.det.Points[45].Real += 1000;
    EXPECT_EQ(ChannelNoise(noisy.list, 1, noisy.det), s);

    // The stretch starts at the end of the injection upset.
    noisy.det.Points[5].Real += 1000;
    noisy.list.RelaxLimit = 1000;
    EXPECT_NEAR(ChannelNoise(noisy.list, 1, noisy.det), 3.0, 0.2);
}

TEST(PeakDiagnostics, NoiseWithoutAQuietStretchIsUnknown) {
    Chromatogram g(100, 50);
    g.list.RelaxLimit = 3500; // 5 samples before the window
    EXPECT_TRUE(std::isnan(ChannelNoise(g.list, 1, g.det)));
    TDetector empty;
    EXPECT_TRUE(std::isnan(ChannelNoise(g.list, 1, empty)));
    // A channel without windows is measured over the whole cycle.
    EXPECT_FALSE(std::isnan(ChannelNoise(g.list, 2, g.det)));
}

TEST(PeakDiagnostics, DiagnosePeaksReadsEachWindowOnItsChannel) {
    Chromatogram one(100, 50, 1);
    Chromatogram two(100, 57, 2);
    TTimeWindList list;
    list.RelaxLimit = 0;
    list.CycleLimit = 10000;
    TTimeWindowRec r;
    r.WStart = 4000;
    r.WStop = 6000;
    r.Channel = 1;
    list.Add(std::make_unique<TTimeWind>(r));
    r.Channel = 5;
    list.Add(std::make_unique<TTimeWind>(r));
    const TPeakDiagnostics d = DiagnosePeaks(list, one.det, two.det);
    ASSERT_EQ(d.Count, 2);
    EXPECT_DOUBLE_EQ(d.Peaks[0].Position, 0.5);
    EXPECT_DOUBLE_EQ(d.Peaks[1].Position, 0.85);
    EXPECT_NEAR(d.Noise[0], 0, 1e-9);
}

} // namespace
