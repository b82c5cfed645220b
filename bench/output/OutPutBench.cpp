// Deliveries per second through each of the receiver's destinations on loopback: the file drop
// (each file fsynced with its directory), MQTT with a real broker there (each Send waits for the
// broker's acknowledgement), and the durable queue while the broker is away; and the queue's
// bytes on disk per stored cycle. Then what a plant network does to it: Send's latency with
// and without 16 Modbus clients polling at 10 Hz (and a broker), and a control system's poll
// latency while another address opens 100 connections a second. What the program needs:
// bench/targets.tsv.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Median and 99th percentile of `samples`, as counters.
void percentiles(benchmark::State& state, std::vector<double> samples, const char* prefix) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))];
    };
    state.counters[std::string(prefix) + "_p50_ms"] = at(0.5);
    state.counters[std::string(prefix) + "_p99_ms"] = at(0.99);
    state.counters[std::string(prefix) + "_max_ms"] = samples.back();
}

// A Modbus client polling the whole map every `period` until `stop`; each poll's time.
void poll(int port, std::chrono::milliseconds period, const std::atomic<bool>& stop,
          std::vector<double>* times, std::atomic<int>* failed) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_set_response_timeout(ctx, 1, 0);
    bool up = modbus_connect(ctx) == 0;
    uint16_t regs[48];
    while (!stop) {
        const auto t0 = Clock::now();
        if (!up)
            up = modbus_connect(ctx) == 0;
        const bool ok = up && modbus_read_input_registers(ctx, 0, 48, regs) == 48;
        if (!ok) {
            if (failed)
                ++*failed;
            modbus_close(ctx);
            up = false;
        } else if (times) {
            times->push_back(ms(Clock::now() - t0));
        }
        std::this_thread::sleep_until(t0 + period);
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

void sendLatency(benchmark::State& state, int clients, bool withBroker = true) {
    static TBroker broker;
    static const bool started = broker.Start();
    if (!started) {
        state.SkipWithError("cannot start mosquitto");
        return;
    }
    QTemporaryDir lib;
    {
        // The pollers all come from 127.0.0.1; a plant's come from as many addresses.
        QFile conf(QDir(lib.path()).filePath(QStringLiteral("OutPut.conf")));
        if (!conf.open(QIODevice::WriteOnly) || conf.write("[modbus]\nMaxPerAddress = 16\n") < 0 ||
            (conf.close(),
             !conf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))) {
            state.SkipWithError("cannot write OutPut.conf");
            return;
        }
    }
    TReceiverCopy r(lib.path());
    const int port = FreeLoopbackPort();
    r.Setup(withBroker ? QStringLiteral("modbus-tcp://127.0.0.1:%1;mqtt://127.0.0.1:%2/bench/gc")
                             .arg(port)
                             .arg(broker.Port())
                       : QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port));
    r.Start();
    // Listening and connected before anything is timed.
    for (int i = 0; i < 100 && !(PortOpen(port) && r.Deliver(composition(0))); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (int i = 0; i < clients; ++i)
        pollers.emplace_back(
            [&] { poll(port, std::chrono::milliseconds(100), stop, nullptr, nullptr); });
    std::vector<double> times;
    int64_t k = 0;
    for (auto _ : state) {
        for (int i = 0; i < 300; ++i) {
            const auto t0 = Clock::now();
            if (!r.Deliver(composition(++k))) {
                state.SkipWithError("a delivery failed");
                break;
            }
            times.push_back(ms(Clock::now() - t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    stop = true;
    for (auto& t : pollers)
        t.join();
    r.Stop();
    percentiles(state, times, "send");
}

void BM_SendLatency_NoClients(benchmark::State& state) {
    sendLatency(state, 0);
}

void BM_SendLatency_16ModbusClients(benchmark::State& state) {
    sendLatency(state, 16);
}

// The same without the broker: what the Modbus server itself costs a delivery (the broker's
// share is the queue's fsync and the acknowledgement's round trip).
void BM_SendLatency_16ModbusClients_NoBroker(benchmark::State& state) {
    sendLatency(state, 16, false);
}

// The control system at 127.0.0.1 polls at 10 Hz for five seconds while 127.0.0.2 opens 100
// connections a second and leaves them open.
void BM_ControlSystemPoll_DuringFlood(benchmark::State& state) {
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    const int port = FreeLoopbackPort();
    r.Setup(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port));
    for (int i = 0; i < 100 && !(PortOpen(port) && r.Deliver(composition(1))); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<double> times;
    std::atomic<int> failed{0};
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            std::vector<int> held;
            while (!stop) {
                const auto t0 = Clock::now();
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in from{}, to{};
                from.sin_family = to.sin_family = AF_INET;
                inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
                inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
                to.sin_port = htons(static_cast<uint16_t>(port));
                bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
                ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
                held.push_back(fd);
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10));
            }
            for (int fd : held)
                close(fd);
        });
        std::thread scada(
            [&] { poll(port, std::chrono::milliseconds(100), stop, &times, &failed); });
        std::this_thread::sleep_for(std::chrono::seconds(5));
        stop = true;
        flood.join();
        scada.join();
    }
    percentiles(state, times, "poll");
    state.counters["polls_failed"] = failed.load();
    state.counters["polls_over_100ms"] = static_cast<double>(
        std::count_if(times.begin(), times.end(), [](double t) { return t > 100; }));
}
} // namespace

BENCHMARK(BM_SendLatency_NoClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SendLatency_16ModbusClients)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_SendLatency_16ModbusClients_NoBroker)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ControlSystemPoll_DuringFlood)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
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
