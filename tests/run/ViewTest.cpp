// The measurement window itself, offscreen: its controls, the service switches, the terminal,
// the time-window correction during a run and the warning window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "chart/ui/RChart.h"
#include "chart/ui/Scale.h"
#include "run/ui/ShowWarn.h"
#include "run/ui/View.h"
#include "settings/Settings.h"
#include "storage/DataReceiver.h"
#include "storage/Service.h"
#include "support/Printers.h"
#include "support/ProgramDir.h"
#include "support/QuietReceiver.h"

namespace {

// Moves the first window 1.5 s later, as an operator would in the editor.
struct ShiftingEditor : ITimeWindowEditor {
    // Stays -1 until Edit runs, so reading 2 afterwards proves the editor was called and was given
    // both configured windows.
    int count = -1;
    // Edit returns this value; setting it to false makes the view treat the edit as cancelled even
    // though the records were still shifted.
    bool answer = true;
    // Each call adds 1500 to the first window's start, so corrections pile up: 1000 becomes 2500
    // after one call and 4000 after two.
    bool Edit(std::array<TTimeWindowRec, MaxComponents>& records, int n) override {
        count = n;
        records[0].WStart += 1500;
        return answer;
    }
};

// Ignores the component index and always renames and recolours. It returns true, so a double click
// on the colour list changes whichever row is current.
struct RenamingDialog : IColorDialog {
    // The unnamed int parameter is the index the view passes in. It is unused here, so the test's
    // choice of row alone decides which component changes.
    bool Edit(int, QString& name, TColor& colour) override {
        name = QStringLiteral("Гелий");
        colour = 0x00FF00;
        return true;
    }
};

// Two components with window i spanning 1000 + 4000·i to 3000 + 4000·i. That gives 1000..3000 and
// 5000..7000, named "Газ 1" and "Газ 2".
THromoData Settings() {
    THromoData d;
    d.Count = 2;
    d.Steps = 100;
    d.GasOut = 10000;
    d.TimeOut = 60000;
    for (int i = 0; i < 2; ++i) {
        d.TimeWindow[size_t(i)].WStart = 1000 + 4000 * i;
        d.TimeWindow[size_t(i)].WStop = 3000 + 4000 * i;
        d.TimeWindow[size_t(i)].Name = QStringLiteral("Газ %1").arg(i + 1);
    }
    return d;
}

// Members are destroyed in reverse order, so view goes first and cannot outlive the service,
// receiver, warning window or editor it holds pointers to. dir is built before all of them and
// removed after them.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service gets an empty callback, so nothing extra happens when it fires.
        service = std::make_unique<TService>([] {});
        TView::TServices s;
        s.Service = service.get();
        s.Receiver = &receiver;
        s.Warning = &warning;
        s.TimeWindows = &editor;
        // The view receives raw pointers to fixture members, and those members must outlive it.
        view = std::make_unique<TView>(s, Settings());
    }
    // Looks up the history memo by object name and returns its whole text, one entry per line, for
    // tests to match against.
    QString History() { return view->findChild<QPlainTextEdit*>("mHistory")->toPlainText(); }

    TTempProgramDir dir;
    TQuietReceiver receiver;
    TShowWarn warning;
    ShiftingEditor editor;
    std::unique_ptr<TService> service;
    std::unique_ptr<TView> view;
};

TEST_F(ViewTest, ControlsAndTheirStartingState) {
    EXPECT_EQ(view->windowTitle(), "Обработка данных");
    for (const char* name :
         {"pControlls",     "mOutResults",    "mHistory",   "LWaitRestart", "LErrorWarn",
          "LWarning",       "LExitIndicator", "bbOk",       "bbHalt",       "bbTestlimits",
          "pcGraficsSwich", "Video",          "rcPercent",  "chTracking",   "chTerminal",
          "cbMagic",        "gbInfo",         "gbTerminal", "gbMagic",      "cbReal1",
          "cbReculc1",      "cbReal2",        "cbReculc2",  "edAlfa",       "btRecount",
          "Edit1",          "btSend",         "Edit2",      "bbReset",      "stOutVoltage",
          "stTerm",         "stWarm"})
        EXPECT_NE(view->findChild<QWidget*>(name), nullptr) << name;
    // Before any measurement the result memo holds a fixed placeholder split over five lines.
    EXPECT_EQ(view->findChild<QPlainTextEdit*>("mOutResults")->toPlainText(),
              "Состав\nгазовой\nсмеси\nнеопределен\n...");
    // Each history entry carries a prefix before a space, and the window logs a start entry as
    // soon as it is built.
    EXPECT_TRUE(History().endsWith(" Запуск")) << History().toStdString();
    auto* tabs = view->findChild<QTabWidget*>("pcGraficsSwich");
    EXPECT_EQ(tabs->tabText(0), "Контроль работы хроматографа");
    EXPECT_EQ(tabs->tabText(1), "Процентный состав компонентов");
    EXPECT_EQ(view->findChild<QLineEdit*>("edAlfa")->text(), "1");
    // Integral curves hidden, real curves shown.
    EXPECT_FALSE(view->findChild<QCheckBox*>("cbReal1")->isChecked());
    EXPECT_TRUE(view->findChild<QCheckBox*>("cbReculc1")->isChecked());
    // Field 0, scale 0 holds four series. Series 0 follows cbReal1 and starts hidden, while series
    // 1 follows cbReculc1 and starts shown.
    const auto& series = view->Video()->Field(0)->GetScale(0)->SeriesList();
    ASSERT_EQ(series.size(), 4u);
    EXPECT_FALSE(series[0]->Visible);
    EXPECT_TRUE(series[1]->Visible);
    // A click toggles the box through its signal, which must reach the series visibility.
    view->findChild<QCheckBox*>("cbReal1")->click();
    EXPECT_TRUE(series[0]->Visible);
}

TEST_F(ViewTest, ServiceSwitchesShowTheirGroups) {
    // The window is shown first because child widgets of a hidden window report isVisible() as
    // false whatever their own state.
    view->show();
    const struct {
        const char* box;
        const char* group;
    } pairs[] = {{"chTracking", "gbInfo"}, {"chTerminal", "gbTerminal"}, {"cbMagic", "gbMagic"}};
    for (const auto& p : pairs) {
        auto* group = view->findChild<QGroupBox*>(p.group);
        EXPECT_FALSE(group->isVisible()) << p.group;
        view->findChild<QCheckBox*>(p.box)->click();
        EXPECT_TRUE(group->isVisible()) << p.group;
        view->findChild<QCheckBox*>(p.box)->click();
        EXPECT_FALSE(group->isVisible()) << p.group;
    }
    // The terminal takes commands in capitals.
    view->findChild<QCheckBox*>("chTerminal")->click();
    auto* edit = view->findChild<QLineEdit*>("Edit1");
    // Typing lower-case letters must end up as upper case in the field.
    QTest::keyClicks(edit, "start");
    EXPECT_EQ(edit->text(), "START");
}

TEST_F(ViewTest, TimeWindowCorrectionDuringACycle_AppliesToItAndIsSaved) {
    // View-only mode lets the test drive cycles by feeding lines to the handler, with no device
    // attached.
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    TRunControl& run = view->Run();
    // A "BEGIN" line opens a cycle once ProcessLines handles it.
    run.Handler().Add("BEGIN");
    run.Handler().ProcessLines();
    ASSERT_TRUE(run.CycleActive);
    // The correction button hands both window records to the editor, logs the correction, and
    // applies the result.
    view->findChild<QPushButton*>("bbIntervals")->click();
    EXPECT_EQ(editor.count, 2);
    EXPECT_TRUE(History().contains("Коррекция времени"));
    // The live windows and the work settings take the corrected start at once. The settings of the
    // cycle already running keep the value it started with.
    EXPECT_EQ(run.Windows()[0]->WStart, 2500);
    EXPECT_EQ(run.WorkSettings.TimeWindow[0].WStart, 2500);
    EXPECT_EQ(run.CycleSettings.TimeWindow[0].WStart, 1000); // the running cycle's record
    THromoData saved;
    // Reads back the stored settings to show the correction was written out during the run.
    LoadSettings(saved);
    EXPECT_EQ(saved.TimeWindow[0].WStart, 2500);
    // The next cycle starts with the corrected windows.
    run.Handler().Add("BEGIN");
    run.Handler().ProcessLines();
    EXPECT_EQ(run.CycleSettings.TimeWindow[0].WStart, 2500);

    // Cancelled: nothing changes.
    editor.answer = false;
    view->findChild<QPushButton*>("bbIntervals")->click();
    EXPECT_EQ(run.Windows()[0]->WStart, 2500);
    EXPECT_EQ(History().count("Коррекция времени"), 1);
}

// A probe of the calibration is one cycle, and the next probe is a new run on the same
// window: a correction made in the first stays in force for the second and in the record the
// calibration saves, whether the cycle ended or the window was closed in it.
TEST_F(ViewTest, CorrectionInASingleCycle_KeptByTheNextRunAndTheRecord) {
    // Each pass rebuilds the fixture. The view is released before SetUp replaces the service, so
    // no view is left holding a destroyed service.
    for (const bool cycleEnds : {true, false}) {
        SCOPED_TRACE(cycleEnds ? "cycle ended" : "closed in the cycle");
        view.reset();
        SetUp();
        view->SetRunMode(rmViewOnly);
        view->StartRun();
        TRunControl& run = view->Run();
        run.Handler().Add("BEGIN");
        run.Handler().ProcessLines();
        ASSERT_TRUE(run.CycleActive);
        view->findChild<QPushButton*>("bbIntervals")->click();
        if (cycleEnds) {
            run.Handler().Add("END");
            run.Handler().ProcessLines();
            ASSERT_FALSE(run.CycleActive);
            // Once the cycle has ended, the window's cycle record shows the corrected start.
            EXPECT_EQ(view->CycleSettings().TimeWindow[0].WStart, 2500);
        } else {
            EXPECT_EQ(view->CycleSettings().TimeWindow[0].WStart, 1000); // still running
        }
        // Closing and restarting on the same view stands for the next probe, which must begin from
        // the corrected settings in both cases.
        run.FormClose();
        view->StartRun(); // the next probe
        EXPECT_EQ(run.WorkSettings.TimeWindow[0].WStart, 2500);
        EXPECT_EQ(run.Windows()[0]->WStart, 2500);
        EXPECT_EQ(view->CycleSettings().TimeWindow[0].WStart, 2500);
    }
}

TEST_F(ViewTest, WarningWindowBeepsUntilClosedAndShowsTheNewestCause) {
    // Showing a cause makes the window visible and sets its text. A later cause replaces the text
    // rather than adding to it.
    warning.ShowLinkLost();
    EXPECT_TRUE(warning.isVisible());
    EXPECT_TRUE(warning.Info()->text().startsWith("Разрыв связи в "));
    warning.ShowPowerUp();
    EXPECT_TRUE(warning.Info()->text().startsWith("Инициализация в "));
    // Polls for up to 5 s until the bell has rung at least twice, which shows that it repeats.
    EXPECT_TRUE(QTest::qWaitFor([&] { return warning.Beeps() >= 2; }, 5000));
    warning.findChild<QPushButton*>("bbOk")->click();
    EXPECT_FALSE(warning.isVisible());
    // Shown() must turn false as well as visibility, because the window's own flag decides whether
    // the bell goes on.
    EXPECT_FALSE(warning.Shown());
    const int beeps = warning.Beeps();
    QTest::qWait(700); // a running bell would have rung again by now
    EXPECT_EQ(warning.Beeps(), beeps);
}

// Wherever the window was left, each cause shows it whole within the screen's free area.
TEST_F(ViewTest, WarningWindow_StaysWithinTheScreensAvailableArea) {
    // Every check below needs the screen's available area.
    ASSERT_NE(warning.screen(), nullptr);
    const QRect free = warning.screen()->availableGeometry();
    const std::function<void()> causes[] = {[&] { warning.ShowGasTotal(); },
                                            [&] { warning.ShowLinkLost(); },
                                            [&] { warning.ShowPowerUp(); }};
    // Three starting points: near the top right, in the lower third, and well outside the free
    // area to the top left, so both edges get clamped.
    for (const QPoint& at : {QPoint(free.right() - 100, free.top()),
                             QPoint(free.left() + free.width() / 3, free.bottom() - 50),
                             QPoint(free.left() - 400, free.top() - 300)})
        for (const auto& cause : causes) {
            warning.move(at);
            cause();
            // Processing events lets the move and show settle before the frame geometry is read.
            QApplication::processEvents();
            EXPECT_TRUE(free.contains(warning.frameGeometry()))
                << warning.frameGeometry().x() << "," << warning.frameGeometry().y() << " "
                << warning.frameGeometry().width() << "x" << warning.frameGeometry().height()
                << " in " << free.width() << "x" << free.height();
            // The window is closed after each cause, so the next one starts from a hidden window.
            warning.findChild<QPushButton*>("bbOk")->click();
        }
}

TEST_F(ViewTest, SecondCorrectionAndRenameInOneCycle_BuildOnTheFirst) {
    std::vector<THromoData> handedOn;
    // The callback stores a copy of every saved settings record, in the order the saves happen.
    view->SetOnSettingsSaved([&](const THromoData& d) { handedOn.push_back(d); });
    RenamingDialog colours;
    view->SetColorDialog(&colours);
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    TRunControl& run = view->Run();
    run.Handler().Add("BEGIN");
    run.Handler().ProcessLines();
    auto* intervals = view->findChild<QPushButton*>("bbIntervals");
    intervals->click();
    intervals->click(); // 1000 + 1500 + 1500
    EXPECT_EQ(run.Windows()[0]->WStart, 4000);
    auto* list = view->findChild<QListWidget*>("ColorControl");
    // Row 1 is the second component, and the double click opens the colour dialog for it.
    list->setCurrentRow(1);
    view->ColorControlDblClick();

    THromoData saved;
    LoadSettings(saved);
    EXPECT_EQ(saved.TimeWindow[0].WStart, 4000);
    EXPECT_EQ(saved.TimeWindow[1].Name, "Гелий");
    EXPECT_EQ(saved.TimeWindow[1].Color, 0x00FF00);
    // Each save is handed on as it was written: the last one holds both changes.
    ASSERT_EQ(handedOn.size(), 3u);
    EXPECT_EQ(handedOn.back().TimeWindow[0].WStart, 4000);
    EXPECT_EQ(handedOn.back().TimeWindow[1].Name, "Гелий");
    EXPECT_EQ(handedOn.back().TimeWindow[1].Color, 0x00FF00);
    // The list row shows the new name as well as the saved record.
    EXPECT_EQ(list->item(1)->text(), "Гелий");
}

TEST_F(ViewTest, CloseRequestedWhileTheQuestionIsOpen_ClosesOnce) {
    const struct {
        const char* what;
        TRunMode mode;
        TCloseAnswer answer;
        bool cycleEndsWhileAsked;
        int result;
    } cases[] = {
        {"answered No", rmCyclic | rmStore, TCloseAnswer::No, false, QDialog::Rejected},
        // The reference-gas cycle ends while the operator reads the question: its result
        // stands whatever the answer.
        {"cycle ends meanwhile", rmTestRun | rmCloseAfterCycle, TCloseAnswer::Cancel, true,
         QDialog::Accepted},
    };
    for (const auto& c : cases) {
        view.reset();
        service.reset();
        SetUp();
        view->SetRunMode(rmViewOnly);
        view->StartRun();
        TRunControl& run = view->Run();
        run.Handler().Add("BEGIN");
        run.Handler().ProcessLines();
        // The mode is set on the run after the cycle has begun, so the close handling sees this
        // case's mode while a cycle is active.
        run.RunMode = c.mode;
        // open() is non-modal, so visibility and result can be checked after the click returns.
        view->open();
        int asked = 0;
        // Replaces the question with a stub. On its first call it presses Esc on the view, which
        // is a second close request made while the question is up. The asked count must stay at 1,
        // so that request may not ask again.
        view->AskWaitForCycleFn = [&] {
            if (++asked == 1)
                QTest::keyClick(view.get(), Qt::Key_Escape); // Esc while the question is up
            if (c.cycleEndsWhileAsked) {
                // Ending the cycle inside the question tests that its result stands even when the
                // answer is Cancel.
                run.Handler().Add("END");
                run.Handler().ProcessLines();
            }
            return c.answer;
        };
        view->findChild<QPushButton*>("bbHalt")->click();
        EXPECT_EQ(asked, 1) << c.what;
        EXPECT_FALSE(view->isVisible()) << c.what;
        EXPECT_EQ(view->result(), c.result) << c.what;
        // Counts entries containing the exit fragment; exactly one shows the window closed only
        // once.
        EXPECT_EQ(History().count("ыход"), 1) << c.what << History().toStdString();
    }
}

TEST_F(ViewTest, ReturnInAField_DoesThatFieldsActionOnly) {
    QStringList messages;
    // Messages are collected instead of shown, so no box blocks the test.
    view->ShowMessage = [&](const QString& t) { messages << t; };
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    view->show();
    // Turning on the terminal and the extra group makes Edit1 and edAlfa visible. The second tab
    // makes the date field reachable.
    for (const char* box : {"chTerminal", "cbMagic"})
        view->findChild<QCheckBox*>(box)->click();
    view->findChild<QTabWidget*>("pcGraficsSwich")->setCurrentIndex(1);
    for (const char* field : {"Edit1", "edAlfa", "dtDataPointing"}) {
        QWidget* w = view->findChild<QWidget*>(field);
        ASSERT_NE(w, nullptr) << field;
        // Both Return and Enter go to each field, and neither may trigger the dialog's default
        // button and close it.
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
        EXPECT_TRUE(view->isVisible()) << field;
    }
    EXPECT_FALSE(History().contains("ыход")) << History().toStdString();
    // The date field's action: the chosen day (without stored results here) is loaded.
    EXPECT_EQ(messages.size(), 2);
}

// The warning comes up while the measurement window runs modally; the operator answers it
// with the mouse, Return and Esc, each delivered as the window system delivers input.
TEST_F(ViewTest, WarningDuringAModalRun_TakesMouseAndKeyboard) {
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    QStringList failures;
    bool ran = false;
    // A zero-delay timer runs this block inside the modal loop that ShowModal starts below.
    QTimer::singleShot(0, [&] {
        ran = true;
        const auto acknowledge = [&](const char* how, const std::function<void()>& input) {
            warning.ShowLinkLost();
            // Input sent to the window handle needs the window to be exposed first, so a missing
            // exposure is recorded as a failure.
            if (!QTest::qWaitForWindowExposed(&warning, 3000))
                failures << QString("%1: not exposed").arg(how);
            input();
            if (!QTest::qWaitFor([&] { return !warning.isVisible(); }, 2000))
                failures << QString("%1: still shown").arg(how);
            const int beeps = warning.Beeps();
            QTest::qWait(650);
            if (warning.Beeps() != beeps)
                failures << QString("%1: still ringing").arg(how);
        };
        acknowledge("mouse", [&] {
            auto* ok = warning.findChild<QPushButton*>("bbOk");
            // Clicks through the window handle at the button centre, mapped into the warning's
            // coordinates, so the event takes the window-system path rather than calling click().
            QTest::mouseClick(warning.windowHandle(), Qt::LeftButton, {},
                              ok->mapTo(&warning, ok->rect().center()));
        });
        acknowledge("Return", [&] { QTest::keyClick(warning.windowHandle(), Qt::Key_Return); });
        acknowledge("Esc", [&] { QTest::keyClick(warning.windowHandle(), Qt::Key_Escape); });
        // Ending the dialog lets ShowModal return, and only then are the collected failures
        // checked.
        view->done(QDialog::Accepted);
    });
    view->ShowModal();
    // ran confirms the timer really fired inside the modal loop.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
}

TEST_F(ViewTest, HistoryMemo_KeepsItsNewestLinesUpToTheBound) {
    // Ten lines beyond the bound, plus the start entry, are all dropped. The first line kept is
    // therefore "строка 10".
    const int n = TRunControl::HistoryLines + 10;
    for (int i = 0; i < n; ++i)
        view->AddHistory(QStringLiteral("строка %1").arg(i));
    // Splitting on '\n' yields exactly the bound, so the memo must hold no trailing empty line.
    const QStringList lines = History().split('\n');
    ASSERT_EQ(lines.size(), TRunControl::HistoryLines);
    EXPECT_TRUE(
        lines.first().endsWith(QStringLiteral(" строка %1").arg(n - TRunControl::HistoryLines)));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" строка %1").arg(n - 1)));
}

// The clock put back an hour: the newest point lies an hour before the axis that followed the
// points until then.
TEST_F(ViewTest, CompositionPointAfterTheClockIsPutBack_StaysOnTheChart) {
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    TScale* axis = view->Percent()->MainScale();
    // Times are in days: 1/24 is an hour and 1/72 is 20 minutes, so the axis spans now+40 min to
    // now+1 h, all later than the new point.
    const double hour = 1.0 / 24;
    const double now = Now();
    axis->SetRange(now + hour - 1.0 / 72, now + hour);
    TRunControl& run = view->Run();
    run.Handler().Add("BEGIN");
    run.Handler().Add("END");
    // "BEGIN" and "END" handled in one pass complete one cycle, which adds exactly one composition
    // point.
    run.Handler().ProcessLines();
    const TPointArray* times = run.GasTable().FindArray(TRunControl::GasTimeArray);
    ASSERT_EQ(times->Count(), 1);
    const double t = times->ValueAt(0);
    // The axis has to be moved or widened to include the earlier time instead of leaving the point
    // off the chart.
    EXPECT_LE(axis->Min(), t);
    EXPECT_GE(axis->Max(), t);
}

} // namespace
