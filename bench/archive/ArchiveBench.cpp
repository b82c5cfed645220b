// Signal archive speed and size: writing one cycle's signal at the buffer's 16384 samples per
// channel (without the fsync), bytes per stored cycle at the demo settings against the
// uncompressed codes, and opening and re-measuring one cycle from a database holding a year of
// demo cycles. Targets: bench/targets.tsv.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

#include "analysis/Remeasure.h"
#include "support/ArchiveRun.h"

using namespace archive_test;

namespace {
// The demo instrument: 100 s cycles at 5.4 samples per second, a year of them.
constexpr int kDemoCycleMs = 100000;
constexpr int kYearCycles = 365 * 86400 / 100;

// A cycle run through the real run logic, so the signal is what the program would store.
QByteArray storedCycle(int cycleMs, int samples) {
    THromoData d = DemoSettings();
    d.GasOut = cycleMs;
    d.GasExChg = 0.5f;
    TArchiveRun r(d);
    r.Start(d);
    std::mt19937 rng(1);
    r.Feed(CycleLines(rng, samples, SamplePeriod(d)));
    return *r.archive.archive.ReadSignal(DbTimeText(r.run.CycleSettings.StartTime));
}

void BM_ArchiveWrite16384(benchmark::State& state) {
    const QByteArray bytes = storedCycle(16384 * 185 + 1000, 16384);
    TStoredSignal sig;
    QString error;
    if (!DecodeSignal(bytes, sig, error))
        std::abort();
    TTempProgramDir dir;
    TService service(nullptr);
    QSqlQuery(QSqlDatabase::database(service.ConnectionName()))
        .exec(QStringLiteral("PRAGMA synchronous=OFF"));
    TSignalArchive archive(service.ConnectionName(), service.FileName());
    TDateTime start = 46000;
    for (auto _ : state) {
        archive.StoreSignal(start, EncodeSignal(sig));
        start += 1.0 / 864;
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ArchiveWrite16384)->Unit(benchmark::kMillisecond);

void BM_DemoCycleSize(benchmark::State& state) {
    QByteArray bytes;
    for (auto _ : state)
        bytes = storedCycle(kDemoCycleMs, kDemoCycleMs * 54 / 10000 + 1);
    TStoredSignal sig;
    QString error;
    DecodeSignal(bytes, sig, error);
    // Uncompressed: both channels' codes as 32-bit integers.
    const double raw =
        4.0 * static_cast<double>(sig.Channels[0].Codes.size() + sig.Channels[1].Codes.size());
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["uncompressed"] = raw;
    state.counters["ratio"] = static_cast<double>(bytes.size()) / raw;
    state.counters["MiB_per_day"] = static_cast<double>(bytes.size()) * 864 / 1048576;
}
BENCHMARK(BM_DemoCycleSize)->Unit(benchmark::kMillisecond)->Iterations(1);

// A year of demo cycles, built once: every row holds a real demo cycle's signal.
struct TYear {
    TTempProgramDir dir;
    std::unique_ptr<TService> service;
    std::unique_ptr<TSignalArchive> archive;
    QString middle;
    TYear() {
        const QByteArray bytes = storedCycle(kDemoCycleMs, kDemoCycleMs * 54 / 10000 + 1);
        service = std::make_unique<TService>(nullptr);
        QSqlDatabase db = QSqlDatabase::database(service->ConnectionName());
        QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=OFF"));
        archive = std::make_unique<TSignalArchive>(service->ConnectionName(), service->FileName());
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO Signals (FStartTime, FSignal) VALUES (?, ?)"));
        const TDateTime first = 46000;
        for (int i = 0; i < kYearCycles; ++i) {
            q.bindValue(0, DbTimeText(first + i / 864.0));
            q.bindValue(1, bytes);
            if (!q.exec())
                std::abort();
        }
        db.commit();
        middle = DbTimeText(first + (kYearCycles / 2) / 864.0);
    }
};

void BM_OpenAndRemeasureFromAYear(benchmark::State& state) {
    static TYear year;
    for (auto _ : state) {
        const auto bytes = year.archive->ReadSignal(year.middle);
        TStoredSignal sig;
        QString error;
        if (!bytes || !DecodeSignal(*bytes, sig, error))
            std::abort();
        benchmark::DoNotOptimize(Remeasure(sig));
    }
    state.counters["cycles"] = kYearCycles;
}
BENCHMARK(BM_OpenAndRemeasureFromAYear)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
