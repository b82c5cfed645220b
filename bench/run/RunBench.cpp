// The measurement window's intake and end of cycle, through the real window offscreen: sample
// lines dispatched, decoded, smoothed and restored, appended to the live chart and drawn once
// per batch; and the end-of-cycle measurement and publication of 16 components. Held against
// what a 19200-baud line can carry (about 101 sample lines a second) and the time between two
// samples (targets: bench/targets.tsv).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

#include "chart/ui/Scale.h"
#include "gas/GasSettings.h"
#include "link/Protocol.h"
#include "run/ui/View.h"
#include "settings/ProgramDir.h"
#include "storage/DataReceiver.h"
#include "storage/Service.h"
#include "support/Defaults.h"
#include "support/QuietReceiver.h"

namespace {

// The demo instrument: 185 ms samples, a 100 s cycle, `components` windows across it.
THromoData Settings(int components) {
    THromoData d = DemoCycleSettings(components);
    for (int i = 0; i < components; ++i) {
        auto& w = d.TimeWindow[static_cast<size_t>(i)];
        w.WStart = 2000 + i * 5500;
        w.WStop = w.WStart + 5000;
        w.Channel = i % 2 == 0 ? 0 : 4;
        w.Name = QStringLiteral("Компонент %1").arg(i + 1);
        w.Color = 0x00FF0000 >> (i % 3 * 8);
        d.Calibr[static_cast<size_t>(i)][0] = TCalibrPart{1e-4, 0, 1 << 30};
    }
    return d;
}

// "ADC", the channel digit, five unused characters, six hexadecimal digits: 15 characters.
QString Sample(int channel, int32_t value) {
    return QStringLiteral("ADC") + QString::number(channel) + QStringLiteral("00002") +
           QStringLiteral("%1").arg(value + 8388608, 6, 16, QLatin1Char('0')).toUpper();
}

int32_t Signal(int k) {
    const double t = k * 0.185;
    const double peak = 200000 * std::exp(-0.5 * std::pow(std::fmod(t, 5.5) - 2.75, 2));
    return static_cast<int32_t>(std::lround(1000 + 10 * t + peak));
}

struct TBench {
    QTemporaryDir dir;
    TQuietReceiver receiver;
    std::unique_ptr<TService> service;
    std::unique_ptr<TView> view;

    explicit TBench(int components) {
        SetProgramDirForTests(dir.path());
        service = std::make_unique<TService>([] {});
        TView::TServices s;
        s.Service = service.get();
        s.Receiver = &receiver;
        view = std::make_unique<TView>(s, Settings(components));
        view->resize(1280, 800);
        view->show();
        // A run that watches only: the intake below is fed by hand, as the link would.
        view->SetRunMode(rmViewOnly);
        view->StartRun();
        view->Run().RunMode = rmCyclic | rmDeliver;
        QApplication::processEvents();
    }
    ~TBench() {
        view.reset();
        service.reset();
        SetProgramDirForTests(QString());
    }
    void Feed(const QStringList& lines) {
        THandling& h = view->Run().Handler();
        for (const QString& l : lines)
            h.Add(l);
        h.ProcessLines();
    }
};

// Sample lines per second through the GUI thread, in batches of `range(0)` lines (what one
// read of the port brings), cycle after cycle.
void BM_SampleIntake(benchmark::State& state) {
    if (!DecodeSample(Sample(2, -5)).Ok)
        state.SkipWithError("sample lines do not decode");
    TBench b(8);
    const int batch = static_cast<int>(state.range(0));
    const int perChannel = 540; // one 100 s cycle at 185 ms
    std::vector<QStringList> batches;
    QStringList current{"BEGIN"};
    for (int k = 0; k < perChannel; ++k) {
        current << Sample(1, Signal(k)) << Sample(2, Signal(k + 7) / 2);
        if (current.size() >= batch) {
            batches.push_back(current);
            current.clear();
        }
    }
    current << "END";
    batches.push_back(current);
    int64_t lines = 0;
    size_t next = 0;
    for (auto _ : state) {
        b.Feed(batches[next]);
        lines += batches[next].size();
        next = (next + 1) % batches.size();
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleIntake)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The end of one cycle: 16 windows measured, concentrations, results memo, delivery and the
// composition chart; the disk write is left out (the run does not store here). With gas quality
// set up (a substance for each of the 16 components) the properties are computed, shown,
// delivered and drawn as well, both of their curves switched on.
void EndOfCycle16(benchmark::State& state, bool gasQuality) {
    TBench b(16);
    if (gasQuality) {
        gas::TGasSettings s;
        const char* tokens[] = {"CH4",    "C2H6",   "C3H8",   "iC4H10", "nC4H10", "neoC5H12",
                                "iC5H12", "nC5H12", "nC6H14", "nC7H16", "nC8H18", "N2",
                                "CO2",    "He",     "H2",     "O2"};
        for (size_t i = 0; i < 16; ++i)
            s.Species[i] = *gas::FindSpecies(tokens[i]);
        gas::SaveGasSettings(s);
    }
    QStringList cycle{"BEGIN"};
    for (int k = 0; k < 540; ++k)
        cycle << Sample(1, Signal(k)) << Sample(2, Signal(k));
    b.Feed(cycle);
    TRunControl& run = b.view->Run();
    // Every line decoded: the benchmark measures good samples, not the protocol-fault path.
    if (run.Detector(1).Len != 540 || run.Detector(2).Len != 540)
        state.SkipWithError("sample lines did not decode");
    run.CycleActive = true;
    run.EndCycle();
    if (gasQuality) {
        for (const char* name : {"cbHeatCurve", "cbWobbeCurve"})
            if (auto* check = b.view->findChild<QCheckBox*>(name))
                check->setChecked(true);
        if (!b.view->HeatValues() || !b.view->HeatValues()->isVisible())
            state.SkipWithError("the property curves are not shown");
    }
    for (auto _ : state) {
        run.CycleActive = true;
        run.EndCycle();
        QApplication::processEvents();
    }
}

void BM_EndOfCycle16(benchmark::State& state) {
    EndOfCycle16(state, false);
}
BENCHMARK(BM_EndOfCycle16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EndOfCycle16_GasQuality(benchmark::State& state) {
    EndOfCycle16(state, true);
}
BENCHMARK(BM_EndOfCycle16_GasQuality)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
