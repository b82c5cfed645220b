// Whole chromatograms through the detector and the windows: Gaussian peaks on a drifting,
// noisy baseline, and a peak smeared by the detector's lag that restoration brings back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/TimeWind.h"
#include "support/Defaults.h"

namespace {

struct Peak {
    int centreIndex; // peaks sit on a sample, so the sampled top is the true height
    double height;
    double sigmaMs;
};

double Gauss(double t, double centre, double sigma) {
    const double z = (t - centre) / sigma;
    return std::exp(-0.5 * z * z);
}

// Windows abut with a gap of one sample, as operators set them, so that each window's
// lowest points beside it lie at its edges; the flat baseline is then the mean of the
// baseline at both edges, which is its value at a peak centred in the window.
struct Case {
    const char* name;
    double driftPerSecond;
    int kind;
};

class Chromatogram : public ::testing::TestWithParam<Case> {};

TEST_P(Chromatogram, HeightsMatchPeaksWithinNoise) {
    const Case c = GetParam();
    TDetector det;
    det.Period = DefaultSamplePeriod();
    det.ExchangeRate = 0.5;
    const double T = det.Period;
    const std::vector<Peak> peaks = {{54, 1500, 900},  {135, 8000, 1000}, {216, 350, 1100},
                                     {297, 4200, 800}, {378, 650, 1200},  {459, 12000, 1000}};
    const double noiseSigma = 2.0;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, noiseSigma);
    const int len = 540;
    for (int i = 0; i < len; ++i) {
        const double t = i * T;
        double v = 200000 + c.driftPerSecond * t / 1000 + noise(rng);
        for (const Peak& p : peaks)
            v += p.height * Gauss(t, p.centreIndex * T, p.sigmaMs);
        det.AddSample(static_cast<int32_t>(std::lround(v)));
    }

    // The first whole millisecond at or after sample n: its index is n again.
    auto msOf = [T](int n) { return static_cast<int32_t>(std::ceil(n * T)); };
    TTimeWindList list;
    const int half = 40; // samples each side of the centre; peaks lie 81 apart
    list.RelaxLimit = msOf(peaks.front().centreIndex - half - 1);
    list.CycleLimit = msOf(peaks.back().centreIndex + half + 1);
    for (const Peak& p : peaks) {
        TTimeWindowRec r;
        r.WStart = msOf(p.centreIndex - half);
        r.WStop = msOf(p.centreIndex + half);
        r.Channel = c.kind;
        list.Add(std::make_unique<TTimeWind>(r));
    }
    for (int i = 0; i < list.Count(); ++i) {
        ASSERT_TRUE(list[i]->IsPassed(det));
        // The lowest points beside the window and the highest inside each carry a few
        // noise deviations; rounding to codes adds half a code.
        EXPECT_NEAR(list[i]->Measure(det), peaks[i].height, 6 * noiseSigma + 1)
            << c.name << ", peak " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothBaselines, Chromatogram,
                         ::testing::Values(Case{"rising drift, sloped baseline", 30, 3},
                                           Case{"rising drift, flat baseline", 30, 2},
                                           Case{"falling drift, sloped baseline", -25, 3},
                                           Case{"falling drift, flat baseline", -25, 2},
                                           Case{"no drift, sloped baseline", 0, 3}));

// The detector answers the gas with a first-order lag (rate 0.5/s): a 1.5 s peak comes out
// lower, later and wider. The restored signal undoes that lag.
TEST(Chromatogram, RestorationRecoversLagSmearedPeak) {
    TDetector det;
    det.Period = DefaultSamplePeriod();
    det.ExchangeRate = 0.5;
    const double T = det.Period;
    const double k = 0.5 / 1000; // per ms
    const double base = 30000, height = 10000, centre = 20000, sigma = 1500;
    auto truth = [&](double t) { return base + height * Gauss(t, centre, sigma); };

    // The lagging detector, integrated finely (classic Runge-Kutta, 1 ms steps).
    double y = base, t = 0;
    const double h = 1;
    const int len = 270; // 50 s
    for (int i = 0; i < len; ++i) {
        const double until = i * T;
        while (t + h <= until) {
            auto f = [&](double tt, double yy) { return k * (truth(tt) - yy); };
            const double k1 = f(t, y), k2 = f(t + h / 2, y + h / 2 * k1),
                         k3 = f(t + h / 2, y + h / 2 * k2), k4 = f(t + h, y + h * k3);
            y += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
            t += h;
        }
        const double rest = until - t; // the last part of a step
        y += rest * k * (truth(t) - y);
        t = until;
        det.AddSample(static_cast<int32_t>(std::lround(y)));
    }

    TTimeWindList list;
    list.RelaxLimit = 5000;
    list.CycleLimit = 48000;
    TTimeWindowRec real;
    real.WStart = 12000;
    real.WStop = 35000;
    real.Channel = 0; // real signal, flat baseline
    TTimeWindowRec integral = real;
    integral.Channel = 2;
    const double restored = list.Add(std::make_unique<TTimeWind>(real))->Measure(det);
    const double smoothed = list.Add(std::make_unique<TTimeWind>(integral))->Measure(det);

    EXPECT_NEAR(restored, height, 0.01 * height);
    EXPECT_LT(smoothed, 0.8 * height);
    EXPECT_LT(std::fabs(restored - height) * 10, std::fabs(smoothed - height));
}

} // namespace
