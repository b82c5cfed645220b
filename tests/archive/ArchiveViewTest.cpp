// The archived-cycle viewer: a cycle without a stored signal is refused with a message, a
// stored one shows its delivered result beside a re-measurement that agrees with it, and an
// edited window changes the re-measurement but never the stored row.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>
#include <netcdf.h>

#include "chart/ui/RChart.h"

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

// The cycle's start as the rest of the program writes one, in the title and in the list of
// the day's cycles; a text that is no date stays as it was.
TEST_F(ArchiveViewTest, CycleStart_ShownAsDayMonthYearAndTime) {
    TArchiveView v(r->service.ConnectionName(), r->service.FileName(), DemoSettings(), nullptr);
    QString message;
    ASSERT_TRUE(v.Load(start, message)) << message.toStdString();
    const QString shown = QDateTime::fromString(start, Qt::ISODateWithMs)
                              .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(v.windowTitle(), ArchiveTexts::ViewerCaption.arg(shown));
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"2026-12-17T05:38:13.072", "17.12.2026 05:38:13"},
                 {"2026-01-02T00:00:00", "02.01.2026 00:00:00"},
                 {"not a date", "not a date"},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ShownCycleStart(QString::fromLatin1(c.stored)), QString::fromLatin1(c.shown))
            << c.stored;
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
    // An edit reaches another component only through the baseline search its neighbour on the
    // same channel limits (window 1 starts its search where window 0 ends): windows 2 and 3
    // of channel I and all of channel II measure exactly as before.
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(v.Remeasured().Heights[i], r->run.Heights[i]) << i;
    // The row delivered stays as it was.
    QSqlQuery q(r->Db());
    q.prepare("SELECT FV00 FROM Gass WHERE FStartTime = ?");
    q.addBindValue(start);
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toDouble(), r->run.Concentrations[0]);
    EXPECT_EQ(r->Rows("Gass"), 1);
}

// Where a curve of the colour lies in a field's plot box: the columns it covers and its highest
// and lowest row.
struct TTrace {
    int columns = 0;
    int top = INT_MAX;
    int bottom = -1;
};
TTrace Trace(const QImage& box, QColor colour) {
    TTrace t;
    for (int x = 0; x < box.width(); ++x) {
        bool in = false;
        for (int y = 0; y < box.height(); ++y)
            if (box.pixelColor(x, y) == colour) {
                in = true;
                t.top = std::min(t.top, y);
                t.bottom = std::max(t.bottom, y);
            }
        t.columns += in ? 1 : 0;
    }
    return t;
}

// Each channel in a field of its own: the real curve runs across the whole box, its peaks up
// near the top and its baseline down near the bottom, and the window marks are drawn.
TEST_F(ArchiveViewTest, StoredCycle_DrawsBothChannelsWithTheirWindows) {
    TArchiveView v(r->service.ConnectionName(), r->service.FileName(), DemoSettings(), nullptr);
    QString message;
    ASSERT_TRUE(v.Load(start, message)) << message.toStdString();
    v.resize(900, 650);
    v.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(v.Chart()->FieldCount(), 2);
    struct TCase {
        int field;
        QColor real, marks;
    };
    // Channel I on top (fields stack from the bottom up), channel II below it.
    for (const TCase& c : {TCase{1, QColor(0, 128, 0), QColor(0xB0, 0xB0, 0xB0)},
                           TCase{0, QColor(255, 0, 0), QColor(0xA0, 0xC0, 0xF0)}}) {
        SCOPED_TRACE(c.field);
        const QImage box = v.Chart()->Field(c.field)->Box()->grab().toImage().convertToFormat(
            QImage::Format_RGB32);
        ASSERT_GT(box.height(), 40);
        const TTrace real = Trace(box, c.real);
        EXPECT_GT(real.columns, box.width() * 9 / 10);
        EXPECT_LT(real.top, box.height() / 4);
        EXPECT_GT(real.bottom, box.height() * 3 / 4);
        EXPECT_GT(Trace(box, c.marks).columns, box.width() / 4);
    }
    // For the eye: the build tree's screens/ folder.
    const QString screens = QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(screens);
    v.grab().save(screens + QStringLiteral("/viewer.png"));
}

// A signal whose end is its lowest stretch (a baseline falling until the last window, then flat):
// the window marks' low line, outside the windows, never covers the curves there.
TEST(ArchiveViewMarks, CurveEndingAtItsMinimum_StaysVisibleUnderTheMarks) {
    const THromoData d = DemoSettings();
    TArchiveRun run(d);
    run.Start(d);
    const double period = SamplePeriod(d);
    const int samples = static_cast<int>(d.GasOut / period) + 1;
    QStringList lines{QStringLiteral("BEGIN")};
    for (int k = 0; k < samples; ++k) {
        const double t = k * period;
        for (int ch = 0; ch < 2; ++ch) {
            // Falls faster than any peak's undershoot dips, so the flat end is the minimum.
            double v = 60000 - 2.0 * std::min(t, 52000.0);
            for (int p = 0; p < 4; ++p) {
                const double x = (t - (10000 + 12000.0 * p)) / 900.0;
                v += 20000 * std::exp(-x * x / 2);
            }
            lines << SampleLine(ch + 1, static_cast<int32_t>(std::lround(v)));
        }
    }
    lines << QStringLiteral("END");
    run.Feed(lines);
    TArchiveView v(run.service.ConnectionName(), run.service.FileName(), d, nullptr);
    QString message;
    ASSERT_TRUE(v.Load(DbTimeText(run.run.CycleSettings.StartTime), message))
        << message.toStdString();
    v.resize(900, 650);
    v.show();
    QCoreApplication::processEvents();
    // Each channel's restored curve (drawn over its raw one) spans every column the marks do.
    for (const auto& [field, real, marks] :
         {std::tuple{1, QColor(0, 128, 0), QColor(0xB0, 0xB0, 0xB0)},
          std::tuple{0, QColor(255, 0, 0), QColor(0xA0, 0xC0, 0xF0)}}) {
        SCOPED_TRACE(field);
        const QImage box = v.Chart()->Field(field)->Box()->grab().toImage().convertToFormat(
            QImage::Format_RGB32);
        const int markColumns = Trace(box, marks).columns;
        ASSERT_GT(markColumns, box.width() * 9 / 10);
        EXPECT_GE(Trace(box, real).columns, markColumns);
    }
}

// The exports ask in Russian with a suggested name of the cycle's date and time, add the
// extension to a bare name and say where the file went.
TEST_F(ArchiveViewTest, Exports_SuggestANameAddTheExtensionAndSayWhere) {
    TArchiveView v(r->service.ConnectionName(), r->service.FileName(), DemoSettings(), nullptr);
    QString message;
    ASSERT_TRUE(v.Load(start, message)) << message.toStdString();
    QStringList asked, told, errors;
    QString answer;
    v.AskSaveFile = [&](const QString& title, const QString& suggested, const QString& filter) {
        asked << title << suggested << filter;
        return answer;
    };
    v.ShowInfo = [&](const QString& t) { told << t; };
    v.ShowError = [&](const QString& t) { errors << t; };
    const QString day = QDateTime::fromString(start, Qt::ISODateWithMs)
                            .toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));

    answer = r->dir.filePath(QStringLiteral("cycle1"));
    v.findChild<QPushButton*>(QStringLiteral("bbExportCsv"))->click();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0], ArchiveTexts::SaveSignalCsv);
    EXPECT_EQ(asked[1], day + QStringLiteral("_I-II.csv"));
    EXPECT_EQ(asked[2], ArchiveTexts::FilterCsv);
    EXPECT_TRUE(QFile::exists(answer + QStringLiteral(".csv")));
    EXPECT_FALSE(QFile::exists(answer));
    EXPECT_EQ(told, QStringList{ArchiveTexts::Saved.arg(
                        QDir::toNativeSeparators(r->dir.filePath(QStringLiteral("cycle1.csv"))))});

    // Cancelled: nothing written, nothing said.
    asked.clear();
    told.clear();
    answer.clear();
    v.findChild<QPushButton*>(QStringLiteral("bbExportResults"))->click();
    EXPECT_EQ(asked.value(0), ArchiveTexts::SaveResults);
    EXPECT_TRUE(told.isEmpty());

    // An extension in capitals is kept; the netCDF pair is named after the channels.
    answer = r->dir.filePath(QStringLiteral("Results.CSV"));
    v.findChild<QPushButton*>(QStringLiteral("bbExportResults"))->click();
    EXPECT_TRUE(QFile::exists(answer));
    EXPECT_FALSE(QFile::exists(answer + QStringLiteral(".csv")));
    asked.clear();
    told.clear();
    answer = r->dir.filePath(day + QStringLiteral("_I.cdf"));
    v.findChild<QPushButton*>(QStringLiteral("bbExportCdf"))->click();
    EXPECT_EQ(asked.value(0), ArchiveTexts::SaveSignalCdf);
    EXPECT_EQ(asked.value(1), day + QStringLiteral("_I.cdf"));
    EXPECT_EQ(asked.value(2), ArchiveTexts::FilterCdf);
    const QString second = r->dir.filePath(day + QStringLiteral("_II.cdf"));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_EQ(told, QStringList{ArchiveTexts::SavedTwo.arg(QDir::toNativeSeparators(answer),
                                                           QDir::toNativeSeparators(second))});
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

std::vector<float> ReadFloats(const QString& file, const char* var) {
    int id = -1, v = -1, dim = -1;
    size_t n = 0;
    std::vector<float> out;
    if (nc_open(QFile::encodeName(file).constData(), NC_NOWRITE, &id) != NC_NOERR)
        return out;
    if (nc_inq_varid(id, var, &v) == NC_NOERR && nc_inq_vardimid(id, v, &dim) == NC_NOERR &&
        nc_inq_dimlen(id, dim, &n) == NC_NOERR) {
        out.resize(n);
        if (nc_get_var_float(id, v, out.data()) != NC_NOERR)
            out.clear();
    }
    nc_close(id);
    return out;
}

// After an edit the netCDF file lists each peak with the height and the edges of the same
// window: the edited one.
TEST_F(ArchiveViewTest, CdfAfterAnEdit_HeightsAndEdgesFromTheSameWindows) {
    TShiftingEditor editor;
    TArchiveView v(r->service.ConnectionName(), r->service.FileName(), DemoSettings(), &editor);
    QString message;
    ASSERT_TRUE(v.Load(start, message)) << message.toStdString();
    v.EditWindows();
    const QString file = r->dir.filePath(QStringLiteral("edited.cdf"));
    v.AskSaveFile = [&](const QString&, const QString&, const QString&) { return file; };
    v.ShowInfo = [](const QString&) {};
    v.findChild<QPushButton*>(QStringLiteral("bbExportCdf"))->click();
    const auto ends = ReadFloats(file, "peak_end_time");
    const auto starts = ReadFloats(file, "peak_start_time");
    const auto heights = ReadFloats(file, "peak_height");
    ASSERT_EQ(ends.size(), 4u);
    ASSERT_EQ(heights.size(), 4u);
    const THromoData demo = DemoSettings();
    const auto& w = demo.TimeWindow[0];
    EXPECT_FLOAT_EQ(starts[0], w.WStart / 1000.0f);
    EXPECT_FLOAT_EQ(ends[0], (w.WStart + 2000) / 1000.0f);
    EXPECT_FLOAT_EQ(heights[0], static_cast<float>(v.Remeasured().Heights[0]));
    EXPECT_FLOAT_EQ(ends[1], demo.TimeWindow[1].WStop / 1000.0f);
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
