// Point arrays, the data table, series binding and reference marks.
#include "chart/ChartTable.h"
#include "chart/FloatFormat.h"
#include "chart/Series.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {
std::vector<double> Values(const TPointArray& a) {
    std::vector<double> v;
    for (int i = 0; i < a.Count(); ++i)
        v.push_back(a.Items(i).Value);
    return v;
}
} // namespace

TEST(PointArray, FullArrayDropsOldestAndKeepsCapacity) {
    TPointArray a(1);
    a.SetCapacity(3);
    for (double v : {1.0, 2.0, 3.0, 4.0})
        a.Add(v);
    EXPECT_EQ(Values(a), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(a.Capacity(), 3);
    a.Add(5);
    a.Add(6);
    EXPECT_EQ(Values(a), (std::vector<double>{4, 5, 6}));
    a.Items(0).Value = 40; // callers recompute stored values in place
    EXPECT_EQ(a.ValueAt(0), 40);
    a.Delete(1);
    EXPECT_EQ(Values(a), (std::vector<double>{40, 6}));
    a.Add(7);
    a.Add(8);
    EXPECT_EQ(Values(a), (std::vector<double>{6, 7, 8}));
}

TEST(PointArray, ClearKeepsCapacity) {
    TPointArray a(3);
    a.SetCapacity(1440);
    for (int i = 0; i < 100; ++i)
        a.Add(i);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 1440);
}

TEST(PointArray, IndexAndCapacityErrors) {
    TPointArray a(1);
    EXPECT_THROW(a.Add(1), EListError); // capacity must be set before the first Add
    EXPECT_EQ(a.Count(), 0);
    EXPECT_THROW(a.SetCapacity(-1), EListError); // never a std::length_error
    EXPECT_EQ(a.Capacity(), 0);
    a.SetCapacity(4);
    a.Add(1);
    a.Add(2);
    a.Add(3);
    EXPECT_THROW(a.Items(3), EListError);
    EXPECT_THROW(a.Items(-1), EListError);
    EXPECT_THROW(a.SetCapacity(2), EListError);
    EXPECT_EQ(a.Capacity(), 4);
    EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3}));
    a.SetCapacity(3); // growing or shrinking to the count keeps the values in order
    a.Add(4);
    EXPECT_EQ(Values(a), (std::vector<double>{2, 3, 4}));
    a.SetCapacity(10);
    a.Add(5);
    EXPECT_EQ(Values(a), (std::vector<double>{2, 3, 4, 5}));
}

// The index of extremes against a scan, for every stretch, as the array is filled past its
// capacity (the ring wraps), written through Items, trimmed, resized and cleared.
TEST(PointArray, ExtremesAndOrderMatchAScanThroughEveryChange) {
    TPointArray a(1);
    a.SetCapacity(13);
    auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        int nans = 0, descents = 0;
        for (int i = 0; i < a.Count(); ++i) {
            nans += std::isnan(a.ValueAt(i));
            descents += i > 0 && !(a.ValueAt(i - 1) <= a.ValueAt(i));
        }
        EXPECT_EQ(a.NaNCount(), nans);
        EXPECT_EQ(a.Ascending(), nans == 0 && descents == 0);
        for (int f = 0; f < a.Count(); ++f)
            for (int l = f; l < a.Count(); ++l) {
                int lo = -1, hi = -1; // the earliest of equal extremes, as the walk keeps them
                for (int i = f; i <= l; ++i) {
                    const double v = a.ValueAt(i);
                    if (std::isnan(v))
                        continue;
                    if (lo < 0 || v < a.ValueAt(lo))
                        lo = i;
                    if (hi < 0 || v > a.ValueAt(hi))
                        hi = i;
                }
                int gotLo = -2, gotHi = -2;
                a.Extremes(f, l, &gotLo, &gotHi);
                ASSERT_EQ(gotLo, lo) << f << ".." << l;
                ASSERT_EQ(gotHi, hi) << f << ".." << l;
            }
    };
    // Plateaus, so that ties decide; the index is made at the first check and then kept.
    for (int i = 0; i < 9; ++i)
        a.Add(i / 3);
    check("ascending plateaus");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {5.0, -1.0, nan, 5.0, 2.0, -1.0, 7.0, 7.0, nan, 0.0, 3.0, 3.0})
        a.Add(v); // wraps the ring twice past its start
    check("wrapped, with gaps and ties");
    a.Items(4).Value = -9;
    check("written through Items");
    a.Delete(0);
    a.Delete(5);
    check("deleted");
    a.SetCapacity(20);
    a.Add(-9);
    check("resized");
    a.Clear();
    for (double v : {4.0, 4.0, 6.0})
        a.Add(v);
    check("cleared and refilled");
}

TEST(ChartTable, FindArrayReturnsFirstOfDuplicatesOrNone) {
    TChartTable t;
    TPointArray* first = t.AddArray(10);
    t.AddArray(10);
    t.AddArray(11);
    EXPECT_EQ(t.FindArray(10), first);
    EXPECT_EQ(t.FindArray(12), nullptr);
    t.SetAllCapacities(5);
    for (int i = 0; i < t.ArrayCount(); ++i)
        EXPECT_EQ(t.Arrays(i)->Capacity(), 5);
}

namespace {
class CountingChart : public TChartTableClient {
public:
    void RepaintFields() override { ++repaints; }
    void Rebind() override { ++rebinds; }
    void TableDestroyed(TChartTable*) override { ++destroyed; }
    int repaints = 0, rebinds = 0, destroyed = 0;
};
} // namespace

TEST(ChartTable, ForwardsToBoundChartsAndTellsThemWhenGone) {
    CountingChart a, b;
    {
        TChartTable t;
        t.AttachChart(&a);
        t.AttachChart(&b);
        t.AttachChart(&a);
        t.DetachChart(&b);
        t.RefreshCharts();
        t.RebindCharts();
        EXPECT_EQ(t.ChartCount(), 1);
    }
    EXPECT_EQ(a.repaints, 1);
    EXPECT_EQ(a.rebinds, 1);
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 0);
}

TEST(Series, CreatedBeforeItsArraysStaysUnboundUntilBind) {
    TChartTable t;
    TLineSeries s(&t, 10, 0xFF);
    EXPECT_EQ(s.ValueArray, nullptr);
    EXPECT_EQ(s.Caption(), QString::fromUtf8("Данные"));
    EXPECT_EQ(s.MarkFormat, "0.##");
    auto* arg = t.AddArray(1);
    auto* val = t.AddArray(10);
    t.ArgumentArray = arg;
    s.Bind();
    EXPECT_EQ(s.ValueArray, val);
    EXPECT_EQ(s.ArgumentArray, arg);
}

TEST(Series, AssignCopiesColourAndCaptionAndFiresChange) {
    TChartTable t;
    TLineSeries a(&t, 10, 0x0000FF), b(&t, 11, 0);
    a.SetCaption("Канал");
    int changes = 0;
    b.OnChange = [&](TSeries* sender) {
        EXPECT_EQ(sender, &b);
        ++changes;
    };
    b.AssignSeries(a);
    EXPECT_EQ(b.Color(), 0x0000FFu);
    EXPECT_EQ(b.Caption(), "Канал");
    EXPECT_EQ(changes, 2);
}

// Argument pixel = 10 * argument (main scale, 0..9 over 90 pixels); value pixel =
// 120 - value (inverted value scale, 0..100 over 100 pixels).
class MarkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        arg = table.AddArray(1);
        val = table.AddArray(10);
        table.ArgumentArray = arg;
        arg->SetCapacity(100);
        val->SetCapacity(100);
        for (int i = 0; i < 10; ++i) {
            arg->Add(i);
            val->Add(10 * i);
        }
        argument.IsMain = true;
        argument.Min = 0;
        argument.Max = 9;
        argument.Recalc(131);
        value.Vertical = true;
        value.Inverted = true;
        value.Min = 0;
        value.Max = 100;
        value.Recalc(141);
        series = std::make_unique<TLineSeries>(&table, 10, 0x00FF00);
    }
    TChartTable table;
    TPointArray* arg = nullptr;
    TPointArray* val = nullptr;
    TScaleMath argument, value;
    std::unique_ptr<TLineSeries> series;
};

TEST_F(MarkFixture, MappingIsWhatTheTestsAssume) {
    EXPECT_EQ(argument.ValueToPixel(3), 30);
    EXPECT_EQ(value.ValueToPixel(25), 95);
}

TEST_F(MarkFixture, ClickInterpolatesBetweenTheCrossingPoints) {
    TReperMark* m = series->AddMark(25, 95, true, argument, value);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->Argument, 2.5);
    EXPECT_DOUBLE_EQ(m->Value, 25);
    EXPECT_EQ(m->Text, "25");
    EXPECT_EQ(m->Color, 0x00FF00u);
}

TEST_F(MarkFixture, ClickOnAPointPixelCrossesAfterIt) {
    TReperMark* m = series->AddMark(30, 90, true, argument, value);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->Argument, 3);
    EXPECT_DOUBLE_EQ(m->Value, 30);
}

TEST_F(MarkFixture, NearOnlyNeedsSevenPixelsShiftDoesNot) {
    EXPECT_NE(series->AddMark(25, 95 - 7, true, argument, value), nullptr);
    EXPECT_EQ(series->AddMark(25, 95 - 8, true, argument, value), nullptr);
    TReperMark* far = series->AddMark(25, 10, false, argument, value);
    ASSERT_NE(far, nullptr);
    EXPECT_DOUBLE_EQ(far->Value, 25);
    EXPECT_EQ(series->Marks.Count(), 2);
}

TEST_F(MarkFixture, NoCrossingNoMarkAndUnboundSeriesNoMark) {
    EXPECT_EQ(series->AddMark(200, 95, false, argument, value), nullptr);
    EXPECT_EQ(series->AddMark(-5, 95, false, argument, value), nullptr);
    TLineSeries unbound(&table, 99, 0);
    EXPECT_EQ(unbound.AddMark(25, 95, false, argument, value), nullptr);
}

TEST_F(MarkFixture, EleventhMarkRemovesTheFirst) {
    TReperMark* first = series->AddMark(5, 0, false, argument, value);
    for (int i = 1; i < 10; ++i)
        series->AddMark(5 + i, 0, false, argument, value);
    EXPECT_EQ(series->Marks.Count(), 10);
    EXPECT_EQ(series->Marks.Items(0), first);
    series->AddMark(85, 0, false, argument, value);
    EXPECT_EQ(series->Marks.Count(), 10);
    EXPECT_DOUBLE_EQ(series->Marks.Items(0)->Argument, 0.6);
}

TEST_F(MarkFixture, VerticalArgumentAxisUsesYForTheArgument) {
    argument.Vertical = true;
    value.Vertical = false;
    value.Inverted = false; // value pixel = 20 + value
    value.Recalc(141);
    TReperMark* m = series->AddMark(45, 25, true, argument, value);
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->Value, 25);
}

namespace {
class RecordingCanvas : public TSeriesCanvas {
public:
    RecordingCanvas(int w, int h) : w(w), h(h) {}
    int Width() const override { return w; }
    int Height() const override { return h; }
    void Polyline(const TPoint* p, int n, uint32_t) override { points.assign(p, p + n); }
    int w, h;
    std::vector<TPoint> points;
};
} // namespace

TEST_F(MarkFixture, DrawPlacesPointsAndMarksWithTheScales) {
    TReperMark* m = series->AddMark(25, 95, true, argument, value);
    ASSERT_NE(m, nullptr);
    RecordingCanvas canvas(500, 500);
    series->Draw(canvas, argument, value);
    ASSERT_EQ(canvas.points.size(), 10u);
    EXPECT_EQ(canvas.points[3], (TPoint{30, 90}));
    EXPECT_EQ(m->X, 25);
    EXPECT_EQ(m->Y, 95);
    series->Visible = false;
    canvas.points.clear();
    series->Draw(canvas, argument, value);
    EXPECT_TRUE(canvas.points.empty());
}

TEST_F(MarkFixture, ShortArgumentArrayDrawsOnlyPairedPoints) {
    arg->Delete(9);
    arg->Delete(8);
    RecordingCanvas canvas(500, 500);
    series->Draw(canvas, argument, value);
    EXPECT_EQ(canvas.points.size(), 8u);
}

// The columns a full repaint finds from the index of extremes are those the walk over every
// point finds: columns cut by a zoom, values beyond the plot, ties, a wrapped ring, a log scale
// where values up to 0 order as its Min, and arguments or values the index cannot serve.
TEST(Series, ColumnsFromTheIndexAreThoseOfTheWalk) {
    // The index's way at any density, so that every case below takes it where it may.
    const int dense = TLineSeries::IndexFromPointsPerColumn;
    TLineSeries::IndexFromPointsPerColumn = 0;
    struct TCase {
        const char* Name;
        double ArgMin, ArgMax;
        bool Inverted, LogValues, Descending, Gap;
        int Length, Count;
    };
    const TCase cases[] = {
        {"whole", 0, 60, false, false, false, false, 300, 600},
        {"zoom cutting columns", 13.37, 21.1, false, false, false, false, 300, 600},
        {"dense, inverted", -5, 70, true, false, false, false, 97, 600},
        {"wrapped ring", 0, 60, false, false, false, false, 300, 700},
        {"log values", 0, 60, false, true, false, false, 300, 600},
        {"arguments step back", 0, 60, false, false, true, false, 300, 600},
        {"a gap", 0, 60, false, false, false, true, 300, 600},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TChartTable table;
        TPointArray* arg = table.AddArray(1);
        table.ArgumentArray = arg;
        TPointArray* val = table.AddArray(10);
        table.SetAllCapacities(640);
        for (int i = 0; i < c.Count; ++i) {
            arg->Add(c.Descending && i == 300 ? 1.0 : i * 0.1);
            // Steps and repeats, values below 0 and far beyond the value scale.
            double v = std::round(40 * std::sin(i / 9.0)) + (i % 7 == 0 ? 500 : 0);
            if (c.Gap && i == 250)
                v = std::numeric_limits<double>::quiet_NaN();
            val->Add(v);
        }
        TScaleMath argument, value;
        argument.IsMain = true;
        argument.Min = c.ArgMin;
        argument.Max = c.ArgMax;
        argument.Inverted = c.Inverted;
        argument.Recalc(c.Length);
        value.Vertical = true;
        value.Inverted = true;
        value.Min = c.LogValues ? 1 : -50;
        value.Max = 100;
        value.StepMode = c.LogValues ? stmLog : stmDecimal;
        value.Recalc(200);
        TLineSeries indexed(&table, 10, 0), walked(&table, 10, 0);
        TLineSeries::ColumnsFromIndex = false;
        walked.Update(argument, value);
        TLineSeries::ColumnsFromIndex = true;
        indexed.Update(argument, value);
        EXPECT_GT(walked.DrawnPoints().size(), 20u);
        EXPECT_EQ(indexed.DrawnPoints(), walked.DrawnPoints());
        // And the columns stay right as points arrive after them.
        for (double v : {3.0, -80.0, 3.0}) {
            arg->Add(arg->ValueAt(arg->Count() - 1) + 0.1);
            val->Add(v);
            TLineSeries::ColumnsFromIndex = false;
            walked.Update(argument, value);
            TLineSeries::ColumnsFromIndex = true;
            indexed.Update(argument, value);
        }
        EXPECT_EQ(indexed.DrawnPoints(), walked.DrawnPoints());
    }
    TLineSeries::IndexFromPointsPerColumn = dense;
}

TEST(ReduceByColumns, KeepsFirstExtremesAndLastPerColumn) {
    const std::vector<TPoint> in{{0, 5}, {1, 3}, {1, 9}, {1, 1}, {1, 4}, {2, 2}, {2, 2}, {3, 7}};
    std::vector<TPoint> out;
    ReduceByColumns(in.data(), static_cast<int>(in.size()), true, out);
    const std::vector<TPoint> want{{0, 5}, {1, 3}, {1, 9}, {1, 1}, {1, 4}, {2, 2}, {2, 2}, {3, 7}};
    EXPECT_EQ(out, want);
    const std::vector<TPoint> dense{{1, 3}, {1, 5}, {1, 9}, {1, 6}, {1, 1}, {1, 2}, {1, 4}};
    ReduceByColumns(dense.data(), static_cast<int>(dense.size()), true, out);
    EXPECT_EQ(out, (std::vector<TPoint>{{1, 3}, {1, 9}, {1, 1}, {1, 4}}));
    // Along y for a vertical argument axis.
    const std::vector<TPoint> vert{{3, 1}, {9, 1}, {5, 1}, {2, 2}};
    ReduceByColumns(vert.data(), static_cast<int>(vert.size()), false, out);
    EXPECT_EQ(out, (std::vector<TPoint>{{3, 1}, {9, 1}, {5, 1}, {2, 2}}));
}

TEST(FormatFloat, Patterns) {
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    } cases[] = {
        {"0.##", 25, "25"},        {"0.##", 2.345, "2.35"},  {"0.##", 0.5, "0.5"},
        {"0.##", -0.001, "0"},     {"0.00", 1.5, "1.50"},    {"#.##", 0.25, ".25"},
        {"0", 2.5, "3"},           {"0.##", -12.3, "-12.3"}, {"000", 7, "007"},
        {"0.##", 1e7, "10000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.value, '.'), c.text) << c.pattern << " " << c.value;
    EXPECT_EQ(FormatFloat("0.##", 1.5, ','), "1,5");
}

TEST(FormatFloat, SignificantShowsTheFirstDigitOfSmallValues) {
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    } cases[] = {
        {"0.##", 0.0001, "0.0001"},   {"0.##", 0.001, "0.001"},
        {"0.##", 0.01, "0.01"},       {"0.##", 0.1, "0.1"},
        {"0.##", 10, "10"},           {"0", 0.0001, "0.0001"},
        {"0.00", 0.00025, "0.0003"},  {"0.##' %'", 0.001, "0.001 %"},
        {"0.##", -0.0001, "-0.0001"}, {"0.##", 0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloatSignificant(c.pattern, c.value, '.'), c.text)
            << c.pattern << " " << c.value;
}

TEST(FormatDateTime, TimeAndDatePatterns) {
    const double t = 45000 + (9 * 60 + 5) / 1440.0; // 2023-03-15 09:05
    EXPECT_EQ(FormatDateTime("hh:mm", t), "09:05");
    EXPECT_EQ(FormatDateTime("h:nn:ss", t), "9:05:00");
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy", t), "15.03.2023");
}

TEST(FormatDateTime, ShortTimeIsTheLocales) {
    const double t = 45000 + (21 * 60 + 5) / 1440.0; // 2023-03-15 21:05
    struct Restore {
        ~Restore() { QLocale::setDefault(QLocale::c()); }
    } restore;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(FormatDateTime("t", t), "21:05");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString us = FormatDateTime("t", t);
    EXPECT_TRUE(us.startsWith("9:05") && us.endsWith("PM")) << us.toStdString();
}
