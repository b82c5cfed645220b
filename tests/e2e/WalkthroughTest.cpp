// A new operator's first session with the whole program, offscreen against the instrument
// simulator: the paths that only the program as a whole takes — the settings dialog and its
// time-window editor opened from the main window, the composition page's colour dialog, copy
// and archive viewer after real cycles, the calibration dialog's look at the run, and the exit.
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "analysis/ui/DecimalText.h"
#include "analysis/ui/StringGrid.h"
#include "app/ChngColor.h"
#include "archive/Texts.h"
#include "archive/ui/ArchiveView.h"
#include "calibration/Texts.h"
#include "link/ComPort.h"
#include "settings/Settings.h"
#include "support/Printers.h"
#include "support/SimProgram.h"
#include "ModalWatch.h"

namespace {

using namespace simprogram;

class Walkthrough : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Prepare());
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void TearDown() override { Stop(); }

    // Presses the main window's "&Настр." and runs `driver` once the dialog is up.
    bool Settings(std::function<void(TSetupDlg*)> driver) {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            TSetupDlg* setup = program->SetupDlg.get();
            shown = Within(5000, [&] { return setup->isVisible(); });
            if (shown)
                driver(setup);
            if (setup->isVisible())
                setup->reject();
        });
        program->MainForm->findChild<QPushButton*>("bbSetup")->click();
        return shown;
    }
};

} // namespace

TEST_F(Walkthrough, SettingsDialog_ShowsTheFileEditsTheTimeWindowsAndKeepsWhatOkConfirmed) {
    THromoData before{};
    LoadSettings(before);
    // Watched, not compared by address: a new link may be made where the old one was.
    const QPointer<const TComPort> linkBefore = program->MainForm->Link();
    TModalWatch watch;
    QString windowEnd;
    // "Интервалы" opens the time-window editor over the settings dialog.
    watch.OnDialog = [&](QWidget* w) {
        if (w != program->TimeWinds.get())
            return;
        auto* grid = Find<TStringGrid>(w, "sgTimeWinds");
        windowEnd = grid->Cell(1, 2);
        grid->SetCell(1, 2, SecondsText(9500));
        Find<QPushButton>(w, "bbOk")->click();
    };
    int shownSeconds = -1;
    QString shownPort;
    ASSERT_TRUE(Settings([&](TSetupDlg* setup) {
        shownSeconds = Find<QSpinBox>(setup, "seGasOut")->value();
        shownPort = setup->findChild<QComboBox*>("cbSourse")->currentText();
        Find<QSpinBox>(setup, "seGasOut")->setValue(30);
        Find<QPushButton>(setup, "bbIntervals")->click();
        Find<QPushButton>(setup, "bbOk")->click();
    }));
    EXPECT_EQ(shownSeconds, cycleMs / 1000);
    EXPECT_EQ(shownPort, link);
    EXPECT_EQ(windowEnd, SecondsText(before.TimeWindow[0].WStop));
    EXPECT_TRUE(watch.Boxes.isEmpty()) << watch.Texts();

    THromoData after{};
    LoadSettings(after);
    EXPECT_EQ(after.GasOut, 30000);
    EXPECT_EQ(after.TimeWindow[0].WStop, 9500);
    EXPECT_EQ(after.TimeWindow[1].WStop, before.TimeWindow[1].WStop);
    // The link was closed and opened again on the confirmed port.
    ASSERT_NE(program->MainForm->Link(), nullptr);
    EXPECT_TRUE(linkBefore.isNull());

    // Opened again, the dialog shows what was confirmed; cancelled, it changes nothing.
    const QByteArray ini = ReadAll(dir.filePath("Lumeq.Ini"));
    ASSERT_TRUE(Settings([&](TSetupDlg* setup) {
        shownSeconds = Find<QSpinBox>(setup, "seGasOut")->value();
        Find<QSpinBox>(setup, "seGasOut")->setValue(45);
        Find<QPushButton>(setup, "bbCancel")->click();
    }));
    EXPECT_EQ(shownSeconds, 30);
    EXPECT_EQ(ReadAll(dir.filePath("Lumeq.Ini")), ini);
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

TEST_F(Walkthrough, AfterCycles_LastDataRenamesAComponentCopiesTheSignalAndOpensAStoredCycle) {
    RunMode(
        ModeCyclic, [&] { return Rows().size() >= 1; }, 60000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    const auto rows = Rows();
    ASSERT_GE(rows.size(), 1u);
    QGuiApplication::clipboard()->clear();

    TModalWatch watch;
    QStringList offered;
    QString viewerTitle, saveTo;
    int viewerRows = -1;
    watch.OnDialog = [&](QWidget* w) {
        if (auto* colour = qobject_cast<TChngColor*>(w)) {
            Find<QLineEdit>(colour, "edName")->setText("Метан (CH4)");
            Find<QPushButton>(colour, "bbOk")->click();
        } else if (auto* pick = qobject_cast<QInputDialog*>(w)) {
            offered = pick->comboBoxItems();
            pick->accept(); // the latest cycle, as offered
        } else if (auto* viewer = dynamic_cast<TArchiveView*>(w)) {
            viewerTitle = viewer->windowTitle();
            viewerRows = Find<QTableWidget>(viewer, "sgResults")->rowCount();
            // The results to a file, then the signal into a directory that is not there.
            saveTo = dir.filePath("results.csv");
            Find<QPushButton>(viewer, "bbExportResults")->click();
            saveTo = dir.filePath("no-such-dir/signal.csv");
            Find<QPushButton>(viewer, "bbExportCsv")->click();
            viewer->reject();
        } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
            // Typed into the file name box, as an operator does.
            Find<QLineEdit>(files, "fileNameEdit")->setText(saveTo);
            QMetaObject::invokeMethod(files, "accept");
            if (files->isVisible())
                files->reject();
        }
    };
    QStringList names;
    QString copied;
    bool shown = false;
    Press(ModeLastData, [&] {
        TView* view = program->View.get();
        shown = Within(5000, [&] { return view->isVisible(); });
        if (!shown)
            return;
        // The copy takes the last cycle's two integral curves.
        Find<QPushButton>(view, "bbCopy")->click();
        copied = QGuiApplication::clipboard()->text();

        Find<QTabWidget>(view, "pcGraficsSwich")->setCurrentIndex(1);
        auto* list = Find<QListWidget>(view, "ColorControl");
        QTest::qWait(50);
        const QRect first = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();

        Find<QPushButton>(view, "bbOpenCycle")->click();
        Find<QPushButton>(view, "bbHalt")->click();
    });
    ASSERT_TRUE(shown);
    EXPECT_FALSE(program->View->isVisible());
    // Two boxes: where the results went, then the signal file that could not be written,
    // with the reason.
    QSaveFile unwritable(dir.filePath("no-such-dir/signal.csv"));
    EXPECT_FALSE(unwritable.open(QIODevice::WriteOnly));
    ASSERT_EQ(watch.Boxes.size(), 2) << watch.Texts();
    EXPECT_EQ(watch.Boxes[0].title, viewerTitle);
    EXPECT_EQ(watch.Boxes[0].text,
              ArchiveTexts::Saved.arg(QDir::toNativeSeparators(dir.filePath("results.csv"))));
    EXPECT_EQ(watch.Boxes[1].title, viewerTitle);
    EXPECT_EQ(watch.Boxes[1].text,
              ArchiveTexts::ExportFailed.arg(
                  QDir::toNativeSeparators(dir.filePath("no-such-dir/signal.csv")),
                  unwritable.errorString()));
    const QStringList csv = QString::fromUtf8(ReadAll(dir.filePath("results.csv"))).split("\r\n");
    ASSERT_EQ(csv.size(), 1 + 4 + 1) << csv.join("|").toStdString();
    EXPECT_TRUE(csv[0].contains(ArchiveTexts::ColComponent)) << csv[0].toStdString();
    EXPECT_TRUE(csv[1].contains("Метан")) << csv[1].toStdString();

    EXPECT_EQ(names, (QStringList{"Метан (CH4)", "Этан", "Пропан", "Бутан"}));
    THromoData saved{};
    LoadSettings(saved);
    EXPECT_EQ(saved.TimeWindow[0].Name, "Метан (CH4)");
    EXPECT_EQ(saved.TimeWindow[1].Name, "Этан");

    // One line per sample of channel I, both channels side by side, and an empty last line.
    const QStringList lines = copied.split("\r\n");
    ASSERT_GT(lines.size(), 100) << copied.left(200).toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1), "");
    EXPECT_EQ(lines.value(lines.size() - 2), "");
    EXPECT_EQ(lines[0].count('\t'), 1) << lines[0].toStdString();
    bool number = false;
    lines[10].section('\t', 0, 0).toDouble(&number);
    EXPECT_TRUE(number) << lines[10].toStdString();

    // "Открыть цикл" offered today's stored cycles and showed the chosen one with its rows.
    const auto stored = Rows();
    ASSERT_EQ(offered.size(), static_cast<qsizetype>(stored.size())) << offered;
    // Shown as dd.MM.yyyy HH:mm:ss, as every date and time in the program.
    EXPECT_EQ(offered.last(), ShownCycleStart(stored.back().start));
    EXPECT_EQ(viewerTitle, ArchiveTexts::ViewerCaption.arg(ShownCycleStart(stored.back().start)));
    EXPECT_EQ(viewerRows, 4);
    EXPECT_TRUE(errors.isEmpty()) << errors;

    // "&Выход" ends the program's link with the window.
    program->MainForm->findChild<QPushButton*>("bbExit")->click();
    EXPECT_FALSE(program->MainForm->isVisible());
    EXPECT_EQ(program->MainForm->Link(), nullptr);
}

TEST_F(Walkthrough, CalibrationDialog_LooksAtTheRunAndComesBack) {
    program->MainForm->AskYesNo = [](const QString&) { return true; };
    bool lookedAt = false, backInDialog = false;
    TRunMode modeSeen = 0;
    Press(ModeCalibration, [&] {
        TCalibrateDlg* dlg = program->CalibrateDlg.get();
        if (!Within(5000, [&] { return dlg->isVisible(); }))
            return;
        QTimer::singleShot(0, [&] {
            TView* view = program->View.get();
            lookedAt = Within(5000, [&] { return view->isVisible(); });
            modeSeen = view->RunMode();
            view->findChild<QPushButton*>("bbHalt")->click();
        });
        Find<QPushButton>(dlg, "bbLookUp")->click();
        backInDialog = dlg->isVisible() && !program->View->isVisible();
        Find<QPushButton>(dlg, "bbCancel")->click();
    });
    EXPECT_TRUE(lookedAt);
    EXPECT_EQ(modeSeen, rmViewOnly);
    EXPECT_TRUE(backInDialog);
    EXPECT_FALSE(program->CalibrateDlg->isVisible());
    EXPECT_TRUE(program->MainForm->isVisible());
    const QString history = History();
    EXPECT_TRUE(history.contains(CalibrationTexts::HistoryCalibration)) << history.toStdString();
    EXPECT_TRUE(history.endsWith(CalibrationTexts::HistoryCancelled)) << history.toStdString();
    EXPECT_EQ(Count("SELECT count(*) FROM Gass"), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors;
}
