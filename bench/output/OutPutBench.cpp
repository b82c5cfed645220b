// Deliveries per second through each of the receiver's destinations on loopback: the file drop
// (each file fsynced with its directory), MQTT with a real broker there (each Send waits for the
// broker's acknowledgement), and the durable queue while the broker is away; and the queue's
// bytes on disk per stored cycle. What the program needs: bench/targets.tsv.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <sqlite3.h>

#include "output/Broker.h"
#include "output/ReceiverCopy.h"

namespace {
std::vector<std::pair<int, double>> composition(int64_t k) {
    std::vector<std::pair<int, double>> v;
    for (int i = 1; i <= 16; ++i)
        v.emplace_back(i, static_cast<double>(k) + i / 100.0);
    return v;
}

void deliverLoop(benchmark::State& state, TReceiverCopy& r, bool expected) {
    int64_t k = 0;
    for (auto _ : state)
        if (r.Deliver(composition(++k)) != expected) {
            state.SkipWithError(expected ? "a delivery failed" : "a delivery succeeded");
            return;
        }
    state.SetItemsProcessed(state.iterations());
}

void BM_FileDrop(benchmark::State& state) {
    static QTemporaryDir lib, mail;
    static TReceiverCopy r(lib.path());
    r.Setup(mail.path());
    deliverLoop(state, r, true);
}

void BM_Mqtt_BrokerUp(benchmark::State& state) {
    static TBroker broker;
    static const bool started = broker.Start();
    if (!started) {
        state.SkipWithError("cannot start mosquitto");
        return;
    }
    static QTemporaryDir lib;
    static TReceiverCopy r(lib.path());
    r.Setup(QStringLiteral("mqtt://127.0.0.1:%1/bench/gc").arg(broker.Port()));
    deliverLoop(state, r, true);
}

long long queuedCycles(const QString& db, long long& bytes) {
    sqlite3* h = nullptr;
    long long rows = 0;
    bytes = 0;
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM queue", -1, &s, nullptr);
        if (s && sqlite3_step(s) == SQLITE_ROW)
            rows = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    bytes = QFile(db).size() + QFile(db + QStringLiteral("-wal")).size();
    return rows;
}

void BM_Queue_BrokerAway(benchmark::State& state) {
    static QTemporaryDir lib;
    static const bool configured = [] {
        QFile conf(QDir(lib.path()).filePath(QStringLiteral("OutPut.conf")));
        const bool ok =
            conf.open(QIODevice::WriteOnly) && conf.write("[queue]\nMaxBytes = 4000000000\n") > 0;
        conf.close();
        return ok && conf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }();
    if (!configured) {
        state.SkipWithError("cannot write OutPut.conf");
        return;
    }
    static TReceiverCopy r(lib.path());
    static const int port = FreeLoopbackPort(); // nobody listens there
    r.Setup(QStringLiteral("mqtt://127.0.0.1:%1/bench/gc").arg(port));
    deliverLoop(state, r, false);
    long long bytes = 0;
    const long long rows =
        queuedCycles(QDir(lib.path()).filePath(QStringLiteral("OutPutQueue.db")), bytes);
    if (rows > 0)
        state.counters["queue_bytes_per_cycle"] = static_cast<double>(bytes) / rows;
}
} // namespace

BENCHMARK(BM_FileDrop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Mqtt_BrokerUp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Queue_BrokerAway)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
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
