// The chart control rendered offscreen: layout, alignment, curves and grid where the
// mapping says, marks by clicking, orientation rebuilds and the print copy. The pictures
// are saved under the build tree's rendered/ folder.
#include "chart/FloatFormat.h"
#include "chart/ui/ChartCursors.h"
#include "chart/ui/RChart.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr uint32_t kRed = 0x0000FF; // 0x00BBGGRR
constexpr uint32_t kBlue = 0xFF0000;

void Save(const QImage& image, const char* name) {
    QDir().mkpath(CHART_RENDER_DIR);
    image.save(QString(CHART_RENDER_DIR) + "/" + name + ".png");
}

QImage Grab(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where a child's pixel lands in the chart's picture.
QPoint InChart(QWidget* child, int x, int y, QWidget* chart) {
    return child->mapTo(chart, QPoint(x, y));
}

struct LiveData {
    TChartTable table;
    TPointArray* arg;
    TPointArray* sine;
    TPointArray* ramp;
    LiveData() {
        arg = table.AddArray(1);
        sine = table.AddArray(10);
        ramp = table.AddArray(11);
        table.ArgumentArray = arg;
        table.SetAllCapacities(1000);
        for (int i = 0; i <= 100; ++i) {
            arg->Add(i);
            sine->Add(50 + 40 * std::sin(i / 8.0));
            ramp->Add(i);
        }
    }
};

// A chart as the live chromatogram uses it: horizontal, one field, one value scale.
struct HorChart {
    LiveData data;
    TRChart chart;
    TScale* value = nullptr;
    TLineSeries* sine = nullptr;
    HorChart() {
        chart.resize(500, 320);
        chart.SetFieldCount(1);
        chart.SetTable(&data.table);
        value = chart.Field(0)->AddScale();
        sine = static_cast<TLineSeries*>(
            value->AddSeries(std::make_unique<TLineSeries>(&data.table, 10, kRed)));
        value->AddSeries(std::make_unique<TLineSeries>(&data.table, 11, kBlue));
        value->SetRange(0, 100);
        chart.SetMin(0);
        chart.SetMax(100);
        chart.RepaintFields();
    }
};
} // namespace

TEST(RChart, HorizontalChartDrawsCurveAndGridWhereTheMappingSays) {
    HorChart h;
    TRChart& c = h.chart;
    TChartField* f = c.Field(0);
    TChartBox* box = f->Box();
    // The field fills the chart above the main scale; the box starts at the main Offset.
    EXPECT_EQ(f->geometry().bottom() + 1, c.MainScale()->y());
    EXPECT_EQ(box->mapTo(&c, QPoint(0, 0)).x(), c.MainScale()->x() + c.MainScale()->Offset());
    EXPECT_TRUE(c.MainScale()->Valid());
    EXPECT_TRUE(h.value->Valid());

    const QImage img = Grab(c);
    Save(img, "horizontal");
    // Curve points of both series, at their mapped pixels.
    for (int i : {0, 17, 50, 83, 100}) {
        const int x = c.MainScale()->ValueToPixel(i);
        const int yRamp = h.value->ValueToPixel(i);
        EXPECT_EQ(img.pixelColor(InChart(box, x, yRamp, &c)), ToQColor(kBlue)) << i;
    }
    const int x = c.MainScale()->ValueToPixel(50);
    const int y = h.value->ValueToPixel(h.data.sine->ValueAt(50));
    EXPECT_EQ(img.pixelColor(InChart(box, x, y, &c)), ToQColor(kRed));
    // A vertical grid line at the main scale's tick 30, away from the curves.
    const int gx = c.MainScale()->TickToPixel(30) - c.MainScale()->Offset();
    const int gy = h.value->ValueToPixel(95);
    EXPECT_EQ(img.pixelColor(InChart(box, gx, gy, &c)), ToQColor(clGray));
    // A horizontal grid line at the value scale's tick 90.
    const int hy = h.value->TickToPixel(90);
    EXPECT_EQ(img.pixelColor(InChart(box, c.MainScale()->ValueToPixel(5), hy, &c)),
              ToQColor(clGray));
}

TEST(RChart, VerticalChartDrawsCurveWithArgumentDownwards) {
    LiveData data;
    TRChart c;
    c.resize(320, 500);
    c.SetFieldCount(1);
    c.SetOrientation(foVertical);
    c.SetTable(&data.table);
    ASSERT_EQ(c.FieldCount(), 1);
    TScale* value = c.Field(0)->AddScale();
    value->AddSeries(std::make_unique<TLineSeries>(&data.table, 11, kBlue));
    value->SetRange(0, 100);
    c.MainScale()->SetInverted(false);
    c.SetMin(0);
    c.SetMax(100);
    c.RepaintFields();
    TChartBox* box = c.Field(0)->Box();
    EXPECT_TRUE(c.MainScale()->IsVertical());
    EXPECT_EQ(box->mapTo(&c, QPoint(0, 0)).y(), c.MainScale()->y() + c.MainScale()->Offset());
    EXPECT_EQ(box->mapTo(&c, QPoint(0, 0)).x(), c.MainScale()->geometry().right() + 1);
    const QImage img = Grab(c);
    Save(img, "vertical");
    for (int i : {0, 25, 60, 100}) {
        const int y = c.MainScale()->ValueToPixel(i);
        const int x = value->ValueToPixel(i);
        EXPECT_EQ(img.pixelColor(InChart(box, x, y, &c)), ToQColor(kBlue)) << i;
    }
    EXPECT_LT(c.MainScale()->ValueToPixel(10), c.MainScale()->ValueToPixel(90));
}

TEST(RChart, PaintsEveryDevicePixelAtHighDpi) {
    // The chart is opaque: a device pixel it leaves unpainted shows stale screen content.
    HorChart h;
    h.chart.SetBorderWidth(2);
    h.chart.SetBevels(bvRaised, bvLowered);
    for (const qreal dpr : {1.0, 1.5, 2.0}) {
        QImage img((QSizeF(h.chart.size()) * dpr).toSize(), QImage::Format_RGB32);
        img.setDevicePixelRatio(dpr);
        const QRgb stale = qRgb(255, 0, 255);
        img.fill(stale);
        {
            QPainter p(&img);
            h.chart.render(&p);
        }
        int unpainted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                unpainted += img.pixel(x, y) == stale;
        EXPECT_EQ(unpainted, 0) << "device pixel ratio " << dpr;
    }
}

TEST(RChart, OrientationRebuildsFieldsWithoutScalesAndANewMainScale) {
    HorChart h;
    h.chart.SetMin(1);
    h.chart.SetOrientation(foVertical);
    ASSERT_EQ(h.chart.FieldCount(), 1);
    EXPECT_EQ(h.chart.Field(0)->ScaleCount(), 0);
    EXPECT_NE(dynamic_cast<TVertChartField*>(h.chart.Field(0)), nullptr);
    EXPECT_NE(dynamic_cast<TVertScale*>(h.chart.MainScale()), nullptr);
    EXPECT_EQ(h.chart.Min(), 4);
    EXPECT_EQ(h.chart.Max(), 14);
    EXPECT_EQ(h.chart.SplitterSize(), 2);
    h.chart.RepaintFields(); // series went with the old field: nothing left to draw
}

TEST(RChart, ThreeFieldsStackInCreationOrderAboveTheFirstAndAlign) {
    TRChart c;
    c.resize(400, 400);
    c.SetFieldCount(3);
    // Different label widths: the boxes still start at one x.
    c.Field(0)->AddScale()->SetRange(0, 10);
    c.Field(1)->AddScale()->SetRange(0, 1000000);
    c.Field(2)->AddScale()->SetRange(0, 100);
    c.RepaintFields();
    EXPECT_LT(c.Field(1)->y(), c.Field(2)->y());
    EXPECT_LT(c.Field(2)->y(), c.Field(0)->y());
    EXPECT_EQ(c.Field(1)->Splitter()->y(), c.Field(1)->geometry().bottom() + 1);
    EXPECT_EQ(c.Field(2)->Splitter()->y(), c.Field(2)->geometry().bottom() + 1);
    EXPECT_EQ(c.Field(0)->Splitter(), nullptr);
    const int x0 = c.Field(0)->Box()->mapTo(&c, QPoint()).x();
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(c.Field(i)->Box()->mapTo(&c, QPoint()).x(), x0);
    EXPECT_EQ(x0, c.MainScale()->x() + c.MainScale()->Offset());
    Save(Grab(c), "three_fields");
}

TEST(RChart, GrowsWhenFieldsDoNotFitButNotAgainstAFixedParent) {
    TRChart c;
    c.resize(300, 100);
    c.SetFieldCount(3);
    const int need = 40 * 3 + 2 * c.SplitterSize() + c.MainScale()->height();
    EXPECT_EQ(c.InnerRect().height(), need);
    EXPECT_GT(c.height(), 100);

    QWidget parent;
    parent.setFixedSize(300, 100);
    auto* layout = new QHBoxLayout(&parent);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* fixed = new TRChart;
    layout->addWidget(fixed);
    fixed->SetFieldCount(3);
    parent.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(fixed->height(), 100);
    // Squeezed instead: the stacked fields share what is left equally, the first field takes
    // the rest, and fields, splitters and main scale tile the inside without a gap.
    const QRect r = fixed->InnerRect();
    const int mainH = fixed->MainScale()->height();
    const int equal = (r.height() - 2 * fixed->SplitterSize() - mainH) / 3;
    EXPECT_EQ(fixed->Field(1)->y(), r.top());
    EXPECT_EQ(fixed->Field(1)->height(), equal);
    EXPECT_EQ(fixed->Field(2)->y(), r.top() + equal + fixed->SplitterSize());
    EXPECT_EQ(fixed->Field(2)->height(), equal);
    EXPECT_EQ(fixed->Field(0)->y(), r.top() + 2 * (equal + fixed->SplitterSize()));
    EXPECT_EQ(fixed->Field(0)->geometry().bottom() + 1, fixed->MainScale()->y());
    EXPECT_EQ(fixed->MainScale()->geometry().bottom(), r.bottom());
}

namespace {
// Drags a splitter of a shown chart by dy pixels.
void DragSplitter(TChartSplitter* splitter, int dy) {
    const QPoint from(splitter->width() / 2, 1);
    QTest::mousePress(splitter, Qt::LeftButton, {}, from);
    QTest::mouseMove(splitter, from + QPoint(0, dy));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, from + QPoint(0, dy));
}
} // namespace

TEST(RChart, SplitterDrag_SharesReproduceTheSizesAndKeepProportionsOnResize) {
    TRChart c;
    c.resize(400, 400);
    c.SetFieldCount(3);
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    DragSplitter(c.Field(1)->Splitter(), 30);
    int before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = c.Field(i)->height();
    ASSERT_NE(before[1], before[2]); // the drag changed something

    // Laid out by the shares taken at the end of the drag, at the same size: nothing moves.
    c.ResizeByShares = true;
    c.ArrangeChildren();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.Field(i)->height(), before[i]) << "field " << i;

    // Twice the room for the fields: each stacked field about twice as high.
    const int fixed =
        c.height() - c.InnerRect().height() + 2 * c.SplitterSize() + c.MainScale()->height();
    c.resize(400, 2 * (400 - fixed) + fixed);
    for (int i = 1; i < 3; ++i)
        EXPECT_NEAR(c.Field(i)->height(), 2 * before[i], 1) << "field " << i;
}

TEST(RChart, SplitterDrag_NeverShrinksAFieldBelowForty_NorOneThatIsAlreadyBelow) {
    QWidget parent;
    parent.setFixedSize(300, 100); // squeezes three fields to under 40 pixels each
    auto* layout = new QHBoxLayout(&parent);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* c = new TRChart;
    layout->addWidget(c);
    c->SetFieldCount(3);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const int h1 = c->Field(1)->height(), h2 = c->Field(2)->height();
    ASSERT_LT(h2, 40);
    for (const int dy : {10, -10}) {
        DragSplitter(c->Field(1)->Splitter(), dy);
        EXPECT_EQ(c->Field(1)->height(), h1) << dy;
        EXPECT_EQ(c->Field(2)->height(), h2) << dy;
    }
}

TEST(RChart, ClickAddsMarkAndClickOnItsLabelRemovesIt) {
    HorChart h;
    h.chart.show();
    TChartBox* box = h.chart.Field(0)->Box();
    const int x = h.chart.MainScale()->ValueToPixel(40);
    const int y = h.value->ValueToPixel(40);
    QTest::mouseClick(box, Qt::LeftButton, Qt::ShiftModifier, QPoint(x, y));
    // Shift: one mark on each of the two series.
    EXPECT_EQ(h.sine->Marks.Count(), 1);
    EXPECT_EQ(h.value->Series(1)->Marks.Count(), 1);
    const QImage img = Grab(h.chart);
    Save(img, "marks");
    // Same x: the second label sits below the first.
    const TRect a = h.sine->Marks.Items(0)->LabelRect;
    const TRect b = h.value->Series(1)->Marks.Items(0)->LabelRect;
    EXPECT_FALSE(a.Intersects(b));
    EXPECT_EQ(img.pixelColor(InChart(box, a.Left + 1, a.Bottom - 2, &h.chart)).rgb() & 0xFFFFFF,
              0xFFFFFFu);
    // Clicking a label removes that mark only.
    const TRect& r = h.value->Series(1)->Marks.Items(0)->LabelRect;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(r.Left + 2, r.Top + 2));
    EXPECT_EQ(h.value->Series(1)->Marks.Count(), 0);
    EXPECT_EQ(h.sine->Marks.Count(), 1);
    // Without Shift a click far from every curve adds nothing.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(x, h.value->ValueToPixel(99)));
    EXPECT_EQ(h.sine->Marks.Count(), 1);
}

TEST(RChart, MarkScrolledOutIsDeletedAtTheNextPaint) {
    HorChart h;
    TLineSeries* ramp = static_cast<TLineSeries*>(h.value->Series(1));
    ASSERT_NE(ramp->AddMark(h.chart.MainScale()->ValueToPixel(10), 0, false,
                            h.chart.MainScale()->Math, h.value->Math),
              nullptr);
    h.chart.SetMin(50);
    Grab(h.chart);
    EXPECT_EQ(ramp->Marks.Count(), 0);
    h.chart.SetMin(0);
    Grab(h.chart);
    EXPECT_EQ(ramp->Marks.Count(), 0);
}

TEST(RChart, DraggingTheMainScaleMovesTheWindow) {
    HorChart h;
    h.chart.show();
    TScale* main = h.chart.MainScale();
    const int w = main->width();
    const QPoint press(w / 2, 5);
    QTest::mousePress(main, Qt::LeftButton, {}, press);
    QTest::mouseMove(main, press + QPoint(40, 0));
    QTest::mouseRelease(main, Qt::LeftButton, {}, press + QPoint(40, 0));
    // Step 10: a drag unit is 1, and 40 pixels are ten units.
    EXPECT_DOUBLE_EQ(main->Min(), -10);
    EXPECT_DOUBLE_EQ(main->Max(), 90);
}

TEST(RChart, GridColourLeavesFieldsWithTheirOwnColour_ScaleColourOnlyTheMainScale) {
    TRChart c;
    c.resize(300, 300);
    c.SetFieldCount(2);
    c.Field(1)->SetColor(clWhite);
    c.SetGridColor(kRed);
    EXPECT_EQ(c.Field(0)->GridColor(), kRed);
    EXPECT_EQ(c.Field(1)->GridColor(), clGray);

    c.SetScaleColor(kBlue);
    EXPECT_EQ(c.MainScale()->ScaleColor(), kBlue);
    EXPECT_EQ(c.Field(0)->AddScale()->ScaleColor(), clBlack);
}

TEST(RChart, HidingScalesPicksTheGridScale) {
    TRChart c;
    c.resize(300, 300);
    c.SetFieldCount(1);
    TChartField* f = c.Field(0);
    TScale* a = f->AddScale();
    TScale* b = f->AddScale();
    EXPECT_EQ(f->Box()->GridScale, a);
    a->SetVisible(false);
    EXPECT_EQ(f->Box()->GridScale, b);
    b->SetVisible(false); // none visible: the first
    EXPECT_EQ(f->Box()->GridScale, a);
    b->SetVisible(true);
    EXPECT_EQ(f->Box()->GridScale, b);
    a->SetVisible(true);
    EXPECT_EQ(f->Box()->GridScale, a);
    a->SetVisible(false);
    f->DeleteScale(0);
    EXPECT_EQ(f->Box()->GridScale, b);
    EXPECT_THROW(f->GetScale(1), EListError);
}

TEST(RChart, CaptionChangeFiresOnce) {
    TRChart c;
    int fired = 0;
    c.OnChCaption = [&](QObject* sender) {
        EXPECT_EQ(sender, &c);
        ++fired;
    };
    c.SetCaption("Диаграмма");
    c.SetCaption("Диаграмма");
    EXPECT_EQ(fired, 1);
}

namespace {
// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

TEST(RChart, BeginUpdateHoldsRefreshesUntilEndUpdate) {
    HorChart h;
    h.chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.chart));
    QCoreApplication::processEvents();
    TPaintCounter box(h.chart.Field(0)->Box());

    h.chart.BeginUpdate();
    h.chart.SetMin(10); // the main scale asks for a repaint of every field
    h.data.table.RefreshCharts();
    h.chart.RepaintFields();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.paints, 0);

    h.chart.EndUpdate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.paints > 0; }, 5000));
}

TEST(RChart, AssignCopiesScalesRangesCaptionsAndSeries) {
    HorChart h;
    TScale* second = h.chart.Field(0)->AddScale();
    second->SetCaption("Второй");
    second->SetRange(-5, 5);
    second->AddSeries(std::make_unique<TLineSeries>(&h.data.table, 10, 0x00FF00));
    second->AddSeries(std::make_unique<TLineSeries>(&h.data.table, 11, 0x00FFFF));
    h.value->Series(0)->SetCaption("Канал 1");
    h.chart.SetMin(10);
    h.chart.SetMax(90);
    h.chart.SetCaption("Видео");

    TRChart copy;
    copy.resize(500, 320);
    copy.Assign(h.chart);
    // The copy draws from its own snapshot of the table, never from the source's arrays.
    ASSERT_NE(copy.Table(), nullptr);
    EXPECT_NE(copy.Table(), &h.data.table);
    EXPECT_EQ(h.data.table.ChartCount(), 1);
    EXPECT_EQ(copy.Caption(), "Видео");
    EXPECT_EQ(copy.Min(), 10);
    EXPECT_EQ(copy.Max(), 90);
    ASSERT_EQ(copy.FieldCount(), 1);
    ASSERT_EQ(copy.Field(0)->ScaleCount(), 2);
    for (int i = 0; i < 2; ++i) {
        TScale* from = h.chart.Field(0)->GetScale(i);
        TScale* to = copy.Field(0)->GetScale(i);
        EXPECT_EQ(to->Min(), from->Min());
        EXPECT_EQ(to->Max(), from->Max());
        EXPECT_EQ(to->Caption(), from->Caption());
        ASSERT_EQ(to->SeriesCount(), from->SeriesCount());
        for (int k = 0; k < from->SeriesCount(); ++k) {
            auto* a = static_cast<TLineSeries*>(from->Series(k));
            auto* b = static_cast<TLineSeries*>(to->Series(k));
            EXPECT_NE(a, b);
            ASSERT_NE(b->ValueArray, nullptr);
            EXPECT_NE(b->ValueArray, a->ValueArray);
            EXPECT_EQ(b->ValueArray->Count(), a->ValueArray->Count());
            EXPECT_EQ(b->ArgumentArray, copy.Table()->ArgumentArray);
            EXPECT_EQ(b->Color(), a->Color());
            EXPECT_EQ(b->Caption(), a->Caption());
        }
    }
    copy.RepaintFields();
    const QImage img = Grab(copy);
    Save(img, "assigned_copy");
    TChartBox* box = copy.Field(0)->Box();
    const int x = copy.MainScale()->ValueToPixel(50);
    const int y = copy.Field(0)->GetScale(0)->ValueToPixel(50);
    EXPECT_EQ(img.pixelColor(InChart(box, x, y, &copy)), ToQColor(kBlue));
}

TEST(RChart, DestroyedTableLeavesSeriesUnbound) {
    auto data = std::make_unique<LiveData>();
    TRChart c;
    c.resize(300, 300);
    c.SetFieldCount(1);
    c.SetTable(&data->table);
    TScale* s = c.Field(0)->AddScale();
    TSeries* series = s->AddSeries(std::make_unique<TLineSeries>(&data->table, 10, kRed));
    data.reset();
    EXPECT_EQ(c.Table(), nullptr);
    EXPECT_EQ(series->ValueArray, nullptr);
    Grab(c); // draws nothing, touches nothing freed
}

TEST(ChartCursors, SixPicturesAtNormalAndHighDpi) {
    for (int n = 1; n <= 6; ++n)
        for (qreal dpr : {1.0, 2.0}) {
            const QPixmap pm = ChartCursorPixmap(n, dpr);
            EXPECT_EQ(pm.width(), static_cast<int>(32 * dpr));
            const QImage img = pm.toImage();
            EXPECT_EQ(img.pixelColor(int(16 * dpr), int(16 * dpr)), QColor(Qt::black)) << n;
            Save(img, qPrintable(QString("cursor_%1_%2x").arg(n).arg(dpr)));
        }
    EXPECT_FALSE(ChartCursor(crVertMove).pixmap().isNull());
}

TEST(RChart, LogScaleLabelsEveryDecadeWithItsValue) {
    // The composition history's log scale: "0.##" would print 0.0001 and 0.001 as "0".
    TRChart c;
    c.resize(500, 300);
    c.SetFieldCount(1);
    c.SetOrientation(foVertical);
    TScale* s = c.Field(0)->AddScale();
    s->SetMin(0.0001);
    s->SetMax(100);
    s->SetStepMode(stmLog);
    s->SetFormat("0.##");
    QStringList labels;
    for (const TTick& t : ScaleTicks(s->Math))
        if (t.Major)
            labels << s->LabelText(t.Value);
    EXPECT_FALSE(labels.contains("0")) << labels.join(' ').toStdString();
    for (QString decade : {"0.001", "0.01", "0.1", "1", "10", "100"}) {
        decade.replace('.', DecimalSeparator());
        EXPECT_TRUE(labels.contains(decade))
            << decade.toStdString() << ": " << labels.join(' ').toStdString();
    }
}
