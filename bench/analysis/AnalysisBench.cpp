// Speed of the per-sample path (smoothing and restoration) and of the end-of-cycle peak
// measurement, held against the sample period both must fit in (targets: bench/targets.tsv).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/TimeWind.h"
#include "support/Defaults.h"

namespace {

// A chromatogram-like code stream: drifting baseline, peaks, noise.
std::vector<int32_t> Signal(size_t n) {
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 3);
    std::vector<int32_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        const double peak = 5000 * std::exp(-0.5 * std::pow(std::fmod(t, 200.0) - 100, 2) / 36);
        out[i] = static_cast<int32_t>(std::lround(8388608 + 0.5 * t + peak + noise(rng)));
    }
    return out;
}

void BM_AddSample(benchmark::State& state) {
    TDetector det;
    det.Period = DefaultSamplePeriod();
    det.ExchangeRate = 0.5;
    det.Smoother.SetRange(static_cast<int32_t>(state.range(0)));
    const std::vector<int32_t> in = Signal(MaxSamples);
    size_t i = 0;
    for (auto _ : state) {
        if (i == in.size()) {
            det.Reset();
            i = 0;
        }
        det.AddSample(in[i++]);
    }
    benchmark::DoNotOptimize(det.Points[0].Real);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSample)->ArgName("halfwidth")->Arg(0)->Arg(10);

// The filter alone on fractional input, which must take the ordered double sum (whole ADC
// codes let it use an exact integer sum instead).
void BM_FilterOrderedSum(benchmark::State& state) {
    TMathFilter f(static_cast<int32_t>(state.range(0)));
    const std::vector<int32_t> in = Signal(MaxSamples);
    size_t i = 0;
    double out = 0;
    for (auto _ : state) {
        if (i == in.size())
            i = 0;
        f.Add(in[i++] + 0.25);
        out += f.Value();
    }
    benchmark::DoNotOptimize(out);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterOrderedSum)->ArgName("halfwidth")->Arg(10);

// End of a full cycle: 16 windows, 8 per channel, spread over a full 16384-sample buffer
// so that their baseline searches together cover it.
void BM_MeasureSixteenWindows(benchmark::State& state) {
    TDetector det[2];
    const std::vector<int32_t> in = Signal(MaxSamples);
    for (TDetector& d : det) {
        d.Period = DefaultSamplePeriod();
        d.ExchangeRate = 0.5;
        d.Smoother.SetRange(2);
        for (int32_t v : in)
            d.AddSample(v);
    }
    const double cycleMs = MaxSamples * det[0].Period;
    TTimeWindList list;
    list.RelaxLimit = 1000;
    list.CycleLimit = static_cast<int32_t>(cycleMs);
    for (int i = 0; i < 16; ++i) {
        const double slot = cycleMs / 8;
        TTimeWindowRec r;
        r.WStart = static_cast<int32_t>((i % 8) * slot + slot * 0.3);
        r.WStop = static_cast<int32_t>((i % 8) * slot + slot * 0.7);
        r.Channel = i < 8 ? i % 4 : 4 + i % 4;
        list.Add(std::make_unique<TTimeWind>(r));
    }
    double heights[16];
    for (auto _ : state) {
        for (int i = 0; i < list.Count(); ++i) {
            const TDetector& d = det[list[i]->Group - 1];
            heights[i] = list[i]->IsPassed(d) ? list[i]->Measure(d) : 0;
        }
        benchmark::DoNotOptimize(heights);
    }
}
BENCHMARK(BM_MeasureSixteenWindows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
