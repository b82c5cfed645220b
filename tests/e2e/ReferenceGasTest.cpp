// The reference-gas test as the operator meets it, with the real windows offscreen against the
// instrument simulator: a tolerance that is not a number is refused, the test cycle tells its
// verdict in the results memo and the history and keeps it beside its stored row, and the
// stored data ("Последние данные") open on the composition page with that newest cycle and
// its verdict; the settings dialog shows the whole port name. Pictures of the windows go to the
// build tree's screens/ folder.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "analysis/ui/StringGrid.h"
#include "app/Program.h"
#include "app/RadioGroup.h"
#include "app/SetupDlg.h"
#include "calibration/Texts.h"
#include "calibration/ui/DlgTestCompare.h"
#include "run/ReferenceCheck.h"
#include "run/Texts.h"
#include "storage/ReferenceStore.h"
#include "support/Printers.h"
#include "support/SimProgram.h"

namespace {

using namespace simprogram;

QString ScreensDir() {
    const QString d = QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(d);
    return QDir(d).absolutePath();
}

class ReferenceGas : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override {
        timeOutSec = 30;
        ASSERT_NO_FATAL_FAILURE(Prepare());
        ASSERT_NO_FATAL_FAILURE(Start());
        AnswerYesKeepInfo();
    }
    void TearDown() override { Stop(); }
    QString Memo() {
        return program->View->findChild<QPlainTextEdit*>("mOutResults")->toPlainText();
    }
};

} // namespace

TEST_F(ReferenceGas, TestCycleTellsItsVerdictKeepsItAndTheStoredDataShowItAgain) {
    QStringList refused;
    bool shown = false;
    Press(ModeTest, [&] {
        TDlgTestCompare* dlg = program->TestDlg.get();
        shown = Within(5000, [&] { return dlg->isVisible(); });
        if (!shown)
            return;
        dlg->ShowError = [&](const QString& t) { refused << t; };
        auto* grid = dlg->findChild<TStringGrid*>("StringGrid1");
        // The mixture as certified, but for the last component, certified far above anything
        // the cycle can measure; the second with a tolerance of its own.
        for (int row = 1; row <= 4; ++row)
            grid->SetCell(row, 1, QLocale().toString(row == 4 ? 50.0 : Percent[row - 1]));
        grid->SetCell(2, 2, "x");
        dlg->findChild<QPushButton*>("bbOk")->click();
        grid->SetCell(2, 2, QLocale().toString(25.0));
        dlg->findChild<QPushButton*>("bbOk")->click();
    });
    ASSERT_TRUE(shown);
    ASSERT_EQ(refused, QStringList{CalibrationTexts::BadTolerance +
                                   program->TestDlg->Data().TimeWindow[1].Name});
    EXPECT_FALSE(program->View->isVisible());
    ASSERT_EQ(Count("SELECT count(*) FROM Gass"), 1);

    // The verdict is the one the cycle's own results give against the mixture typed.
    TReferenceGas gas;
    gas.Count = 4;
    std::array<int, MaxComponents> found{};
    std::array<double, MaxComponents> conc{};
    for (int i = 0; i < 4; ++i) {
        gas.Certified[size_t(i)] = i == 3 ? 50.0 : Percent[i];
        found[size_t(i)] = program->View->Found(i);
        conc[size_t(i)] = program->View->Concentration(i);
    }
    gas.Tolerance[1] = 25;
    const THromoData& settings = program->View->CycleSettings();
    const auto lines = CompareReference(gas, found, conc);
    const QStringList verdict = ReferenceReport(lines, settings);
    ASSERT_EQ(verdict.size(), 6);
    EXPECT_TRUE(verdict[4].endsWith(RunTexts::ReferenceOutside)) << verdict[4].toStdString();
    EXPECT_TRUE(Memo().endsWith(verdict.join('\n'))) << Memo().toStdString();
    for (const QString& line : verdict)
        EXPECT_TRUE(History().contains(line)) << line.toStdString();
    program->View->grab().save(ScreensDir() + "/reference-test.png");
    // And it stays on the main window once the run's window has closed.
    auto* table = program->MainForm->findChild<QTableWidget*>("twReference");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    ASSERT_EQ(table->rowCount(), 4);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(table->item(r, 5)->text(), lines[size_t(r)].Within ? RunTexts::ReferenceWithin
                                                                     : RunTexts::ReferenceOutside);
    EXPECT_EQ(program->MainForm->findChild<QLabel*>("lbReferenceSummary")->text(), verdict.last());
    program->MainForm->grab().save(ScreensDir() + "/reference-verdict-main.png");

    // Kept under the cycle's row.
    const QString start = Rows().at(0).start;
    EXPECT_EQ(Count("SELECT count(*) FROM Reference WHERE FStartTime = '" + start + "'"), 4);
    EXPECT_EQ(Count("SELECT count(*) FROM Reference WHERE FWithin = 0 AND FSlot = 3"), 1);

    // The stored data: the composition page, the newest cycle with its time and its verdict.
    int page = -1;
    QString memo;
    Press(ModeLastData, [&] {
        if (!Within(5000, [&] { return program->View->isVisible(); }))
            return;
        QCoreApplication::processEvents();
        page = program->View->findChild<QTabWidget*>("pcGraficsSwich")->currentIndex();
        memo = Memo();
        program->View->grab().save(ScreensDir() + "/last-data.png");
        program->View->findChild<QPushButton*>("bbHalt")->click();
    });
    EXPECT_EQ(page, 1);
    const QDateTime t = QDateTime::fromString(start, Qt::ISODateWithMs);
    EXPECT_TRUE(memo.startsWith(RunTexts::NewestCycle.arg(t.toString("dd.MM.yyyy HH:mm:ss"))))
        << memo.toStdString();
    EXPECT_TRUE(memo.endsWith(verdict.join('\n'))) << memo.toStdString();
    EXPECT_TRUE(program->MainForm->isVisible());
    program->MainForm->grab().save(ScreensDir() + "/main-window.png");

    // A printed page of the live chart, for the eye.
    QPrinter& printer = program->View->Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(ScreensDir() + "/printed.pdf");
    program->View->AskPrint = [](const QString&) { return true; };
    program->View->findChild<QPushButton*>("bbPrint")->click();
    EXPECT_TRUE(QFileInfo(ScreensDir() + "/printed.pdf").size() > 0);
    EXPECT_TRUE(errors.isEmpty()) << errors;
}

// The settings dialog's port field shows the whole path of the port the program runs on.
TEST_F(ReferenceGas, PortFieldShowsTheWholeDevicePath) {
    QString port;
    int room = -1, needed = 0;
    QTimer::singleShot(0, [&] {
        TSetupDlg* setup = program->SetupDlg.get();
        if (!Within(5000, [&] { return setup->isVisible(); }))
            return;
        auto* box = setup->findChild<QComboBox*>("cbSourse");
        QCoreApplication::processEvents();
        port = box->currentText();
        room = box->lineEdit()->width();
        needed = box->lineEdit()->fontMetrics().horizontalAdvance(port);
        setup->grab().save(ScreensDir() + "/settings.png");
        setup->reject();
    });
    program->MainForm->findChild<QPushButton*>("bbSetup")->click();
    // The simulator's terminal in the test's folder: a long path, as the demo's is.
    EXPECT_EQ(port, link);
    EXPECT_GT(room, needed);
}
