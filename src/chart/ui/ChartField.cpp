// Fields, plot box and splitters.
#include "chart/ui/ChartField.h"

#include "chart/ChartLayout.h"
#include "chart/Texts.h"
#include "chart/ui/RChart.h"

#include <QMouseEvent>
#include <QPainter>

#include <QPaintEvent>

#include <algorithm>
#include <limits>

namespace {
// The plot box's canvas for series: pixel coordinates are already within ±10000.
class TPainterCanvas final : public TSeriesCanvas {
public:
    TPainterCanvas(QPainter& p, int w, int h) : painter_(p), w_(w), h_(h) {}
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    void Polyline(const TPoint* points, int count, uint32_t color) override {
        points_.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            points_[static_cast<size_t>(i)] = QPoint(points[i].X, points[i].Y);
        painter_.setPen(QPen(ToQColor(color), 0));
        if (count == 1)
            painter_.drawPoint(points_[0]);
        else
            painter_.drawPolyline(points_.data(), count);
    }

private:
    QPainter& painter_;
    int w_, h_;
    std::vector<QPoint> points_;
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
    : TFastControl(field), MainScale(mainScale), field_(field) {}

TChartBox::TGridKey TChartBox::gridKey() const {
    TGridKey k{};
    k.Size = size();
    k.Ratio = devicePixelRatioF();
    k.Background = ParentColorOf(this);
    k.Grid = field_->GridColor();
    k.GridScale = GridScale;
    if (MainScale)
        k.Main = ScaleKey(MainScale->Math);
    if (GridScale)
        k.Lines = ScaleKey(GridScale->Math);
    return k;
}

std::vector<TChartBox::TSeriesKey> TChartBox::seriesKeys() const {
    std::vector<TSeriesKey> keys;
    for (TScale* s : field_->Scales())
        for (const auto& series : s->SeriesList()) {
            const auto* line = dynamic_cast<const TLineSeries*>(series.get());
            keys.push_back(
                {series.get(), s, series->Visible, line ? line->Color() : 0, ScaleKey(s->Math)});
        }
    return keys;
}

void TChartBox::drawGrid(QPainter& p) {
    const int W = width(), H = height();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(ToQColor(field_->GridColor()), 0));
    TScale* grid = GridScale;
    if (!MainScale || !grid || !MainScale->Valid() || !grid->Valid())
        return;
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

bool TChartBox::appendOnly(QRect* strip) {
    *strip = QRect();
    if (!baseValid_ || !(gridKey() == gridKey_) || seriesKeys() != seriesKeys_)
        return false;
    if (!MainScale)
        return true;
    int from = std::numeric_limits<int>::max(), to = std::numeric_limits<int>::min();
    bool all = false;
    for (TScale* s : field_->Scales())
        for (const auto& series : s->SeriesList()) {
            if (!series->Visible)
                continue; // draws nothing; showing it again draws everything
            const TSeriesChange c = series->Update(MainScale->Math, s->Math);
            if (c.Kind == TSeriesChange::All)
                all = true;
            else if (c.Kind == TSeriesChange::Appended) {
                from = std::min(from, c.From);
                to = std::max(to, c.To);
            }
        }
    if (all)
        return false;
    if (from > to)
        return true;
    // A pixel of slack on each side: whatever reaches into it is drawn again too.
    from -= 1;
    to += 1;
    const bool vertical = MainScale->Math.Vertical;
    const QRect r = (vertical ? QRect(0, from, width(), to - from + 1)
                              : QRect(from, 0, to - from + 1, height())) &
                    rect();
    if (r.isEmpty())
        return true;
    // The lines that reach into the stretch are drawn whole, with the clip a full paint has,
    // on a scratch picture whose stretch holds the grid; only the stretch is then taken. Cut
    // at the stretch's edges, Qt would step a slanted line from another starting point and
    // could miss a pixel that the full paint sets.
    const qreal dpr = base_.devicePixelRatio();
    if (!gridValid_) {
        // The grid alone, made when the first stretch needs it after a change.
        grid_ = QImage(base_.size(), QImage::Format_RGB32);
        grid_.setDevicePixelRatio(dpr);
        QPainter g(&grid_);
        g.setClipRect(rect().adjusted(-1, -1, 1, 1));
        g.fillRect(rect(), ToQColor(gridKey_.Background));
        drawGrid(g);
        gridValid_ = true;
    }
    if (scratch_.size() != base_.size() || scratch_.devicePixelRatio() != dpr) {
        scratch_ = QImage(base_.size(), QImage::Format_RGB32);
        scratch_.setDevicePixelRatio(dpr);
    }
    const QRectF source(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr);
    {
        QPainter p(&scratch_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(r), grid_, source);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setClipRect(rect().adjusted(-1, -1, 1, 1));
        p.setRenderHint(QPainter::Antialiasing, false);
        TPainterCanvas canvas(p, width(), height());
        for (TScale* s : field_->Scales())
            for (const auto& series : s->SeriesList())
                if (series->Visible)
                    series->DrawRange(canvas, MainScale->Math, from, to);
    }
    QPainter p(&base_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(r), scratch_, source);
    *strip = r;
    return true;
}

void TChartBox::drawAll() {
    const TGridKey key = gridKey();
    if (!(key == gridKey_))
        gridValid_ = false;
    gridKey_ = key;
    seriesKeys_ = seriesKeys();
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize().expandedTo(QSize(1, 1));
    if (base_.size() != px || base_.devicePixelRatio() != dpr) {
        base_ = QImage(px, QImage::Format_RGB32);
        base_.setDevicePixelRatio(dpr);
        gridValid_ = false;
    }
    QPainter p(&base_);
    // The clip reaches a pixel past every edge: with a rectangular clip Qt's raster engine
    // draws aliased one-pixel lines straight into the pixels (see TFastControl).
    p.setClipRect(rect().adjusted(-1, -1, 1, 1));
    p.fillRect(rect(), ToQColor(gridKey_.Background));
    drawGrid(p);
    if (MainScale) {
        TPainterCanvas canvas(p, width(), height());
        for (TScale* s : field_->Scales())
            for (const auto& series : s->SeriesList())
                series->Draw(canvas, MainScale->Math, s->Math);
    }
    baseValid_ = true;
}

QRect TChartBox::sync() {
    QRect strip;
    if (appendOnly(&strip))
        return strip;
    drawAll();
    return rect();
}

void TChartBox::Invalidate() {
    baseValid_ = false;
    for (TScale* s : field_->Scales())
        for (const auto& series : s->SeriesList())
            series->Forget();
}

void TChartBox::Refresh() {
    if (!isVisible() || refreshPending_)
        return; // a hidden box draws everything at its first paint
    // Served once the event loop comes round, however many refreshes ask before that: a run
    // that handles several batches in one pass draws their samples once.
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &TChartBox::refreshNow, Qt::QueuedConnection);
}

void TChartBox::refreshNow() {
    refreshPending_ = false;
    if (!isVisible())
        return;
    QRect strip;
    if (appendOnly(&strip)) {
        if (!strip.isEmpty()) {
            update(strip);
            refreshed_ += strip;
        }
        return;
    }
    // Drawn once, at the next paint, however many changes come before it.
    baseValid_ = false;
    update();
    refreshed_ += rect();
}

void TChartBox::drawMarks(QPainter& p) {
    if (!MainScale)
        return;
    const int W = width(), H = height();
    const bool vertical = MainScale->Math.Vertical;
    std::vector<TReperMark*> marks;
    for (TScale* s : field_->Scales())
        for (const auto& series : s->SeriesList()) {
            // A hidden series' marks keep the pixels they had.
            if (series->Visible && series->ValueArray && series->ArgumentArray)
                series->PlaceMarks(MainScale->Math, s->Math);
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
    if (marks.empty())
        return;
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
    p.setRenderHint(QPainter::Antialiasing, false);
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

void TChartBox::PaintBuffer(QPainter& p) {
    sync();
    p.drawImage(QPointF(0, 0), base_);
    drawMarks(p);
}

void TChartBox::paintEvent(QPaintEvent* e) {
    const QRect redrawn = sync();
    // New points that arrived without a refresh show with this paint or the next.
    if (!redrawn.isEmpty() && !e->region().contains(redrawn))
        update(redrawn);
    QPainter p(this);
    const qreal dpr = base_.devicePixelRatio();
    for (const QRect& r : e->region())
        p.drawImage(QRectF(r), base_, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    p.setClipRegion(e->region());
    drawMarks(p);
}

void TChartBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    field_->ClickAt(p.x(), p.y(), !(e->modifiers() & Qt::ShiftModifier));
}

// Splitter.

TChartSplitter::TChartSplitter(TRChart* chart, TChartField* field, bool horizontalChart)
    : QWidget(chart), chart_(chart), field_(field), horizontalChart_(horizontalChart) {
    setCursor(horizontalChart ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TChartSplitter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = ToQColor(ParentColorOf(this));
    p.fillRect(rect(), face);
    p.setPen(face.lighter(130));
    if (horizontalChart_)
        p.drawLine(0, 0, width(), 0);
    else
        p.drawLine(0, 0, 0, height());
    p.setPen(face.darker(130));
    if (horizontalChart_)
        p.drawLine(0, height() - 1, width(), height() - 1);
    else
        p.drawLine(width() - 1, 0, width() - 1, height());
}

void TChartSplitter::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    const QPoint g = e->globalPosition().toPoint();
    pressPos_ = horizontalChart_ ? g.y() : g.x();
}

void TChartSplitter::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_)
        return;
    const QPoint g = e->globalPosition().toPoint();
    const int pos = horizontalChart_ ? g.y() : g.x();
    // The field before the splitter and the one after it (the next stacked field, or the
    // filling field) trade pixels, each keeping at least the minimum.
    int index = -1;
    for (int i = 0; i < chart_->FieldCount(); ++i)
        if (chart_->Field(i) == field_)
            index = i;
    if (index < 1)
        return;
    TChartField* next = chart_->Field(index + 1 < chart_->FieldCount() ? index + 1 : 0);
    const int a = field_->StackExtent(), b = next->StackExtent();
    const int delta = SplitterDelta(pos - pressPos_, a, b);
    if (delta == 0)
        return;
    pressPos_ += delta;
    if (horizontalChart_) {
        SetBounds(field_, QRect(field_->x(), field_->y(), field_->width(), a + delta));
        move(x(), y() + delta);
        SetBounds(next, QRect(next->x(), next->y() + delta, next->width(), b - delta));
    } else {
        SetBounds(field_, QRect(field_->x(), field_->y(), a + delta, field_->height()));
        move(x() + delta, y());
        SetBounds(next, QRect(next->x() + delta, next->y(), b - delta, next->height()));
    }
}

void TChartSplitter::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    chart_->SplitterMoved();
}

// Field.

TChartField::TChartField(TRChart& chart, bool horizontal)
    : QWidget(&chart), chart_(&chart), horizontal_(horizontal) {
    box_ = new TChartBox(this, chart.MainScale());
    spacer_ = new TSpacer(this);
    Text = ChartTexts::FieldCaption;
    const int n = chart.FieldCount();
    for (int i = 0; i < n; ++i)
        chart.Field(i)->Share = 1.0 / (n + 1);
    Share = 1.0 / (n + 1);
}

TChartField::~TChartField() {
    delete splitter_;
    // Scales (and their series) go before the box that draws them.
    for (TScale* s : scales_)
        delete s;
    scales_.clear();
}

void TChartField::AttachSplitter(TRChart& chart) {
    if (chart.FieldCount() < 1)
        return;
    splitter_ = new TChartSplitter(&chart, this, horizontal_);
    splitter_->setVisible(chart.CanResizeChart());
}

TScale* TChartField::GetScale(int index) const {
    if (index < 0 || index >= ScaleCount())
        ListIndexError(index);
    return scales_[static_cast<size_t>(index)];
}

TScale* TChartField::InsertScale(TScale* scale) {
    scales_.push_back(scale);
    scale->OnChange = OnChange;
    TRChart* chart = chart_;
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
    scales_.erase(scales_.begin() + index);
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
    for (TScale* s : scales_)
        if (s->Visible()) {
            pick = s;
            break;
        }
    if (!pick && !scales_.empty())
        pick = scales_.front();
    box_->GridScale = pick;
}

void TChartField::SetGridColor(uint32_t colour) {
    gridColor_ = colour;
    box_->update();
}

void TChartField::SetParentColor(bool v) {
    parentColor_ = v;
    update();
}

void TChartField::SetColor(uint32_t colour) {
    color_ = colour;
    parentColor_ = false;
    update();
}

uint32_t TChartField::EffectiveColor() const {
    return parentColor_ ? ParentColorOf(this) : color_;
}

void TChartField::ClickAt(int x, int y, bool nearOnly) {
    bool removed = false;
    for (TScale* s : scales_) {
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
        for (TScale* s : scales_)
            for (const auto& series : s->SeriesList())
                series->AddMark(x, y, nearOnly, box_->MainScale->Math, s->Math);
    box_->update();
}

void TChartField::Assign(const TChartField& source) {
    parentColor_ = source.parentColor_;
    if (!parentColor_)
        color_ = source.color_;
    SetGridColor(source.gridColor_);
    Share = source.Share;
    Text = source.Text;
    for (int i = 0; i < source.ScaleCount(); ++i)
        AddScale();
    for (int i = 0; i < source.ScaleCount(); ++i) {
        TScale* from = source.GetScale(i);
        TScale* to = GetScale(i);
        to->Assign(*from);
        for (const auto& series : from->SeriesList()) {
            auto copy = series->NewLike(chart_->Table(), series->ArrayNumber());
            copy->AssignSeries(*series);
            to->AddSeries(std::move(copy));
        }
    }
}

void TChartField::SizeChanged() {
    handledSize_ = size();
    ArrangeChildren();
}

void TChartField::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (size() != handledSize_)
        SizeChanged();
}

void TChartField::ArrangeChildren() {
    // A scale that resizes itself while being placed asks for another pass.
    if (arranging_) {
        arrangeAgain_ = true;
        return;
    }
    arranging_ = true;
    for (int pass = 0; pass < 8; ++pass) {
        arrangeAgain_ = false;
        const int W = width(), H = height();
        if (horizontal_) {
            SetBounds(spacer_, QRect(0, 0, spacerExtent_, H));
            int x = spacerExtent_;
            for (auto it = scales_.rbegin(); it != scales_.rend(); ++it)
                if ((*it)->Visible()) {
                    SetBounds(*it, QRect(x, 0, (*it)->width(), H));
                    x += (*it)->width();
                }
            SetBounds(box_, QRect(x, 0, std::max(0, W - x), H));
        } else {
            SetBounds(spacer_, QRect(0, 0, W, spacerExtent_));
            int y = spacerExtent_;
            for (auto it = scales_.rbegin(); it != scales_.rend(); ++it)
                if ((*it)->Visible()) {
                    SetBounds(*it, QRect(0, y, W, (*it)->height()));
                    y += (*it)->height();
                }
            SetBounds(box_, QRect(0, y, W, std::max(0, H - y)));
        }
        if (!arrangeAgain_)
            break;
    }
    arranging_ = false;
}

// Horizontal field.

THorChartField::THorChartField(TRChart& chart) : TChartField(chart, true) {}

int THorChartField::ScalesExtent() {
    int sum = 0;
    for (TScale* s : scales_)
        if (s->Visible())
            sum += s->width();
    return scalesExtent_ = sum;
}

void THorChartField::SetSpacer(int extent) {
    spacerExtent_ = std::max(0, extent - ScalesExtent());
    ArrangeChildren();
}

void THorChartField::SyncHiddenScales() {
    for (TScale* s : scales_)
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
    for (TScale* s : scales_)
        if (s->Visible())
            sum += s->height();
    return scalesExtent_ = sum;
}

void TVertChartField::SetSpacer(int extent) {
    const int e = std::max(0, extent - ScalesExtent());
    if (e != spacerExtent_)
        spacerExtent_ = e;
    ArrangeChildren();
}

void TVertChartField::SyncHiddenScales() {
    for (TScale* s : scales_)
        if (!s->Visible()) {
            s->setGeometry(0, s->y(), width(), s->height());
            s->RecalcSteps();
        }
}

void TVertChartField::FitLabels() {
    int start = 0, end = 0;
    for (TScale* s : scales_) {
        int a = s->LabelWidth(s->FirstTick()) / 2;
        int b = s->LabelWidth(s->Max()) / 2;
        if (s->Inverted())
            std::swap(a, b);
        start = std::max(start, a);
        end = std::max(end, b);
    }
    for (TScale* s : scales_)
        s->SetMargins(start, end);
}

TScale* TVertChartField::AddScale() {
    auto* s = new THorScale(this);
    s->AlignBottom = false;
    s->resize(width(), s->height());
    return InsertScale(s);
}
