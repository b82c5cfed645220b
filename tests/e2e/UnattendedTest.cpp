// Whole-program runs as an analyser that nobody watches meets them: the program living on after
// a run closes itself, a correction that holds for the runs after it, an instrument that stops
// cycling, a dialog kept open while lines come in, and Qt's own texts in Russian.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include "link/ComPort.h"
#include "link/Protocol.h"
#include "support/SimProgram.h"

namespace {

using namespace simprogram;

class Unattended : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override {}
    void TearDown() override { Stop(); }
    void Begin(const QStringList& simExtra = {}) {
        ASSERT_NO_FATAL_FAILURE(Prepare());
        ASSERT_NO_FATAL_FAILURE(Start(simExtra));
    }
    // The main window active again, with its settings handed to the other windows.
    void Activate() {
        program->MainForm->activateWindow();
        ASSERT_TRUE(Within(3000, [&] { return program->MainForm->isActiveWindow(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// Moves the first component's window where the test says, as an operator would in the editor.
struct MovingEditor : ITimeWindowEditor {
    int32_t start = 0, stop = 0;
    int edits = 0;
    bool Edit(std::array<TTimeWindowRec, MaxComponents>& records, int) override {
        ++edits;
        records[0].WStart = start;
        records[0].WStop = stop;
        return true;
    }
};

// Stays open (serving events, as a modal dialog does) for `ms`, then is cancelled.
struct LingeringEditor : ITimeWindowEditor {
    int ms = 0;
    bool done = false;
    bool Edit(std::array<TTimeWindowRec, MaxComponents>&, int) override {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        done = true;
        return false;
    }
};

// "Выход", "Yes" in cyclic mode: the run closes itself at the cycle's end while the main window
// is hidden. The program runs on in its own event loop, with the main window back.
TEST_F(Unattended, CyclicExitAnsweredYes_ProgramRunsOnWithTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    answer = TCloseAnswer::Yes;
    bool mainBack = false;
    QTimer::singleShot(0, [&] {
        RunMode(
            ModeCyclic, [&] { return program->View->Run().CycleActive; }, 30000);
        // Some time in the program's own loop after the run: a pending quit would end it.
        QTimer::singleShot(500, [&] {
            mainBack = program->MainForm->isVisible();
            QCoreApplication::exit(77);
        });
    });
    EXPECT_EQ(QApplication::exec(), 77) << "the program ended by itself";
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(mainVisibleDuringRun);
    EXPECT_TRUE(mainBack);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(Unattended, CloseQuestion_QtsOwnButtonsInRussian) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // The window's own question, not the test's stand-in.
    program = CreateProgram([this](const QString& t) { errors << t; });
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(Within(3000, [] { return QApplication::activeModalWidget() != nullptr; }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (const auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            buttons << box->button(b)->text().remove('&');
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(program->View->AskWaitForCycleFn(), TCloseAnswer::Cancel);
    EXPECT_EQ(buttons, (QStringList{"Да", "Нет", "Отмена"}));
}

// The first component's window moved off its peak during the first run's first cycle: the next
// run measures with it, and the calibration takes it as its record.
TEST_F(Unattended, CorrectedWindow_UsedByTheNextRunAndTheCalibration) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    MovingEditor editor;
    editor.start = 16000; // methane comes at 4 s; nothing on channel I after 14 s
    editor.stop = 18000;
    program->View->SetTimeWindowEditor(&editor);
    answer = TCloseAnswer::Yes;
    RunMode(
        ModeCyclic,
        [&] {
            if (!program->View->Run().CycleActive)
                return false;
            if (editor.edits == 0)
                program->View->findChild<QPushButton*>("bbIntervals")->click();
            return editor.edits > 0;
        },
        30000);
    ASSERT_FALSE(timedOut);
    ASSERT_EQ(Rows().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(Activate());

    RunMode(
        ModeCyclic, [&] { return program->View->Run().CycleActive; }, 30000);
    ASSERT_FALSE(timedOut);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_LT(rows[1].values[0], 1.0) << "the second run measured in the old window";
    EXPECT_NEAR(rows[1].values[1], Percent[1], 0.08 * Percent[1] + 0.1);

    ASSERT_NO_FATAL_FAILURE(Activate());
    EXPECT_EQ(program->CalibrateDlg->Data().TimeWindow[0].WStart, 16000);
    EXPECT_EQ(program->CalibrateDlg->Data().TimeWindow[0].WStop, 18000);
}

// The instrument finishes a cycle and starts no other (it was told to run single cycles); it
// still sends its thermostat lines. One cycle time plus the watchdog's time after the END, the
// run recovers as from a silent link, and cycles are stored again.
TEST_F(Unattended, InstrumentStopsCyclingAfterEnd_Recovered) {
    cycleMs = 4000;
    speed = 4; // 1 s cycles; the watchdog's 1 s and the cycle's 4 s are real time
    timeOutSec = 1;
    ASSERT_NO_FATAL_FAILURE(Begin());
    answer = TCloseAnswer::Yes;
    size_t rowsAtTimeOut = 0;
    bool told = false;
    RunMode(
        ModeCyclic,
        [&] {
            if (!told && Rows().size() >= 1 && program->View->Run().CycleActive) {
                program->MainForm->Link()->SendCommand(CycleCommand(TCycleMode::Single, cycleMs));
                told = true;
            }
            if (told && rowsAtTimeOut == 0 && History().contains("Таймаут"))
                rowsAtTimeOut = Rows().size();
            return rowsAtTimeOut > 0 && Rows().size() > rowsAtTimeOut &&
                   program->View->Run().CycleActive;
        },
        40000);
    EXPECT_FALSE(timedOut) << History().toStdString();
    EXPECT_GT(rowsAtTimeOut, 0u);
}

// "Интервалы" pressed while a batch of lines is being handled, and kept open for twice the
// watchdog's time: the link is served meanwhile, so no time-out, and the cycle is stored.
TEST_F(Unattended, DialogOpenedDuringABatch_KeptOpen_NoFalseTimeOut) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    LingeringEditor editor;
    editor.ms = 2 * timeOutSec * 1000;
    program->View->SetTimeWindowEditor(&editor);
    answer = TCloseAnswer::Yes;
    bool pressedInBatch = false;
    size_t rowsBefore = 0;
    RunMode(
        ModeCyclic,
        [&] {
            TView& view = *program->View;
            if (!pressedInBatch && view.Run().CycleActive && view.Run().Handler().Busy()) {
                pressedInBatch = true;
                rowsBefore = Rows().size();
                view.findChild<QPushButton*>("bbIntervals")->click();
            }
            return editor.done && Rows().size() > rowsBefore && view.Run().CycleActive;
        },
        30000);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(pressedInBatch);
    EXPECT_TRUE(editor.done);
    EXPECT_FALSE(History().contains("Таймаут")) << History().toStdString();
    EXPECT_FALSE(SimLog().contains("gettime"));
}

} // namespace
