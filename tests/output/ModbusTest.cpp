// The receiver's Modbus TCP server read by a real libmodbus client on a loopback port: the
// register map after a delivery, both word orders, writes refused, and never a torn cycle while
// deliveries go on.
#include <QDateTime>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <thread>

#include "Broker.h"
#include "ReceiverCopy.h"

namespace {
constexpr int Registers = 48;

class Client {
public:
    // A generous timeout: two busy cores must not fail a read that is only slow.
    explicit Client(int port) : ctx_(modbus_new_tcp("127.0.0.1", port)) {
        modbus_set_response_timeout(ctx_, 5, 0);
    }
    ~Client() {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    bool Connect() { return modbus_connect(ctx_) == 0; }
    bool ReadInput(uint16_t* regs) {
        return modbus_read_input_registers(ctx_, 0, Registers, regs) == Registers;
    }
    bool ReadHolding(uint16_t* regs) {
        return modbus_read_registers(ctx_, 0, Registers, regs) == Registers;
    }
    modbus_t* get() { return ctx_; }

private:
    modbus_t* ctx_;
};

uint32_t u32(const uint16_t* r, bool lowFirst) {
    return lowFirst ? (uint32_t(r[1]) << 16 | r[0]) : (uint32_t(r[0]) << 16 | r[1]);
}

float f32(const uint16_t* r, bool lowFirst) {
    const uint32_t bits = u32(r, lowFirst);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
} // namespace

class ModbusWordOrder : public ::testing::TestWithParam<bool> {};

TEST_P(ModbusWordOrder, ServesTheLatestCycleAsTheRegisterMapSays) {
    const bool lowFirst = GetParam();
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(QStringLiteral("modbus-tcp://127.0.0.1:%1%2")
                            .arg(port)
                            .arg(lowFirst ? "?word-order=little" : "")));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    Client c(port);
    ASSERT_TRUE(c.Connect());
    uint16_t regs[Registers];
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0); // nothing delivered yet
    EXPECT_TRUE(std::isnan(f32(&regs[16], lowFirst)));

    r.Start();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(r.Deliver({{1, 12.5}, {3, 0.25}}));
    ASSERT_TRUE(r.Deliver({{1, 78.125}, {2, 3.5}, {16, 1e-3}}));
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0x0003); // data valid, run open
    EXPECT_EQ(regs[1], 3);
    EXPECT_EQ(u32(&regs[2], lowFirst), 2u);
    EXPECT_GE(static_cast<qint64>(u32(&regs[4], lowFirst)), before);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(u32(&regs[4], lowFirst));
    EXPECT_EQ(regs[6], local.date().year());
    EXPECT_EQ(regs[11], local.time().second());
    EXPECT_EQ(regs[12], lowFirst ? 1 : 0);
    EXPECT_EQ(f32(&regs[16], lowFirst), 78.125f);
    EXPECT_EQ(f32(&regs[18], lowFirst), 3.5f);
    EXPECT_TRUE(std::isnan(f32(&regs[20], lowFirst))); // not delivered in this cycle
    EXPECT_EQ(f32(&regs[46], lowFirst), 1e-3f);
    uint16_t holding[Registers];
    ASSERT_TRUE(c.ReadHolding(holding));
    EXPECT_TRUE(std::equal(regs, regs + Registers, holding));

    // Read-only: a client cannot overwrite the analyser's values.
    EXPECT_EQ(modbus_write_register(c.get(), 16, 0), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    // The settings dialog's link test leaves the composition alone.
    ASSERT_TRUE(r.Deliver({}));
    r.Stop();
    ASSERT_TRUE(c.ReadInput(regs));
    EXPECT_EQ(regs[0], 0x0001);
    EXPECT_EQ(u32(&regs[2], lowFirst), 2u);
    EXPECT_EQ(f32(&regs[16], lowFirst), 78.125f);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ModbusWordOrder, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "LowWordFirst" : "HighWordFirst";
                         });

TEST(Modbus, AReadDuringDeliveriesNeverSeesHalfOfTwoCycles) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port)));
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
            if (!c.ReadInput(regs)) {
                ++failed;
                continue;
            }
            ++reads;
            // Cycle k delivers k to every component, so one read must show one k throughout.
            const uint32_t k = u32(&regs[2], false);
            if (k == 0)
                continue;
            for (int i = 0; i < 16; ++i)
                if (f32(&regs[16 + 2 * i], false) != static_cast<float>(k) || regs[1] != 16)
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
    ASSERT_TRUE(a.Setup(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    TLogCapture log;
    ASSERT_TRUE(b.Setup(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("Невозможно открыть порт")); }));
    EXPECT_FALSE(b.Deliver({{1, 1}}));
    EXPECT_TRUE(a.Deliver({{1, 1}}));
}

TEST(Modbus, IdleConnectionsNeverLockAControlSystemOut) {
    const int port = FreeLoopbackPort();
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
    ASSERT_TRUE(r.Deliver({{1, 4.5}}));
    // More connections than the server keeps, opened and left idle.
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(idle.back()->Connect()) << i << " " << modbus_strerror(errno);
    }
    Client scada(port);
    ASSERT_TRUE(scada.Connect());
    uint16_t regs[Registers];
    ASSERT_TRUE(scada.ReadInput(regs));
    EXPECT_EQ(f32(&regs[16], false), 4.5f);
}
