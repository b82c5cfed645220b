// Whole-program runs through the dialogs: a calibration by "&Проба" with "Автокалибровка" and a
// reference-gas test, with the real windows offscreen against the instrument simulator, the
// real database and data-receiver library in a temporary program directory.
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "analysis/ui/StringGrid.h"
#include "app/Program.h"
#include "app/RadioGroup.h"
#include "app/SetupDlg.h"
#include "calibration/ui/CalibrateDlg.h"
#include "calibration/ui/DlgTestCompare.h"
#include "settings/Settings.h"
#include "support/Printers.h"
#include "support/SimProgram.h"

namespace {

using namespace simprogram;
const double* const Reference = Percent;

class DialogRuns : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override {
        // The reference mixture's concentrations, as a service engineer enters them.
        timeOutSec = 30;
        extraIni = "\r\n[Internal]\r\nGas0=80\r\nGas1=12\r\nGas2=6\r\nGas3=2\r\n";
        ASSERT_NO_FATAL_FAILURE(Prepare());
        ASSERT_NO_FATAL_FAILURE(Start());
        AnswerYesKeepInfo();
    }
    void TearDown() override { Stop(); }
    // Picks a mode and presses "&Пуск"; `driver` runs once the mode's first dialog is shown.
    void Run(int mode, std::function<void()> driver) {
        program->MainForm->findChild<TRadioGroup*>("rgMode")->SetItemIndex(mode);
        QTimer::singleShot(0, [driver] { driver(); });
        program->MainForm->findChild<QPushButton*>("bbRun")->click();
    }
};

} // namespace

TEST_F(DialogRuns, AutoCalibrationByProbeFillsThePointAndOkStoresTheCalibration) {
    THromoData before{};
    LoadSettings(before);
    QStringList dialogErrors;
    QStringList codes, values;
    bool viewClosed = false;
    Run(ModeCalibration, [&] {
        TCalibrateDlg* dlg = program->CalibrateDlg.get();
        ASSERT_TRUE(Within(5000, [&] { return dlg->isVisible(); }));
        dlg->ShowError = [&](const QString& t) { dialogErrors << t; };
        auto* grid = dlg->findChild<TStringGrid*>("sgCalibr");
        dlg->findChild<QComboBox*>("cbPointCount")->setCurrentText("2");
        // A zero point by hand, the second from the calibration gas.
        for (int row = 1; row <= 4; ++row) {
            grid->SetCell(row, 1, "0");
            grid->SetCell(row, 2, "0");
        }
        dlg->findChild<QSpinBox*>("udPointNumber")->setValue(2);
        dlg->findChild<QCheckBox*>("cbAutoRun")->setChecked(true);
        dlg->findChild<QComboBox*>("cbPoints")->setCurrentText("2");
        dlg->findChild<QComboBox*>("cbPrecezion")->setCurrentText("5");
        dlg->findChild<QComboBox*>("cbMaxCycleCount")->setCurrentText("10");
        // The run's window offers its OK once the series has stopped.
        QElapsedTimer clock, sinceHalt;
        clock.start();
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* ok = program->View->findChild<QPushButton*>("bbOk");
            if (!program->View->isVisible())
                return;
            if (ok->isVisible() && ok->isEnabled()) {
                poll.stop();
                viewClosed = true;
                ok->click();
            } else if (clock.elapsed() > 60000 &&
                       (!sinceHalt.isValid() || sinceHalt.elapsed() > 2000)) {
                // Pressed again every two seconds until the window has closed.
                sinceHalt.start();
                program->View->findChild<QPushButton*>("bbHalt")->click();
            }
        });
        poll.start();
        dlg->findChild<QPushButton*>("bbProbe")->click();
        for (int row = 1; row <= 4; ++row) {
            codes << grid->Cell(row, 3);
            values << grid->Cell(row, 4);
        }
        dlg->findChild<QPushButton*>("bbOk")->click();
        if (dlg->isVisible())
            dlg->reject();
    });
    ASSERT_TRUE(viewClosed);
    EXPECT_TRUE(dialogErrors.isEmpty()) << dialogErrors;
    EXPECT_EQ(values, (QStringList{"80.000", "12.000", "6.000", "2.000"}));

    THromoData saved{};
    LoadSettings(saved);
    EXPECT_EQ(saved.CalibrCount, 1);
    EXPECT_GT(saved.CalibrTime, before.CalibrTime);
    for (int i = 0; i < 4; ++i) {
        const int code = codes.value(i).toInt();
        EXPECT_GT(code, 350) << i;
        EXPECT_EQ(saved.Calibr[size_t(i)][0].RightSide, code) << i;
        EXPECT_NEAR(saved.Calibr[size_t(i)][0].A * code, Reference[i], 1e-4 * Reference[i]);
    }
    EXPECT_EQ(Count("SELECT count(*) FROM Calibrs"), 4);
}

TEST_F(DialogRuns, ReferenceGasTestStoresOneRowDeliversItAndCloses) {
    // The receiver learns its directory from the settings dialog's link test, as on a site
    // where the link was checked once; the test run itself never names it.
    QStringList said;
    QTimer::singleShot(0, [&] {
        TSetupDlg* setup = program->SetupDlg.get();
        if (!Within(5000, [&] { return setup->isVisible(); }))
            return;
        setup->ShowInfo = [&](const QString& t) { said << t; };
        setup->findChild<QPushButton*>("bbTest")->click();
        setup->reject();
    });
    program->MainForm->findChild<QPushButton*>("bbSetup")->click();
    ASSERT_EQ(said, QStringList{"Связь есть."});
    const QStringList before = Deliveries();

    bool shown = false;
    Run(ModeTest, [&] {
        TDlgTestCompare* dlg = program->TestDlg.get();
        shown = Within(5000, [&] { return dlg->isVisible(); });
        if (!shown)
            return;
        auto* grid = dlg->findChild<TStringGrid*>("StringGrid1");
        for (int row = 1; row <= 4; ++row)
            grid->SetCell(row, 1, QString::number(Reference[row - 1]));
        dlg->findChild<QPushButton*>("bbOk")->click();
    });
    ASSERT_TRUE(shown);
    // The run closed itself after the one cycle the instrument started.
    EXPECT_FALSE(program->View->isVisible());
    EXPECT_TRUE(program->MainForm->isVisible());
    EXPECT_EQ(Count("SELECT count(*) FROM Gass"), 1);
    QStringList added = Deliveries();
    for (const QString& f : before)
        added.removeAll(f);
    ASSERT_EQ(added.size(), 1);
    QFile delivery(dir.filePath("mail/" + added[0]));
    ASSERT_TRUE(delivery.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(delivery.readAll())["components"].toArray().size(), 4);
}
