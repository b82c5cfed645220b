// The live chart's partial repaints: what reaches the screen after each new sample is, pixel
// for pixel, what a full repaint from the arrays shows, through scale changes, resizes,
// zooming, curves switched off, cleared curves and full arrays; a new sample repaints a few
// columns; a value that is not a number breaks the line.
#include "chart/ui/RChart.h"

#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr int kCapacity = 900;
constexpr uint32_t kColours[] = {0x0000FF, 0x00AA00, 0xFF0000, 0x00AAAA};

void Save(const QImage& image, const QString& name) {
    QDir().mkpath(CHART_RENDER_DIR);
    image.save(QString(CHART_RENDER_DIR) + "/" + name + ".png");
}

// The live chromatogram's set-up in small: a time array filled for the whole cycle up front,
// four curves that grow sample by sample, several samples per pixel column.
struct TLiveTable {
    TChartTable table;
    TPointArray* time;
    std::vector<TPointArray*> curves;
    int samples = 0;
    TLiveTable() {
        time = table.AddArray(1);
        table.ArgumentArray = time;
        for (int n = 10; n <= 13; ++n)
            curves.push_back(table.AddArray(static_cast<int16_t>(n)));
        StartCycle();
    }
    void StartCycle() {
        for (int i = 0; i < table.ArrayCount(); ++i)
            table.Arrays(i)->Clear();
        table.SetAllCapacities(kCapacity);
        for (int k = 0; k < kCapacity; ++k)
            time->Add(k * 0.1);
        samples = 0;
    }
    // One sample on every curve: crossing curves with peaks, noise and steps, so that columns
    // hold rising and falling runs and curves overlap.
    void AddSample() {
        const int k = samples++;
        for (int c = 0; c < 4; ++c) {
            const double peak = 60 * std::exp(-0.5 * std::pow((k % 300 - 150 - 20 * c) / 12.0, 2));
            const double noise = ((k * 7919 + c * 104729) % 23) - 11;
            curves[static_cast<size_t>(c)]->Add(20 + 8 * c + peak + noise * (c + 1) * 0.4 +
                                                (k / 97 % 2) * 5);
        }
    }
};

struct TLiveChart {
    TRChart chart;
    TScale* value = nullptr;
    std::vector<TLineSeries*> series;
    explicit TLiveChart(TLiveTable& data, QSize size) {
        chart.resize(size);
        chart.SetFieldCount(1);
        chart.SetTable(&data.table);
        value = chart.Field(0)->AddScale();
        for (int n = 10; n <= 13; ++n)
            series.push_back(
                static_cast<TLineSeries*>(value->AddSeries(std::make_unique<TLineSeries>(
                    &data.table, static_cast<int16_t>(n), kColours[n - 10]))));
        value->SetRange(0, 110);
        chart.SetMin(0);
        chart.SetMax(kCapacity * 0.1);
    }
    TChartBox* Box() const { return chart.Field(0)->Box(); }
};

// What the window system holds for the chart's window: only what the partial repaints put
// there.
QImage OnScreen(TRChart& chart) {
    QCoreApplication::sendPostedEvents(); // the refreshes the charts were asked for
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    return chart.screen()
        ->grabWindow(chart.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A full repaint of the reference chart from its arrays, without any picture or columns kept;
// with everyPoint, drawing every point instead of each column's first, extremes and last.
QImage FullRepaint(TLiveChart& reference, bool everyPoint = false) {
    TLineSeries::ReduceByColumn = !everyPoint;
    reference.Box()->Invalidate();
    QImage img(reference.chart.size(), QImage::Format_RGB32);
    {
        QPainter p(&img);
        reference.chart.render(&p);
    }
    TLineSeries::ReduceByColumn = true;
    return img;
}

// The first differing pixel, or none.
std::optional<QPoint> FirstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return QPoint(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QPoint(x, y);
    return std::nullopt;
}

class ChartLive : public ::testing::Test {
protected:
    TLiveTable data;
    TLiveChart live{data, QSize(420, 260)};
    TLiveChart reference{data, QSize(420, 260)};
    int compared = 0;

    void SetUp() override {
        live.chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&live.chart));
        OnScreen(live.chart);
    }
    // Both charts get the same change.
    template <typename F> void Both(F change) {
        change(live);
        change(reference);
    }
    // Appends samples one by one, refreshing as the run does, and compares the screen with a
    // full repaint after each refresh.
    void AppendAndCompare(int count, const char* stage) {
        for (int i = 0; i < count; ++i) {
            data.AddSample();
            data.table.RefreshCharts();
            Compare(stage);
            if (HasFailure())
                return;
        }
    }
    void Compare(const char* stage) {
        const QImage screen = OnScreen(live.chart);
        const QImage full = FullRepaint(reference);
        const auto diff = FirstDifference(screen, full);
        ++compared;
        if (diff) {
            Save(screen, QString("live-%1-screen").arg(stage));
            Save(full, QString("live-%1-full").arg(stage));
        }
        ASSERT_FALSE(diff.has_value()) << stage << ", sample " << data.samples << ": pixel ("
                                       << diff->x() << ", " << diff->y() << ")";
    }
};
} // namespace

TEST_F(ChartLive, ScreenEqualsAFullRepaintAfterEveryLiveUpdate) {
    AppendAndCompare(40, "start");
    // While the curves stay inside the box, keeping a column's first, extremes and last
    // draws what every point draws.
    EXPECT_FALSE(FirstDifference(OnScreen(live.chart), FullRepaint(reference, true)).has_value());
    // A mark whose label lies over the columns that fill next.
    Both([&](TLiveChart& c) {
        const int x = c.chart.MainScale()->ValueToPixel(3.5);
        ASSERT_NE(c.series[0]->AddMark(x, 0, false, c.chart.MainScale()->Math, c.value->Math),
                  nullptr);
        c.Box()->update();
    });
    AppendAndCompare(40, "mark");
    Both([](TLiveChart& c) { c.value->SetRange(10, 90); });
    data.table.RefreshCharts();
    Compare("value-scale");
    AppendAndCompare(30, "after-value-scale");
    Both([](TLiveChart& c) { c.chart.resize(380, 300); });
    data.table.RefreshCharts();
    Compare("resize");
    AppendAndCompare(30, "after-resize");

    // A drag on the main scale zooms the live chart; the reference takes the same range.
    TScale* main = live.chart.MainScale();
    const QPoint press(main->width() * 5 / 6, 5);
    QTest::mousePress(main, Qt::LeftButton, {}, press);
    QTest::mouseMove(main, press - QPoint(60, 0));
    QTest::mouseRelease(main, Qt::LeftButton, {}, press - QPoint(60, 0));
    ASSERT_NE(main->Max(), kCapacity * 0.1) << "the drag did not zoom";
    reference.chart.MainScale()->SetRange(main->Min(), main->Max());
    data.table.RefreshCharts();
    Compare("drag-zoom");
    AppendAndCompare(30, "after-drag-zoom");

    Both([](TLiveChart& c) { c.series[1]->Visible = false; });
    data.table.RefreshCharts();
    Compare("curve-off");
    AppendAndCompare(30, "curve-off-append");
    Both([](TLiveChart& c) { c.series[1]->Visible = true; });
    data.table.RefreshCharts();
    Compare("curve-on");

    data.StartCycle();
    data.table.RefreshCharts();
    Compare("cycle-start");
    Both([](TLiveChart& c) { c.chart.SetMin(0), c.chart.SetMax(kCapacity * 0.1); });
    AppendAndCompare(30, "new-cycle");
    // Fill the arrays and go on past their capacity: every sample now drops the oldest, so
    // the whole curve moves.
    while (data.samples < kCapacity - 3) {
        data.AddSample();
        if (data.samples % 97 == 0)
            data.table.RefreshCharts();
    }
    data.table.RefreshCharts();
    AppendAndCompare(8, "capacity");
    EXPECT_EQ(data.curves[0]->Count(), kCapacity);
    Save(OnScreen(live.chart), "live-screen");
    EXPECT_GT(compared, 200); // every stage ran
}

TEST_F(ChartLive, ANewSampleRepaintsOnlyTheColumnsItTouches) {
    AppendAndCompare(200, "warm-up");
    live.Box()->TakeRefreshedArea();
    int widest = 0;
    for (int i = 0; i < 50; ++i) {
        data.AddSample();
        data.table.RefreshCharts();
        OnScreen(live.chart);
        const QRegion r = live.Box()->TakeRefreshedArea();
        widest = std::max(widest, r.boundingRect().width());
        // Nothing else of the chart is repainted: the scales have not changed.
        EXPECT_EQ(r.boundingRect().height(), live.Box()->height());
    }
    // Two or three columns of new line plus a column of slack either side.
    EXPECT_GT(widest, 0);
    EXPECT_LE(widest, 6);
    Compare("partial");
}

namespace {
// Counts the paint events of the widgets it is installed on.
struct TPaintCounter : QObject {
    int* n;
    explicit TPaintCounter(int* n) : n(n) {}
    bool eventFilter(QObject*, QEvent* e) override {
        *n += e->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

TEST_F(ChartLive, RefreshesWithinOnePassOfTheEventLoopPaintOnce) {
    AppendAndCompare(100, "before-batches");
    int paints = 0;
    TPaintCounter counter(&paints);
    live.Box()->installEventFilter(&counter);
    live.Box()->TakeRefreshedArea();
    for (int batch = 0; batch < 5; ++batch) {
        data.AddSample();
        data.table.RefreshCharts();
    }
    Compare("batches");
    EXPECT_EQ(paints, 1);
    // One stretch covering the five samples' columns.
    EXPECT_EQ(live.Box()->TakeRefreshedArea().rectCount(), 1);
}

TEST_F(ChartLive, ScalesRepaintOnlyWhenTheyChange) {
    int paints = 0;
    TPaintCounter counter(&paints);
    live.value->installEventFilter(&counter);
    live.chart.MainScale()->installEventFilter(&counter);
    AppendAndCompare(20, "scales");
    EXPECT_EQ(paints, 0);
    live.value->SetRange(0, 120);
    data.table.RefreshCharts();
    OnScreen(live.chart);
    EXPECT_EQ(paints, 1);
}

TEST(ChartGaps, AValueThatIsNotANumberBreaksTheLine) {
    TChartTable table;
    TPointArray* arg = table.AddArray(3);
    TPointArray* val = table.AddArray(4);
    table.ArgumentArray = arg;
    table.SetAllCapacities(100);
    TRChart chart;
    chart.resize(400, 240);
    chart.SetFieldCount(1);
    chart.SetTable(&table);
    TScale* value = chart.Field(0)->AddScale();
    auto* line = static_cast<TLineSeries*>(
        value->AddSeries(std::make_unique<TLineSeries>(&table, 4, kColours[0])));
    value->SetRange(0, 100);
    chart.SetMin(0);
    chart.SetMax(60);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    // Points every second up to 20, a gap, then from 40 on; one point alone between gaps.
    auto add = [&](double t, double v) {
        arg->Add(t);
        val->Add(v);
        table.RefreshCharts();
    };
    for (int t = 0; t <= 20; ++t)
        add(t, 50);
    add(21, NAN);
    add(30, 50);
    add(31, NAN);
    for (int t = 40; t <= 60; ++t)
        add(t, 50);
    const QImage screen = OnScreen(chart);
    TChartBox* box = chart.Field(0)->Box();
    const int y = value->ValueToPixel(50);
    auto at = [&](double t) {
        const QPoint p = box->mapTo(&chart, QPoint(chart.MainScale()->ValueToPixel(t), y));
        return screen.pixelColor(p);
    };
    const QColor curve = ToQColor(kColours[0]);
    EXPECT_EQ(at(10), curve);
    EXPECT_EQ(at(50), curve);
    EXPECT_EQ(at(30), curve); // the lone point shows as a dot
    for (double t : {25.0, 35.0})
        EXPECT_NE(at(t), curve) << t;
    // The same through a full repaint of the kept columns.
    box->Invalidate();
    EXPECT_FALSE(FirstDifference(OnScreen(chart),
                                 chart.grab().toImage().convertToFormat(QImage::Format_RGB32))
                     .has_value());
    int gaps = 0;
    for (const TPoint& p : line->DrawnPoints())
        gaps += p.X == PixelFailure;
    EXPECT_EQ(gaps, 2);
}

// A chart of `size` with one field: arrays 4 and 5 of `table` on a 0-100 value scale, the
// argument 0-120.
static void twoCurves(TRChart& c, TChartTable& table, TOrientation orientation, QSize size) {
    c.resize(size);
    c.SetFieldCount(1);
    c.SetOrientation(orientation);
    c.SetTable(&table);
    TScale* value = c.Field(0)->AddScale();
    value->AddSeries(std::make_unique<TLineSeries>(&table, 4, kColours[0]));
    value->AddSeries(std::make_unique<TLineSeries>(&table, 5, kColours[2]));
    value->SetRange(0, 100);
    c.SetMin(0);
    c.SetMax(120);
}

TEST(ChartLiveVertical, ScreenEqualsAFullRepaintAsPointsArrive) {
    // The composition history: argument axis vertical, the time growing with each point.
    TChartTable table;
    TPointArray* arg = table.AddArray(3);
    TPointArray* a = table.AddArray(4);
    TPointArray* b = table.AddArray(5);
    table.ArgumentArray = arg;
    table.SetAllCapacities(400);
    TRChart live, reference;
    twoCurves(live, table, foVertical, QSize(300, 420));
    twoCurves(reference, table, foVertical, QSize(300, 420));
    live.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&live));
    OnScreen(live);
    for (int k = 0; k < 300; ++k) {
        arg->Add(k * 0.4);
        a->Add(k % 50 == 25 ? NAN : 50 + 30 * std::sin(k / 7.0));
        b->Add(40 + (k * 37 % 29));
        table.RefreshCharts();
        const QImage screen = OnScreen(live);
        reference.Field(0)->Box()->Invalidate();
        const QImage full = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto diff = FirstDifference(screen, full);
        ASSERT_FALSE(diff.has_value())
            << "point " << k << ": (" << diff->x() << ", " << diff->y() << ")";
    }
}

// Many points to a pixel column, across both orientations: each column's first, extremes and
// last draw what the lines through every point draw.
TEST(ChartReduction, DenseColumnsDrawWhatEveryPointDraws) {
    for (const TOrientation orientation : {foHorizontal, foVertical}) {
        SCOPED_TRACE(orientation == foVertical ? "vertical" : "horizontal");
        TChartTable table;
        TPointArray* arg = table.AddArray(3);
        TPointArray* a = table.AddArray(4);
        TPointArray* b = table.AddArray(5);
        table.ArgumentArray = arg;
        table.SetAllCapacities(3000);
        for (int k = 0; k < 3000; ++k) {
            arg->Add(k * 0.04);
            // A slow wave with noise, and steps that jump far within one column.
            a->Add(50 + 30 * std::sin(k / 150.0) + (k * 7919 % 13) - 6);
            b->Add(k % 400 < 200 ? 20 + (k * 37 % 5) : 80 - (k * 37 % 7));
        }
        TRChart c;
        twoCurves(c, table, orientation,
                  orientation == foVertical ? QSize(260, 330) : QSize(330, 260));
        auto paint = [&](bool everyPoint) {
            TLineSeries::ReduceByColumn = !everyPoint;
            c.Field(0)->Box()->Invalidate();
            QImage img(c.size(), QImage::Format_RGB32);
            {
                QPainter p(&img);
                c.render(&p);
            }
            TLineSeries::ReduceByColumn = true;
            return img;
        };
        const QImage reduced = paint(false), every = paint(true);
        const auto diff = FirstDifference(reduced, every);
        if (diff) {
            Save(reduced, "dense-reduced");
            Save(every, "dense-every-point");
        }
        EXPECT_FALSE(diff.has_value()) << "(" << diff->x() << ", " << diff->y() << ")";
    }
}
