// The operator is never kept waiting by the instrument. Requests made in the run's window
// while a batch of lines is being handled are carried out right after it, each in its turn;
// and with the simulator sending far faster than the program can handle its lines, what the
// operator asks for is still carried out.
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "ModalWatch.h"
#include "run/Texts.h"
#include "support/Printers.h"
#include "support/SimProgram.h"

namespace {

using namespace simprogram;

class NeverStuck : public ::testing::Test, protected TSimProgram {
protected:
    void TearDown() override { Stop(); }

    // Calls `act` from the run's window's event loop the first time a batch of lines is being
    // handled once a cycle has run for `afterMs`; a request made from there waits for the
    // batch.
    void InABatch(int afterMs, std::function<void(TView*)> act) {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this, afterMs, act] {
            TView* view = program->View.get();
            if (!view->isVisible() || !view->Run().CycleActive)
                return;
            if (!sinceBegin_.isValid())
                sinceBegin_.start();
            if (sinceBegin_.elapsed() < afterMs || !view->Run().Handler().Busy())
                return;
            poll_.stop();
            act(view);
        });
        poll_.start();
    }

    QTimer poll_;
    QElapsedTimer sinceBegin_;
};

} // namespace

TEST_F(NeverStuck, TwoCloseRequestsInOneBatch_AreAskedInTurn) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(StartSim());
    // The run's own question box, as main() makes it.
    program = CreateProgram([this](const QString& t) { errors << t; });
    program->MainForm->show();
    TModalWatch watch;
    QList<QMessageBox::StandardButton> answers{QMessageBox::Cancel, QMessageBox::Yes};
    watch.Answer = [&](const QString&) {
        return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
    };
    // "Выход" pressed twice while one batch is handled: the first is answered "Cancel", the
    // second "Yes". Each gets its own question; the second must not be taken for the first
    // one asked again.
    int waitingAfterClicks = 0;
    InABatch(200, [&](TView* view) {
        auto* halt = view->findChild<QPushButton*>("bbHalt");
        halt->click();
        halt->click();
        waitingAfterClicks = view->Run().Handler().ActionsWaiting();
    });
    Press(ModeCyclic);

    EXPECT_EQ(waitingAfterClicks, 2);
    ASSERT_EQ(watch.Boxes.size(), 2) << watch.Texts();
    for (const TBoxSeen& b : watch.Boxes)
        EXPECT_EQ(b.text, RunTexts::WaitForCycle);
    // "Yes": the window closed at the end of the cycle, which was stored.
    EXPECT_EQ(Count("SELECT count(*) FROM Gass"), 1) << History().toStdString();
    EXPECT_TRUE(History().contains(RunTexts::Exit)) << History().toStdString();
}

TEST_F(NeverStuck, OperatorActionsAreCarriedOutWhileTheInstrumentOutrunsTheProgram) {
    // Two hundred times the line's rate, and not even paced to that: the program falls
    // behind from the first cycle on and never catches up.
    speed = 200;
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start({"--no-pacing"}));
    answer = TCloseAnswer::No;
    QGuiApplication::clipboard()->clear();

    // Copy, then Escape, both while a batch is handled and well into the flood.
    InABatch(2000, [&](TView* view) {
        view->findChild<QPushButton*>("bbCopy")->click();
        QTest::keyClick(view, Qt::Key_Escape);
    });
    Press(ModeCyclic);

    EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(program->View->isVisible());
    EXPECT_TRUE(History().contains(RunTexts::QuickExit)) << History().toStdString();
}
