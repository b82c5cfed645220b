// The program's messages as an operator meets them: the whole program in a temporary program
// directory against the instrument simulator, driven through the controls by name, each
// message checked word for word. The windows' message seams collect the texts; where the
// program shows a box directly, the box itself is read and answered.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ModalWatch.h"
#include "analysis/ui/StringGrid.h"
#include "app/ChngColor.h"
#include "app/Texts.h"
#include "archive/Texts.h"
#include "archive/ui/ArchiveView.h"
#include "calibration/Texts.h"
#include "calibration/ui/CalibrateDlg.h"
#include "calibration/ui/DlgTestCompare.h"
#include "link/Texts.h"
#include "run/Texts.h"
#include "settings/PasswordCrypt.h"
#include "settings/Settings.h"
#include "settings/Texts.h"
#include "storage/Texts.h"
#include "support/Printers.h"
#include "support/SimProgram.h"
#include "support/TestChild.h"

namespace {

using namespace simprogram;

class Messages : public ::testing::Test, protected TSimProgram {
protected:
    // Each test prepares the program directory itself, some with their own settings. The
    // system's error texts the expectations quote are in the program's language.
    void SetUp() override { LoadQtTranslations(); }
    void TearDown() override { Stop(); }

    // In "Последние данные", presses "Открыть цикл" on the composition page, then closes the
    // window; false when the window did not come up.
    bool OpenStoredCycle() {
        bool shown = false;
        Press(ModeLastData, [&] {
            TView* view = program->View.get();
            shown = Within(5000, [&] { return view->isVisible(); });
            if (!shown)
                return;
            Find<QTabWidget>(view, "pcGraficsSwich")->setCurrentIndex(1);
            Find<QPushButton>(view, "bbOpenCycle")->click();
            Find<QPushButton>(view, "bbHalt")->click();
        });
        return shown;
    }
};

} // namespace

TEST_F(Messages, WithoutTheInstrument_TheLinkErrorAtStartThenNoLinkOnEveryRunningMode) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // No simulator: the port in the settings file is not there.
    TModalWatch watch;
    int setupOffered = 0;
    watch.OnDialog = [&](QWidget* w) {
        if (w != program->SetupDlg.get())
            return;
        ++setupOffered;
        program->SetupDlg->reject();
    };
    StartProgram();
    EXPECT_EQ(errors, QStringList{LinkTexts::CreateFailed});
    EXPECT_EQ(program->MainForm->Link(), nullptr);
    // The settings are offered once the main window is active, so that the port can be put
    // right; cancelled, they are not forced on the operator again.
    EXPECT_TRUE(Within(3000, [&] { return setupOffered == 1; }));

    errors.clear();
    for (int mode : {ModeCyclic, ModeSingle}) {
        Press(mode);
        EXPECT_FALSE(program->View->isVisible()) << mode;
        EXPECT_TRUE(program->MainForm->isVisible()) << mode;
    }
    // The reference-gas test takes its contents first, then cannot run either.
    bool testShown = false;
    Press(ModeTest, [&] {
        TDlgTestCompare* dlg = program->TestDlg.get();
        testShown = Within(5000, [&] { return dlg->isVisible(); });
        if (!testShown)
            return;
        auto* grid = Find<TStringGrid>(dlg, "StringGrid1");
        for (int row = 1; row <= 4; ++row)
            grid->SetCell(row, 1, QString::number(Percent[row - 1]));
        Find<QPushButton>(dlg, "bbOk")->click();
    });
    EXPECT_TRUE(testShown);
    EXPECT_FALSE(program->View->isVisible());
    EXPECT_EQ(errors, (QStringList{RunTexts::NoLink, RunTexts::NoLink, RunTexts::NoLink}));

    // The calibration dialog's "&Проба" runs a cycle too, and says so in its own box.
    program->MainForm->AskYesNo = [](const QString&) { return true; };
    QStringList said;
    Press(ModeCalibration, [&] {
        TCalibrateDlg* dlg = program->CalibrateDlg.get();
        if (!Within(5000, [&] { return dlg->isVisible(); }))
            return;
        dlg->ShowError = [&](const QString& t) { said << t; };
        Find<QPushButton>(dlg, "bbProbe")->click();
        said << (dlg->isVisible() ? "open" : "closed");
        Find<QPushButton>(dlg, "bbCancel")->click();
    });
    EXPECT_EQ(said, (QStringList{RunTexts::NoLink, "open"}));
    EXPECT_EQ(errors.size(), 3) << errors;
    EXPECT_EQ(Count("SELECT count(*) FROM Gass"), 0);
    EXPECT_TRUE(Deliveries().isEmpty());
    EXPECT_EQ(setupOffered, 1);
    EXPECT_TRUE(watch.Boxes.isEmpty());
}

TEST_F(Messages, DamagedValueInTheSettingsFile_IsNamedWithTheFileAtStart) {
    // The watchdog far beyond what the program keeps in milliseconds.
    timeOutSec = 9999999;
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(StartSim());
    StartProgram();
    const int most = INT32_MAX / 1000;
    const QString warning = SettingsTexts::OutOfRange.arg("TimeOutInSec")
                                .arg(qint64(9999999))
                                .arg(qint64(-most))
                                .arg(qint64(most))
                                .arg(most);
    EXPECT_EQ(errors, QStringList{AppTexts::SettingsWarning.arg(SettingsFileName(), warning)});
    // The rest of the file was read: the link is open on its port.
    EXPECT_NE(program->MainForm->Link(), nullptr);
    EXPECT_EQ(program->MainForm->Settings().TimeOut, most * 1000);
}

TEST_F(Messages, SettingsFileThatCannotBeRead_IsSaidAtStartAndEverySaveSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(StartSim());
    // A directory where the settings file should be: neither read nor written.
    const QString file = SettingsFileName();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    QFile probe(file);
    EXPECT_FALSE(probe.open(QIODevice::ReadOnly));
    const QString why = probe.errorString();

    // On defaults the port is not the simulator's: the settings are offered, and the operator
    // names the port and confirms.
    TModalWatch watch;
    watch.OnDialog = [&](QWidget* w) {
        if (w != program->SetupDlg.get())
            return;
        w->findChild<QComboBox*>("cbSourse")->setEditText(link);
        Find<QPushButton>(w, "bbOk")->click();
        if (w->isVisible())
            static_cast<QDialog*>(w)->reject();
    };
    StartProgram();
    ASSERT_TRUE(Within(5000, [&] { return program->MainForm->Link() != nullptr; })) << errors;
    EXPECT_EQ(
        errors,
        (QStringList{
            AppTexts::SettingsWarning.arg(file, SettingsTexts::ReadFailedDefaults.arg(file, why)),
            LinkTexts::CreateFailed,
            AppTexts::SettingsWarning.arg(file, SettingsTexts::WriteFailed.arg(file))}));

    // The composition page's rename and the time-window editor save the windows; both say
    // the file could not be read, which keeps it from being overwritten with half a record.
    watch.OnDialog = [&](QWidget* w) {
        if (auto* colour = qobject_cast<TChngColor*>(w)) {
            Find<QLineEdit>(colour, "edName")->setText("Метан");
            Find<QPushButton>(colour, "bbOk")->click();
        } else if (w == program->TimeWinds.get()) {
            Find<QPushButton>(w, "bbOk")->click();
        }
    };
    QStringList said;
    QString firstName;
    Press(ModeLastData, [&] {
        TView* view = program->View.get();
        if (!Within(5000, [&] { return view->isVisible(); }))
            return;
        view->ShowError = [&](const QString& t) { said << t; };
        Find<QPushButton>(view, "bbIntervals")->click();
        Find<QTabWidget>(view, "pcGraficsSwich")->setCurrentIndex(1);
        auto* list = Find<QListWidget>(view, "ColorControl");
        QTest::qWait(50);
        const QPoint at = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        firstName = list->item(0)->text();
        Find<QPushButton>(view, "bbHalt")->click();
    });
    const QString unread = SettingsTexts::ReadFailed.arg(file, why);
    EXPECT_EQ(said, (QStringList{unread, unread}));

    // A confirmed calibration cannot be kept either: the dialog says why and stays open.
    program->MainForm->AskYesNo = [](const QString&) { return true; };
    QStringList calibrationSaid;
    bool stayed = false;
    // The stored grids are read as the dialog opens.
    program->CalibrateDlg->ShowError = [&](const QString& t) { calibrationSaid << t; };
    Press(ModeCalibration, [&] {
        TCalibrateDlg* dlg = program->CalibrateDlg.get();
        if (!Within(5000, [&] { return dlg->isVisible(); }))
            return;
        calibrationSaid << "shown";
        Find<QComboBox>(dlg, "cbPointCount")->setCurrentText("2");
        auto* grid = Find<TStringGrid>(dlg, "sgCalibr");
        for (int row = 1; row < grid->RowCount(); ++row) {
            grid->SetCell(row, 1, "0");
            grid->SetCell(row, 2, "0");
            grid->SetCell(row, 3, "1000");
            grid->SetCell(row, 4, "10");
        }
        Find<QPushButton>(dlg, "bbOk")->click();
        stayed = dlg->isVisible();
        Find<QPushButton>(dlg, "bbCancel")->click();
    });
    // Each reading of the stored grids says so: two as the dialog opens (fewer points add no
    // column, so nothing more is read); then OK.
    EXPECT_EQ(calibrationSaid,
              (QStringList{unread, unread, "shown",
                           CalibrationTexts::InternalError + QStringLiteral("\n") + unread}));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Count("SELECT count(*) FROM Calibrs"), 0);
    EXPECT_EQ(firstName, "Метан");
    EXPECT_TRUE(QFileInfo(file).isDir());
    EXPECT_TRUE(watch.Boxes.isEmpty()) << watch.Texts();
}

TEST_F(Messages, SettingsDialogFromTheMainWindow_RefusesLimitsAndTellsTheReceiverLink) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    const QByteArray iniBefore = ReadAll(dir.filePath("Lumeq.Ini"));
    QStringList said;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        TSetupDlg* setup = program->SetupDlg.get();
        shown = Within(5000, [&] { return setup->isVisible(); });
        if (!shown)
            return;
        setup->ShowError = [&](const QString& t) { said << "Error " + t; };
        setup->ShowInfo = [&](const QString& t) { said << "Info " + t; };
        Find<QSpinBox>(setup, "seMin")->setValue(7);
        Find<QSpinBox>(setup, "seMax")->setValue(7);
        Find<QPushButton>(setup, "bbOk")->click();
        const bool stayed = setup->isVisible();
        said << (stayed ? "open" : "closed");
        // A mail directory that is not there: the receiver cannot deliver.
        Find<QLineEdit>(setup, "ePost")->setText(dir.filePath("no-such-mail"));
        Find<QPushButton>(setup, "bbTest")->click();
        Find<QLineEdit>(setup, "ePost")->setText(dir.filePath("mail"));
        Find<QPushButton>(setup, "bbTest")->click();
        if (setup->isVisible())
            Find<QPushButton>(setup, "bbCancel")->click();
    });
    program->MainForm->findChild<QPushButton*>("bbSetup")->click();
    ASSERT_TRUE(shown);
    // The failed test says why, under its message, as the receiver library logged it.
    ASSERT_EQ(said.size(), 4);
    const QString down = said[2];
    said[2] = down.section('\n', 0, 0);
    EXPECT_EQ(said, (QStringList{"Error " + SetupTexts::MinAboveMax, "open",
                                 "Info " + SetupTexts::LinkDown, "Info " + SetupTexts::LinkUp}));
    EXPECT_TRUE(down.section('\n', 1).contains("Почтовый каталог не существует: " +
                                               dir.filePath("no-such-mail")))
        << down.toStdString();
    // Cancelled: the file is as it was and the link stays.
    EXPECT_EQ(ReadAll(dir.filePath("Lumeq.Ini")), iniBefore);
    EXPECT_NE(program->MainForm->Link(), nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

TEST_F(Messages, ClosingTheRunMidCycle_AsksWhetherToWaitForTheCycleEnd) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(StartSim());
    // Made as main() makes it: the run's own question box, not a stand-in.
    program = CreateProgram([this](const QString& t) { errors << t; });
    program->MainForm->show();
    ASSERT_TRUE(errors.isEmpty()) << errors;
    TModalWatch watch;
    QList<QMessageBox::StandardButton> answers{QMessageBox::Cancel, QMessageBox::Yes};
    watch.Answer = [&](const QString&) {
        return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
    };
    bool openAfterCancel = false, clicked = false;
    QTimer poll;
    poll.setInterval(50);
    QElapsedTimer clock, sinceBegin, sinceFallBack;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TView* view = program->View.get();
        if (!view->isVisible())
            return;
        auto* halt = view->findChild<QPushButton*>("bbHalt");
        if (clock.elapsed() > 60000) {
            // Not closed a minute on: closed at once, asked again until it is.
            if (sinceFallBack.isValid() && sinceFallBack.elapsed() < 2000)
                return;
            sinceFallBack.start();
            ADD_FAILURE() << "the window was still open a minute after the run began";
            answers = {QMessageBox::No};
            halt->click();
            return;
        }
        if (clicked)
            return;
        // Well inside the cycle, a few simulated seconds after it began.
        if (!view->Run().CycleActive) {
            sinceBegin.invalidate();
            return;
        }
        if (!sinceBegin.isValid())
            sinceBegin.start();
        if (sinceBegin.elapsed() < 200)
            return;
        clicked = true;
        halt->click(); // answered "Cancel"
        openAfterCancel = view->isVisible();
        halt->click(); // answered "Yes": the window closes at the cycle's end
    });
    poll.start();
    Press(ModeCyclic);
    poll.stop();
    ASSERT_EQ(watch.Boxes.size(), 2) << watch.Texts();
    for (const TBoxSeen& b : watch.Boxes) {
        EXPECT_EQ(b.title, RunTexts::Caption);
        EXPECT_EQ(b.text, RunTexts::WaitForCycle);
        EXPECT_EQ(b.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    EXPECT_TRUE(openAfterCancel);
    // The cycle that was running was finished and stored before the window closed.
    EXPECT_EQ(Count("SELECT count(*) FROM Gass"), 1) << History().toStdString();
    EXPECT_TRUE(History().contains(RunTexts::Exit)) << History().toStdString();
    EXPECT_FALSE(History().contains(RunTexts::QuickExit)) << History().toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

TEST_F(Messages, CycleTooLongForTheChart_IsRefusedWithItsFigures) {
    cycleMs = 2000000000;
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    THromoData d{};
    LoadSettings(d);
    ASSERT_EQ(d.GasOut, 2000000000);
    const double p = SamplePeriod(d);
    const long double points = std::trunc(static_cast<long double>(d.GasOut) / p) + 200;
    // The count ends in ...99 with these settings: the noun's form for many.
    ASSERT_EQ(std::fmod(points, 100.0L), 99.0L);
    const QString expected = RunTexts::BadCapacity.arg(d.GasOut)
                                 .arg(p)
                                 .arg(QString::number(static_cast<double>(points), 'f', 0))
                                 .arg(QStringLiteral("точек"));
    Press(ModeCyclic);
    EXPECT_EQ(errors, QStringList{expected});
    EXPECT_TRUE(program->MainForm->isVisible());
    EXPECT_FALSE(program->View->isVisible());
    // Nothing was sent to the instrument: it was never configured for a cycle.
    EXPECT_FALSE(SimLog().contains("Cycle")) << SimLog().right(1000).toStdString();
}

TEST_F(Messages, ReferenceGasTestWithAContentThatIsNotANumber_NamesTheGas) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    QStringList said;
    bool stayed = false;
    Press(ModeTest, [&] {
        TDlgTestCompare* dlg = program->TestDlg.get();
        if (!Within(5000, [&] { return dlg->isVisible(); }))
            return;
        dlg->ShowError = [&](const QString& t) { said << t; };
        auto* grid = Find<TStringGrid>(dlg, "StringGrid1");
        for (int row = 1; row <= 4; ++row)
            grid->SetCell(row, 1, QString::number(Percent[row - 1]));
        grid->SetCell(2, 1, "двенадцать");
        Find<QPushButton>(dlg, "bbOk")->click();
        stayed = dlg->isVisible();
        Find<QPushButton>(dlg, "bbCancel")->click();
    });
    EXPECT_EQ(said, QStringList{CalibrationTexts::BadPercentage + "Этан"});
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(program->View->isVisible());
    EXPECT_EQ(Count("SELECT count(*) FROM Gass"), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

TEST_F(Messages, CalibrationAsksFirstThenNamesASelectorThatIsNotAWholeNumber) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    QStringList asked, said;
    program->MainForm->AskYesNo = [&](const QString& q) {
        asked << q;
        return true;
    };
    bool viewShown = false;
    Press(ModeCalibration, [&] {
        TCalibrateDlg* dlg = program->CalibrateDlg.get();
        if (!Within(5000, [&] { return dlg->isVisible(); }))
            return;
        dlg->ShowError = [&](const QString& t) { said << t; };
        Find<QCheckBox>(dlg, "cbAutoRun")->setChecked(true);
        Find<QComboBox>(dlg, "cbPrecezion")->setCurrentText("5%");
        Find<QPushButton>(dlg, "bbProbe")->click();
        viewShown = program->View->isVisible();
        Find<QPushButton>(dlg, "bbCancel")->click();
    });
    EXPECT_EQ(asked, QStringList{AppTexts::CalibrQuestion});
    EXPECT_EQ(said, QStringList{CalibrationTexts::NotAnInteger.arg("5%")});
    EXPECT_FALSE(viewShown);
    EXPECT_TRUE(History().endsWith(CalibrationTexts::HistoryCancelled)) << History().toStdString();
    EXPECT_EQ(Count("SELECT count(*) FROM Calibrs"), 0);
}

TEST_F(Messages, LastDataWindow_OpenCycleOnADayWithoutCyclesAndPrintingToAFileThatCannotBeWritten) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    TModalWatch watch;
    QStringList said, questions;
    const QString pdf = dir.filePath("no-such-dir/page.pdf");
    bool shown = false;
    Press(ModeLastData, [&] {
        TView* view = program->View.get();
        shown = Within(5000, [&] { return view->isVisible(); });
        if (!shown)
            return;
        view->ShowError = [&](const QString& t) { said << t; };
        view->AskPrint = [&](const QString& q) {
            questions << q;
            return true;
        };
        view->PrinterSetupFn = [&](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            return true;
        };
        Find<QTabWidget>(view, "pcGraficsSwich")->setCurrentIndex(1);
        // Today has no stored cycle yet in this fresh database: the archive says so itself.
        Find<QPushButton>(view, "bbOpenCycle")->click();
        Find<QTabWidget>(view, "pcGraficsSwich")->setCurrentIndex(0);
        Find<QPushButton>(view, "bbPrinterSetup")->click();
        Find<QPushButton>(view, "bbPrint")->click();
        Find<QPushButton>(view, "bbHalt")->click();
    });
    ASSERT_TRUE(shown);
    EXPECT_FALSE(program->View->isVisible());
    ASSERT_EQ(watch.Boxes.size(), 1) << watch.Texts();
    EXPECT_EQ(watch.Boxes[0].title, ArchiveTexts::OpenCycle);
    EXPECT_EQ(watch.Boxes[0].text, ArchiveTexts::NoCycles);
    EXPECT_EQ(questions, QStringList{RunTexts::PrintQuestion + pdf + RunTexts::PrintQuestionEnd});
    EXPECT_EQ(said, QStringList{RunTexts::PrintFailed.arg(pdf)});
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(Messages, StoredCycleWhoseSignalIsGone_OpenCycleSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    RunMode(
        ModeSingle, [&] { return Rows().size() >= 1; }, 60000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The signal went as its keeping time ran out; the composition row stays.
    ASSERT_TRUE(ExecuteOn(dir.filePath("Lumeq.db"), {"DELETE FROM Signals"}));

    TModalWatch watch;
    QStringList offered;
    watch.OnDialog = [&](QWidget* w) {
        if (auto* pick = qobject_cast<QInputDialog*>(w)) {
            offered = pick->comboBoxItems();
            pick->accept();
        }
    };
    ASSERT_TRUE(OpenStoredCycle());
    EXPECT_EQ(offered, QStringList{ShownCycleStart(rows[0].start)});
    ASSERT_EQ(watch.Boxes.size(), 1) << watch.Texts();
    EXPECT_EQ(watch.Boxes[0].title, ArchiveTexts::OpenCycle);
    EXPECT_EQ(watch.Boxes[0].text, ArchiveTexts::NoSignal);
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

TEST_F(Messages, UnusableReceiverOrDatabase_StopsTheStartNamingTheFile) {
    // main() shows these texts in a critical box and ends; that box would wait for an
    // operator, so each text is checked where main() takes it.
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const QString library = dir.filePath("libOutPut.so");
    const QString database = dir.filePath("Lumeq.db");
    const QByteArray good = ReadAll(library);
    const auto startFails = [&]() -> QString {
        try {
            program = CreateProgram([this](const QString& t) { errors << t; });
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        program.reset();
        return "started";
    };

    ASSERT_TRUE(QFile::remove(library));
    EXPECT_EQ(startFails(), StorageTexts::ReceiverMissing.arg(QDir::toNativeSeparators(library)));

    ASSERT_TRUE(WriteAll(library, "not a library"));
    QLibrary probe(library);
    EXPECT_FALSE(probe.load());
    EXPECT_EQ(startFails(), StorageTexts::ReceiverLoadFailed.arg(QDir::toNativeSeparators(library),
                                                                 probe.errorString()));

    ASSERT_TRUE(WriteAll(library, good));
    ASSERT_TRUE(QDir().mkdir(database));
    EXPECT_EQ(startFails(), StorageTexts::OpenFailed.arg(QDir::toNativeSeparators(database),
                                                         StorageTexts::NotAFile));
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

TEST_F(Messages, ReceiverWithoutItsFunctionsOrADatabaseOfAnotherKind_StopsTheStartLeavingTheFile) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const QString library = dir.filePath("libOutPut.so");
    const QString database = dir.filePath("Lumeq.db");
    const QString nativeDb = QDir::toNativeSeparators(database);
    // What SQLite itself says of a file, read the way the program first reads it.
    const auto engineSays = [&] {
        QString why;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "messages-engine");
            db.setDatabaseName(database);
            if (db.open()) {
                QSqlQuery q(db);
                if (!q.exec("SELECT count(*) FROM sqlite_master"))
                    why = q.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase("messages-engine");
        return why;
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<QString()> expected;
    };
    const std::vector<Case> cases{
        {"database that is a text file",
         [&] {
             ASSERT_TRUE(WriteAll(database, QByteArray("FStartTime;FC00;FV00\n").repeated(200)));
         },
         [&] {
             const QString why = engineSays();
             EXPECT_FALSE(why.isEmpty());
             return StorageTexts::NotADatabase.arg(nativeDb, why);
         }},
        {"composition table of another shape",
         [&] {
             ASSERT_TRUE(QFile::remove(database));
             ASSERT_TRUE(
                 ExecuteOn(database, {"CREATE TABLE Gass (FStartTime DATETIME, FC00 INTEGER)",
                                      "INSERT INTO Gass VALUES ('2026-01-02 03:04:05', 7)"}));
         },
         [&] { return StorageTexts::BadTable.arg("Gass", nativeDb); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        const QByteArray before = ReadAll(database);
        const QString expected = c.expected();
        QString said = "started";
        try {
            program = CreateProgram([this](const QString& t) { errors << t; });
        } catch (const std::exception& e) {
            said = QString::fromUtf8(e.what());
        }
        program.reset();
        EXPECT_EQ(said.toStdString(), expected.toStdString());
        // A file the start refuses is left exactly as it was, with nothing beside it.
        EXPECT_EQ(ReadAll(database), before);
        EXPECT_FALSE(QFile::exists(database + "-wal"));
    }

    // A library stays loaded once loaded, so the incomplete receiver gets a program directory
    // of its own; the start stops at the first function missing, before the database.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString partial = other.filePath("libOutPut.so");
    ASSERT_TRUE(QFile::copy(KESTROLA_PARTIAL_RECEIVER, partial));
    ASSERT_TRUE(QFile::copy(dir.filePath("Lumeq.Ini"), other.filePath("Lumeq.Ini")));
    SetProgramDirForTests(other.path());
    const auto dirBack = qScopeGuard([this] { SetProgramDirForTests(dir.path()); });
    QString said = "started";
    try {
        program = CreateProgram([this](const QString& t) { errors << t; });
    } catch (const std::exception& e) {
        said = QString::fromUtf8(e.what());
    }
    program.reset();
    EXPECT_EQ(said.toStdString(),
              StorageTexts::ReceiverFunctionMissing.arg(QDir::toNativeSeparators(partial), "Start")
                  .toStdString());
    EXPECT_FALSE(QFile::exists(other.filePath("Lumeq.db")));
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

TEST_F(Messages, NewPasswordWhoseKeyCannotBeWritten_IsSaidAndTheRestOfTheSettingsSaved) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    // The key's directory is taken by a file: no key can be made, even by root.
    ASSERT_TRUE(WriteAll(dir.filePath("keys"), "not a directory"));
    const QString key = dir.filePath("keys/password.key");
    SetPasswordKeyFileForTests(key);
    const auto keyBack = qScopeGuard([] { SetPasswordKeyFileForTests(QString()); });
    bool shown = false;
    QTimer::singleShot(0, [&] {
        TSetupDlg* setup = program->SetupDlg.get();
        shown = Within(5000, [&] { return setup->isVisible(); });
        if (!shown)
            return;
        Find<QLineEdit>(setup, "ePassWord")->setText("секрет-1");
        Find<QSpinBox>(setup, "seMax")->setValue(4321);
        Find<QPushButton>(setup, "bbOk")->click();
        if (setup->isVisible())
            Find<QPushButton>(setup, "bbCancel")->click();
    });
    program->MainForm->findChild<QPushButton*>("bbSetup")->click();
    ASSERT_TRUE(shown);
    const QString why = SettingsTexts::KeyWriteFailed.arg(key);
    EXPECT_EQ(errors, QStringList{AppTexts::SettingsWarning.arg(
                          SettingsFileName(), SettingsTexts::PasswordNotSaved.arg(why))});
    // No password was written in the clear; the rest was saved and the link opened again.
    THromoData d{};
    LoadSettings(d);
    EXPECT_EQ(d.Max, 4321);
    EXPECT_TRUE(d.Net.PassWord.isEmpty());
    EXPECT_FALSE(QFileInfo(dir.filePath("keys")).isDir());
    EXPECT_TRUE(Within(5000, [&] { return program->MainForm->Link() != nullptr; }));
}

TEST_F(Messages, CompositionDatabaseThatCannotBeRead_IsSaidForTheDayLoadedAndForTodayAgain) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    QStringList said, informed;
    bool shown = false;
    Press(ModeLastData, [&] {
        TView* view = program->View.get();
        shown = Within(5000, [&] { return view->isVisible(); });
        if (!shown)
            return;
        view->ShowError = [&](const QString& t) { said << t; };
        view->ShowMessage = [&](const QString& t) { informed << t; };
        Find<QTabWidget>(view, "pcGraficsSwich")->setCurrentIndex(1);
        // Another hand takes the composition table away while the window is open.
        ExecuteOn(dir.filePath("Lumeq.db"), {"ALTER TABLE Gass RENAME TO GassOld"});
        Find<QRadioButton>(view, "rgDataMode1")->click();
        Find<QPushButton>(view, "bbLoadOld")->click();
        Find<QRadioButton>(view, "rgDataMode0")->click();
        Find<QPushButton>(view, "bbHalt")->click();
    });
    ASSERT_TRUE(shown);
    ASSERT_EQ(Count("SELECT count(*) FROM GassOld"), 0);
    const QString prefix =
        StorageTexts::ReadFailed.arg(QDir::toNativeSeparators(dir.filePath("Lumeq.db")), "");
    ASSERT_EQ(said.size(), 2) << said;
    for (const QString& t : said) {
        EXPECT_TRUE(t.startsWith(prefix)) << t.toStdString();
        EXPECT_TRUE(t.contains("no such table: Gass")) << t.toStdString();
    }
    // A failed read is not a day without cycles.
    EXPECT_TRUE(informed.isEmpty()) << informed;
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

TEST_F(Messages, StoredSignalExportedWhereAFileCannotBeMade_SaysTheFileWasNotWritten) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Start());
    RunMode(
        ModeSingle, [&] { return Rows().size() >= 1; }, 60000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    ASSERT_EQ(Rows().size(), 1u);

    // A folder that is not there stops the first channel's file; a folder by the name of the
    // second channel's file stops that one.
    ASSERT_TRUE(QDir().mkdir(dir.filePath("second-II.cdf")));
    QStringList targets{dir.filePath("no-such-dir/cycle.cdf"), dir.filePath("second.cdf")};
    QString target;
    TModalWatch watch;
    bool archiveShown = false, asked = false;
    watch.OnDialog = [&](QWidget* w) {
        if (auto* pick = qobject_cast<QInputDialog*>(w)) {
            pick->accept();
        } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
            asked = true;
            files->findChild<QLineEdit*>("fileNameEdit")->setText(target);
            static_cast<QDialog*>(files)->accept();
        } else if (w->objectName() == "ArchiveView") {
            archiveShown = true;
            for (const QString& t : targets) {
                target = t;
                Find<QPushButton>(w, "bbExportCdf")->click();
            }
            static_cast<QDialog*>(w)->reject();
        }
    };
    ASSERT_TRUE(OpenStoredCycle());
    EXPECT_TRUE(archiveShown);
    EXPECT_TRUE(asked);
    EXPECT_EQ(watch.Texts(),
              (QStringList{ArchiveTexts::ExportFailed.arg(
                               QDir::toNativeSeparators(dir.filePath("no-such-dir/cycle.cdf")),
                               QString::fromLocal8Bit(std::strerror(ENOENT))),
                           ArchiveTexts::ExportFailed.arg(
                               QDir::toNativeSeparators(dir.filePath("second-II.cdf")),
                               QString::fromLocal8Bit(std::strerror(EISDIR)))}));
    EXPECT_TRUE(QFileInfo(dir.filePath("second-II.cdf")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("no-such-dir")));
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

namespace {
// Starts the program in the given program directory and prints what stopped the start:
// "nobody" as an unprivileged user (permissions do not stop root), "no-plugins" with Qt's
// plugins looked for in an empty folder only, as an installation without them.
int startInProgramDir(const QStringList& args) {
    if (args.size() < 2)
        _exit(2);
    SetProgramDirForTests(args[0]);
    if (args[1] == "nobody" && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        _exit(4);
    if (args[1] == "no-plugins")
        QCoreApplication::setLibraryPaths({args[0] + "/no-plugins"});
    try {
        auto program = CreateProgram([](const QString&) {});
        std::printf("started\n");
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
    }
    std::fflush(stdout);
    _exit(0); // without the leak check, which cannot run after setuid
}
const TTestChild kStartInProgramDir("start-in-program-dir", &startInProgramDir);
} // namespace

TEST_F(Messages, DatabaseWithoutWriteAccess_StopsTheStartLeavingTheFile) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const QString database = dir.filePath("Lumeq.db");
    ASSERT_TRUE(
        ExecuteOn(database, {"CREATE TABLE Other (x INTEGER)", "INSERT INTO Other VALUES (1)"}));
    const QByteArray before = ReadAll(database);
    const QByteArray path = QFile::encodeName(dir.path());
    ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), 0444), 0);
    ASSERT_EQ(::chmod(path.constData(), 0555), 0);
    QProcess child;
    StartTestChild(child, "start-in-program-dir", {dir.path(), "nobody"});
    const bool finished = child.waitForFinished(60000);
    ::chmod(path.constData(), 0755);
    ASSERT_TRUE(finished);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    const QString prefix = StorageTexts::ReadOnly.arg(QDir::toNativeSeparators(database), "");
    EXPECT_TRUE(said.startsWith(prefix)) << said.toStdString();
    EXPECT_GT(said.size(), prefix.size()) << "no reason given";
    EXPECT_EQ(ReadAll(database), before);
    EXPECT_FALSE(QFile::exists(database + "-wal"));
}

TEST_F(Messages, InstallationWithoutTheDatabaseDriver_StopsTheStartNamingTheFile) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_TRUE(QDir(dir.path()).mkdir("no-plugins"));
    QProcess child;
    StartTestChild(child, "start-in-program-dir", {dir.path(), "no-plugins"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed().toStdString(),
              StorageTexts::NoDriver.arg(QDir::toNativeSeparators(dir.filePath("Lumeq.db")))
                  .toStdString());
    EXPECT_FALSE(QFile::exists(dir.filePath("Lumeq.db")));
}
