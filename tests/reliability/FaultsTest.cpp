// Faults the program must live through in a cyclic run: a silent link, an instrument power-up,
// damaged lines, the port vanishing, a disk that refuses the database and a missing mail
// directory. The real windows offscreen against the instrument simulator over a pseudo-terminal,
// the real database and data-receiver library in a temporary program directory. Each test
// states what becomes of the cycle the fault hits and of the cycles after it.
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "app/SetupDlg.h"
#include "link/ComPort.h"
#include "link/Texts.h"
#include "run/Texts.h"
#include "settings/DateTime.h"
#include "storage/Texts.h"
#include "support/Printers.h"
#include "support/SimProgram.h"

namespace {

using namespace simprogram;

// One delivery file's concentrations, by component number.
std::vector<double> Delivered(const QString& file) {
    std::vector<double> values(4, std::nan(""));
    const QJsonArray comps = QJsonDocument::fromJson(ReadAll(file))["components"].toArray();
    for (const auto& c : comps) {
        const int n = c.toObject().value("number").toInt();
        if (n >= 1 && n <= 4)
            values[size_t(n - 1)] = c.toObject().value("concentration").toDouble();
    }
    return values;
}

QDateTime StartOf(const TGassRow& row) {
    return QDateTime::fromString(row.start, Qt::ISODateWithMs);
}

class Faults : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Prepare()); }
    void TearDown() override { Stop(); }

    QLabel* Label(const char* name) { return program->View->findChild<QLabel*>(name); }
    // Whether a label of the run's window is up, also once the window has closed.
    bool Shown(const char* name) { return Label(name)->isVisibleTo(program->View.get()); }
    QString Results() {
        return program->View->findChild<QPlainTextEdit*>("mOutResults")->toPlainText();
    }
    int HistoryCount(const QString& text) { return int(History().count(text)); }

    // Rows and delivery files paired by their concentrations, which the receiver gets exactly
    // as they are stored: how many rows have no delivery and how many deliveries no row.
    struct TPairing {
        int rowsAlone = 0;
        int filesAlone = 0;
    };
    TPairing Pair(const std::vector<TGassRow>& rows) {
        std::vector<std::vector<double>> files;
        for (const QString& f : Deliveries())
            files.push_back(Delivered(dir.filePath("mail/" + f)));
        for (const auto& f : files)
            for (double v : f)
                EXPECT_FALSE(std::isnan(v)) << "a delivery lacks a component";
        TPairing p;
        for (const auto& r : rows) {
            const auto match = std::find(files.begin(), files.end(), r.values);
            if (match != files.end())
                files.erase(match);
            else
                ++p.rowsAlone;
        }
        p.filesAlone = int(files.size());
        return p;
    }
    // Every row has its own delivery and every delivery its row.
    void ExpectOneDeliveryPerRow(const std::vector<TGassRow>& rows) {
        const TPairing p = Pair(rows);
        EXPECT_EQ(p.rowsAlone, 0);
        EXPECT_EQ(p.filesAlone, 0);
    }
};

// The link goes silent for longer than the watchdog from the middle of cycle 2. The cycle the
// silence cut is abandoned without a row; once the instrument speaks again the run restarts
// and every cycle after gives one row and one delivery again.
TEST_F(Faults, SilentLink_AbandonsTheCutCycleAndStoresAgainAfter) {
    ASSERT_NO_FATAL_FAILURE(Start({"--silence", "2:80"}));
    QDateTime timeoutSeen;
    int rowsAtTimeout = -1;
    RunMode(
        ModeCyclic,
        [&] {
            if (!timeoutSeen.isValid() && History().contains(RunTexts::TimeOut)) {
                timeoutSeen = QDateTime::currentDateTime();
                rowsAtTimeout = int(Rows().size());
            }
            return timeoutSeen.isValid() && Rows().size() >= size_t(rowsAtTimeout + 2);
        },
        90000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    const auto rows = Rows();
    // Only cycle 1 was stored before the watchdog: cycle 2 had begun and was cut.
    EXPECT_EQ(rowsAtTimeout, 1) << History().toStdString();
    int before = 0;
    for (const auto& r : rows)
        before += StartOf(r) < timeoutSeen;
    EXPECT_EQ(before, 1);
    for (const auto& r : rows)
        ExpectMixture(r);
    // A timeout, then one restart after it, nothing twice.
    EXPECT_EQ(HistoryCount(RunTexts::TimeOut), 1) << History().toStdString();
    ExpectOneDeliveryPerRow(rows);
    EXPECT_FALSE(Shown("LWaitRestart"));
}

// A power-up in the middle of cycle 2: the program waits one cycle time with its restart label
// shown, sends the configuration again, and only then stores again; the cut cycle leaves
// nothing behind.
TEST_F(Faults, PowerUpMidCycle_WaitsThenReconfiguresAndStoresEveryCycleAfter) {
    ASSERT_NO_FATAL_FAILURE(Start({"--poweron", "2"}));
    bool waitShown = false;
    int rowsDuringWait = -1, deliveriesDuringWait = -1;
    RunMode(
        ModeCyclic,
        [&] {
            if (History().contains(RunTexts::Restart) && rowsDuringWait < 0) {
                waitShown = Shown("LWaitRestart");
                rowsDuringWait = int(Rows().size());
                deliveriesDuringWait = int(Deliveries().size());
            }
            return rowsDuringWait >= 0 && Rows().size() >= size_t(rowsDuringWait + 2);
        },
        90000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_TRUE(waitShown);
    EXPECT_EQ(rowsDuringWait, 1);
    EXPECT_EQ(deliveriesDuringWait, 1);
    // The configuration went out twice: at the start and after the power-up.
    EXPECT_EQ(SimLog().count("\"Cycle10014\""), 2) << SimLog().right(3000).toStdString();
    EXPECT_EQ(HistoryCount(RunTexts::Restart), 1);
    EXPECT_FALSE(Shown("LWaitRestart"));
    const auto rows = Rows();
    for (const auto& r : rows)
        ExpectMixture(r);
    ExpectOneDeliveryPerRow(rows);
}

// The operator closes with "wait for the end of the cycle" during cycle 2, and the instrument
// powers up before that cycle ends. The request stands: once the instrument is configured
// again, the first whole cycle is stored and delivered and the run closes by itself, instead of
// cycling on under a label that says it will stop.
TEST_F(Faults, CloseRequestedThenPowerUp_ClosesAfterTheFirstCycleAfterTheRestart) {
    speed = 10; // half a cycle (one second here) to ask in before the power-up
    ASSERT_NO_FATAL_FAILURE(Start({"--poweron", "2"}));
    // Watched apart from the driver, which is not called once the close was asked for.
    bool labelDuringWait = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (asked > 0 && Shown("LWaitRestart"))
            labelDuringWait = Shown("LExitIndicator");
    });
    watch.start(50);
    RunMode(
        ModeCyclic, [&] { return Rows().size() >= 1 && program->View->Run().CycleActive; }, 60000);
    watch.stop();
    ASSERT_FALSE(timedOut) << History().toStdString();
    ASSERT_EQ(asked, 1) << "asked after the power-up already: " << History().toStdString();
    EXPECT_TRUE(labelDuringWait);
    EXPECT_EQ(HistoryCount(RunTexts::Restart), 1) << History().toStdString();
    EXPECT_TRUE(History().endsWith(RunTexts::Exit)) << History().toStdString();
    // Cycle 1's row and the one whole cycle after the restart.
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u) << History().toStdString();
    for (const auto& r : rows)
        ExpectMixture(r);
    ExpectOneDeliveryPerRow(rows);
}

// One line in twenty comes with garbage bytes before it and one sample line in twenty is
// malformed. A malformed sample line is told in the history and counts as its channel's last
// good value; a sample line with garbage before it is not a sample line and is skipped
// unannounced; a cycle whose BEGIN or END line is spoilt never ends and gives nothing. The run
// goes on, and every cycle that ends gives exactly one row and one delivery with all four
// components. Their values are not held to the mixture: a repeated or skipped sample is a step
// in the curve the peaks are measured on, and at this rate one lands on most peaks.
TEST_F(Faults, GarbageAndBadSampleLines_EveryEndedCycleStillOneRowAndOneDelivery) {
    ASSERT_NO_FATAL_FAILURE(Start({"--garbage", "0.05", "--bad-samples", "0.05"}));
    RunMode(
        ModeCyclic, [&] { return Rows().size() >= 6; }, 120000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    const auto rows = Rows();
    ASSERT_GE(rows.size(), 6u);
    for (const auto& r : rows)
        for (size_t i = 0; i < 4; ++i)
            EXPECT_GT(r.values[i], 0)
                << "component " << i << " of the row at " << r.start.toStdString();
    ExpectOneDeliveryPerRow(rows);
    // Every malformed line is named: the whole line when its length is wrong, else its code;
    // faults in a row stand as the newest with their count.
    const QString prefix = RunTexts::ProtocolFault.section('%', 0, 0);
    const QRegularExpression fault(QRegularExpression::escape(prefix) +
                                   "(ADC[0-9A-F]{12}0|[0-9A-Z]{6})\\)"
                                   "( \\(\\d+ раза? подряд, с [^)]+\\))?$");
    int faults = 0;
    for (const QString& line : History().split('\n'))
        if (line.contains(prefix)) {
            ++faults;
            EXPECT_TRUE(fault.match(line).hasMatch()) << line.toStdString();
        }
    EXPECT_GT(faults, 0) << History().toStdString();
    EXPECT_FALSE(History().contains(RunTexts::TimeOut));
    EXPECT_FALSE(History().contains(RunTexts::Restart));
}

// From cycle 3 on every "END" comes garbled. In cyclic mode each such cycle is dropped when
// the next "BEGIN" comes; once the operator asks to close at the cycle's end ("Yes"), the
// instrument stops after it, and only its thermostat lines come: the run ends that cycle
// without a row on the watchdog and closes, rather than waiting for an END that never comes.
// The link is never taken for lost.
TEST_F(Faults, EndLostAfterCloseAsked_TheRunStillCloses) {
    ASSERT_NO_FATAL_FAILURE(Start({"--garbled-ends", "3"}));
    RunMode(
        ModeCyclic, [&] { return Rows().size() >= 2 && program->View->Run().CycleActive; },
        60000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_EQ(asked, 1);
    const auto rows = Rows();
    EXPECT_EQ(rows.size(), 2u);
    ExpectOneDeliveryPerRow(rows);
    EXPECT_EQ(HistoryCount(RunTexts::EndLost), 1) << History().toStdString();
    EXPECT_FALSE(History().contains(RunTexts::TimeOut));
    EXPECT_FALSE(program->View->isVisible());
}

// A line of 300 characters in cycle 2, one past the receive bound in cycle 3 and a line
// without CR LF in cycle 4: the first is an unknown line and ignored, the second is dropped
// and told with its size, the third runs into the next line (a channel-1 sample), and the two
// are ignored as one unknown line. No cycle is lost: six cycles, six rows, six deliveries.
TEST_F(Faults, OverlongAndUnterminatedLines_CostNoCycle) {
    const int longLine = int(TLineSplitter::DefaultBound) + 1000;
    // The long line alone keeps the line busy for a few seconds: a longer watchdog.
    QByteArray ini = ReadAll(dir.filePath("Lumeq.Ini"));
    ini.replace("TimeOutInSec=" + QByteArray::number(timeOutSec), "TimeOutInSec=10");
    ASSERT_TRUE(WriteAll(dir.filePath("Lumeq.Ini"), ini));
    ASSERT_NO_FATAL_FAILURE(Start(
        {"--overlong", "2:300", "--overlong", QString("3:%1").arg(longLine), "--no-crlf", "4"}));
    // Asked to close while the sixth cycle runs, and "Yes": that cycle is finished first.
    RunMode(
        ModeCyclic, [&] { return Rows().size() >= 5 && program->View->Run().CycleActive; }, 120000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_EQ(asked, 1);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 6u) << History().toStdString();
    for (size_t k : {0, 1, 2, 4, 5})
        ExpectMixture(rows[k]);
    // Cycle 4's channel-1 sample after the unterminated line went with it, in the middle of
    // the cycle where ethane peaks: a step there lifts ethane's height, so only channel 2 is
    // held to the mixture.
    EXPECT_NEAR(rows[3].values[2], Percent[2], 0.08 * Percent[2] + 0.1);
    EXPECT_NEAR(rows[3].values[3], Percent[3], 0.08 * Percent[3] + 0.1);
    EXPECT_GT(rows[3].values[0], 0);
    EXPECT_GT(rows[3].values[1], 0);
    ExpectOneDeliveryPerRow(rows);
    const QString overflow = LinkTexts::ReceiveOverflow.arg(longLine);
    EXPECT_EQ(HistoryCount(overflow), 1) << History().toStdString();
    EXPECT_EQ(HistoryCount(LinkTexts::ReceiveOverflow.section('%', 0, 0)), 1)
        << History().toStdString();
    EXPECT_FALSE(History().contains(RunTexts::ProtocolFault.section('%', 0, 0)))
        << History().toStdString();
    EXPECT_FALSE(History().contains(RunTexts::TimeOut));
}

// The simulator ends while a cycle runs: its end of the pseudo-terminal closes and its link
// goes. The program sees a silent link: the watchdog's history line and the warning window.
// The run closes with "Выход" without a question, the main window comes back, and after the
// port is set to a new instrument in the settings a new cyclic run stores again.
TEST_F(Faults, PortVanishes_RunClosesAndANewPortFromTheSettingsStoresAgain) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString firstLink = link;
    bool killed = false;
    RunMode(
        ModeCyclic,
        [&] {
            if (!killed && Rows().size() >= 2) {
                sim.terminate();
                killed = sim.waitForFinished(5000);
            }
            return killed && History().contains(RunTexts::TimeOut) && program->Warning->isVisible();
        },
        60000);
    ASSERT_TRUE(killed);
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_FALSE(QFileInfo::exists(firstLink));
    EXPECT_EQ(program->Warning->Prefix(), RunTexts::WarnLinkLost);
    EXPECT_EQ(asked, 0); // a silent link has no cycle to wait for
    EXPECT_FALSE(program->View->isVisible());
    EXPECT_TRUE(program->MainForm->isVisible());
    EXPECT_TRUE(History().endsWith(RunTexts::Exit)) << History().toStdString();
    const size_t rowsBefore = Rows().size();
    const int filesBefore = int(Deliveries().size());

    // A new instrument on another port, chosen in the settings dialog.
    link = dir.filePath("ttyKestrolaSim2");
    ASSERT_NO_FATAL_FAILURE(StartSim());
    QStringList said;
    bool accepted = false;
    QTimer::singleShot(0, [&] {
        TSetupDlg* setup = program->SetupDlg.get();
        if (!Within(5000, [&] { return setup->isVisible(); }))
            return;
        setup->ShowError = [&](const QString& t) { said << t; };
        setup->ShowInfo = [&](const QString& t) { said << t; };
        setup->findChild<QComboBox*>("cbSourse")->setEditText(link);
        setup->accept();
        accepted = !setup->isVisible();
        if (!accepted)
            setup->reject();
    });
    program->MainForm->findChild<QPushButton*>("bbSetup")->click();
    ASSERT_TRUE(accepted) << said;
    EXPECT_TRUE(errors.isEmpty()) << errors;
    ASSERT_NE(program->MainForm->Link(), nullptr);
    EXPECT_EQ(program->MainForm->Link()->DevicePath(), link);

    timedOut = false;
    RunMode(
        ModeCyclic, [&] { return Rows().size() >= rowsBefore + 2; }, 60000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    // The memo keeps the first run's lines: the one timeout is still that run's.
    EXPECT_EQ(HistoryCount(RunTexts::TimeOut), 1) << History().toStdString();
    const auto rows = Rows();
    for (const auto& r : rows)
        ExpectMixture(r);
    EXPECT_GE(int(Deliveries().size()), filesBefore + 2);
    ExpectOneDeliveryPerRow(rows);
}

// The instrument's port goes while a cycle runs (the simulator exits: its end of the
// pseudo-terminal closes and its link path is removed) and comes back under the same path a
// while later, as a USB adapter jostled out and in again. The loss is told once (the watchdog's
// line, the warning window, the receiver's linkLost); nobody touches anything; the link opens
// the path again by itself and the run recovers as after a power-up: configuration, then cycles
// stored and delivered again.
TEST_F(Faults, PortVanishesAndComesBackUnderItsPath_RunRecoversByItself) {
    ASSERT_NO_FATAL_FAILURE(Start());
    bool killed = false, restarted = false;
    size_t rowsAtKill = 0;
    bool lostSeen = false;
    int startsBefore = 0;
    RunMode(
        ModeCyclic,
        [&] {
            if (!killed && Rows().size() >= 2) {
                rowsAtKill = Rows().size();
                sim.terminate();
                killed = sim.waitForFinished(5000);
            }
            TComPort* port = program->MainForm->Link();
            if (killed && !restarted && History().contains(RunTexts::TimeOut) &&
                program->Warning->isVisible() && port && !port->IsOpen()) {
                lostSeen = !QFileInfo::exists(link);
                startsBefore = int(SimLog().count("START"));
                restarted = true;
                StartSim();
            }
            return restarted && Rows().size() >= rowsAtKill + 2;
        },
        120000);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(restarted) << History().toStdString();
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_TRUE(lostSeen) << "the link path was still there while the simulator was away";
    EXPECT_EQ(HistoryCount(RunTexts::TimeOut), 1) << History().toStdString();
    EXPECT_EQ(HistoryCount(RunTexts::PortReopened.arg(link)), 1) << History().toStdString();
    // A poll of the dead line ("RST") that was on its way just as the port came back may reset
    // the new instrument: its power-up then shows, and is recovered from as such.
    EXPECT_TRUE(program->Warning->Prefix() == RunTexts::WarnLinkLost ||
                program->Warning->Prefix() == RunTexts::WarnPowerUp)
        << program->Warning->Prefix().toStdString();
    EXPECT_EQ(program->MainForm->Link()->DevicePath(), link);
    EXPECT_TRUE(program->MainForm->Link()->IsOpen());
    const auto rows = Rows();
    ASSERT_GE(rows.size(), rowsAtKill + 2);
    for (const auto& r : rows)
        ExpectMixture(r);
    ExpectOneDeliveryPerRow(rows);
    // The restarted instrument was configured by the program, not left to run on its own.
    EXPECT_GT(SimLog().count("START"), startsBefore) << SimLog().toStdString();
}

// The wall clock steps during a cyclic run, through the clock the program reads its times of
// day from: forward by ten minutes (NTP), then back by an hour (the autumn change). Timers run
// on the monotonic clock: the watchdog neither fires nor starves, every cycle gives one row
// under its own FStartTime with its signal archived beside it and one delivery, and the history
// tells each step once.
TEST_F(Faults, WallClockStepsDuringARun_NoTimeoutNoSharedStartOneDeliveryPerRow) {
    ASSERT_NO_FATAL_FAILURE(Start());
    qint64 offsetMs = 0;
    SetClockForTests([&offsetMs] { return QDateTime::currentDateTime().addMSecs(offsetMs); });
    const auto restore = qScopeGuard([] { SetClockForTests({}); });
    RunMode(
        ModeCyclic,
        [&] {
            const size_t n = Rows().size();
            if (n >= 2 && offsetMs == 0)
                offsetMs = 10 * 60000;
            else if (n >= 4 && offsetMs > 0)
                offsetMs = 10 * 60000 - 3600000;
            return n >= 7;
        },
        120000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_FALSE(History().contains(RunTexts::TimeOut)) << History().toStdString();
    EXPECT_EQ(HistoryCount(RunTexts::ClockForward.arg(600)), 1) << History().toStdString();
    EXPECT_EQ(HistoryCount(RunTexts::ClockBack.arg(3600)), 1) << History().toStdString();
    const auto rows = Rows();
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT FStartTime) FROM Gass"), int(rows.size()));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Signals"), int(rows.size()));
    for (const auto& r : rows)
        ExpectMixture(r);
    ExpectOneDeliveryPerRow(rows);
    // The rows' starts follow the clock as it was stepped: the last ones an hour before the
    // ones stored before the step back.
    EXPECT_LT(StartOf(rows.back()), StartOf(rows[3]).addSecs(-2400));
}

// The disk refuses the database in the middle of a run. The way to make it refuse: the tests
// run as root, whom file modes do not stop, and the database keeps its files open anyway, so
// the test lowers its own process's file-size limit (RLIMIT_FSIZE) to the present size of the
// database's write-ahead log; the next commit, which must append to that log, then fails as a
// full disk would, while the small delivery files still fit. SIGXFSZ is ignored meanwhile so
// that the refused write returns an error instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    bool Ok() const { return ok_; }
    void Lift() {
        if (!ok_)
            return;
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
        ok_ = false;
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// Two ways the disk refuses: the database alone (the limit at the log's size; the deliveries,
// a few hundred bytes each, still fit), or everything (a one-byte limit: no delivery either).
struct TRefusal {
    const char* name;
    bool mailToo;
};
void PrintTo(const TRefusal& r, std::ostream* os) {
    *os << r.name;
}
class StorageRefused : public Faults, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(StorageRefused, ResultStillShownDeliveredWhereItCanBeAndStoringResumes) {
    const bool mailToo = GetParam().mailToo;
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString wal = dir.filePath("Lumeq.db-wal");
    std::unique_ptr<FileSizeLimit> limit;
    size_t rowsAtLimit = 0;
    int filesAtLimit = 0;
    QString resultsAtFailure;
    bool warnedAtFailure = false;
    int filesAtFailure = -1;
    size_t rowsAtFailure = 0;
    RunMode(
        ModeCyclic,
        [&] {
            if (!limit && Rows().size() >= 1) {
                // Set from the event loop, so never while a commit is half way.
                const qint64 size = QFileInfo(wal).size();
                if (size <= 4096)
                    return true; // cannot refuse the database without refusing deliveries
                rowsAtLimit = Rows().size();
                filesAtLimit = int(Deliveries().size());
                limit = std::make_unique<FileSizeLimit>(mailToo ? rlim_t(1) : rlim_t(size));
                if (!limit->Ok())
                    return true;
            }
            if (limit && limit->Ok() &&
                History().contains(RunTexts::StoreFailed.section('%', 0, 0))) {
                resultsAtFailure = Results();
                warnedAtFailure = Shown("LWarning");
                filesAtFailure = int(Deliveries().size());
                rowsAtFailure = Rows().size();
                limit->Lift(); // the disk is back
            }
            return filesAtFailure >= 0 && Rows().size() >= rowsAtFailure + 2;
        },
        60000);
    ASSERT_TRUE(limit) << "no row before the deadline";
    ASSERT_GT(QFileInfo(wal).size(), 4096);
    ASSERT_FALSE(timedOut) << History().toStdString();
    ASSERT_GE(filesAtFailure, 0);
    // The refused cycle: not stored, but shown, and delivered unless the disk took nothing.
    EXPECT_EQ(rowsAtFailure, rowsAtLimit);
    if (mailToo)
        EXPECT_EQ(filesAtFailure, filesAtLimit);
    else
        EXPECT_GE(filesAtFailure, filesAtLimit + 1);
    EXPECT_EQ(warnedAtFailure, mailToo);
    EXPECT_EQ(History().contains(RunTexts::DeliveryFailed), mailToo) << History().toStdString();
    EXPECT_TRUE(resultsAtFailure.startsWith(RunTexts::ResultsHeader + "\nМетан : "))
        << resultsAtFailure.toStdString();
    EXPECT_EQ(resultsAtFailure.count('\n'), 4) << resultsAtFailure.toStdString();
    const QString told = RunTexts::StoreFailed.arg(
        StorageTexts::WriteFailed.arg(QDir::toNativeSeparators(dir.filePath("Lumeq.db")), ""));
    EXPECT_TRUE(History().contains(told)) << History().toStdString();
    // The run went on and stored (and delivered) again once the disk took writes.
    EXPECT_FALSE(History().contains(RunTexts::TimeOut));
    EXPECT_FALSE(Shown("LWarning"));
    const auto rows = Rows();
    ASSERT_GE(rows.size(), rowsAtFailure + 2);
    for (const auto& r : rows)
        ExpectMixture(r);
    const int unstored = HistoryCount(RunTexts::StoreFailed.section('%', 0, 0));
    EXPECT_GE(unstored, 1);
    const TPairing p = Pair(rows);
    EXPECT_EQ(p.rowsAlone, 0);
    EXPECT_EQ(p.filesAlone, mailToo ? 0 : unstored);
    // A delivery the disk refused leaves no half-written file behind.
    EXPECT_TRUE(QDir(dir.filePath("mail"))
                    .entryList({".kestrola-*"}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}
INSTANTIATE_TEST_SUITE_P(Disk, StorageRefused,
                         ::testing::Values(TRefusal{"DatabaseOnly", false},
                                           TRefusal{"Everything", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The mail directory goes away during a run, then comes back. Each cycle meanwhile is stored,
// told as a failed delivery in the history with the warning label up, and kept for the
// directory; the next cycle after the directory is back is delivered with those it kept and
// takes the label down.
TEST_F(Faults, MailDirectoryMissing_ToldAndDeliveringResumes) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString mail = dir.filePath("mail"), away = dir.filePath("mail-away");
    bool moved = false, back = false, warned = false;
    int filesAtReturn = -1;
    RunMode(
        ModeCyclic,
        [&] {
            if (!moved && Deliveries().size() >= 1)
                moved = QDir().rename(mail, away);
            if (moved && !back && History().contains(RunTexts::DeliveryFailed)) {
                warned = Shown("LWarning");
                back = QDir().rename(away, mail);
                filesAtReturn = int(Deliveries().size());
            }
            return back && int(Deliveries().size()) > filesAtReturn && !Shown("LWarning");
        },
        60000);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(back);
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_TRUE(warned);
    EXPECT_EQ(Label("LWarning")->text(), RunTexts::Warning);
    const auto rows = Rows();
    for (const auto& r : rows)
        ExpectMixture(r);
    // Every row was stored; the cycles told as not delivered waited in the receiver's queue and
    // arrived once the directory was back, so every row has its delivery and no more.
    EXPECT_GE(HistoryCount(RunTexts::DeliveryFailed), 1);
    const TPairing p = Pair(rows);
    EXPECT_EQ(p.rowsAlone, 0);
    EXPECT_EQ(p.filesAlone, 0);
}

} // namespace
