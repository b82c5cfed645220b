// The measurement window itself, offscreen: its controls, the service switches, the terminal,
// the time-window correction during a run and the warning window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "chart/ui/RChart.h"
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
    int count = -1;
    bool answer = true;
    bool Edit(std::array<TTimeWindowRec, MaxComponents>& records, int n) override {
        count = n;
        records[0].WStart += 1500;
        return answer;
    }
};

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

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<TService>([] {});
        TView::TServices s;
        s.Service = service.get();
        s.Receiver = &receiver;
        s.Warning = &warning;
        s.TimeWindows = &editor;
        view = std::make_unique<TView>(s, Settings());
    }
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
    EXPECT_EQ(view->findChild<QPlainTextEdit*>("mOutResults")->toPlainText(),
              "Состав\nгазовой\nсмеси\nнеопределен\n...");
    EXPECT_TRUE(History().endsWith(" Запуск")) << History().toStdString();
    auto* tabs = view->findChild<QTabWidget*>("pcGraficsSwich");
    EXPECT_EQ(tabs->tabText(0), "Контроль работы хроматографа");
    EXPECT_EQ(tabs->tabText(1), "Процентный состав компонентов");
    EXPECT_EQ(view->findChild<QLineEdit*>("edAlfa")->text(), "1");
    // Integral curves hidden, real curves shown.
    EXPECT_FALSE(view->findChild<QCheckBox*>("cbReal1")->isChecked());
    EXPECT_TRUE(view->findChild<QCheckBox*>("cbReculc1")->isChecked());
    const auto& series = view->Video()->Field(0)->GetScale(0)->SeriesList();
    ASSERT_EQ(series.size(), 4u);
    EXPECT_FALSE(series[0]->Visible);
    EXPECT_TRUE(series[1]->Visible);
    view->findChild<QCheckBox*>("cbReal1")->click();
    EXPECT_TRUE(series[0]->Visible);
}

TEST_F(ViewTest, ServiceSwitchesShowTheirGroups) {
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
    QTest::keyClicks(edit, "start");
    EXPECT_EQ(edit->text(), "START");
}

TEST_F(ViewTest, TimeWindowCorrectionDuringACycle_AppliesToItAndIsSaved) {
    view->SetRunMode(rmViewOnly);
    view->StartRun();
    TRunControl& run = view->Run();
    run.Handler().Add("BEGIN");
    run.Handler().ProcessLines();
    ASSERT_TRUE(run.CycleActive);
    view->findChild<QPushButton*>("bbIntervals")->click();
    EXPECT_EQ(editor.count, 2);
    EXPECT_TRUE(History().contains("Коррекция времени"));
    EXPECT_EQ(run.Windows()[0]->WStart, 2500);
    EXPECT_EQ(run.WorkSettings.TimeWindow[0].WStart, 2500);
    EXPECT_EQ(run.CycleSettings.TimeWindow[0].WStart, 1000); // the running cycle's record
    THromoData saved;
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

TEST_F(ViewTest, WarningWindowBeepsUntilClosedAndShowsTheNewestCause) {
    warning.ShowLinkLost();
    EXPECT_TRUE(warning.isVisible());
    EXPECT_TRUE(warning.Info()->text().startsWith("Разрыв связи в "));
    warning.ShowPowerUp();
    EXPECT_TRUE(warning.Info()->text().startsWith("Инициализация в "));
    EXPECT_TRUE(QTest::qWaitFor([&] { return warning.Beeps() >= 2; }, 5000));
    warning.findChild<QPushButton*>("bbOk")->click();
    EXPECT_FALSE(warning.isVisible());
    EXPECT_FALSE(warning.Shown());
    const int beeps = warning.Beeps();
    QTest::qWait(700); // a running bell would have rung again by now
    EXPECT_EQ(warning.Beeps(), beeps);
}

} // namespace
