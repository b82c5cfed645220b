// Fields, plot box and splitters.
#include "chart/ui/ChartField.h"

#include "chart/ChartLayout.h"
#include "chart/Texts.h"
#include "chart/ui/RChart.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
// The plot box's canvas for series: pixel coordinates are already within ±10000.
class TPainterCanvas final : public TSeriesCanvas {
public:
    TPainterCanvas(QPainter& p, int w, int h) : FPainter(p), FW(w), FH(h) {}
    int Width() const override { return FW; }
    int Height() const override { return FH; }
    void Polyline(const TPoint* points, int count, uint32_t color) override {
        FPoints.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            FPoints[static_cast<size_t>(i)] = QPoint(points[i].X, points[i].Y);
        FPainter.setPen(QPen(ToQColor(color), 0));
        FPainter.drawPolyline(FPoints.data(), count);
    }

private:
    QPainter& FPainter;
    int FW, FH;
    std::vector<QPoint> FPoints;
};

// The spacer: a plain area in its parent's colour.
class TSpacer final : public TFastControl {
public:
    using TFastControl::TFastControl;

protected:
    void PaintBuffer(QPainter&) override {}
};
} // namespace

// Plot box.

TChartBox::TChartBox(TChartField* field, TScale* mainScale)
    : TFastControl(field), MainScale(mainScale), FField(field) {}

void TChartBox::PaintBuffer(QPainter& p) {
    const int W = width(), H = height();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(ToQColor(FField->GridColor()), 0));
    TScale* grid = GridScale;
    if (MainScale && grid && MainScale->Valid() && grid->Valid()) {
        TScaleMath& m = MainScale->Math;
        TScaleMath& g = grid->Math;
        if (m.Vertical) {
            for (int y : GridLines(m, m.Offset, H - m.EndMargin - 1))
                p.drawLine(0, y, W, y);
            for (int x : GridLines(g, 0, W - g.EndMargin - 1))
                p.drawLine(x, 0, x, H);
        } else {
            for (int x : GridLines(m, m.Offset, W - m.EndMargin - 1))
                p.drawLine(x, 0, x, H);
            for (int y : GridLines(g, 0, H - g.EndMargin - 1))
                p.drawLine(0, y, W, y);
        }
    }
    if (!MainScale)
        return;
    TPainterCanvas canvas(p, W, H);
    for (TScale* s : FField->Scales())
        for (const auto& series : s->SeriesList())
            series->Draw(canvas, MainScale->Math, s->Math);

    const bool vertical = MainScale->Math.Vertical;
    std::vector<TReperMark*> marks;
    for (TScale* s : FField->Scales())
        for (const auto& series : s->SeriesList()) {
            auto& list = series->Marks;
            for (int i = 0; i < list.Count();) {
                TReperMark* m = list.Items(i);
                const bool out = vertical ? (m->Y < 0 || m->Y > H) : (m->X < 0 || m->X > W);
                if (out) {
                    list.Delete(i);
                } else {
                    marks.push_back(m);
                    ++i;
                }
            }
        }
    std::stable_sort(marks.begin(), marks.end(), [](const TReperMark* a, const TReperMark* b) {
        return a->X != b->X ? a->X < b->X : a->Y < b->Y;
    });
    const QFontMetrics fm = fontMetrics();
    const int h = fm.height();
    std::vector<TMarkLabel> labels;
    for (const TReperMark* m : marks)
        labels.push_back({m->X, m->Y, fm.horizontalAdvance(m->Text)});
    const std::vector<TRect> rects = PlaceMarkLabels(labels, h);
    p.setFont(font());
    for (size_t i = 0; i < marks.size(); ++i) {
        TReperMark* m = marks[i];
        const TRect& r = rects[i];
        m->LabelRect = r;
        p.setPen(QPen(ToQColor(m->Color), 0));
        p.drawLine(m->X, m->Y, r.Left + 1, r.Bottom - 1);
        const QRect q(r.Left, r.Top, r.Width(), r.Height());
        p.fillRect(q, Qt::white);
        p.setBrush(Qt::NoBrush);
        p.drawRect(q.adjusted(0, 0, -1, -1));
        p.drawText(r.Left + 1, r.Top + 1 + fm.ascent(), m->Text);
    }
}

void TChartBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    FField->ClickAt(p.x(), p.y(), !(e->modifiers() & Qt::ShiftModifier));
}

// Splitter.

TChartSplitter::TChartSplitter(TRChart* chart, TChartField* field, bool horizontalChart)
    : QWidget(chart), FChart(chart), FField(field), FHorizontalChart(horizontalChart) {
    setCursor(horizontalChart ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TChartSplitter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = ToQColor(ParentColorOf(this));
    p.fillRect(rect(), face);
    p.setPen(face.lighter(130));
    if (FHorizontalChart)
        p.drawLine(0, 0, width(), 0);
    else
        p.drawLine(0, 0, 0, height());
    p.setPen(face.darker(130));
    if (FHorizontalChart)
        p.drawLine(0, height() - 1, width(), height() - 1);
    else
        p.drawLine(width() - 1, 0, width() - 1, height());
}

void TChartSplitter::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    FDragging = true;
    const QPoint g = e->globalPosition().toPoint();
    FPressPos = FHorizontalChart ? g.y() : g.x();
}

void TChartSplitter::mouseMoveEvent(QMouseEvent* e) {
    if (!FDragging)
        return;
    const QPoint g = e->globalPosition().toPoint();
    const int pos = FHorizontalChart ? g.y() : g.x();
    // The field before the splitter and the one after it (the next stacked field, or the
    // filling field) trade pixels, each keeping at least the minimum.
    int index = -1;
    for (int i = 0; i < FChart->FieldCount(); ++i)
        if (FChart->Field(i) == FField)
            index = i;
    if (index < 1)
        return;
    TChartField* next = FChart->Field(index + 1 < FChart->FieldCount() ? index + 1 : 0);
    const int a = FField->StackExtent(), b = next->StackExtent();
    const int delta = SplitterDelta(pos - FPressPos, a, b);
    if (delta == 0)
        return;
    FPressPos += delta;
    if (FHorizontalChart) {
        SetBounds(FField, QRect(FField->x(), FField->y(), FField->width(), a + delta));
        move(x(), y() + delta);
        SetBounds(next, QRect(next->x(), next->y() + delta, next->width(), b - delta));
    } else {
        SetBounds(FField, QRect(FField->x(), FField->y(), a + delta, FField->height()));
        move(x() + delta, y());
        SetBounds(next, QRect(next->x() + delta, next->y(), b - delta, next->height()));
    }
}

void TChartSplitter::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !FDragging)
        return;
    FDragging = false;
    FChart->SplitterMoved();
}

// Field.

TChartField::TChartField(TRChart& chart, bool horizontal)
    : QWidget(&chart), FChart(&chart), FHorizontal(horizontal) {
    FBox = new TChartBox(this, chart.MainScale());
    FSpacer = new TSpacer(this);
    Text = ChartTexts::FieldCaption;
    const int n = chart.FieldCount();
    for (int i = 0; i < n; ++i)
        chart.Field(i)->Share = 1.0 / (n + 1);
    Share = 1.0 / (n + 1);
}

TChartField::~TChartField() {
    delete FSplitter;
    // Scales (and their series) go before the box that draws them.
    for (TScale* s : FScales)
        delete s;
    FScales.clear();
}

void TChartField::AttachSplitter(TRChart& chart) {
    if (chart.FieldCount() < 1)
        return;
    FSplitter = new TChartSplitter(&chart, this, FHorizontal);
    FSplitter->setVisible(chart.CanResizeChart());
}

TScale* TChartField::GetScale(int index) const {
    if (index < 0 || index >= ScaleCount())
        ListIndexError(index);
    return FScales[static_cast<size_t>(index)];
}

TScale* TChartField::InsertScale(TScale* scale) {
    FScales.push_back(scale);
    scale->OnChange = OnChange;
    TRChart* chart = FChart;
    scale->OnResized = [chart](QObject*) { chart->ScaleResized(); };
    scale->setFont(font());
    ScalesExtent();
    ArrangeChildren();
    PickGridScale();
    Changed();
    return scale;
}

void TChartField::DeleteScale(int index) {
    TScale* s = GetScale(index);
    FScales.erase(FScales.begin() + index);
    auto handler = s->OnResized;
    delete s;
    PickGridScale();
    ScalesExtent();
    ArrangeChildren();
    if (handler)
        handler(this);
    Changed();
}

void TChartField::PickGridScale() {
    TScale* pick = nullptr;
    for (TScale* s : FScales)
        if (s->Visible()) {
            pick = s;
            break;
        }
    if (!pick && !FScales.empty())
        pick = FScales.front();
    FBox->GridScale = pick;
}

void TChartField::SetGridColor(uint32_t colour) {
    FGridColor = colour;
    FBox->update();
}

void TChartField::SetParentColor(bool v) {
    FParentColor = v;
    update();
}

void TChartField::SetColor(uint32_t colour) {
    FColor = colour;
    FParentColor = false;
    update();
}

uint32_t TChartField::EffectiveColor() const {
    return FParentColor ? ParentColorOf(this) : FColor;
}

void TChartField::ClickAt(int x, int y, bool nearOnly) {
    bool removed = false;
    for (TScale* s : FScales) {
        for (const auto& series : s->SeriesList()) {
            for (int i = 0; i < series->Marks.Count(); ++i)
                if (series->Marks.Items(i)->LabelRect.Contains(x, y)) {
                    series->Marks.Delete(i);
                    removed = true;
                    break;
                }
            if (removed)
                break;
        }
        if (removed)
            break;
    }
    if (!removed)
        for (TScale* s : FScales)
            for (const auto& series : s->SeriesList())
                series->AddMark(x, y, nearOnly, FBox->MainScale->Math, s->Math);
    FBox->update();
}

void TChartField::Assign(const TChartField& source) {
    FParentColor = source.FParentColor;
    if (!FParentColor)
        FColor = source.FColor;
    SetGridColor(source.FGridColor);
    Share = source.Share;
    Text = source.Text;
    for (int i = 0; i < source.ScaleCount(); ++i)
        AddScale();
    for (int i = 0; i < source.ScaleCount(); ++i) {
        TScale* from = source.GetScale(i);
        TScale* to = GetScale(i);
        to->Assign(*from);
        for (const auto& series : from->SeriesList()) {
            auto copy = series->NewLike(FChart->Table(), series->ArrayNumber());
            copy->AssignSeries(*series);
            to->AddSeries(std::move(copy));
        }
    }
}

void TChartField::SizeChanged() {
    FHandledSize = size();
    ArrangeChildren();
}

void TChartField::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (size() != FHandledSize)
        SizeChanged();
}

void TChartField::ArrangeChildren() {
    // A scale that resizes itself while being placed asks for another pass.
    if (FArranging) {
        FArrangeAgain = true;
        return;
    }
    FArranging = true;
    for (int pass = 0; pass < 8; ++pass) {
        FArrangeAgain = false;
        const int W = width(), H = height();
        if (FHorizontal) {
            SetBounds(FSpacer, QRect(0, 0, FSpacerExtent, H));
            int x = FSpacerExtent;
            for (auto it = FScales.rbegin(); it != FScales.rend(); ++it)
                if ((*it)->Visible()) {
                    SetBounds(*it, QRect(x, 0, (*it)->width(), H));
                    x += (*it)->width();
                }
            SetBounds(FBox, QRect(x, 0, std::max(0, W - x), H));
        } else {
            SetBounds(FSpacer, QRect(0, 0, W, FSpacerExtent));
            int y = FSpacerExtent;
            for (auto it = FScales.rbegin(); it != FScales.rend(); ++it)
                if ((*it)->Visible()) {
                    SetBounds(*it, QRect(0, y, W, (*it)->height()));
                    y += (*it)->height();
                }
            SetBounds(FBox, QRect(0, y, W, std::max(0, H - y)));
        }
        if (!FArrangeAgain)
            break;
    }
    FArranging = false;
}

// Horizontal field.

THorChartField::THorChartField(TRChart& chart) : TChartField(chart, true) {}

int THorChartField::ScalesExtent() {
    int sum = 0;
    for (TScale* s : FScales)
        if (s->Visible())
            sum += s->width();
    return FScalesExtent = sum;
}

void THorChartField::SetSpacer(int extent) {
    FSpacerExtent = std::max(0, extent - ScalesExtent());
    ArrangeChildren();
}

void THorChartField::SyncHiddenScales() {
    for (TScale* s : FScales)
        if (!s->Visible()) {
            s->setGeometry(s->x(), 0, s->width(), height());
            s->RecalcSteps();
        }
}

TScale* THorChartField::AddScale() {
    auto* s = new TVertScale(this);
    s->resize(s->width(), height());
    return InsertScale(s);
}

// Vertical field.

TVertChartField::TVertChartField(TRChart& chart) : TChartField(chart, false) {}

int TVertChartField::ScalesExtent() {
    int sum = 0;
    for (TScale* s : FScales)
        if (s->Visible())
            sum += s->height();
    return FScalesExtent = sum;
}

void TVertChartField::SetSpacer(int extent) {
    const int e = std::max(0, extent - ScalesExtent());
    if (e != FSpacerExtent)
        FSpacerExtent = e;
    ArrangeChildren();
}

void TVertChartField::SyncHiddenScales() {
    for (TScale* s : FScales)
        if (!s->Visible()) {
            s->setGeometry(0, s->y(), width(), s->height());
            s->RecalcSteps();
        }
}

void TVertChartField::FitLabels() {
    int start = 0, end = 0;
    for (TScale* s : FScales) {
        int a = s->LabelWidth(s->FirstTick()) / 2;
        int b = s->LabelWidth(s->Max()) / 2;
        if (s->Inverted())
            std::swap(a, b);
        start = std::max(start, a);
        end = std::max(end, b);
    }
    for (TScale* s : FScales)
        s->SetMargins(start, end);
}

TScale* TVertChartField::AddScale() {
    auto* s = new THorScale(this);
    s->AlignBottom = false;
    s->resize(width(), s->height());
    return InsertScale(s);
}
