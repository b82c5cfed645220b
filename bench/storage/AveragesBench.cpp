// Closing an averaging period with a year of cycles in the database: an hour, a gas day and a
// month computed afresh from Gass, GasProps and CycleKind and stored, as the run does after a
// cycle. A year of cycles is 315,360 rows, one every 100 s (the demo cycle time, as in
// bench/archive's year of cycles).
#include <benchmark/benchmark.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <memory>

#include "settings/ProgramDir.h"
#include "storage/Averages.h"
#include "storage/GasStore.h"
#include "storage/Service.h"

namespace {
constexpr int kCycles = 315360; // 365 days at one cycle per 100 s
constexpr int kCycleMs = 100000;

void runSql(const QString& connection, const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(connection));
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        std::abort();
    }
}

// The year, built once per run in a temporary directory, in the UTC zone so the bench does not
// depend on the machine's.
struct TYear {
    QTemporaryDir dir;
    std::unique_ptr<TService> service;
    std::unique_ptr<TAverages> averages;

    TYear() {
        SetProgramDirForTests(dir.path());
        service = std::make_unique<TService>(nullptr);
        TGasStore(service->ConnectionName(), service->FileName());
        averages = std::make_unique<TAverages>(service->ConnectionName(), service->FileName(),
                                               false, QTimeZone::utc());
        const QString c = service->ConnectionName();
        const QString time = QStringLiteral(
            "strftime('%Y-%m-%dT%H:%M:%f', '2025-01-01', '+' || (i * 100) || ' seconds')");
        const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                                               "SELECT i + 1 FROM n WHERE i < %1) ")
                                    .arg(kCycles - 1);
        QString columns = QStringLiteral("FStartTime");
        QString values = time;
        for (int s = 0; s < 8; ++s) {
            columns += QStringLiteral(", FC%1, FV%1").arg(s, 2, 10, QLatin1Char('0'));
            values += QStringLiteral(", 1000, ((i * %1) % 5000) * 0.013").arg(s + 1);
        }
        QString props = QStringLiteral("FStartTime, FCombustion, FMetering, FFlags");
        QString propValues = time + QStringLiteral(", 25, 20, 0");
        for (const QString& k : TGasStore::Keys()) {
            props += QStringLiteral(", F") + QString(k).remove('_');
            propValues += QStringLiteral(", 30 + (i % 97) * 0.11");
        }
        runSql(c, QStringLiteral("BEGIN"));
        runSql(c, numbers + QStringLiteral("INSERT INTO Gass (%1) SELECT %2 FROM n")
                                .arg(columns, values));
        runSql(c, numbers + QStringLiteral("INSERT INTO GasProps (%1) SELECT %2 FROM n")
                                .arg(props, propValues));
        runSql(c, numbers + QStringLiteral("INSERT INTO CycleKind (FStartTime, FKind, FOffset) "
                                           "SELECT %1, 0, 0 FROM n")
                                .arg(time));
        runSql(c, QStringLiteral("COMMIT"));
    }
    ~TYear() {
        averages.reset();
        service.reset();
        SetProgramDirForTests(QString());
    }
};

TYear& year() {
    static TYear y;
    return y;
}

void close(benchmark::State& state, TPeriodKind kind) {
    TAverages& a = *year().averages;
    // A period in the middle of the year.
    const TPeriod p = TPeriod::Of(
        kind, QDateTime(QDate(2025, 7, 16), QTime(12, 30), QTimeZone::utc()), QTimeZone::utc(), 10);
    int cycles = 0;
    for (auto _ : state) {
        const TAverage avg = a.Compute(p, kCycleMs);
        a.Store(avg);
        cycles = avg.Cycles;
    }
    state.counters["cycles"] = cycles;
    state.counters["year_cycles"] = kCycles;
}

void BM_CloseHourOfAYear(benchmark::State& state) {
    close(state, TPeriodKind::Hour);
}
void BM_CloseDayOfAYear(benchmark::State& state) {
    close(state, TPeriodKind::Day);
}
void BM_CloseMonthOfAYear(benchmark::State& state) {
    close(state, TPeriodKind::Month);
}
} // namespace

BENCHMARK(BM_CloseHourOfAYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseDayOfAYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseMonthOfAYear)->Unit(benchmark::kMillisecond);
