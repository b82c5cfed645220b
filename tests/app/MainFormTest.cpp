// The main window's mode dispatch, driven offscreen with stand-ins for the windows it starts.
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QTableWidget>
#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/Printers.h"
#include "support/PtyEnd.h"
#include <stdexcept>

#include "app/MainForm.h"
#include "app/Program.h"
#include "app/RadioGroup.h"
#include "app/Texts.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"
#include "storage/DataReceiver.h"

namespace {
// Shared log that every fake below appends to; tests compare it in order against the calls they
// expect, so it is cleared before each step they check.
QStringList journal;

// Logs Setup, Start, Clear, Prepare and Stop; Send always reports success and Choice always
// declines, so no cycle data goes anywhere.
struct FakeReceiver : IDataReceiver {
    void Setup(const QString& d) override { journal << "Setup " + d; }
    void Start() override { journal << "Start"; }
    void Clear() override { journal << "Clear"; }
    void Prepare(int, double) override { journal << "Prepare"; }
    bool Send() override { return true; }
    void Stop() override { journal << "Stop"; }
    bool Choice(QString&) override { return false; }
};

// Run window that logs its run mode, StartRun and ShowModal, can be set to throw from StartRun,
// and returns whatever verdict a test stores in it.
struct FakeView : IRunWindow {
    THromoData settings{};
    TRunMode mode = 0;
    bool failStart = false;
    void SetRunMode(TRunMode m) override {
        mode = m;
        // Four lowercase hex digits, zero-padded: mode 0x00C4 is logged as "RunMode 00c4", the
        // form the expected lists use.
        journal << QStringLiteral("RunMode %1").arg(m, 4, 16, QLatin1Char('0'));
    }
    THromoData& CycleSettings() override { return settings; }
    void StartRun() override {
        journal << "StartRun";
        // Lets a test check how the form handles a run that cannot start.
        if (failStart)
            throw std::runtime_error("no link");
    }
    bool ShowModal() override {
        journal << "ShowModal";
        // Records whether the main window was visible while the run was shown; the hiding test
        // reads it after the run returns.
        mainVisible = mainWindow && mainWindow->isVisible();
        return true;
    }
    QWidget* mainWindow = nullptr;
    bool mainVisible = false;
    TRunMode RunMode() const override { return mode; }
    void AddHistory(const QString&) override {}
    void SetOnCalibrationCycle(std::function<bool(double)>) override {}
    int Found(int) const override { return -1; }
    double Height(int) const override { return 0; }
    double Concentration(int) const override { return 0; }
    TReferenceVerdict verdict;
    TReferenceVerdict ReferenceVerdict() const override { return verdict; }
};

// Dialog that logs its name on Execute and its name plus " Fill" on Fill, returns answer, and
// records the main window's visibility during Execute as FakeView does.
struct FakeDialog : ITestDialog {
    QString name;
    bool answer = true;
    THromoData data{};
    explicit FakeDialog(QString n) : name(std::move(n)) {}
    THromoData& Data() override { return data; }
    bool Execute() override {
        journal << name;
        mainVisible = mainWindow && mainWindow->isVisible();
        return answer;
    }
    QWidget* mainWindow = nullptr;
    bool mainVisible = false;
    void Fill() override { journal << name + " Fill"; }
};

class MainWindow : public ::testing::Test {
protected:
    // Gives each test a fresh form wired to the fixture's fakes, with an empty journal.
    void SetUp() override {
        // Settings the form saves and loads then live in this test's own temporary directory.
        SetProgramDirForTests(dir.path());
        // Drops what earlier tests left; the second clear below drops what Create logged, such as
        // the port error.
        journal.clear();
        form = makeForm(TMainWindows{&view, &setup, &calibr, &test});
        // The fakes need the form's address for their visibility checks, known only once the form
        // exists.
        view.mainWindow = calibr.mainWindow = test.mainWindow = form.get();
        journal.clear();
    }
    // A window whose message boxes go to the journal, created as the program creates it.
    std::unique_ptr<TMainForm> makeForm(TMainWindows windows) {
        // Message hooks are set before Create, so messages raised while creating already reach the
        // journal; the port test counts on this.
        auto f = std::make_unique<TMainForm>(receiver, windows);
        // Answers with the fixture's yes flag and keeps the question, so tests can decline it and
        // check its text.
        f->AskYesNo = [this](const QString& q) {
            journal << "Ask";
            asked = q;
            return yes;
        };
        f->ShowError = [](const QString& t) { journal << "Error " + t; };
        f->ShowInfo = [](const QString& t) { journal << "Info " + t; };
        f->Create();
        return f;
    }
    void TearDown() override {
        // The form goes before the program directory is reset, while its directory is still the
        // one it used.
        form.reset();
        SetProgramDirForTests(QString());
    }
    // Picks the mode in the radio group and clicks Run, the same path an operator takes.
    void run(int mode) {
        form->findChild<TRadioGroup*>(QStringLiteral("rgMode"))->SetItemIndex(mode);
        form->findChild<QPushButton*>(QStringLiteral("bbRun"))->click();
    }

    QTemporaryDir dir;
    FakeReceiver receiver;
    FakeView view;
    FakeDialog setup{"Setup"}, calibr{"Calibration"}, test{"Test"};
    std::unique_ptr<TMainForm> form;
    bool yes = true;
    QString asked;
};
} // namespace

// Only mode 0 opens a receiver session (Setup, Start, Clear) and closes it with Stop after the
// run. Mode 2 fills and executes the test dialog before starting. Mode 3 asks first and then runs
// the calibration dialog with no StartRun.
TEST_F(MainWindow, EachModeSetsItsRunModeAndShowsTheRun) {
    struct Case {
        int mode;
        TRunMode runMode;
        QStringList expected;
    } cases[] = {
        {0,
         0x00C4,
         {"Setup C:\\", "Start", "Clear", "RunMode 00c4", "StartRun", "ShowModal", "Stop"}},
        {1, 0x0042, {"RunMode 0042", "StartRun", "ShowModal"}},
        {2, 0x00D8, {"RunMode 00d8", "Test Fill", "Test", "StartRun", "ShowModal"}},
        {3, 0x0002, {"Ask", "RunMode 0002", "Calibration"}},
        {4, 0x0001, {"RunMode 0001", "StartRun", "ShowModal"}},
    };
    form->FormActivate(); // hands the settings read at start to the run
    for (const auto& c : cases) {
        journal.clear();
        run(c.mode);
        EXPECT_EQ(view.mode, c.runMode) << c.mode;
        EXPECT_EQ(journal, c.expected) << c.mode << ": " << journal.join(", ").toStdString();
        // RunModeFor must give the same mode without running anything.
        EXPECT_EQ(TMainForm::RunModeFor(c.mode), c.runMode);
    }
    // asked holds only the last question, which came from mode 3.
    EXPECT_EQ(asked, AppTexts::CalibrQuestion);
}

// Declining stops mode 3 right after Ask; a cancelled test dialog stops mode 2 before the run
// starts or shows.
TEST_F(MainWindow, DeclinedQuestionsAndCancelledDialogsStartNothing) {
    yes = false;
    run(3);
    EXPECT_EQ(journal, QStringList{"Ask"});
    journal.clear();
    test.answer = false;
    run(2);
    EXPECT_FALSE(journal.contains("ShowModal"));
    EXPECT_FALSE(journal.contains("StartRun"));
}

// With StartRun throwing, exactly one error is shown, the run never shows, the mode 0 session
// still ends with Stop, and the main window is visible again.
TEST_F(MainWindow, RefusedRunIsReportedAndTheWindowComesBack) {
    view.failStart = true;
    form->show();
    run(0);
    EXPECT_EQ(journal.filter("Error").size(), 1);
    EXPECT_FALSE(journal.contains("ShowModal"));
    EXPECT_EQ(journal.last(), QStringLiteral("Stop")); // the session opened for the run is closed
    EXPECT_TRUE(form->isVisible());
}

// The dialog's record has to be saved to the settings store and also copied into the run's
// settings.
TEST_F(MainWindow, ConfirmedSettingsAreSavedAndBecomeTheWindowsOwn) {
    // The dialog's OK hands back a record with a new cycle time.
    setup.answer = true;
    // Execute changes GasOut instead of logging, as an operator editing the cycle time would.
    struct : FakeDialog {
        using FakeDialog::FakeDialog;
        bool Execute() override {
            data.GasOut = 60000;
            return true;
        }
    } editing{"Setup"};
    auto f = makeForm(TMainWindows{&view, &editing, &calibr, &test});
    f->bbSetupClick();
    // Reading the stored settings back proves the record was written out, not only kept in memory.
    THromoData saved{};
    LoadSettings(saved);
    EXPECT_EQ(saved.GasOut, 60000);
    EXPECT_EQ(view.settings.GasOut, 60000);
    // Spoils the run's copy, so the next check shows that FormActivate writes the window's own
    // record again.
    view.settings.GasOut = 1;
    f->FormActivate();
    EXPECT_EQ(view.settings.GasOut, 60000); // not the settings read at start
}

// A form built with no windows at all: each of the five modes and the settings button must report
// NotAvailable through ShowInfo instead of failing.
TEST(MainWindowAlone, ModesWithoutTheirWindowSaySo) {
    QTemporaryDir dir;
    SetProgramDirForTests(dir.path());
    FakeReceiver receiver;
    TMainForm form(receiver, TMainWindows{});
    QStringList said;
    form.ShowInfo = [&](const QString& t) { said << t; };
    for (int mode = 0; mode < 5; ++mode) {
        form.findChild<TRadioGroup*>(QStringLiteral("rgMode"))->SetItemIndex(mode);
        form.bbRunClick();
    }
    form.bbSetupClick();
    QStringList expected;
    // Built in the loop's order, modes 0 to 4, followed by the settings dialog for the final
    // bbSetupClick.
    for (const QString& mode : {AppTexts::ModeCyclic, AppTexts::ModeSingle, AppTexts::ModeTest,
                                AppTexts::ModeCalibration, AppTexts::ModeLastData})
        expected << AppTexts::NotAvailable.arg(AppTexts::ModeGroup.trimmed() + ": " + mode);
    expected << AppTexts::NotAvailable.arg(AppTexts::SettingsDialogName);
    EXPECT_EQ(said, expected);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Хроматограф"));
    // The version label must be filled even when no window is available.
    EXPECT_FALSE(form.findChild<QLabel*>(QStringLiteral("lbVersionInfo"))->text().isEmpty());
    SetProgramDirForTests(QString());
}

// Opening a port that does not exist must be reported once, and the settings dialog offered only
// once.
TEST_F(MainWindow, PortThatCannotOpenIsReportedOnceAndTheSettingsAreOffered) {
    // The fixture's window started on the default port, which this machine does not have.
    EXPECT_EQ(form->Link(), nullptr);
    journal.clear();
    // Building a second form logs exactly one error, from the failed port.
    auto f = makeForm(TMainWindows{&view, &setup, &calibr, &test});
    EXPECT_EQ(journal.size(), 1);
    EXPECT_TRUE(journal.value(0).startsWith("Error "));
    EXPECT_EQ(f->Link(), nullptr);
    journal.clear();
    setup.answer = false;
    // The first activation offers the settings dialog; once it is cancelled, the next activation
    // does not open it again.
    f->FormActivate();
    EXPECT_EQ(journal, QStringList{"Setup"});
    f->FormActivate(); // cancelled once: not forced on the operator again
    EXPECT_EQ(journal, QStringList{"Setup"});
}

// Confirming a new port must close the old link before the new one opens, and closing the window
// must release the last link.
TEST_F(MainWindow, ConfirmedSettingsReplaceTheLinkAfterTheOldOneClosed) {
    TPtyEnd first, second;
    struct : FakeDialog {
        using FakeDialog::FakeDialog;
        QString port;
        bool Execute() override {
            data.Sourse = port;
            return true;
        }
    } dialog{"Setup"};
    auto form2 = makeForm(TMainWindows{&view, &dialog, &calibr, &test});
    TMainForm& f = *form2;
    // Whenever a port is about to open, the one before it has been closed by its thread.
    QStringList order;
    // Runs just before a port opens and records whether the first port's other end is closed by
    // then.
    f.BeforeLinkOpens = [&](const QString& port) {
        order << QStringLiteral("open %1, first %2")
                     .arg(port, first.OtherEndClosed() ? "closed" : "open");
    };
    dialog.port = first.DevicePath();
    f.bbSetupClick();
    ASSERT_NE(f.Link(), nullptr) << journal.join("; ").toStdString();
    // Holding the first link keeps its port open.
    EXPECT_FALSE(first.OtherEndClosed());
    dialog.port = second.DevicePath();
    f.bbSetupClick();
    ASSERT_NE(f.Link(), nullptr);
    // The first port was still open when it was itself opened, and already closed when the second
    // one opened.
    EXPECT_EQ(order, (QStringList{"open " + first.DevicePath() + ", first open",
                                  "open " + second.DevicePath() + ", first closed"}));
    EXPECT_TRUE(first.OtherEndClosed());
    EXPECT_FALSE(second.OtherEndClosed());
    // Closing the window drops the link and closes the second port.
    f.close();
    EXPECT_EQ(f.Link(), nullptr);
    EXPECT_TRUE(second.OtherEndClosed());
}

// Modes 0, 1 and 4 hide the main window while their run is shown; modes 2 and 3 keep it visible.
TEST_F(MainWindow, RunWindowsHideTheMainWindowOnlyInModesZeroOneAndFour) {
    form->show();
    const struct {
        int mode;
        bool visible;
        bool* seen;
    } cases[] = {{0, false, &view.mainVisible},
                 {1, false, &view.mainVisible},
                 {2, true, &test.mainVisible},
                 {3, true, &calibr.mainVisible},
                 {4, false, &view.mainVisible}};
    for (const auto& c : cases) {
        *c.seen = !c.visible;
        run(c.mode);
        EXPECT_EQ(*c.seen, c.visible) << c.mode;
        EXPECT_TRUE(form->isVisible()) << c.mode; // and back after the run
    }
}

// Enter on the focused widget runs the selected mode, here mode 1, and Escape closes the form.
TEST_F(MainWindow, EnterRunsTheSelectedModeAndEscapeCloses) {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* mode = form->findChild<TRadioGroup*>(QStringLiteral("rgMode"));
    mode->SetItemIndex(1);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    journal.clear();
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(journal, (QStringList{"RunMode 0042", "StartRun", "ShowModal"}));
    // The run may leave no widget focused, so the key goes to the form itself in that case.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                    Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

// Activation arrives through window events, so the hand-over is awaited with qWaitFor instead of
// checked at once.
TEST_F(MainWindow, BecomingActiveAgainHandsTheWindowsSettingsToTheRun) {
    // A cancelled dialog keeps the settings offer from blocking the activations below.
    setup.answer = false; // the port is missing: the settings offered once are cancelled
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // A value the form never uses, so the hand-over shows in the run's settings.
    view.settings.GasOut = -1;
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view.settings.GasOut == form->Settings().GasOut; }, 5000));
}

TEST_F(MainWindow, ConfirmedCalibrationIsWhatTheNextActivationHandsToTheRun) {
    // The dialog calibrates the run's record and saves it, as the real one does.
    struct : FakeDialog {
        using FakeDialog::FakeDialog;
        THromoData* runSettings = nullptr;
        bool Execute() override {
            runSettings->CalibrTime = 46000; // 2025-12-09
            runSettings->CalibrCount = 3;
            data = *runSettings;
            return true;
        }
    } calibration{"Calibration"};
    // The dialog changes exactly the record the run holds, then copies it into its own data.
    calibration.runSettings = &view.settings;
    setup.answer = false;
    auto f = makeForm(TMainWindows{&view, &setup, &calibration, &test});
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    f->findChild<TRadioGroup*>(QStringLiteral("rgMode"))->SetItemIndex(3);
    f->findChild<QPushButton*>(QStringLiteral("bbRun"))->click();

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    view.settings.GasOut = -1; // replaced by whatever the activation hands over
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.settings.GasOut != -1; }, 5000));
    EXPECT_EQ(view.settings.CalibrTime, 46000);
    EXPECT_EQ(view.settings.CalibrCount, 3);
    // The main window's last-calibration label shows CalibrTime as a short date in the current
    // locale.
    EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("lbLastColibr"))->text(),
              QLocale().toString(QDate(2025, 12, 9), QLocale::ShortFormat));
}

// At program start the history tells, once per destination, how many cycles still wait in the
// receiver's queue for destinations the settings no longer name.
TEST(ProgramStart, CyclesWaitingForOldDestinationsAreToldInTheHistory) {
    // Returns whatever queues holds; while it is empty the receiver cannot tell, and nothing may
    // be written to the history.
    struct Receiver : FakeReceiver {
        std::optional<std::vector<TOldQueue>> queues;
        QString asked;
        std::optional<std::vector<TOldQueue>> OldQueues(const QString& text) override {
            asked = text;
            return queues;
        }
    };
    struct History : FakeView {
        QStringList lines;
        void AddHistory(const QString& text) override { lines << text; }
    };
    Receiver receiver;
    History history;
    ReportOldQueues(receiver, "/srv/mail", history); // a receiver that cannot tell: nothing
    EXPECT_EQ(receiver.asked, "/srv/mail");
    EXPECT_TRUE(history.lines.isEmpty());
    // Two old destinations with their counts: one history line for each, in the order given.
    receiver.queues = std::vector<TOldQueue>{{"/old/share", 12}, {"mqtt://10.0.0.9:1883/a", 3}};
    ReportOldQueues(receiver, "/srv/mail", history);
    EXPECT_EQ(history.lines,
              (QStringList{"Циклов в очереди к прежнему приемнику /old/share: 12",
                           "Циклов в очереди к прежнему приемнику mqtt://10.0.0.9:1883/a: 3"}));
}

// The test run's window closes as soon as the verdict is written: the main window keeps it in
// sight, per component, until the next test run.
TEST_F(MainWindow, ReferenceVerdictStaysOnTheMainWindowAfterTheTestRun) {
    auto* box = form->findChild<QGroupBox*>(QStringLiteral("gbReference"));
    ASSERT_NE(box, nullptr);
    form->show();
    EXPECT_FALSE(box->isVisible()); // no test run yet

    // Builds one verdict line from its fields in a single call.
    auto line = [](int slot, bool found, double measured, double certified, double tolerance,
                   double deviation, bool within) {
        TReferenceLine l;
        l.Slot = slot;
        l.Found = found;
        l.Measured = measured;
        l.Certified = certified;
        l.Tolerance = tolerance;
        l.Deviation = deviation;
        l.Within = within;
        return l;
    };
    // One component within tolerance, one outside it, and one not found.
    view.verdict.Lines = {line(0, true, 90.5, 90, 2, 0.5555555, true),
                          line(1, true, 5.5, 5, 2, 10, false),
                          line(2, false, 0, 1.25, 2, 0, false)};
    view.verdict.Names = {"Метан", "Этан", "Пропан"};
    run(2);
    EXPECT_TRUE(journal.contains("ShowModal"));
    ASSERT_TRUE(box->isVisible());
    auto* table = box->findChild<QTableWidget*>(QStringLiteral("twReference"));
    ASSERT_NE(table, nullptr);
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Компонент", "Измерено, %", "Эталон, %", "Отклонение, %отн.",
                                    "Допуск, %отн.", "Результат"}));
    ASSERT_EQ(table->rowCount(), 3);
    auto rowText = [&](int r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        return cells;
    };
    const QLocale l;
    // Measured and certified values show four decimals, deviation two (0.5555555 shows as 0.56),
    // and tolerance in general form, so 2 shows as 2.
    EXPECT_EQ(rowText(0), (QStringList{"Метан", l.toString(90.5, 'f', 4), l.toString(90.0, 'f', 4),
                                       l.toString(0.56, 'f', 2), l.toString(2.0, 'g', 6),
                                       "в допуске"}));
    EXPECT_EQ(rowText(1), (QStringList{"Этан", l.toString(5.5, 'f', 4), l.toString(5.0, 'f', 4),
                                       l.toString(10.0, 'f', 2), l.toString(2.0, 'g', 6),
                                       "вне допуска"}));
    // A component not found gets fixed texts in place of its measured value and deviation, and
    // counts as out of tolerance.
    EXPECT_EQ(rowText(2), (QStringList{"Пропан", "не измерен", l.toString(1.25, 'f', 4), "—",
                                       l.toString(2.0, 'g', 6), "вне допуска"}));
    // Counts the lines out of tolerance: the second and the third, so 2.
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("lbReferenceSummary"))->text(),
              "Вне допуска компонентов: 2");
    // Inside the window, whole: the window grew to hold it.
    EXPECT_TRUE(form->rect().contains(box->geometry()));

    // Saves a picture of the window next to the test binary's directory; the test requires the
    // save to succeed.
    const QString screens = QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(screens);
    EXPECT_TRUE(form->grab().save(screens + QStringLiteral("/reference-verdict.png")));

    // The next test run replaces it; one that gave no verdict leaves none.
    view.verdict.Lines = {line(0, true, 90, 90, 2, 0, true)};
    view.verdict.Names = {"Метан"};
    run(2);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("lbReferenceSummary"))->text(),
              "Все компоненты в допуске");
    // An empty verdict from the next test run hides the box again.
    view.verdict = {};
    run(2);
    EXPECT_FALSE(box->isVisible());
}
