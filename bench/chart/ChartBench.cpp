// Chart speed: a full repaint of a 1600 x 900 live chart with four curves of 16384 points
// and its grid, with and without the per-column reduction, and FillPoints on one array.
// Targets: bench/targets.tsv.
#include "chart/ui/RChart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {
constexpr int kPoints = 16384;

struct LiveChart {
    TChartTable table;
    TRChart chart;
    LiveChart() {
        auto* arg = table.AddArray(1);
        table.ArgumentArray = arg;
        for (int n = 10; n <= 13; ++n)
            table.AddArray(static_cast<int16_t>(n));
        table.SetAllCapacities(kPoints + 200);
        for (int i = 0; i < kPoints; ++i) {
            arg->Add(i * 0.05);
            for (int n = 10; n <= 13; ++n)
                table.FindArray(static_cast<int16_t>(n))
                    ->Add(1000 * n + 400 * std::sin(i / (50.0 + n)) + (i * 7919 % 97));
        }
        chart.resize(1600, 900);
        chart.SetFieldCount(1);
        chart.SetTable(&table);
        TScale* value = chart.Field(0)->AddScale();
        const uint32_t colours[] = {0x0000FF, 0x00AA00, 0xFF0000, 0x00AAAA};
        for (int n = 10; n <= 13; ++n)
            value->AddSeries(
                std::make_unique<TLineSeries>(&table, static_cast<int16_t>(n), colours[n - 10]));
        value->SetRange(9000, 14000);
        chart.SetMin(0);
        chart.SetMax(kPoints * 0.05);
        chart.RepaintFields();
    }
};

void FullRepaint(benchmark::State& state, bool reduce) {
    LiveChart live;
    TLineSeries::ReduceByColumn = reduce;
    QImage target(live.chart.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        live.chart.render(&p);
    }
    TLineSeries::ReduceByColumn = true;
}

void BM_FullRepaintReduced(benchmark::State& state) {
    FullRepaint(state, true);
}
void BM_FullRepaintAllPoints(benchmark::State& state) {
    FullRepaint(state, false);
}

// The plot box alone: grid and curves into its off-screen picture, without the scales and
// the copy to the screen.
void BM_PlotBoxPaint(benchmark::State& state) {
    LiveChart live;
    for (auto _ : state)
        benchmark::DoNotOptimize(live.chart.Field(0)->Box()->PaintToBuffer().bits());
}

void BM_FillPoints(benchmark::State& state) {
    TPointArray a(10);
    a.SetCapacity(kPoints);
    for (int i = 0; i < kPoints + 100; ++i) // wrapped ring, as a running array is
        a.Add(std::sin(i / 30.0) * 1000);
    TScaleMath s;
    s.Min = -1200;
    s.Max = 1200;
    s.Inverted = true;
    s.Recalc(880);
    std::vector<TPoint> points(kPoints);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.FillPoints(a, points.data(), kPoints, false));
}
} // namespace

BENCHMARK(BM_FullRepaintReduced)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FullRepaintAllPoints)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_PlotBoxPaint)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly();
BENCHMARK(BM_FillPoints)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
