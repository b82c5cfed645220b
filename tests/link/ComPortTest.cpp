// The link thread over a pseudo-terminal pair: framing and batching of what it reads, the
// commands it writes, its lifetime, and its behaviour when the handler or the input misbehave.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "link/ComPort.h"
#include "link/Texts.h"
#include "support/LineCollector.h"
#include "support/PtyEnd.h"

namespace {

// Waits without serving the event loop (the GUI thread is busy elsewhere).
bool SpinUntil(const std::function<bool()>& ready, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ComPortTest : public ::testing::Test {
protected:
    void Open(TPimpka* handler) {
        port = std::make_unique<TComPort>(pty.DevicePath(), handler, 19200);
    }
    // Writes bytes and waits until the link has read them all.
    void Feed(const QByteArray& bytes) {
        const int64_t before = port->BytesReceived();
        pty.Write(bytes);
        ASSERT_TRUE(SpinUntil([&] { return port->BytesReceived() >= before + bytes.size(); }));
    }
    void TearDown() override {
        if (port) {
            port->Terminate();
            port->WaitFor();
        }
    }

    TPtyEnd pty;
    TLineCollector rec;
    std::unique_ptr<TComPort> port;
};

} // namespace

TEST_F(ComPortTest, TwoLinesInOneRead_OneCall_InTwoReads_TwoCalls) {
    Open(&rec);
    pty.Write("BEGIN\r\nEND\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.lines.size() == 2; }, 5000));
    EXPECT_EQ(rec.batches, QList<QStringList>({{"BEGIN", "END"}}));

    rec.batches.clear();
    rec.lines.clear();
    pty.Write("ONE\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.batches.size() == 1; }, 5000));
    pty.Write("TWO\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.batches.size() == 2; }, 5000));
    EXPECT_EQ(rec.batches, QList<QStringList>({{"ONE"}, {"TWO"}}));
}

TEST_F(ComPortTest, SplitLine_DeliveredOnceWhole_EmptyAndLongLines) {
    Open(&rec);
    Feed("ADC1:00");
    QCoreApplication::processEvents();
    EXPECT_TRUE(rec.batches.isEmpty());
    pty.Write("00800000\r\n\r\n" + QByteArray(300, 'L') + "\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.lines.size() == 3; }, 5000));
    EXPECT_EQ(rec.lines, QStringList({"ADC1:0000800000", "", QString(255, QLatin1Char('L'))}));
    EXPECT_EQ(port->LastLine(), QString(255, QLatin1Char('L')));
}

TEST_F(ComPortTest, NoHandler_LinesDropped_CommandsStillWritten) {
    TLineCollector fresh;
    fresh.Add(QStringLiteral("stale"));
    Open(nullptr);
    Feed("LOST\r\n");
    EXPECT_EQ(port->LastLine(), u"LOST");
    port->SendCommand(QStringLiteral("STOP"));
    EXPECT_EQ(pty.Read(9, 5000), QByteArray("\r\r\rSTOP\r\n"));

    port->SetHandler(&fresh);
    pty.Write("KEPT\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh.batches.isEmpty(); }, 5000));
    // Setting a handler later does not clear its list; only the lines from then on reach it.
    EXPECT_EQ(fresh.lines, QStringList({"stale", "KEPT"}));
}

TEST_F(ComPortTest, HandlerGivenAtCreation_HasItsListCleared) {
    rec.Add(QStringLiteral("stale"));
    Open(&rec);
    EXPECT_EQ(rec.Count(), 0);
}

TEST_F(ComPortTest, Commands_FramedInOrder_EmptyAndOverlong) {
    Open(&rec);
    port->SendCommand(QString());
    port->SendCommand(QStringLiteral("Cycle10078"));
    port->SendCommand(QString(300, QLatin1Char('C')));
    const QByteArray expected = "\r\r\r\r\n"
                                "\r\r\rCycle10078\r\n" +
                                ("\r\r\r" + QByteArray(252, 'C'));
    EXPECT_EQ(pty.Read(expected.size(), 5000), expected);
    EXPECT_TRUE(pty.Drain(300).isEmpty()); // the overlong command lost its tail
}

// The thread sleeps until input or a wake-up; Terminate wakes it. (A silent link's thread that
// did not wake would sleep on: WaitFor's generous bound is a liveness check, not a time.)
TEST_F(ComPortTest, TerminateWhileSilent_EndsTheThread) {
    Open(&rec);
    port->Terminate();
    EXPECT_TRUE(port->WaitFor(5000));
    EXPECT_TRUE(port->isFinished());
    // The port is closed: DTR can no longer be driven.
    EXPECT_THROW(port->SetDTR(), TLinkError);
}

TEST_F(ComPortTest, FailureInsideProcessLines_ReportedAndLinkGoesOn) {
    Open(&rec);
    int calls = 0;
    rec.onCall = [&] {
        if (++calls == 1)
            throw std::runtime_error("database locked");
    };
    pty.Write("END\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.errors.isEmpty(); }, 5000));
    EXPECT_EQ(rec.errors, QStringList({LinkTexts::HandlerFailed.arg("database locked")}));
    pty.Write("BEGIN\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.batches.size() == 2; }, 5000));
    EXPECT_EQ(rec.batches.last(), QStringList({"BEGIN"}));
    EXPECT_TRUE(port->isRunning());
}

TEST_F(ComPortTest, ReceiveBound_DropsToNextLineEnd_ReportsOnce_KeepsGoodLines) {
    Open(&rec);
    // More than the pseudo-terminal holds: written from another thread while this one serves
    // the link's calls.
    std::thread writer([&] { pty.Write("BEFORE\r\n" + QByteArray(70000, 'g') + "\r\nGOOD\r\n"); });
    const bool good = QTest::qWaitFor([&] { return rec.lines.contains("GOOD"); }, 10000);
    writer.join();
    ASSERT_TRUE(good);
    EXPECT_EQ(rec.lines, QStringList({"BEFORE", "GOOD"}));
    EXPECT_EQ(rec.errors, QStringList({LinkTexts::ReceiveOverflow.arg(70000)}));
    EXPECT_EQ(port->DroppedBytes(), 70000);
}

TEST_F(ComPortTest, SlowHandler_LinkReadsOnAndWritesCommands_BatchesStayShortAndInOrder) {
    Open(&rec);
    QByteArray more;
    QStringList expected{"FIRST"};
    for (int i = 0; i < 250; ++i) {
        more += "L" + QByteArray::number(i) + "\r\n";
        expected << QStringLiteral("L%1").arg(i);
    }
    bool readOn = false;
    QByteArray written;
    int calls = 0;
    // Inside the first call, as a slow handler would be: the link goes on reading, and a
    // command queued meanwhile goes out at once.
    rec.onCall = [&] {
        if (++calls != 1)
            return;
        const int64_t before = port->BytesReceived();
        pty.Write(more);
        readOn = SpinUntil([&] { return port->BytesReceived() >= before + more.size(); });
        port->SendCommand(QStringLiteral("Ready"));
        written = pty.Read(10, 5000);
    };
    pty.Write("FIRST\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.lines.size() >= expected.size(); }, 10000));
    EXPECT_TRUE(readOn);
    EXPECT_EQ(written, QByteArray("\r\r\rReady\r\n"));
    EXPECT_EQ(rec.lines, expected);
    EXPECT_GE(rec.batches.size(), 4);
    for (const QStringList& batch : rec.batches)
        EXPECT_LE(batch.size(), TComPort::MaxBatchLines);
    EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.join("; ").toStdString();
}

TEST_F(ComPortTest, HandlerFarBehind_LinesPastTheBoundDroppedCountedAndReported) {
    Open(&rec);
    constexpr int past = 1000;
    QByteArray flood;
    for (int i = 0; i < TComPort::MaxWaitingLines + past; ++i)
        flood += i < TComPort::MaxWaitingLines ? "K\r\n" : "D\r\n";
    int calls = 0;
    bool allRead = false;
    // The first call holds the handler while more lines come than the link keeps.
    rec.onCall = [&] {
        if (++calls != 1)
            return;
        const int64_t before = port->BytesReceived();
        std::thread writer([&] { pty.Write(flood); });
        allRead = SpinUntil([&] { return port->BytesReceived() >= before + flood.size(); }, 30000);
        writer.join();
    };
    pty.Write("FIRST\r\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rec.lines.size() == 1 + TComPort::MaxWaitingLines && !rec.errors.isEmpty(); },
        30000));
    EXPECT_TRUE(allRead);
    // The oldest lines are kept, the newest past the bound dropped, and the drop is told once,
    // with its count.
    EXPECT_EQ(rec.lines.count("K"), TComPort::MaxWaitingLines);
    EXPECT_EQ(rec.lines.count("D"), 0);
    EXPECT_EQ(rec.errors, QStringList({LinkTexts::LinesDropped.arg(past)}));
    EXPECT_EQ(port->DroppedLines(), past);
    // The link goes on.
    pty.Write("AFTER\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.lines.contains("AFTER"); }, 5000));
}

TEST_F(ComPortTest, ClearInput_DiscardsUnfinishedLine) {
    Open(&rec);
    Feed("HALF");
    port->ClearInput();
    pty.Write("WHOLE\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.batches.isEmpty(); }, 5000));
    EXPECT_EQ(rec.lines, QStringList({"WHOLE"}));
}

TEST_F(ComPortTest, WaitFor_ServesThePendingCall) {
    Open(&rec);
    // The main thread does not run its event loop: only WaitFor can serve the call.
    Feed("LAST\r\n");
    port->Terminate();
    EXPECT_TRUE(port->WaitFor(5000));
    EXPECT_EQ(rec.lines, QStringList({"LAST"}));
}

TEST_F(ComPortTest, TerminateAndWaitFromInsideProcessLines_DoesNotDeadlock) {
    Open(&rec);
    bool waited = false;
    rec.onCall = [&] {
        port->Terminate();
        waited = port->WaitFor(5000);
    };
    pty.Write("BEGIN\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.batches.isEmpty(); }, 5000));
    EXPECT_TRUE(waited);
    EXPECT_TRUE(port->isFinished());
}

TEST_F(ComPortTest, DestroyFromInsideProcessLines_IsSafe) {
    Open(&rec);
    rec.onCall = [&] { port.reset(); };
    pty.Write("BEGIN\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.batches.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(port, nullptr);
}

TEST_F(ComPortTest, DtrOnPseudoTerminal_IsNothingToDo) {
    Open(&rec);
    EXPECT_NO_THROW(port->SetDTR());
    EXPECT_NO_THROW(port->ClearDTR());
}

TEST(ComPortOpen, MissingDevice_FailsWithCreateMessage) {
    try {
        TComPort port(QStringLiteral("/nonexistent/ttyKestrola"), nullptr, 19200);
        FAIL() << "opened a missing device";
    } catch (const TLinkError& e) {
        EXPECT_EQ(e.Message(), LinkTexts::CreateFailed);
    }
}

TEST(ComPortOpen, RefusedLineSettings_FailWithParametersMessage) {
    TPtyEnd pty;
    try {
        TComPort port(pty.DevicePath(), nullptr, -1);
        FAIL() << "accepted a negative baud rate";
    } catch (const TLinkError& e) {
        EXPECT_EQ(e.Message(), LinkTexts::BadParameters);
    }
}

TEST(ComPortOpen, PortNames) {
    EXPECT_EQ(TComPort::ResolveDevicePath("/tmp/ttyX"), u"/tmp/ttyX");
    EXPECT_EQ(TComPort::ResolveDevicePath("ttyKestrolaNone"), u"/dev/ttyKestrolaNone");
}

// A USB adapter pulled out and plugged in again: the device behind the port's name closes and
// the name goes, later a new device appears under the same name. The link notices, opens the
// name again by itself, tells its handler once, drops what was queued for the instrument while
// it could not hear, and reads and writes on the new device.
TEST(ComPortReopen, PortVanishesAndComesBackUnderItsName_OpenedAgainByItself) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("ttyAdapter");
    auto first = std::make_unique<TPtyEnd>();
    ASSERT_TRUE(QFile::link(first->DevicePath(), name));
    TLineCollector rec;
    TComPort port(name, &rec, 19200);
    first->Write("ONE\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.lines.size() == 1; }, 5000));

    first.reset();
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.IsOpen(); }, 5000));
    port.SendCommand(QStringLiteral("LOST"));
    // Attempts on a name that is not there fail quietly, and the link stays up to try again.
    EXPECT_FALSE(QTest::qWaitFor([&] { return port.IsOpen(); }, 2 * TComPort::ReopenIntervalMs));
    EXPECT_TRUE(rec.reopened.isEmpty());
    EXPECT_TRUE(port.isRunning());

    TPtyEnd second;
    ASSERT_TRUE(QFile::link(second.DevicePath(), name));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !rec.reopened.isEmpty(); }, 5 * TComPort::ReopenIntervalMs));
    EXPECT_EQ(rec.reopened, QStringList{name});
    EXPECT_TRUE(port.IsOpen());
    port.SendCommand(QStringLiteral("BACK"));
    EXPECT_EQ(second.Read(9, 5000), QByteArray("\r\r\rBACK\r\n"));
    second.Write("TWO\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.lines.size() == 2; }, 5000));
    EXPECT_EQ(rec.lines, QStringList({"ONE", "TWO"}));
    EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.join('\n').toStdString();
    port.Terminate();
    EXPECT_TRUE(port.WaitFor(5000));
}
