// The archived-cycle viewer: a cycle without a stored signal is refused with a message, a
// stored one shows its delivered result beside a re-measurement that agrees with it, and an
// edited window changes the re-measurement but never the stored row.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>

#include "analysis/TimeWindowEditor.h"
#include "archive/Texts.h"
#include "archive/ui/ArchiveView.h"
#include "run/ui/View.h"
#include "support/ArchiveRun.h"

using namespace archive_test;

namespace {

struct TShiftingEditor : ITimeWindowEditor {
    int calls = 0;
    bool Edit(std::array<TTimeWindowRec, MaxComponents>& records, int) override {
        ++calls;
        records[0].WStop = records[0].WStart + 2000; // ends before the peak's top
        return true;
    }
};

class ArchiveViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        r = std::make_unique<TArchiveRun>(DemoSettings());
        r->Start(DemoSettings());
        const THromoData d = DemoSettings();
        std::mt19937 rng(3);
        r->Feed(CycleLines(rng, static_cast<int>(d.GasOut / SamplePeriod(d)) + 1, SamplePeriod(d)));
        start = DbTimeText(r->run.CycleSettings.StartTime);
    }
    std::unique_ptr<TArchiveRun> r;
    QString start;
};

TEST_F(ArchiveViewTest, CycleWithoutSignal_RefusedWithMessage) {
    QSqlQuery q(r->Db());
    ASSERT_TRUE(q.exec("DELETE FROM Signals"));
    TArchiveView v(r->service.ConnectionName(), r->service.FileName(), DemoSettings(), nullptr);
    QString message;
    EXPECT_FALSE(v.Load(start, message));
    EXPECT_EQ(message, ArchiveTexts::NoSignal);
    EXPECT_EQ(v.Table()->rowCount(), 0);
}

TEST_F(ArchiveViewTest, DamagedSignal_RefusedWithMessage) {
    QSqlQuery q(r->Db());
    ASSERT_TRUE(q.exec("UPDATE Signals SET FSignal = substr(FSignal, 1, 40)"));
    TArchiveView v(r->service.ConnectionName(), r->service.FileName(), DemoSettings(), nullptr);
    QString message;
    EXPECT_FALSE(v.Load(start, message));
    EXPECT_FALSE(message.isEmpty());
}

TEST_F(ArchiveViewTest, StoredCycle_RemeasuresToTheStoredRowAndEditsNeverStore) {
    TShiftingEditor editor;
    TArchiveView v(r->service.ConnectionName(), r->service.FileName(), DemoSettings(), &editor);
    QString message;
    ASSERT_TRUE(v.Load(start, message)) << message.toStdString();
    ASSERT_EQ(v.Table()->rowCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(v.Remeasured().Concentrations[i], v.Stored().Concentrations[i]) << i;
        EXPECT_EQ(v.Table()->item(i, 0)->text(), DemoSettings().TimeWindow[i].Name);
        EXPECT_EQ(QLocale().toDouble(v.Table()->item(i, 5)->text()), 0.0) << i;
    }
    v.EditWindows();
    EXPECT_EQ(editor.calls, 1);
    EXPECT_NE(v.Remeasured().Heights[0], r->run.Heights[0]);
    EXPECT_NE(QLocale().toDouble(v.Table()->item(0, 5)->text()), 0.0);
    // Channel II's windows are not limited by channel I's and measure as before.
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(v.Remeasured().Heights[i], r->run.Heights[i]) << i;
    // The row delivered stays as it was.
    QSqlQuery q(r->Db());
    q.prepare("SELECT FV00 FROM Gass WHERE FStartTime = ?");
    q.addBindValue(start);
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toDouble(), r->run.Concentrations[0]);
    EXPECT_EQ(r->Rows("Gass"), 1);
}

// The composition tab's entry hands the day and the settings in force to the viewer.
TEST(ViewOpenCycleTest, EntryOpensTodaysCyclesWithTheSettingsInForce) {
    TTempProgramDir dir;
    TService service(nullptr);
    TShiftingEditor editor;
    int calls = 0;
    QDate day;
    THromoData seen;
    ITimeWindowEditor* seenEditor = nullptr;
    TView::TServices vs;
    vs.Service = &service;
    vs.TimeWindows = &editor;
    vs.OpenCycle = [&](QWidget*, const QDate& d, const THromoData& s, ITimeWindowEditor* e) {
        ++calls;
        day = d;
        seen = s;
        seenEditor = e;
    };
    TView v(vs, DemoSettings());
    auto* b = v.findChild<QPushButton*>(QStringLiteral("bbOpenCycle"));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled());
    b->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(day, QDate::currentDate());
    EXPECT_EQ(seen.TimeWindow, DemoSettings().TimeWindow);
    EXPECT_EQ(seenEditor, &editor);

    vs.OpenCycle = nullptr;
    TView without(vs, DemoSettings());
    EXPECT_FALSE(without.findChild<QPushButton*>(QStringLiteral("bbOpenCycle"))->isEnabled());
}

} // namespace
