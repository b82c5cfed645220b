// The receiver's Modbus TCP server read by a real libmodbus client on a loopback port: the
// register map after a delivery in each float layout, the status bits, writes and malformed
// requests refused, never a torn cycle while deliveries go on, and no hostile client (one that
// never reads, drips, floods or holds a thousand connections) delaying a delivery or the
// control system's polls.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Broker.h"
#include "CallSeam.h"
#include "ReceiverCopy.h"
#include "output/OutPut.h"

namespace {
constexpr int Registers = 76;
using Clock = std::chrono::steady_clock;

class Client {
public:
    // A generous timeout: two busy cores must not fail a read that is only slow.
    explicit Client(int port, int timeoutSeconds = 5) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
        modbus_set_response_timeout(ctx_, timeoutSeconds, 0);
    }
    ~Client() {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    bool Connect() { return modbus_connect(ctx_) == 0; }
    bool ReadInput(uint16_t* regs, int count = Registers) {
        // At most 125 registers a request: the map is read in two.
        for (int at = 0; at < count; at += 125) {
            const int n = std::min(125, count - at);
            if (modbus_read_input_registers(ctx_, at, n, regs + at) != n)
                return false;
        }
        return true;
    }
    bool ReadHolding(uint16_t* regs) {
        return modbus_read_registers(ctx_, 0, Registers, regs) == Registers;
    }
    modbus_t* get() { return ctx_; }

private:
    modbus_t* ctx_;
};

// A raw TCP client from a chosen loopback address, for what libmodbus would never send.
class Raw {
public:
    Raw(int port, const char* from = "127.0.0.2") {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from, &a.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Raw() { close(fd_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    bool Connected() const { return connected_; }
    bool Write(const std::vector<uint8_t>& bytes) {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // What arrives within `ms`; `closed` tells whether the server closed the connection.
    std::vector<uint8_t> Read(int ms, bool* closed = nullptr) {
        std::vector<uint8_t> r;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        if (closed)
            *closed = false;
        while (Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            uint8_t buf[512];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            r.insert(r.end(), buf, buf + n);
        }
        return r;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Read input registers 0..count-1 as unit 1 with transaction id `tid`.
std::vector<uint8_t> readRequest(uint16_t tid, uint16_t count = Registers > 125 ? 125 : Registers) {
    return {uint8_t(tid >> 8),   uint8_t(tid),  0, 0, 0, 6, 1, 4, 0, 0,
            uint8_t(count >> 8), uint8_t(count)};
}

uint32_t u32(const uint16_t* r, int layout) {
    const uint8_t b[4] = {uint8_t(r[0] >> 8), uint8_t(r[0]), uint8_t(r[1] >> 8), uint8_t(r[1])};
    // b as read for each layout, back to A B C D.
    static const int order[4][4] = {{0, 1, 2, 3}, {2, 3, 0, 1}, {1, 0, 3, 2}, {3, 2, 1, 0}};
    const int* o = order[layout];
    return uint32_t(b[o[0]]) << 24 | uint32_t(b[o[1]]) << 16 | uint32_t(b[o[2]]) << 8 | b[o[3]];
}

float f32(const uint16_t* r, int layout) {
    const uint32_t bits = u32(r, layout);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

QString modbusText(int port, const QString& options = {}) {
    return QStringLiteral("modbus-tcp://127.0.0.1:%1%2").arg(port).arg(options);
}

void writeConfig(const QString& dir, const QByteArray& text) {
    QFile f(QDir(dir).filePath(QStringLiteral("OutPut.conf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}
} // namespace

class ModbusLayout : public ::testing::TestWithParam<int> {};

TEST_P(ModbusLayout, ServesTheLatestCycleAsTheRegisterMapSays) {
    const int layout = GetParam();
    static const char* names[] = {"ABCD", "CDAB", "BADC", "DCBA"};
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(modbusText(port, QStringLiteral("?float=") + names[layout])));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    Client c(port);
    ASSERT_TRUE(c.Connect());
    uint16_t regs[Registers];
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0); // nothing delivered yet
    EXPECT_TRUE(std::isnan(f32(&regs[16], layout)));

    r.Start();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(r.Deliver({{1, 12.5}, {3, 0.25}}));
    r.Clear();
    r.Prepare(1, 78.125);
    r.Prepare(2, 3.14159274);
    r.Prepare(16, 1e-3);
    r.PrepareProperty(QStringLiteral("Hc_G"), 38.5);
    r.PrepareProperty(QStringLiteral("W_N"), 50.25);
    r.PrepareFlags(OUTPUT_FLAG_Z_LOW);
    ASSERT_TRUE(r.Send());
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0x0003); // data valid, run open
    EXPECT_EQ(regs[1], 3);
    EXPECT_EQ(u32(&regs[2], layout), 2u); // the second cycle
    EXPECT_GE(static_cast<qint64>(u32(&regs[4], layout)), before);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(u32(&regs[4], layout));
    EXPECT_EQ(regs[6], local.date().year());
    EXPECT_EQ(regs[11], local.time().second());
    EXPECT_EQ(regs[12], layout);
    EXPECT_EQ(f32(&regs[16], layout), 78.125f);
    // pi's four bytes all differ, so a swapped pair would show.
    EXPECT_EQ(f32(&regs[18], layout), 3.14159274f);
    EXPECT_TRUE(std::isnan(f32(&regs[20], layout))); // not delivered in this cycle
    EXPECT_EQ(f32(&regs[46], layout), 1e-3f);
    EXPECT_EQ(regs[48], OUTPUT_FLAG_Z_LOW);
    EXPECT_EQ(f32(&regs[50 + 2 * 3], layout), 38.5f);   // Hc_G, fourth key
    EXPECT_EQ(f32(&regs[50 + 2 * 12], layout), 50.25f); // W_N, the last
    EXPECT_TRUE(std::isnan(f32(&regs[50], layout)));    // total: not given
    uint16_t holding[Registers];
    ASSERT_TRUE(c.ReadHolding(holding));
    EXPECT_TRUE(std::equal(regs, regs + Registers, holding));

    // Read-only: a client cannot overwrite the analyser's values.
    EXPECT_EQ(modbus_write_register(c.get(), 16, 0), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    // The settings dialog's link test leaves the composition alone and says so.
    ASSERT_TRUE(r.DeliverKind(OUTPUT_KIND_LINKTEST, {}));
    r.Stop();
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0x0001 | 0x0040);
    EXPECT_EQ(u32(&regs[2], layout), 2u);
    EXPECT_EQ(f32(&regs[16], layout), 78.125f);
}

namespace {
std::string layoutName(const ::testing::TestParamInfo<int>& info) {
    static const char* names[] = {"ABCD", "CDAB", "BADC", "DCBA"};
    return names[info.param];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(FourLayouts, ModbusLayout, ::testing::Values(0, 1, 2, 3), layoutName);

// The last complete hour and gas day in blocks of their own after the cycle's registers: a
// month is not served, and a period stored again after a newer one never displaces it.
TEST(Modbus, AveragesOfTheLastHourAndGasDay) {
    constexpr int layout = 1; // CDAB: the words of each value swapped
    constexpr int all = 208, hour = 76, day = 142;
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(modbusText(port, QStringLiteral("?float=CDAB"))));
    ASSERT_TRUE(r.Send()); // opens the port
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    Client c(port);
    ASSERT_TRUE(c.Connect());
    uint16_t regs[all];
    ASSERT_TRUE(c.ReadInput(regs, all));
    for (const int block : {hour, day}) {
        EXPECT_EQ(regs[block], 0); // nothing averaged yet
        EXPECT_TRUE(std::isnan(f32(&regs[block + 6], layout)));
        EXPECT_TRUE(std::isnan(f32(&regs[block + 8], layout)));
    }
    auto record = [](const char* period, const char* start, const char* end, double value,
                     bool incomplete) {
        return QStringLiteral("{\"kind\":\"average\",\"period\":\"%1\",\"start\":\"%2\","
                              "\"end\":\"%3\",\"cycles\":11,\"expected\":15,"
                              "\"coverage\":73.25,\"incomplete\":%4,\"components\":"
                              "[{\"number\":2,\"concentration\":%5}],"
                              "\"properties\":{\"W_N\":44.5}}")
            .arg(period, start, end, incomplete ? "true" : "false")
            .arg(value)
            .toUtf8();
    };
    ASSERT_TRUE(r.SendRecord(OUTPUT_RECORD_AVERAGE,
                             record("hour", "2026-12-16T09:00:00+01:00",
                                    "2026-12-16T10:00:00+01:00", 3.5, true)));
    ASSERT_TRUE(r.SendRecord(OUTPUT_RECORD_AVERAGE,
                             record("day", "2026-12-15T10:00:00+01:00",
                                    "2026-12-16T10:00:00+01:00", 2.75, false)));
    ASSERT_TRUE(r.SendRecord(OUTPUT_RECORD_AVERAGE,
                             record("month", "2026-11-01T10:00:00+01:00",
                                    "2026-12-01T10:00:00+01:00", 9, false)));
    // An older hour stored again (a late cycle) comes after the newer one.
    ASSERT_TRUE(r.SendRecord(OUTPUT_RECORD_AVERAGE,
                             record("hour", "2026-12-16T08:00:00+01:00",
                                    "2026-12-16T09:00:00+01:00", 1, false)));
    // Events have no registers.
    EXPECT_FALSE(r.SendRecord(OUTPUT_RECORD_EVENT, "{\"text\":\"x\"}"));
    ASSERT_TRUE(c.ReadInput(regs, all));
    EXPECT_EQ(regs[hour], 0x0003); // held, incomplete
    EXPECT_EQ(regs[hour + 1], 11);
    EXPECT_EQ(u32(&regs[hour + 2], layout),
              static_cast<uint32_t>(QDateTime::fromString("2026-12-16T09:00:00+01:00", Qt::ISODate)
                                        .toSecsSinceEpoch()));
    EXPECT_EQ(u32(&regs[hour + 4], layout) - u32(&regs[hour + 2], layout), 3600u);
    EXPECT_EQ(f32(&regs[hour + 6], layout), 73.25f);
    EXPECT_TRUE(std::isnan(f32(&regs[hour + 8], layout)));
    EXPECT_EQ(f32(&regs[hour + 10], layout), 3.5f); // component 2
    EXPECT_EQ(f32(&regs[hour + 40 + 2 * 12], layout), 44.5f); // W_N, the last key
    EXPECT_EQ(regs[day], 0x0001); // held, complete
    EXPECT_EQ(f32(&regs[day + 10], layout), 2.75f);
    EXPECT_EQ(u32(&regs[day + 4], layout) - u32(&regs[day + 2], layout), 86400u);
    // The cycle's registers are untouched by averages.
    EXPECT_TRUE(std::isnan(f32(&regs[18], layout)));
}

TEST(Modbus, StatusBitsTellKindStateAndStaleness) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(modbusText(port)));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    Client c(port);
    ASSERT_TRUE(c.Connect());
    uint16_t regs[Registers];
    r.Start();
    ASSERT_TRUE(r.Deliver({{1, 5}}));
    // A cycle that found no peaks is a cycle: counted, its values NaN, not the old ones.
    ASSERT_TRUE(r.Deliver({}));
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(u32(&regs[2], 0), 2u);
    EXPECT_EQ(regs[1], 0);
    EXPECT_TRUE(std::isnan(f32(&regs[16], 0)));

    ASSERT_TRUE(r.DeliverKind(OUTPUT_KIND_REFERENCE, {{1, 50}}));
    ASSERT_TRUE(r.SetState(OUTPUT_STATE_WARNING | OUTPUT_STATE_LINK_LOST));
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0020);
    ASSERT_TRUE(r.SetState(OUTPUT_STATE_DRIFT));
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0x0001 | 0x0002 | 0x0020 | 0x0080);
    r.SetState(0);
    ASSERT_TRUE(r.Deliver({{1, 6}})); // a process cycle again
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0x0003);

    // Stale once twice the expected cycle time passes without a cycle; a cycle clears it;
    // no cycle time, no staleness.
    ASSERT_TRUE(r.SetCycleTime(100));
    ASSERT_TRUE(WaitFor([&] { return c.ReadInput(regs) && (regs[0] & 0x0010); }, 5000));
    ASSERT_TRUE(r.Deliver({{1, 7}}));
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0] & 0x0010, 0);
    ASSERT_TRUE(r.SetCycleTime(0));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(250)); // longer than twice the old cycle time
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0] & 0x0010, 0);
}

TEST(Modbus, AReadDuringDeliveriesNeverSeesHalfOfTwoCycles) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(modbusText(port)));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0}, failed{0};
    std::thread reader([&] {
        Client c(port);
        if (!c.Connect()) {
            failed = 1;
            return;
        }
        uint16_t regs[Registers];
        while (!done) {
            if (!c.ReadInput(regs, 48)) {
                ++failed;
                continue;
            }
            ++reads;
            // Cycle k delivers k to every component, so one read must show one k throughout.
            const uint32_t k = u32(&regs[2], 0);
            if (k == 0)
                continue;
            for (int i = 0; i < 16; ++i)
                if (f32(&regs[16 + 2 * i], 0) != static_cast<float>(k) || regs[1] != 16)
                    ++torn;
        }
    });
    std::vector<std::pair<int, double>> values(16);
    for (int k = 1; k <= 400 || reads < 200; ++k) {
        for (int i = 0; i < 16; ++i)
            values[static_cast<size_t>(i)] = {i + 1, k};
        ASSERT_TRUE(r.Deliver(values));
        if (k > 100000)
            break;
    }
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GE(reads, 200);
    EXPECT_EQ(torn, 0);
}

TEST(Modbus, APortAlreadyTakenFailsSendWithAMessage) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib1, lib2;
    TReceiverCopy a(lib1.path()), b(lib2.path());
    ASSERT_TRUE(a.Setup(modbusText(port)));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    TLogCapture log;
    ASSERT_TRUE(b.Setup(modbusText(port)));
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("Невозможно открыть порт")); }));
    EXPECT_FALSE(b.Deliver({{1, 1}}));
    EXPECT_TRUE(a.Deliver({{1, 1}}));
}

// The settings dialog's link test right after a new port is named: the port is opened on the
// server's own thread, and the test waits for it (within its 2 s) instead of saying "no link";
// a port that cannot be opened is refused with the reason in the log.
TEST(Modbus, ALinkTestRightAfterANewPortWaitsForItToOpen) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib1, lib2;
    TReceiverCopy a(lib1.path(), TCallSeam::Library);
    const QString text = modbusText(port);
    {
        TCallSeam seam(a);
        // The port opens only once the link test is waiting.
        seam.Hold(QStringLiteral("listen"), text);
        seam.OnNext(QStringLiteral("send-wait"), {},
                    [&] { seam.Release(QStringLiteral("listen"), text); });
        ASSERT_TRUE(a.Setup(text));
        EXPECT_TRUE(a.DeliverKind(OUTPUT_KIND_LINKTEST, {}));
    }
    TReceiverCopy b(lib2.path());
    TLogCapture log;
    ASSERT_TRUE(b.Setup(text));
    EXPECT_FALSE(b.DeliverKind(OUTPUT_KIND_LINKTEST, {}));
    EXPECT_TRUE(log.Contains(QString::fromLocal8Bit(strerror(EADDRINUSE))))
        << log.Lines().join('\n').toStdString();
}

// Requests no honest client sends: each gets its exception, or the connection is closed when
// the bytes cannot be Modbus at all; the server goes on serving.
TEST(Modbus, MalformedRequestsGetAnExceptionOrLoseTheirConnection) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(modbusText(port)));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        std::vector<uint8_t> reply; // empty: the connection is closed
    };
    const std::vector<Case> cases = {
        {"write single register",
         {0, 1, 0, 0, 0, 6, 1, 6, 0, 16, 0, 0},
         {0, 1, 0, 0, 0, 3, 1, 0x86, 1}},
        {"unknown function", {0, 2, 0, 0, 0, 2, 1, 0x2B}, {0, 2, 0, 0, 0, 3, 1, 0xAB, 1}},
        {"no registers", {0, 3, 0, 0, 0, 6, 1, 4, 0, 0, 0, 0}, {0, 3, 0, 0, 0, 3, 1, 0x84, 3}},
        {"126 registers", {0, 4, 0, 0, 0, 6, 1, 4, 0, 0, 0, 126}, {0, 4, 0, 0, 0, 3, 1, 0x84, 3}},
        {"past the map", {0, 5, 0, 0, 0, 6, 1, 3, 0, 207, 0, 2}, {0, 5, 0, 0, 0, 3, 1, 0x83, 2}},
        {"address wraps",
         {0, 6, 0, 0, 0, 6, 1, 4, 0xFF, 0xFF, 0, 2},
         {0, 6, 0, 0, 0, 3, 1, 0x84, 2}},
        {"read with a tail",
         {0, 7, 0, 0, 0, 7, 1, 4, 0, 0, 0, 1, 9},
         {0, 7, 0, 0, 0, 3, 1, 0x84, 3}},
        {"not Modbus (protocol 1)", {0, 8, 0, 1, 0, 6, 1, 4, 0, 0, 0, 1}, {}},
        {"length too short", {0, 9, 0, 0, 0, 1, 1}, {}},
        {"length beyond a frame", {0, 10, 0, 0, 1, 0, 1, 4}, {}},
        {"an HTTP request", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raw raw(port, "127.0.0.1");
        ASSERT_TRUE(raw.Connected());
        ASSERT_TRUE(raw.Write(c.request));
        bool closed = false;
        const auto reply = raw.Read(c.reply.empty() ? 3000 : 500, &closed);
        if (c.reply.empty()) {
            EXPECT_TRUE(closed);
            EXPECT_TRUE(reply.empty());
        } else {
            EXPECT_EQ(reply, c.reply);
        }
    }
    // Two requests in one write, answered in order on the same connection.
    Raw raw(port, "127.0.0.1");
    auto two = readRequest(0x0101, 1);
    const auto second = readRequest(0x0202, 2);
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(raw.Write(two));
    std::vector<uint8_t> got;
    ASSERT_TRUE(WaitFor([&] {
        const auto more = raw.Read(50);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= 11 + 13;
    }));
    ASSERT_EQ(got.size(), 24u);
    EXPECT_EQ(got[0], 0x01);
    EXPECT_EQ(got[8], 2);
    EXPECT_EQ(got[11], 0x02);
    EXPECT_EQ(got[19], 4);
    Client c(port);
    ASSERT_TRUE(c.Connect());
    uint16_t regs[Registers];
    EXPECT_TRUE(c.ReadInput(regs));
}

// The hostile clients the server meets on a plant network, each let loose from 127.0.0.2 while
// the control system polls from 127.0.0.1 and the program delivers: no poll fails and every
// delivery reaches the control system. (How long a delivery takes beside polling clients is
// measured in bench/output, not asserted here.)
TEST(Modbus, NoHostileClientDelaysADeliveryOrTheControlSystem) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(modbusText(port)));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    r.Start();
    ASSERT_TRUE(r.Deliver({{1, 4.5}}));

    struct Hostile {
        const char* what;
        std::function<void(const std::atomic<bool>& stop)> run;
    };
    const std::vector<Hostile> table = {
        {"asks and never reads",
         [&](const std::atomic<bool>& stop) {
             std::vector<uint8_t> burst;
             for (int i = 0; i < 200; ++i) {
                 const auto q = readRequest(static_cast<uint16_t>(i), 125);
                 burst.insert(burst.end(), q.begin(), q.end());
             }
             while (!stop) {
                 Raw raw(port);
                 const int small = 4096;
                 setsockopt(raw.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                 fcntl(raw.fd(), F_SETFL, O_NONBLOCK);
                 // Until the server gives up on it; then again on a new connection.
                 while (!stop) {
                     if (send(raw.fd(), burst.data(), burst.size(), MSG_NOSIGNAL) >= 0)
                         continue;
                     if (errno != EAGAIN && errno != EWOULDBLOCK)
                         break;
                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                 }
             }
         }},
        {"drips a request a byte at a time",
         [&](const std::atomic<bool>& stop) {
             while (!stop) {
                 Raw raw(port);
                 for (uint8_t b : readRequest(1)) {
                     if (stop || !raw.Write({b}))
                         break;
                     std::this_thread::sleep_for(std::chrono::milliseconds(300));
                 }
             }
         }},
        {"floods with new connections",
         [&](const std::atomic<bool>& stop) {
             std::vector<std::unique_ptr<Raw>> held;
             while (!stop) {
                 held.push_back(std::make_unique<Raw>(port));
                 if (held.size() > 200)
                     held.erase(held.begin());
                 std::this_thread::sleep_for(std::chrono::milliseconds(5)); // 200 a second
             }
         }},
        {"holds a thousand connections",
         [&](const std::atomic<bool>& stop) {
             std::vector<std::unique_ptr<Raw>> held;
             for (int i = 0; i < 1000 && !stop; ++i)
                 held.push_back(std::make_unique<Raw>(port));
             while (!stop)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }},
        {"sends garbage",
         [&](const std::atomic<bool>& stop) {
             uint32_t x = 12345;
             while (!stop) {
                 Raw raw(port);
                 std::vector<uint8_t> junk(64);
                 for (auto& b : junk)
                     b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
                 raw.Write(junk);
                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
             }
         }},
    };
    for (const Hostile& h : table) {
        SCOPED_TRACE(h.what);
        std::atomic<bool> stop{false};
        std::atomic<int> failed{0};
        std::atomic<float> seen{0};
        std::thread hostile([&] { h.run(stop); });
        // The control system, with the client's usual generous time-out: a poll fails only
        // when the server stops answering, not when two busy cores make it slow.
        std::thread scada([&] {
            Client c(port);
            bool up = c.Connect();
            uint16_t regs[48];
            while (!stop) {
                if (up && c.ReadInput(regs, 48))
                    seen = f32(&regs[16], 0);
                else
                    ++failed;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // Deliveries go on meanwhile, and the control system reads each one: a server held by
        // the hostile client would fail its polls (or never show the value, and the test's
        // deadline would tell where it stands).
        for (int k = 1; k <= 10 && failed == 0; ++k) {
            const float value = 4.5f + static_cast<float>(k);
            EXPECT_TRUE(r.Deliver({{1, value}}));
            while (seen != value && failed == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stop = true;
        hostile.join();
        scada.join();
        EXPECT_EQ(failed, 0);
    }
    // Setup that drops the port, with a client that never reads still attached, returns (a
    // hang is the test's deadline) and closes the port.
    Raw stuck(port);
    stuck.Write(readRequest(7));
    QTemporaryDir mail;
    ASSERT_TRUE(r.Setup(mail.path()));
    EXPECT_FALSE(PortOpen(port));
}

TEST(Modbus, OnlyTheAllowedNetworksAndAFewConnectionsAnAddressGetIn) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    writeConfig(lib.path(), "[modbus]\nAllow = 127.0.0.1/32, 10.0.0.0/8\nMaxPerAddress = 2\n");
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(modbusText(port)));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    ASSERT_TRUE(r.Deliver({{1, 2.5}}));
    Raw outsider(port, "127.0.0.2");
    ASSERT_TRUE(outsider.Connected()); // the system accepts; the server closes at once
    outsider.Write(readRequest(1));
    bool closed = false;
    EXPECT_TRUE(outsider.Read(3000, &closed).empty());
    EXPECT_TRUE(closed);

    // A third connection from one address pushes out that address's idlest, the one that
    // never asked; the one that polls stays.
    Client polling(port);
    ASSERT_TRUE(polling.Connect());
    uint16_t regs[48];
    ASSERT_TRUE(polling.ReadInput(regs, 48));
    Raw idle(port, "127.0.0.1");
    ASSERT_TRUE(idle.Connected());
    ASSERT_TRUE(polling.ReadInput(regs, 48)); // the server has taken `idle` in by now
    Raw third(port, "127.0.0.1");
    ASSERT_TRUE(third.Connected());
    EXPECT_TRUE(idle.Read(3000, &closed).empty());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(polling.ReadInput(regs, 48));
    EXPECT_EQ(f32(&regs[16], 0), 2.5f);
}
