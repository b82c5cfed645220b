// Storage speed: storing one cycle's composition (each row committed to disk), and reading
// one day of 1440 rows from a table of 2.6 million rows (five years at one cycle a minute,
// the size of ten years at one cycle per two minutes), with and without the FStartTime index.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "settings/ProgramDir.h"
#include "storage/Service.h"

namespace {
constexpr int kRows = 2628000;         // 1825 days x 1440
constexpr TDateTime kFirstDay = 42005; // 2015-01-01
constexpr TDateTime kReadDay = 42900;  // 2017-06-14, in the middle

THromoData cycleRecord(TDateTime start) {
    THromoData d;
    d.Count = 7;
    d.StartTime = start;
    return d;
}

void runSql(const QString& connection, const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(connection));
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        std::abort();
    }
}

// The big table, built once per run in a temporary directory.
struct TBigTable {
    QTemporaryDir dir;
    std::unique_ptr<TService> service;
    double buildSeconds = 0;
    double indexSeconds = 0;

    TBigTable() {
        SetProgramDirForTests(dir.path());
        TService(nullptr); // lays out the tables
        QElapsedTimer clock;
        clock.start();
        {
            const QString c = QStringLiteral("bulk");
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c);
            db.setDatabaseName(dir.filePath(QStringLiteral("Lumeq.db")));
            db.open();
            runSql(c, QStringLiteral("PRAGMA synchronous=OFF"));
            runSql(c, QStringLiteral("DROP INDEX GassStartTime"));
            QString columns = QStringLiteral("FStartTime");
            QString values = QStringLiteral(
                "strftime('%Y-%m-%dT%H:%M:%f', '2015-01-01', '+' || i || ' minutes')");
            for (int s = 0; s < 7; ++s) {
                columns += QStringLiteral(", FC%1, FV%1").arg(s, 2, 10, QLatin1Char('0'));
                values +=
                    QStringLiteral(", 1000 + (i * %1) % 5000, ((i * %1) % 5000) * 0.01").arg(s + 1);
            }
            runSql(c, QStringLiteral("BEGIN"));
            runSql(c, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                                     "FROM n WHERE i < %1) INSERT INTO Gass (%2) SELECT %3 FROM n")
                          .arg(kRows - 1)
                          .arg(columns, values));
            runSql(c, QStringLiteral("COMMIT"));
            runSql(c, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bulk"));
        buildSeconds = clock.elapsed() / 1000.0;
        clock.restart();
        service = std::make_unique<TService>(nullptr); // adds the missing index
        indexSeconds = clock.elapsed() / 1000.0;
    }
    ~TBigTable() {
        service.reset();
        SetProgramDirForTests(QString());
    }
};

TBigTable& bigTable() {
    static TBigTable t;
    return t;
}

void readDay(benchmark::State& state) {
    TService& s = *bigTable().service;
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        double sum = 0;
        for (bool more = s.FirstOfDay(kReadDay); more; more = s.NextOfDay(kReadDay)) {
            ++rows;
            sum += s.FieldValue(-1);
            for (int i = 0; i < MaxComponents; ++i)
                sum += s.FieldValue(i);
        }
        benchmark::DoNotOptimize(sum);
    }
    if (rows != 1440)
        state.SkipWithError("the day does not hold 1440 rows");
    state.counters["rows"] = rows;
}

void BM_StoreResult(benchmark::State& state) {
    QTemporaryDir dir;
    SetProgramDirForTests(dir.path());
    {
        TService s(nullptr);
        std::array<int, MaxComponents> found{};
        std::array<double, MaxComponents> heights{}, conc{};
        for (int i = 0; i < 7; ++i) {
            found[i] = 1;
            heights[i] = 1234.5 + i;
            conc[i] = 0.5 + i;
        }
        TDateTime t = kFirstDay;
        for (auto _ : state) {
            s.StoreResult(cycleRecord(t), found, heights, conc);
            t += 1.0 / 1440;
        }
    }
    SetProgramDirForTests(QString());
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadDay_WithIndex(benchmark::State& state) {
    readDay(state);
    state.counters["build_s"] = bigTable().buildSeconds;
    state.counters["index_s"] = bigTable().indexSeconds;
}

void BM_ReadDay_WithoutIndex(benchmark::State& state) {
    static bool dropped = [] {
        QSqlQuery q(QSqlDatabase::database(bigTable().service->ConnectionName()));
        return q.exec(QStringLiteral("DROP INDEX GassStartTime"));
    }();
    if (!dropped) {
        state.SkipWithError("cannot drop the index");
        return;
    }
    readDay(state);
}
} // namespace

BENCHMARK(BM_StoreResult)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadDay_WithIndex)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadDay_WithoutIndex)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
