// Measuring again by itself: a cyclic run that ended without the operator's choice (here the
// program killed with SIGKILL, as a power cut or a crash ends it) starts again when the
// program starts, after its countdown, with nobody pressing anything; a run the operator ended
// with "Выход", or a countdown the operator cancelled, does not. The first program runs as a
// child on a program directory that outlives it, against a simulator that outlives both; the
// second is the whole program in this process, its windows offscreen.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

#include "app/ResumeCountdown.h"
#include "app/Texts.h"
#include "run/Texts.h"
#include "settings/Autostart.h"
#include "support/SimProgram.h"
#include "support/TestChild.h"

namespace {

using namespace simprogram;

constexpr int DelaySec = 2;

// The program on the directory args[0] in cyclic mode, pressed as an operator would. With
// args[1] == "exit" it presses "Выход" once a cycle was delivered and the run has closed
// (waiting for the cycle's end), and exits 0; otherwise it runs until it is killed.
int CyclicChild(const QStringList& args) {
    SetProgramDirForTests(args.value(0));
    const bool exitByHand = args.value(1) == "exit";
    std::unique_ptr<TProgram> program;
    try {
        program = CreateProgram(
            [](const QString& t) { std::fprintf(stderr, "start error: %s\n", qPrintable(t)); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start failed: %s\n", e.what());
        return 3;
    }
    program->MainForm->show();
    program->View->AskWaitForCycleFn = [] { return TCloseAnswer::Yes; };
    const QDir mail(QDir(args.value(0)).filePath("mail"));
    QTimer stopper;
    stopper.setInterval(50);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (exitByHand && program->View->isVisible() &&
            !mail.entryList({"kestrola-[0-9]*.json"}, QDir::Files).isEmpty()) {
            stopper.stop();
            program->View->findChild<QPushButton*>("bbHalt")->click();
        }
    });
    stopper.start();
    program->MainForm->findChild<TRadioGroup*>("rgMode")->SetItemIndex(ModeCyclic);
    program->MainForm->findChild<QPushButton*>("bbRun")->click();
    program.reset();
    return 0;
}
const TTestChild cyclicChild("cyclic-program", CyclicChild);

class Resume : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override {
        extraIni = "[Autostart]\r\nCyclic=1\r\nDelaySec=" + QByteArray::number(DelaySec) + "\r\n";
        ASSERT_NO_FATAL_FAILURE(Prepare());
        ASSERT_NO_FATAL_FAILURE(StartSim());
    }
    void TearDown() override { Stop(); }

    // The first program, until it has stored a cycle; then killed, or left to end by "Выход".
    void FirstProgram(bool exitByHand) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        StartTestChild(child, "cyclic-program",
                       {dir.path(), exitByHand ? QStringLiteral("exit") : QStringLiteral("run")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        // Blocking waits: the child needs the processor more than this process does.
        while (child.state() == QProcess::Running && clock.elapsed() < 90000) {
            if (!exitByHand && Count("SELECT COUNT(*) FROM Gass") >= 1)
                break;
            child.waitForFinished(100);
        }
        if (exitByHand) {
            ASSERT_EQ(child.state(), QProcess::NotRunning) << "the run was not ended by Выход";
            ASSERT_EQ(child.exitCode(), 0);
        } else {
            ASSERT_EQ(child.state(), QProcess::Running) << "the child ended by itself";
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            ASSERT_TRUE(child.waitForFinished(10000));
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        }
        ASSERT_GE(Count("SELECT COUNT(*) FROM Gass"), 1);
    }

    // Serves events until `done` is true or the deadline passes (false then). While the run's
    // window is up (a resume started it), `driver` is asked every 50 ms; when it returns true
    // "Выход" is pressed, answered "No", so the window closes at once. `runs` counts the runs
    // whose window came up.
    bool Serve(int deadlineMs, const std::function<bool()>& done,
               const std::function<bool()>& driver) {
        QElapsedTimer clock;
        clock.start();
        bool inRun = false, closing = false;
        QTimer poll;
        poll.setInterval(50);
        QEventLoop loop;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const bool visible = program->View->isVisible();
            if (visible && !inRun) {
                ++runs;
                closing = false;
            }
            inRun = visible;
            if (visible && !closing && (driver() || clock.elapsed() > deadlineMs)) {
                closing = true;
                answer = TCloseAnswer::No;
                program->View->findChild<QPushButton*>("bbHalt")->click();
                return;
            }
            if (!visible && (done() || clock.elapsed() > deadlineMs))
                loop.quit();
        });
        poll.start();
        loop.exec();
        return clock.elapsed() <= deadlineMs;
    }

    int runs = 0;
};

// Killed in the middle of a cyclic run, started again with no key pressed: the countdown shows
// the configured delay, then cyclic mode starts by itself with every step of "&Пуск" and stores
// again within two cycles of its start. The history says it was resumed after an unclean end,
// with the time of the last cycle stored before the kill. Closing that run by "Выход" clears
// the mark.
TEST_F(Resume, KilledInCyclicMode_StartsAgainByItselfAndStores) {
    ASSERT_NO_FATAL_FAILURE(FirstProgram(false));
    ASSERT_TRUE(CyclicRunMarked());
    const std::vector<TGassRow> before = Rows();
    ASSERT_FALSE(before.empty());
    const QString lastStored = QDateTime::fromString(before.back().start, Qt::ISODateWithMs)
                                   .toString("dd.MM.yyyy HH:mm:ss");

    StartProgram();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    TResumeCountdown* countdown = program->MainForm->Countdown();
    QString shown;
    ASSERT_TRUE(Within(5000, [&] { return countdown->isVisible(); }));
    shown = countdown->findChild<QLabel*>("lbCountdown")->text();
    EXPECT_TRUE(shown == AppTexts::ResumeCountdown.arg(DelaySec) ||
                shown == AppTexts::ResumeCountdown.arg(DelaySec - 1))
        << shown.toStdString();
    EXPECT_FALSE(program->View->isVisible()); // nothing runs while it counts

    // Cycles begun by the resumed run (BEGIN seen) until its first row is stored.
    int begun = 0;
    bool wasActive = false;
    size_t rowsAtResume = 0;
    const bool inTime = Serve(
        90000, [&] { return runs > 0; },
        [&] {
            const bool active = program->View->Run().CycleActive;
            if (active && !wasActive && Rows().size() == before.size())
                ++begun;
            wasActive = active;
            rowsAtResume = Rows().size();
            return rowsAtResume >= before.size() + 2;
        });
    ASSERT_TRUE(inTime) << History().toStdString();
    EXPECT_EQ(runs, 1);
    EXPECT_GE(rowsAtResume, before.size() + 2);
    EXPECT_GE(begun, 1);
    EXPECT_LE(begun, 2) << "the resumed run's first cycles were not stored";
    for (size_t i = before.size(); i < Rows().size(); ++i)
        ExpectMixture(Rows()[i]);
    const QString history = History();
    EXPECT_TRUE(history.contains(AppTexts::ResumeAfterUncleanEnd.arg(lastStored)))
        << history.toStdString();
    EXPECT_TRUE(history.contains(RunTexts::CyclicMode));
    EXPECT_FALSE(history.contains(RunTexts::TimeOut)) << history.toStdString();
    EXPECT_FALSE(countdown->isVisible());
    // The operator's "Выход" ended this one.
    EXPECT_FALSE(CyclicRunMarked());
}

// After "Выход" nothing resumes: no countdown, no run, the rows stay as they were.
TEST_F(Resume, EndedByExit_NothingResumes) {
    ASSERT_NO_FATAL_FAILURE(FirstProgram(true));
    EXPECT_FALSE(CyclicRunMarked());
    const int rows = Count("SELECT COUNT(*) FROM Gass");
    StartProgram();
    bool countdownSeen = false;
    // Past the countdown and two cycles at the simulator's speed.
    const int waitMs = DelaySec * 1000 + 2 * cycleMs / speed + 1000;
    Serve(
        waitMs,
        [&] {
            countdownSeen = countdownSeen || program->MainForm->Countdown()->isVisible();
            return false;
        },
        [] { return true; });
    EXPECT_FALSE(countdownSeen);
    EXPECT_EQ(runs, 0) << History().toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Gass"), rows);
    EXPECT_FALSE(History().contains(AppTexts::ResumeAfterUncleanEnd.section('%', 0, 0)));
}

// Cancelled in its countdown: nothing runs, the history says so, and the next start does not
// offer it again.
TEST_F(Resume, CountdownCancelled_NothingResumesNowOrAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(FirstProgram(false));
    StartProgram();
    TResumeCountdown* countdown = program->MainForm->Countdown();
    ASSERT_TRUE(Within(5000, [&] { return countdown->isVisible(); }));
    countdown->findChild<QPushButton*>("bbCancelResume")->click();
    EXPECT_FALSE(countdown->isVisible());
    const int waitMs = DelaySec * 1000 + 1000;
    Serve(
        waitMs, [] { return false; }, [] { return true; });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(History().contains(AppTexts::ResumeCancelled)) << History().toStdString();
    EXPECT_FALSE(CyclicRunMarked());

    program.reset();
    StartProgram();
    bool countdownSeen = false;
    Serve(
        waitMs,
        [&] {
            countdownSeen = countdownSeen || program->MainForm->Countdown()->isVisible();
            return false;
        },
        [] { return true; });
    EXPECT_FALSE(countdownSeen);
    EXPECT_EQ(runs, 0);
}

} // namespace
