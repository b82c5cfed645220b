// The calibration and reference-gas test dialogs driven offscreen by control name, with a
// stand-in for the measurement window and the real storage service and settings file in a
// temporary program directory.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <cmath>

#include "ModalDriver.h"
#include "analysis/ui/StringGrid.h"
#include "calibration/Texts.h"
#include "calibration/ui/CalibrSheet.h"
#include "calibration/ui/CalibrateDlg.h"
#include "calibration/ui/DlgTestCompare.h"
#include "settings/Settings.h"
#include "storage/Service.h"
#include "support/Printers.h"
#include "support/ProgramDir.h"

namespace {

// The measurement window as the calibration dialog sees it: each shown run plays the cycles
// given in `heights` through the installed stability rule (one cycle without a series).
struct FakeView : IRunWindow {
    THromoData settings{};
    TRunMode mode = 0;
    QStringList journal, history;
    std::function<bool(double)> step;
    std::vector<double> heights{1000};
    std::array<int, MaxComponents> found{};
    bool result = true;
    bool failStart = false;

    void SetRunMode(TRunMode m) override { mode = m; }
    TRunMode RunMode() const override { return mode; }
    THromoData& CycleSettings() override { return settings; }
    void StartRun() override {
        journal << QStringLiteral("StartRun %1").arg(mode, 0, 16);
        if (failStart)
            throw std::runtime_error("no link");
    }
    bool ShowModal() override {
        journal << "ShowModal";
        if (mode & rmRepeatUntilStable)
            for (double h : heights) {
                journal << QStringLiteral("cycle %1").arg(h);
                if (step(h))
                    break;
            }
        return result;
    }
    void AddHistory(const QString& text) override { history << text; }
    void SetOnCalibrationCycle(std::function<bool(double)> s) override { step = std::move(s); }
    int Found(int slot) const override { return found[static_cast<size_t>(slot)]; }
    double Height(int) const override { return heights.back(); }
    double Concentration(int) const override { return -1; } // the dialog computes its own
};

class CalibrationDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writeIni("[Internal]\nGas0=12.5\n");
        service = std::make_unique<TService>([] {});
        THromoData d{};
        LoadSettings(d);
        d.Count = 3;
        d.CalibrCount = 2; // three points
        view.settings = d;
        dlg = std::make_unique<TCalibrateDlg>(view, *service);
        dlg->ShowError = [this](const QString& t) { messages << t; };
        dlg->AskAccept = [this](const QString& t) {
            asked << t;
            return acceptBeyond;
        };
    }
    void TearDown() override {
        dlg.reset();
        service.reset();
    }
    void writeIni(const QByteArray& text) {
        QFile f(dir.filePath("Lumeq.Ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    template <class T> T* child(const char* name) {
        T* w = dlg->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    TStringGrid& calibr() { return *child<TStringGrid>("sgCalibr"); }
    TStringGrid& calc() { return *child<TStringGrid>("sgAutoFeel"); }
    // Fills every point of every component with codes 100 x point and values 10 x point x row.
    void fillGoodPoints(int points) {
        for (int row = 1; row <= view.settings.Count; ++row)
            for (int k = 1; k <= points; ++k) {
                calibr().SetCell(row, 2 * k - 1, QString::number(100 * k));
                calibr().SetCell(row, 2 * k, QString::number(10 * k * row));
            }
    }
    // Opens the dialog, runs `act` in it and, if it is still open, presses OK.
    bool execute(const std::function<void()>& act) {
        run = WhenShown(*dlg, [&] {
            act();
            if (dlg->isVisible())
                Click(*dlg, "bbOk");
        });
        return dlg->Execute();
    }
    QStringList row(int r) {
        QStringList cells;
        for (int c = 0; c < calibr().ColCount(); ++c)
            cells << calibr().Cell(r, c);
        return cells;
    }
    // Runs one statement on the program's database from a connection of the test's own.
    bool sql(const QString& statement) {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dialogs-sql");
            db.setDatabaseName(dir.filePath("Lumeq.db"));
            ok = db.open() && QSqlQuery(db).exec(statement);
        }
        QSqlDatabase::removeDatabase("dialogs-sql");
        return ok;
    }
    int calibrsRows() {
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dialogs-check");
            db.setDatabaseName(dir.filePath("Lumeq.db"));
            if (db.open()) {
                QSqlQuery q("select count(*) from Calibrs", db);
                if (q.next())
                    n = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase("dialogs-check");
        return n;
    }

    TTempProgramDir dir;
    std::unique_ptr<TService> service;
    FakeView view;
    std::unique_ptr<TCalibrateDlg> dlg;
    QStringList messages;
    QStringList asked;
    bool acceptBeyond = false;
    std::shared_ptr<TModalRun> run;
};

} // namespace

TEST(CalibrSheet, CalculatorDividesTheBalloonByTheDilution) {
    struct Grid : TGridCells {
        QString cells[4][2];
        int RowCount() const override { return 4; }
        int ColCount() const override { return 2; }
        int FixedRows() const override { return 1; }
        int FixedCols() const override { return 0; }
        QString Cell(int r, int c) const override { return cells[r][c]; }
        void SetCell(int r, int c, const QString& t) override { cells[r][c] = t; }
    } g;
    g.cells[1][0] = "50";
    g.cells[2][0] = "";
    g.cells[2][1] = "kept";
    g.cells[3][0] = "12345";
    EXPECT_EQ(RecomputeCalculator(g, 3, "2", "10"), std::nullopt);
    EXPECT_EQ(g.cells[1][1], "10");
    EXPECT_EQ(g.cells[2][1], "kept"); // a blank balloon is skipped
    EXPECT_EQ(g.cells[3][1], "2469");
    // A coefficient or dilution that does not read writes nothing: no syringe from a guess.
    g.cells[1][1] = "before";
    EXPECT_EQ(RecomputeCalculator(g, 3, "x", "10"), CalibrationTexts::BadCoefficient.arg("x"));
    EXPECT_EQ(RecomputeCalculator(g, 3, "2", "junk"), CalibrationTexts::BadDilution.arg("junk"));
    EXPECT_EQ(RecomputeCalculator(g, 3, "2", "0"), CalibrationTexts::BadDilution.arg("0"));
    EXPECT_EQ(g.cells[1][1], "before");
    EXPECT_EQ(RecomputeCalculator(g, 3, "1000", "1"), std::nullopt);
    EXPECT_EQ(g.cells[3][1], "1.235E7");
    // A balloon that does not read keeps its row and is named; the other rows are computed.
    g.cells[2][0] = "5 0";
    EXPECT_EQ(RecomputeCalculator(g, 3, "1", "1"), CalibrationTexts::BadBalloon.arg(2).arg("5 0"));
    EXPECT_EQ(g.cells[1][1], "50");
    EXPECT_EQ(g.cells[2][1], "kept");
    EXPECT_EQ(CodeText(-12.9), "-12");
    EXPECT_EQ(CodeText(1e19), "OutOfBound");
}

TEST_F(CalibrationDialog, OpensWithTheRecordsPointsNamesAndSavedCells) {
    QStringList header, names;
    int point = 0;
    ASSERT_TRUE(execute([&] {
        for (int c = 0; c < calibr().ColCount(); ++c)
            header << calibr().Cell(0, c);
        for (int r = 1; r < calibr().RowCount(); ++r)
            names << calibr().Cell(r, 0);
        point = dlg->PointCount();
        EXPECT_EQ(calc().Cell(0, 0), "Баллон");
        EXPECT_EQ(calc().Cell(0, 1), "Шприц");
        EXPECT_EQ(calc().RowCount(), 4);
        fillGoodPoints(3);
        calc().SetCell(2, 0, "50");
        child<QLineEdit>("eCofficent")->setText("2");
        child<QComboBox>("cbCofficent")->setCurrentText("10");
    }));
    // The record had no calibration before: accepted, and said.
    EXPECT_EQ(view.history, (QStringList{"Калибровка", CalibrationTexts::FirstAccepted,
                                         "Калибровка подтверждена"}));
    EXPECT_EQ(point, 3);
    EXPECT_EQ(header, (QStringList{"Газы", "код 1", "значение 1", "код 2", "значение 2", "код 3",
                                   "значение 3"}));
    EXPECT_EQ(names, (QStringList{"Газ N 0", "Газ N 1", "Газ N 2"}));

    // The saved cells come back on the next opening, before the operator types anything.
    view.history.clear();
    QStringList restored;
    run = WhenShown(*dlg, [&] {
        restored << calibr().Cell(3, 6) << calc().Cell(2, 0) << calc().Cell(2, 1);
        Click(*dlg, "bbCancel");
    });
    EXPECT_FALSE(dlg->Execute());
    EXPECT_FALSE(dlg->Confirmed());
    EXPECT_EQ(restored, (QStringList{"90", "50", "10"}));
    EXPECT_EQ(view.history, (QStringList{"Калибровка", "Калибровка отменена"}));
}

TEST_F(CalibrationDialog, FewerPointsDropTheirColumnsAndLowerTheCurrentPoint) {
    int columns = 0, point = 0;
    QString shown;
    run = WhenShown(*dlg, [&] {
        child<QSpinBox>("udPointNumber")->setValue(3);
        child<QComboBox>("cbPointCount")->setCurrentText("2");
        columns = calibr().ColCount();
        point = dlg->CurrentPoint();
        shown = child<QLabel>("lbPoint")->text();
        Click(*dlg, "bbCancel");
    });
    dlg->Execute();
    EXPECT_EQ(columns, 5);
    EXPECT_EQ(point, 2);
    EXPECT_EQ(shown, "2");
    EXPECT_EQ(child<QSpinBox>("udPointNumber")->maximum(), 2);
}

TEST_F(CalibrationDialog, EachCheckBoxEnablesTheRestOfItsGroup) {
    std::vector<bool> states;
    run = WhenShown(*dlg, [&] {
        auto* calculator = child<QCheckBox>("cbAutoFeel");
        auto* series = child<QCheckBox>("cbAutoRun");
        states = {child<QComboBox>("cbPoints")->isEnabled(), calc().isVisible()};
        calculator->setChecked(false);
        series->setChecked(true);
        states.insert(states.end(),
                      {calculator->isEnabled(), child<QLineEdit>("eCofficent")->isEnabled(),
                       child<QPushButton>("bbFell")->isEnabled(), calc().isVisible(),
                       child<QComboBox>("cbPoints")->isEnabled(),
                       child<QComboBox>("cbMaxCycleCount")->isEnabled()});
        Click(*dlg, "bbCancel");
    });
    dlg->Execute();
    EXPECT_EQ(states, (std::vector<bool>{false, true, true, false, false, false, true, true}));
}

TEST_F(CalibrationDialog, CopyFillsTheCurrentPointsValuesFromNonEmptySyringes) {
    QStringList after;
    run = WhenShown(*dlg, [&] {
        child<QSpinBox>("udPointNumber")->setValue(2);
        calibr().SetCell(1, 4, "old1");
        calibr().SetCell(2, 4, "old2");
        calc().SetCell(1, 0, "50");
        child<QLineEdit>("eCofficent")->setText("2");
        child<QComboBox>("cbCofficent")->setCurrentText("10");
        calc().SetCell(2, 1, "");
        Click(*dlg, "bbFell");
        after << calibr().Cell(1, 4) << calibr().Cell(2, 4);
        Click(*dlg, "bbCancel");
    });
    dlg->Execute();
    EXPECT_EQ(after, (QStringList{"10", "old2"}));
}

TEST_F(CalibrationDialog, OkInstallsSavesAndLogsTheCalibration) {
    const TDateTime before = Now();
    ASSERT_TRUE(execute([&] {
        child<QComboBox>("cbPointCount")->setCurrentText("2");
        fillGoodPoints(2);
        // Points in any order give the same parts.
        calibr().SetCell(2, 1, "200");
        calibr().SetCell(2, 2, "40");
        calibr().SetCell(2, 3, "100");
        calibr().SetCell(2, 4, "20");
    }));
    EXPECT_TRUE(dlg->Confirmed());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const THromoData& d = view.settings;
    EXPECT_EQ(d.CalibrCount, 1);
    EXPECT_GE(d.CalibrTime, before);
    EXPECT_DOUBLE_EQ(d.Calibr[0][0].A, 0.1);
    EXPECT_DOUBLE_EQ(d.Calibr[0][0].B, 0);
    EXPECT_EQ(d.Calibr[0][0].RightSide, 200);
    EXPECT_DOUBLE_EQ(d.Calibr[1][0].A, 0.2);
    EXPECT_DOUBLE_EQ(d.Calibr[2][0].A, 0.3);

    THromoData saved{};
    LoadSettings(saved);
    EXPECT_EQ(saved.CalibrCount, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(saved.Calibr[2][0].A), 0.3f);
    EXPECT_EQ(saved.Calibr[2][0].RightSide, 200);
    EXPECT_EQ(calibrsRows(), 3);
}

TEST_F(CalibrationDialog, PointsThatDoNotReadOrDoNotCalibrateKeepTheDialogOpen) {
    const struct {
        int row, col;
        const char* text;
        QString message;
    } cases[] = {
        {2, 3, "150.5", CalibrationTexts::BadPoint("Газ N 1", 2)},
        {3, 6, "", CalibrationTexts::BadPoint("Газ N 2", 3)},
        {1, 3, "100", CalibrationTexts::BadComponent("Газ N 0")}, // a code used twice
        {2, 6, "1", CalibrationTexts::BadComponent("Газ N 1")},   // falling values
    };
    const THromoData before = view.settings;
    for (const auto& c : cases) {
        messages.clear();
        run = WhenShown(*dlg, [&] {
            fillGoodPoints(3);
            calibr().SetCell(c.row, c.col, c.text);
            Click(*dlg, "bbOk");
        });
        EXPECT_FALSE(dlg->Execute());
        EXPECT_TRUE(run->LeftOpen);
        EXPECT_EQ(messages, QStringList{c.message}) << c.text;
        EXPECT_EQ(view.settings, before);
    }
    EXPECT_EQ(CalibrationTexts::BadPoint("Газ N 1", 2),
              "Строка \"Газ N 1\", точка 2 заполнена не верными значениями");
    EXPECT_EQ(CalibrationTexts::BadComponent("Газ N 0"),
              "Строка Газ N 0 содержит значения не подходящие для калибровки");
    EXPECT_FALSE(QFile::exists(dir.filePath("Lumeq.db")) && calibrsRows() > 0);
}

TEST_F(CalibrationDialog, ASaveThatFailsIsAnInternalErrorAndKeepsTheNewCalibration) {
    // A directory where the settings file should be cannot be replaced by a file.
    QFile::remove(dir.filePath("Lumeq.Ini"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("Lumeq.Ini/keep"));
    run = WhenShown(*dlg, [&] {
        messages.clear(); // what the opening said about the unreadable file
        fillGoodPoints(3);
        Click(*dlg, "bbOk");
    });
    EXPECT_FALSE(dlg->Execute());
    EXPECT_TRUE(run->LeftOpen);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Внутренняя ошибка\n")) << messages[0].toStdString();
    EXPECT_EQ(view.settings.CalibrCount, 2);
    EXPECT_DOUBLE_EQ(view.settings.Calibr[0][1].A, 0.1);
    EXPECT_EQ(view.history.last(), "Калибровка отменена");
}

// An OK whose settings file was written but whose calibration log could not be: the message and
// the history say what was saved and what was not, and a cancel after it does not pretend that
// nothing was kept.
TEST_F(CalibrationDialog, ASaveThatFailsAfterTheSettingsFileSaysWhatWasSaved) {
    ASSERT_TRUE(sql("create trigger refuse before insert on Calibrs begin "
                    "select raise(abort, 'log refused'); end"));
    run = WhenShown(*dlg, [&] {
        fillGoodPoints(3);
        Click(*dlg, "bbOk");
    });
    EXPECT_FALSE(dlg->Execute());
    EXPECT_TRUE(run->LeftOpen);
    const QString partly = CalibrationTexts::PartlySaved.arg(
        "калибровка в файле настроек Lumeq.Ini, таблица калибровки, таблица калькулятора",
        "журнал калибровок (");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Внутренняя ошибка\n" + partly))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("log refused")) << messages[0].toStdString();
    ASSERT_EQ(view.history.size(), 3) << view.history.join('\n').toStdString();
    EXPECT_EQ(view.history[0], "Калибровка");
    EXPECT_TRUE(view.history[1].startsWith(partly)) << view.history[1].toStdString();
    EXPECT_EQ(view.history[2], CalibrationTexts::CancelledAfterPartialSave.arg(
                                   "калибровка в файле настроек Lumeq.Ini, таблица калибровки, "
                                   "таблица калькулятора"));
    // The file does hold the new calibration, as the message said.
    THromoData saved{};
    LoadSettings(saved);
    EXPECT_EQ(saved.CalibrCount, 2);
    EXPECT_FLOAT_EQ(static_cast<float>(saved.Calibr[2][1].A), 0.3f);
    EXPECT_EQ(calibrsRows(), 0);

    // Mended, the next OK saves everything and says nothing of the earlier failure.
    ASSERT_TRUE(sql("drop trigger refuse"));
    view.history.clear();
    ASSERT_TRUE(execute([&] { fillGoodPoints(3); }));
    EXPECT_EQ(view.history, (QStringList{"Калибровка", "Калибровка подтверждена"}));
    EXPECT_EQ(calibrsRows(), 6);
}

// Changing the number of points restores saved cells only into the columns it adds: what the
// operator typed or measured in the others stays.
TEST_F(CalibrationDialog, MorePointsFillOnlyTheAddedColumns) {
    ASSERT_TRUE(execute([&] { fillGoodPoints(3); })); // saves 3 points of each component
    QStringList kept, restored;
    run = WhenShown(*dlg, [&] {
        calibr().SetCell(1, 1, "777"); // a probe result not yet saved
        calibr().SetCell(2, 2, "8,5");
        calibr().SetCell(1, 5, "typed");
        child<QComboBox>("cbPointCount")->setCurrentText("4");
        kept << calibr().Cell(1, 1) << calibr().Cell(2, 2) << calibr().Cell(1, 5);
        restored << calibr().Cell(1, 7) << calibr().Cell(1, 8);
        child<QComboBox>("cbPointCount")->setCurrentText("2");
        child<QComboBox>("cbPointCount")->setCurrentText("3");
        kept << calibr().Cell(1, 1) << calibr().Cell(2, 2);
        restored << calibr().Cell(1, 5) << calibr().Cell(3, 6);
        Click(*dlg, "bbCancel");
    });
    dlg->Execute();
    EXPECT_EQ(kept, (QStringList{"777", "8,5", "typed", "777", "8,5"}));
    // Point 4 was never saved; point 3 comes back as saved, once its columns are added again.
    EXPECT_EQ(restored, (QStringList{"", "", "300", "90"}));
}

// Every number the dialogs read takes the same forms as the settings dialog: the locale's
// separator or ".", an exponent; a cell that does not read is refused with a message naming
// it instead of being skipped or read as 0.
TEST_F(CalibrationDialog, NumbersReadInEveryFormTheSettingsDialogTakes) {
    QLocale::setDefault(QLocale(QLocale::Russian));
    writeIni("[Internal]\nGas0=12.5\nGas1=1,25e1\nGas2=\n");
    view.found = {1, 1, 1};
    view.heights = {5000, 5000};
    QStringList syringes, values, points;
    run = WhenShown(*dlg, [&] {
        child<QComboBox>("cbPointCount")->setCurrentText("2");
        calc().SetCell(1, 0, "12.5");
        calc().SetCell(2, 0, "2,5e1");
        child<QLineEdit>("eCofficent")->setText("0.5");
        syringes << calc().Cell(1, 1) << calc().Cell(2, 1);
        child<QCheckBox>("cbAutoRun")->setChecked(true);
        child<QComboBox>("cbPoints")->setCurrentText("1");
        Click(*dlg, "bbProbe");
        values << calibr().Cell(1, 2) << calibr().Cell(2, 2) << calibr().Cell(3, 2);
        for (int row = 1; row <= 3; ++row) {
            calibr().SetCell(row, 3, "6000");
            calibr().SetCell(row, 4, row == 1 ? "15.5" : row == 2 ? "15,5" : "1.55e1");
        }
        Click(*dlg, "bbOk");
        points << QString::number(view.settings.Calibr[0][0].A)
               << QString::number(view.settings.Calibr[1][0].A)
               << QString::number(view.settings.Calibr[2][0].A);
    });
    const bool ok = dlg->Execute();
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(ok);
    // The blank Gas2 is 0, and said to be before the series.
    EXPECT_EQ(messages, QStringList{CalibrationTexts::MissingReferences.arg("Gas2")});
    EXPECT_EQ(syringes, (QStringList{"6,25", "12,5"}));
    EXPECT_EQ(values, (QStringList{"12,500", "12,500", "0,000"}));
    EXPECT_EQ(points, (QStringList{"0.003", "0.003", "0.0155"}));
}

TEST_F(CalibrationDialog, InputsThatDoNotReadAreNamedAndNothingIsMadeOfThem) {
    struct Case {
        const char* what;
        std::function<void()> act;
        QString message;
        QStringList journal; // the runs started
    };
    const Case cases[] = {
        {"balloon",
         [&] {
             calc().SetCell(2, 0, "12.5.1");
             Click(*dlg, "bbFell");
         },
         CalibrationTexts::BadBalloon.arg(2).arg("12.5.1"),
         {}},
        {"coefficient",
         [&] {
             child<QLineEdit>("eCofficent")->setText("два");
             Click(*dlg, "bbFell");
         },
         CalibrationTexts::BadCoefficient.arg("два"),
         {}},
        {"dilution",
         [&] {
             child<QComboBox>("cbCofficent")->setCurrentText("0");
             Click(*dlg, "bbFell");
         },
         CalibrationTexts::BadDilution.arg("0"),
         {}},
        {"reference",
         [&] {
             writeIni("[Internal]\nGas0=12.5\nGas1=5 percent\n");
             child<QCheckBox>("cbAutoRun")->setChecked(true);
             Click(*dlg, "bbProbe");
         },
         CalibrationTexts::BadReference.arg("Gas1", "5 percent"),
         {}},
        {"window",
         [&] {
             child<QCheckBox>("cbAutoRun")->setChecked(true);
             child<QComboBox>("cbPoints")->setCurrentText("1000000000");
             Click(*dlg, "bbProbe");
         },
         CalibrationTexts::BadWindowSize.arg("1000000000").arg(1000),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        view.journal.clear();
        view.found = {1, 1, 1};
        QStringList cells;
        run = WhenShown(*dlg, [&] {
            calibr().SetCell(1, 2, "kept");
            calc().SetCell(1, 0, "50");
            c.act();
            cells << calibr().Cell(1, 2);
            Click(*dlg, "bbCancel");
        });
        dlg->Execute();
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(view.journal, c.journal);
        EXPECT_EQ(cells, QStringList{"kept"}); // neither copied nor probed
        child<QLineEdit>("eCofficent")->setText("1");
        child<QComboBox>("cbCofficent")->setCurrentText("1");
        child<QComboBox>("cbPoints")->setCurrentText("10");
        child<QCheckBox>("cbAutoRun")->setChecked(false);
        writeIni("[Internal]\nGas0=12.5\n");
        calc().SetCell(2, 0, "");
    }
}

// A settings file that cannot be read when the series asks for its references is reported;
// the dialog and its grid stay as they were.
TEST_F(CalibrationDialog, AnUnreadableSettingsFileStopsOnlyTheSeries) {
    QStringList cells;
    bool open = false;
    run = WhenShown(*dlg, [&] {
        calibr().SetCell(1, 1, "4321");
        QFile::remove(dir.filePath("Lumeq.Ini"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("Lumeq.Ini/keep"));
        messages.clear();
        child<QCheckBox>("cbAutoRun")->setChecked(true);
        Click(*dlg, "bbProbe");
        open = dlg->isVisible();
        cells << calibr().Cell(1, 1);
        Click(*dlg, "bbCancel");
    });
    dlg->Execute();
    EXPECT_TRUE(open);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(CalibrationTexts::ReferencesUnreadable.arg(QString())))
        << messages[0].toStdString();
    EXPECT_TRUE(view.journal.filter("StartRun").isEmpty());
    EXPECT_EQ(cells, QStringList{"4321"});
}

TEST_F(CalibrationDialog, ProbeFillsTheFoundComponentsOfTheCurrentPoint) {
    view.found = {1, 0, -1};
    view.heights = {1234.9};
    view.settings.Calibr[0][1] = {2.0, 1.0, 0}; // the part every height uses
    QStringList row1, row2;
    run = WhenShown(*dlg, [&] {
        child<QSpinBox>("udPointNumber")->setValue(2);
        calibr().SetCell(2, 3, "keep");
        Click(*dlg, "bbProbe");
        row1 = row(1);
        row2 = row(2);
        Click(*dlg, "bbCancel");
    });
    dlg->Execute();
    EXPECT_EQ(view.journal, (QStringList{"StartRun 22", "ShowModal"}));
    EXPECT_EQ(row1.mid(3, 2), (QStringList{"1234", "2470.800"}));
    EXPECT_EQ(row2.value(3), "keep");
}

TEST_F(CalibrationDialog, AutoCalibrationSeriesFillsReferenceValuesOrReportsFailure) {
    writeIni("[Internal]\nGas0=12.5\nGas1=1\nGas2=2\n"); // every reference set: no warning
    const struct {
        const char* maxCycles;
        std::vector<double> heights;
        QStringList cells; // code and value of point 1, row 1
        QStringList messages;
    } cases[] = {
        // Stable after three cycles: the reference concentration from "Internal".
        {"50", {5000, 9000, 5000, 5100}, {"5100", "12.500"}, {}},
        // Stable but small: a value that marks the low signal.
        {"50", {200, 200}, {"200", "0.00000001"}, {}},
        // The maximum reached, even on a cycle that met the precision: no cell changes.
        {"2", {5000, 5100}, {"", ""}, {CalibrationTexts::AutoFailed}},
    };
    for (const auto& c : cases) {
        view.found = {1};
        view.heights = c.heights;
        view.journal.clear();
        messages.clear();
        QStringList cells;
        run = WhenShown(*dlg, [&] {
            calibr().SetCell(1, 1, "");
            calibr().SetCell(1, 2, "");
            child<QCheckBox>("cbAutoRun")->setChecked(true);
            child<QComboBox>("cbPoints")->setCurrentText("2");
            child<QComboBox>("cbMaxCycleCount")->setCurrentText(c.maxCycles);
            Click(*dlg, "bbProbe");
            cells << calibr().Cell(1, 1) << calibr().Cell(1, 2);
            Click(*dlg, "bbCancel");
        });
        dlg->Execute();
        EXPECT_EQ(view.journal.value(0), "StartRun 122");
        EXPECT_EQ(cells, c.cells) << c.maxCycles;
        EXPECT_EQ(messages, c.messages);
    }
    EXPECT_EQ(CalibrationTexts::AutoFailed,
              "Неудачная попытка калибровки\n\rПревышена допустимая величина погрешности\n\r"
              "Превышен лимит времени.");
}

// While the series runs, each cycle says how far it is: the cycle against the maximum and the
// spread against the precision, in the run window's history and under the series' settings.
TEST_F(CalibrationDialog, AutoCalibrationSeriesShowsItsProgress) {
    writeIni("[Internal]\nGas0=12.5\nGas1=1\nGas2=2\n");
    view.found = {1};
    view.heights = {5000, 9000, 5000, 5100};
    QString label;
    run = WhenShown(*dlg, [&] {
        child<QCheckBox>("cbAutoRun")->setChecked(true);
        child<QComboBox>("cbPoints")->setCurrentText("2");
        child<QComboBox>("cbMaxCycleCount")->setCurrentText("50");
        Click(*dlg, "bbProbe");
        label = child<QLabel>("lbAutoProgress")->text();
        Click(*dlg, "bbCancel");
    });
    view.history.clear();
    dlg->Execute();
    const QStringList progress = view.history.filter("Автокалибровка: цикл");
    // The first window holds 0 and 1 as well as the first height: (5000 - 1) / 2500.5.
    EXPECT_EQ(progress,
              (QStringList{"Автокалибровка: цикл 1 из 50, разброс 199.9 % при погрешности 15 %",
                           "Автокалибровка: цикл 2 из 50, разброс 57.1 % при погрешности 15 %",
                           "Автокалибровка: цикл 3 из 50, разброс 57.1 % при погрешности 15 %",
                           "Автокалибровка: цикл 4 из 50, разброс 2.0 % при погрешности 15 %"}));
    EXPECT_EQ(label, progress.value(3));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // A window with no defined spread says so instead of a number.
    view.heights = {0};
    child<QComboBox>("cbPoints")->setCurrentText("1");
    child<QComboBox>("cbMaxCycleCount")->setCurrentText("10");
    view.history.clear();
    run = WhenShown(*dlg, [&] {
        Click(*dlg, "bbProbe");
        Click(*dlg, "bbCancel");
    });
    dlg->Execute();
    EXPECT_EQ(view.history.filter("Автокалибровка: цикл"),
              QStringList{"Автокалибровка: цикл 1 из 10, разброс не определен при погрешности 15 %"});
}

// A reference concentration missing or 0 is said before the series (which then runs as before
// and fills 0 for it); one that is set is not.
TEST_F(CalibrationDialog, AutoCalibrationWarnsOfMissingOrZeroReferences) {
    const struct {
        const char* ini;
        QStringList messages;
        const char* value; // point 1 of row 1 after the series
    } cases[] = {
        {"[Internal]\nGas0=12.5\nGas1=1\nGas2=2\n", {}, "12.500"},
        {"[Internal]\nGas0=12.5\nGas2=0\n",
         {"Эталонная концентрация не задана или равна 0: [Internal] Gas1, Gas2 в Lumeq.Ini. "
          "Автокалибровка запишет для этих компонентов значение 0."},
         "12.500"},
        {"[Internal]\nGas1=1\nGas2=2\n",
         {"Эталонная концентрация не задана или равна 0: [Internal] Gas0 в Lumeq.Ini. "
          "Автокалибровка запишет для этих компонентов значение 0."},
         "0.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(c.ini);
        view.found = {1};
        view.heights = {5000, 5000};
        view.journal.clear();
        messages.clear();
        QString value;
        run = WhenShown(*dlg, [&] {
            calibr().SetCell(1, 2, "");
            child<QCheckBox>("cbAutoRun")->setChecked(true);
            child<QComboBox>("cbPoints")->setCurrentText("2");
            Click(*dlg, "bbProbe");
            value = calibr().Cell(1, 2);
            Click(*dlg, "bbCancel");
        });
        dlg->Execute();
        EXPECT_EQ(messages, c.messages);
        EXPECT_TRUE(view.journal.contains("ShowModal")); // the series ran all the same
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(CalibrationDialog, ARunThatCannotStartOrIsNotConfirmedChangesNoCell) {
    writeIni("[Internal]\nGas0=12.5\nGas1=1\nGas2=2\n");
    view.found = {1, 1, 1};
    QStringList cells;
    run = WhenShown(*dlg, [&] {
        child<QCheckBox>("cbAutoRun")->setChecked(true);
        child<QComboBox>("cbPrecezion")->setCurrentText("ten");
        Click(*dlg, "bbProbe"); // refused before the window opens
        child<QComboBox>("cbPrecezion")->setCurrentText("15");
        view.failStart = true;
        Click(*dlg, "bbProbe");
        view.failStart = false;
        view.result = false;
        Click(*dlg, "bbProbe");
        Click(*dlg, "bbLookUp");
        cells << calibr().Cell(1, 1) << calibr().Cell(2, 1);
        Click(*dlg, "bbCancel");
    });
    dlg->Execute();
    EXPECT_EQ(messages, (QStringList{"'ten' не является целым числом", "no link"}));
    EXPECT_EQ(view.journal.filter("StartRun"),
              (QStringList{"StartRun 122", "StartRun 122", "StartRun 1"}));
    EXPECT_EQ(cells, (QStringList{"", ""}));
}

// What the check takes is what the test uses: a certified value (or a tolerance) typed with
// "." under a locale whose separator is "," is that number, never 0.
TEST(TestCompareDialog, ReferenceGasReadsEveryFormTheCheckTakes) {
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    for (const QLocale& locale : {QLocale(QLocale::Russian, QLocale::Russia), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        TDlgTestCompare dlg;
        QStringList messages;
        dlg.ShowError = [&](const QString& t) { messages << t; };
        auto* grid = dlg.findChild<TStringGrid*>("StringGrid1");
        ASSERT_NE(grid, nullptr);
        dlg.Data().Count = 3;
        dlg.Data().TimeWindow[0].Name = "Метан";
        dlg.Data().TimeWindow[1].Name = "Этан";
        dlg.Data().TimeWindow[2].Name = "Пропан";
        dlg.Fill();
        const bool comma = locale.decimalPoint() == QStringLiteral(",");
        auto run = WhenShown(dlg, [&] {
            grid->SetCell(1, 1, "1.5");
            grid->SetCell(2, 1, comma ? " 2,25 " : " 2.25 ");
            grid->SetCell(3, 1, "4.5e-1");
            grid->SetCell(1, 2, "1.5");
            grid->SetCell(3, 2, comma ? "0,5" : "0.5");
            Click(dlg, "bbOk");
        });
        ASSERT_TRUE(dlg.Execute()) << messages.join('\n').toStdString();
        EXPECT_TRUE(messages.isEmpty());
        const TReferenceGas gas = dlg.ReferenceGas();
        ASSERT_EQ(gas.Count, 3);
        EXPECT_EQ(gas.Certified[0], 1.5);
        EXPECT_EQ(gas.Certified[1], 2.25);
        EXPECT_EQ(gas.Certified[2], 0.45);
        EXPECT_EQ(gas.Tolerance[0], 1.5);
        EXPECT_EQ(gas.Tolerance[1], TReferenceGas::DefaultTolerance);
        EXPECT_EQ(gas.Tolerance[2], 0.5);

        // What does not read is refused with the dialog's own message, and the dialog stays.
        for (const char* bad : {"1.5.3", "1,5,3", "1 5", "abc", "", "1e999", "nan"}) {
            SCOPED_TRACE(bad);
            messages.clear();
            run = WhenShown(dlg, [&] {
                grid->SetCell(2, 1, QString::fromUtf8(bad));
                Click(dlg, "bbOk");
            });
            EXPECT_FALSE(dlg.Execute());
            EXPECT_TRUE(run->LeftOpen);
            EXPECT_EQ(messages, QStringList{"Ошибочное значение в строке Этан"});
        }
    }
}

// At its default size every column, the tolerance last, is in sight: none behind a scroll bar,
// with the program's longest usual names and with a full list of components.
TEST(TestCompareDialog, EveryColumnVisibleAtTheDefaultSize) {
    for (const int count : {3, MaxComponents}) {
        SCOPED_TRACE(count);
        TDlgTestCompare dlg;
        auto* grid = dlg.findChild<TStringGrid*>("StringGrid1");
        ASSERT_NE(grid, nullptr);
        dlg.Data().Count = count;
        const char* names[] = {"Метан", "Этан", "Пропан", "Изобутан", "н-Бутан", "Неопентан",
                               "Изопентан", "н-Пентан", "Гексаны+", "Азот", "Диоксид углерода",
                               "Кислород", "Водород", "Гелий", "Сероводород", "Аргон"};
        for (int i = 0; i < count; ++i)
            dlg.Data().TimeWindow[size_t(i)].Name = QString::fromUtf8(names[i % 16]);
        dlg.Fill();
        dlg.show();
        QCoreApplication::processEvents();
        const QRect viewport = grid->viewport()->rect();
        for (int col = 0; col < 3; ++col) {
            SCOPED_TRACE(col);
            const QRect cell = grid->visualRect(grid->model()->index(0, col));
            EXPECT_TRUE(viewport.contains(cell))
                << "cell " << cell.x() << ".." << cell.right() << " viewport 0.." << viewport.right();
        }
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        dlg.hide();
    }
}

TEST(TestCompareDialog, KeepsPercentagesAndRefusesOneThatIsNotANumber) {
    TDlgTestCompare dlg;
    QStringList messages;
    dlg.ShowError = [&](const QString& t) { messages << t; };
    auto* grid = dlg.findChild<TStringGrid*>("StringGrid1");
    ASSERT_NE(grid, nullptr);
    dlg.Data().Count = 2;
    dlg.Data().TimeWindow[0].Name = "Метан";
    dlg.Data().TimeWindow[1].Name = "Этан";
    dlg.Fill();
    EXPECT_EQ(grid->Cell(0, 0), "Газ");
    EXPECT_EQ(grid->Cell(0, 1), QString::fromUtf8("C\xD0\xBE\xD0\xB4\xD0\xB5\xD1\x80\xD0\xB6\xD0"
                                                  "\xB0\xD0\xBD\xD0\xB8\xD0\xB5")); // Latin C
    EXPECT_EQ(grid->Cell(2, 0), "Этан");

    auto run = WhenShown(dlg, [&] {
        grid->SetCell(1, 1, " 95.5 ");
        Click(dlg, "bbOk");
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_TRUE(run->LeftOpen);
    EXPECT_EQ(messages, QStringList{"Ошибочное значение в строке Этан"});
    // Any form the settings dialog takes, in the locale or with ".".
    QLocale::setDefault(QLocale(QLocale::Russian));
    grid->SetCell(2, 1, "4,5");
    EXPECT_EQ(FirstBadPercentage(*grid, 2), 0);
    grid->SetCell(2, 1, "4.5e-1");
    EXPECT_EQ(FirstBadPercentage(*grid, 2), 0);
    grid->SetCell(2, 1, "4 5");
    EXPECT_EQ(FirstBadPercentage(*grid, 2), 2);
    QLocale::setDefault(QLocale::c());

    // Typed percentages stay for the next test of this program run.
    dlg.Data().Count = 3;
    dlg.Data().TimeWindow[2].Name = "Пропан";
    dlg.Fill();
    EXPECT_EQ(grid->Cell(1, 1), " 95.5 ");
    run = WhenShown(dlg, [&] {
        grid->SetCell(2, 1, "4");
        grid->SetCell(3, 1, "0.5");
        Click(dlg, "bbOk");
    });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_FALSE(run->LeftOpen);

    run = WhenShown(dlg, [&] { Click(dlg, "bbCancel"); });
    EXPECT_FALSE(dlg.Execute());
}

// The calibration in force against new points: the farthest point of each component, signed,
// points of value 0 skipped.
TEST(CalibrSheet, DeviationsAreTheFarthestPointOfEachComponent) {
    THromoData d{};
    d.Count = 3;
    d.CalibrCount = 1;
    for (auto& parts : d.Calibr)
        parts[0] = {0.1, 0, 1000}; // 0.1 a code
    const std::vector<std::vector<TCalibrPoint>> points = {
        {{100, 10, 100}, {200, 25, 200}, {300, 24, 300}}, // 20 % low at 200, 25 % high at 300
        {{100, 0, 100}, {200, 0, 200}},                   // nothing to compare
        {{100, 8, 100}},                                  // 25 % high
    };
    const std::vector<double> got = CalibrationDeviations(d, points);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0], 25, 1e-9);
    EXPECT_TRUE(std::isnan(got[1]));
    EXPECT_NEAR(got[2], 25, 1e-9);
}

// A calibration beyond the limit: every component listed with its largest deviation, No keeps
// the dialog open with nothing saved, Yes saves and says who accepted what beyond which limit.
// Within the limit it is saved without a question; the first calibration with none before it is
// accepted and says so.
TEST_F(CalibrationDialog, ACalibrationBeyondTheLimitIsSavedOnlyWhenConfirmed) {
    // In force: exactly what fillGoodPoints(3) gives, 0.1 x row a code.
    THromoData& d = view.settings;
    d.CalibrTime = Now() - 1;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            d.Calibr[size_t(i)][size_t(k)] = {0.1 * (i + 1), 0, 100 * (k + 2)};
    const THromoData before = d;
    const int rowsBefore = calibrsRows();
    // Row 2's third point: 80 where the calibration in force gives 60, 25 % off.
    auto beyond = [&] {
        fillGoodPoints(3);
        calibr().SetCell(2, 6, "80");
    };
    const QString line = "Газ N 1: " + QLocale().toString(-25.0, 'f', 2) + "% — сверх допуска";

    acceptBeyond = false;
    run = WhenShown(*dlg, [&] {
        beyond();
        Click(*dlg, "bbOk");
    });
    EXPECT_FALSE(dlg->Execute());
    EXPECT_TRUE(run->LeftOpen);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("(10%)")) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(line)) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains("Газ N 0: " + QLocale().toString(0.0, 'f', 2) + "%\n"))
        << asked[0].toStdString();
    EXPECT_EQ(view.settings, before);
    EXPECT_EQ(calibrsRows(), rowsBefore);

    acceptBeyond = true;
    asked.clear();
    view.history.clear();
    ASSERT_TRUE(execute(beyond));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_DOUBLE_EQ(view.settings.Calibr[1][1].A, 0.4); // (80 - 40) / (300 - 200)
    ASSERT_GE(view.history.size(), 2);
    EXPECT_TRUE(view.history[view.history.size() - 2].startsWith(
        "Калибровка принята оператором сверх допуска 10%: "))
        << view.history.join('\n').toStdString();
    EXPECT_TRUE(view.history[view.history.size() - 2].contains(line));

    // A limit of 30 % takes the same points without a question.
    writeIni("[Calibration]\nMaxDeviation=30\n");
    EXPECT_EQ(TCalibrateDlg::DeviationLimit(), 30);
    view.settings = before;
    asked.clear();
    ASSERT_TRUE(execute(beyond));
    EXPECT_TRUE(asked.isEmpty());

    // None before: accepted, and said.
    view.settings = before;
    view.settings.CalibrTime = 0;
    view.history.clear();
    ASSERT_TRUE(execute(beyond));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(view.history.contains(CalibrationTexts::FirstAccepted)) << view.history.join('\n').toStdString();

    // A limit that does not read is the default.
    for (const char* text : {"[Calibration]\nMaxDeviation=x\n", "[Calibration]\nMaxDeviation=-5\n", ""}) {
        writeIni(text);
        EXPECT_EQ(TCalibrateDlg::DeviationLimit(), 10) << text;
    }
}
