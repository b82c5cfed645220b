// Chart speed on a 1600 x 900 live chart with four curves of 16384 points and its grid: a live
// update (one new sample on each curve, refreshed and painted as the run does, with the share
// of the plot area it repaints), a full repaint from the arrays with and without the
// per-column reduction (its columns from the index of extremes or from a walk over every
// point; also on a chart a quarter as wide), a repaint after a change of the value scale, a repaint
// from the kept picture (the window uncovered), and FillPoints on one array. Targets:
// bench/targets.tsv.
#include "chart/ui/RChart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {
constexpr int kPoints = 16384;

// The time array holds the whole cycle up front, as the run fills it; the curves hold
// kPoints samples and grow by one per live update.
constexpr int kCycle = kPoints + 4096;

double Sample(int n, int i) {
    return 1000 * n + 400 * std::sin(i / (50.0 + n)) + (i * 7919 % 97);
}

struct LiveChart {
    TChartTable table;
    TRChart chart;
    TScale* value = nullptr;
    explicit LiveChart(QSize size = QSize(1600, 900)) {
        auto* arg = table.AddArray(1);
        table.ArgumentArray = arg;
        for (int n = 10; n <= 13; ++n)
            table.AddArray(static_cast<int16_t>(n));
        table.SetAllCapacities(kCycle);
        for (int i = 0; i < kCycle; ++i)
            arg->Add(i * 0.05);
        Refill();
        chart.resize(size);
        chart.SetFieldCount(1);
        chart.SetTable(&table);
        value = chart.Field(0)->AddScale();
        const uint32_t colours[] = {0x0000FF, 0x00AA00, 0xFF0000, 0x00AAAA};
        for (int n = 10; n <= 13; ++n)
            value->AddSeries(
                std::make_unique<TLineSeries>(&table, static_cast<int16_t>(n), colours[n - 10]));
        value->SetRange(9000, 14000);
        chart.SetMin(0);
        chart.SetMax(kCycle * 0.05);
        chart.RepaintFields();
    }
    // The curves back to kPoints samples.
    void Refill() {
        for (int n = 10; n <= 13; ++n) {
            TPointArray* a = table.FindArray(static_cast<int16_t>(n));
            a->Clear();
            for (int i = 0; i < kPoints; ++i)
                a->Add(Sample(n, i));
        }
    }
    TChartBox* Box() const { return chart.Field(0)->Box(); }
};

// Renders the whole chart; fromArrays drops the kept picture and columns first, as a change
// of the argument scale or of the size does.
void FullRepaint(benchmark::State& state, bool reduce, bool fromArrays, bool index = true,
                 QSize size = QSize(1600, 900)) {
    LiveChart live(size);
    TLineSeries::ReduceByColumn = reduce;
    TLineSeries::ColumnsFromIndex = index;
    QImage target(live.chart.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        if (fromArrays)
            live.Box()->Invalidate();
        QPainter p(&target);
        live.chart.render(&p);
    }
    TLineSeries::ReduceByColumn = true;
    TLineSeries::ColumnsFromIndex = true;
}

void BM_FullRepaintReduced(benchmark::State& state) {
    FullRepaint(state, true, true);
}
// The same, finding the columns by walking every point instead of from the index of extremes.
void BM_FullRepaintWalked(benchmark::State& state) {
    FullRepaint(state, true, true, false);
}
// A chart a quarter as wide: some 50 points to a column instead of some 11.
void BM_FullRepaintNarrow(benchmark::State& state) {
    FullRepaint(state, true, true, true, QSize(400, 900));
}
void BM_FullRepaintNarrowWalked(benchmark::State& state) {
    FullRepaint(state, true, true, false, QSize(400, 900));
}
void BM_FullRepaintAllPoints(benchmark::State& state) {
    FullRepaint(state, false, true);
}
void BM_FullRepaintKept(benchmark::State& state) {
    FullRepaint(state, true, false);
}

// The value scale moves (tracking, a zoom): the columns hold, their points are placed again
// and everything is drawn.
void BM_ValueScaleRepaint(benchmark::State& state) {
    LiveChart live;
    QImage target(live.chart.size(), QImage::Format_RGB32);
    int k = 0;
    for (auto _ : state) {
        const double shift = (++k % 2) * 10;
        live.value->SetRange(9000 + shift, 14000 + shift);
        live.chart.RepaintFields();
        QPainter p(&target);
        live.chart.render(&p);
    }
}

// The refreshes the chart was asked for, and the paints they lead to.
void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// One new sample on each curve, refreshed as the run refreshes and painted to the window
// offscreen; area_percent is the share of the plot area repainted per update.
void BM_LiveUpdate(benchmark::State& state) {
    LiveChart live;
    live.chart.show();
    // Until the window is exposed nothing paints; a bounded wait.
    for (int i = 0;
         i < 1000 && !(live.chart.windowHandle() && live.chart.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!live.chart.windowHandle() || !live.chart.windowHandle()->isExposed())
        state.SkipWithError("the chart's window was never exposed");
    Flush();
    int next = kPoints;
    double area = 0;
    int64_t updates = 0;
    live.Box()->TakeRefreshedArea();
    for (auto _ : state) {
        if (next == kCycle) {
            state.PauseTiming();
            live.Refill();
            live.chart.RepaintFields();
            Flush();
            live.Box()->TakeRefreshedArea();
            next = kPoints;
            state.ResumeTiming();
        }
        for (int n = 10; n <= 13; ++n)
            live.table.FindArray(static_cast<int16_t>(n))->Add(Sample(n, next));
        ++next;
        live.table.RefreshCharts();
        Flush();
        int pixels = 0;
        for (const QRect& r : live.Box()->TakeRefreshedArea())
            pixels += r.width() * r.height();
        area += pixels;
        ++updates;
    }
    const double plot = double(live.Box()->width()) * live.Box()->height();
    state.counters["area_percent"] = updates ? 100 * area / updates / plot : 0;
}

// The plot box alone, from the arrays: grid and curves into its off-screen picture, without
// the scales and the copy to the screen.
void BM_PlotBoxPaint(benchmark::State& state) {
    LiveChart live;
    for (auto _ : state) {
        live.Box()->Invalidate();
        benchmark::DoNotOptimize(live.Box()->PaintToBuffer().bits());
    }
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
BENCHMARK(BM_FullRepaintWalked)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FullRepaintNarrow)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FullRepaintNarrowWalked)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FullRepaintAllPoints)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FullRepaintKept)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ValueScaleRepaint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_LiveUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();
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
