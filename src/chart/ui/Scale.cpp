// Scale controls: setters, sizing, drawing and dragging.
#include "chart/ui/Scale.h"

#include "chart/FloatFormat.h"
#include "chart/Texts.h"
#include "chart/ui/ChartCursors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

TScale::TScale(QWidget* parent) : TFastControl(parent) {
    caption_ = ChartTexts::ScaleCaption;
    format_ = ChartTexts::DefaultFormat;
    setMouseTracking(true);
    Math.RecalcSteps();
}

TScale::~TScale() = default;

void TScale::SetMin(double v) {
    Math.Min = v;
    Changed();
}
void TScale::SetMax(double v) {
    Math.Max = v;
    Changed();
}
void TScale::SetInverted(bool v) {
    Math.Inverted = v;
    Changed();
}
void TScale::SetAsDateTime(bool v) {
    Math.AsDateTime = v;
    format_ = (v ? ChartTexts::DateTimeFormat : ChartTexts::DefaultFormat);
}
void TScale::SetOffset(int v) {
    if (v == Math.Offset)
        return;
    Math.Offset = static_cast<int16_t>(v);
    Changed();
}
void TScale::SetEndMargin(int v) {
    Math.EndMargin = static_cast<int16_t>(v);
    Changed();
}
void TScale::SetMargins(int offset, int endMargin) {
    if (offset == Math.Offset && endMargin == Math.EndMargin)
        return;
    Math.Offset = static_cast<int16_t>(offset);
    Math.EndMargin = static_cast<int16_t>(endMargin);
    Changed();
}
void TScale::SetStepMode(TStepMode mode) {
    Math.StepMode = mode;
    Changed();
}
void TScale::SetStep(double step) {
    if (Math.StepMode > stmFixed)
        return;
    Math.Step = step;
    Changed();
}
void TScale::SetStepCount(int n) {
    if (Math.StepMode != stmByCount)
        return;
    Math.StepCount = static_cast<int16_t>(n);
    Changed();
}
void TScale::SetRoundFirst(bool v) {
    Math.RoundFirst = v;
    Changed();
}
void TScale::SetScaleColor(uint32_t colour) {
    scaleColor_ = colour;
    update();
}
void TScale::SetFormat(const QString& format) {
    format_ = format;
    Changed();
}
void TScale::SetCaption(const QString& text) {
    caption_ = text;
    Changed();
    if (OnChange)
        OnChange(this);
}
void TScale::SetShowCaption(bool v) {
    showCaption_ = v;
    Changed();
}
void TScale::SetIsMain(bool v) {
    Math.IsMain = v;
    Changed();
}
void TScale::SetLimits(double lower, double upper) {
    Math.SetLimits(lower, upper);
    Changed();
}
void TScale::SetRange(double a, double b) {
    Math.SetRange(a, b);
    Changed();
}
void TScale::SetLocked(bool flag) {
    locked_ = flag;
    Changed();
}

void TScale::SetVisible(bool v) {
    if (v == visible_)
        return;
    visible_ = v;
    QWidget::setVisible(v);
    // Before the resize handling, so that the repaint it leads to draws the right grid.
    if (auto* holder = dynamic_cast<TScaleHolder*>(parentWidget()))
        holder->ScaleVisibilityChanged(this);
    if (v) {
        ResizeHandling();
        if (auto* a = dynamic_cast<TChildArranger*>(parentWidget()))
            a->ArrangeChildren();
    } else {
        FireResized();
    }
}

void TScale::Changed() {
    if (locked_)
        return;
    ResizeHandling();
}

void TScale::Refresh() {
    if (!(look() == painted_))
        update();
}

void TScale::paintEvent(QPaintEvent* e) {
    painted_ = look();
    TFastControl::paintEvent(e);
}

void TScale::SizeChanged() {
    handledSize_ = size();
    ResizeHandling();
}

void TScale::FireResized() {
    if (OnResized)
        OnResized(this);
}

TSeries* TScale::AddSeries(std::unique_ptr<TSeries> series) {
    TSeries* s = series.get();
    series_.push_back(std::move(series));
    s->OnChange = [this](TSeries*) {
        if (OnChange)
            OnChange(this);
    };
    s->Scale = this;
    if (OnChange)
        OnChange(this);
    return s;
}

TSeries* TScale::Series(int index) const {
    if (index < 0 || index >= SeriesCount())
        ListIndexError(index);
    return series_[static_cast<size_t>(index)].get();
}

QString TScale::LabelText(double value) const {
    if (Math.AsDateTime)
        return FormatDateTime(format_, value);
    // Every decade of a log scale is labelled with its value: with the format's decimals
    // alone the small ones would all read "0".
    if (Math.StepMode == stmLog)
        return FormatFloatSignificant(format_, value);
    return FormatFloat(format_, value);
}

int TScale::LabelWidth(double value) const {
    return fontMetrics().horizontalAdvance(LabelText(value));
}

int TScale::TextHeight() const {
    return fontMetrics().height();
}

void TScale::Assign(const TScale& s) {
    SetLocked(true);
    SetVisible(s.Visible());
    Math.IsMain = s.Math.IsMain;
    canMove_ = s.canMove_;
    Math.AsDateTime = s.Math.AsDateTime;
    Math.StepMode = s.Math.StepMode;
    SetStep(s.Math.Step);
    SetStepCount(s.Math.StepCount);
    Math.EndMargin = s.Math.EndMargin;
    Math.Inverted = s.Math.Inverted;
    Math.Max = s.Math.Max;
    Math.Min = s.Math.Min;
    Math.LowerLimit = s.Math.LowerLimit;
    Math.UpperLimit = s.Math.UpperLimit;
    Math.Offset = s.Math.Offset;
    scaleColor_ = s.scaleColor_;
    Math.RoundFirst = s.Math.RoundFirst;
    format_ = s.format_;
    caption_ = s.caption_;
    showCaption_ = s.showCaption_;
    Math.VisibleRange = Math.Max - Math.Min;
    SetLocked(false);
}

void TScale::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    const bool coarse = e->modifiers() & Qt::ShiftModifier;
    Math.BeginDrag(IsVertical() ? p.y() : p.x(), Length(), coarse, canMove_);
}

void TScale::mouseMoveEvent(QMouseEvent* e) {
    if (!canMove_)
        return;
    const QPoint p = e->position().toPoint();
    const int pos = IsVertical() ? p.y() : p.x();
    if (!Math.Dragging && Length() > 0) {
        const int zone = std::clamp(pos * 3 / Length(), 0, 2);
        static const int hor[] = {crHorMin, crHorMove, crHorMax};
        static const int ver[] = {crVertMin, crVertMove, crVertMax};
        setCursor(ChartCursor(IsVertical() ? ver[zone] : hor[zone]));
    }
    if (Math.DragTo(pos))
        Changed();
}

void TScale::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        Math.EndDrag();
    else
        QWidget::mouseReleaseEvent(e);
}

// Horizontal scale.

THorScale::THorScale(QWidget* parent) : TScale(parent) {
    Math.Vertical = false;
    resize(100, Thickness());
}

int THorScale::Thickness() const {
    return TextHeight() + 6 + (showCaption_ ? TextHeight() : 0);
}

void THorScale::ResizeHandling() {
    const int t = Thickness();
    if (height() != t) {
        ResizeSelf(width(), t);
        return;
    }
    RecalcSteps();
    update();
    FireResized();
}

void THorScale::PaintBuffer(QPainter& p) {
    const QFontMetrics fm = fontMetrics();
    p.setFont(font());
    p.setBrush(Qt::NoBrush);
    p.setPen(ToQColor(scaleColor_));
    const int ht = fm.height();
    int hc = 0;
    if (showCaption_) {
        hc = ht;
        const int tw = fm.horizontalAdvance(caption_);
        p.drawText(tw < width() ? (width() - tw) / 2 : 0, fm.ascent(), caption_);
    }
    if (!Math.Valid)
        return;
    int labelTop = 0, axis = 0, majorFrom = 0, majorTo = 0, middleFrom = 0, middleTo = 0,
        minorFrom = 0, minorTo = 0;
    if (AlignBottom) {
        labelTop = hc + 5;
        axis = hc + 5;
        majorFrom = hc;
        middleFrom = hc + 1;
        minorFrom = hc + 3;
        majorTo = middleTo = minorTo = axis;
    } else {
        labelTop = hc;
        axis = hc + ht;
        majorFrom = middleFrom = minorFrom = axis;
        majorTo = axis + 5;
        middleTo = axis + 4;
        minorTo = axis + 2;
    }
    bool first = true;
    int pLast = 0, hLast = 0;
    for (const TTick& t : ScaleTicks(Math)) {
        if (t.Major) {
            const QString text = LabelText(t.Value);
            const int tw = fm.horizontalAdvance(text);
            const int h = tw / 2 + 1;
            if (LabelFits(first, t.Pixel, pLast, hLast, h)) {
                p.drawText(LabelLeft(t.Pixel, tw, width()), labelTop + fm.ascent(), text);
                first = false;
                pLast = t.Pixel;
                hLast = h;
            }
            p.drawLine(t.Pixel, majorFrom, t.Pixel, majorTo);
        } else if (t.Middle) {
            p.drawLine(t.Pixel, middleFrom, t.Pixel, middleTo);
        } else {
            p.drawLine(t.Pixel, minorFrom, t.Pixel, minorTo);
        }
    }
    p.drawLine(Math.Offset, axis, Math.Length - Math.EndMargin, axis);
}

// Vertical scale.

TVertScale::TVertScale(QWidget* parent) : TScale(parent) {
    Math.Vertical = true;
    Math.Inverted = true;
    resize(40, 100);
}

void TVertScale::ResizeHandling() {
    RecalcSteps();
    int widest = 0;
    for (const TTick& t : ScaleTicks(Math))
        if (t.Major)
            widest = std::max(widest, LabelWidth(t.Value));
    const int h = TextHeight() / 2;
    const bool needed = h + 2 != Math.EndMargin || h != Math.Offset || width() != widest + 7;
    Math.EndMargin = static_cast<int16_t>(h + 2);
    if (!Math.IsMain)
        Math.Offset = static_cast<int16_t>(h);
    const int w = widest + 7 + (showCaption_ ? fontMetrics().horizontalAdvance("0") + 6 : 0);
    if (width() != w) {
        ResizeSelf(w, height());
        return;
    }
    if (needed)
        RecalcSteps();
    update();
    FireResized();
}

void TVertScale::PaintBuffer(QPainter& p) {
    const QFontMetrics fm = fontMetrics();
    p.setFont(font());
    p.setBrush(Qt::NoBrush);
    p.setPen(ToQColor(scaleColor_));
    const int fh = fm.height();
    const int h = fh / 2;
    const int W = width();
    if (showCaption_) {
        int y = std::max(0, (height() - fh * static_cast<int>(caption_.size())) / 2);
        for (const QChar c : caption_) {
            p.drawText(0, y + fm.ascent(), QString(c));
            y += c == ' ' ? fh / 2 : fh;
        }
    }
    if (!Math.Valid)
        return;
    const int axis = W - 5;
    bool first = true;
    int pLast = 0;
    for (const TTick& t : ScaleTicks(Math)) {
        if (t.Major) {
            if (first || std::abs(t.Pixel - pLast) > 2 * h) {
                const QString text = LabelText(t.Value);
                const int tw = fm.horizontalAdvance(text);
                p.drawText(W - 7 - tw, t.Pixel - h + fm.ascent(), text);
                first = false;
                pLast = t.Pixel;
            }
            p.drawLine(W, t.Pixel, axis, t.Pixel);
        } else if (t.Middle) {
            p.drawLine(W - 1, t.Pixel, axis, t.Pixel);
        } else {
            p.drawLine(W - 3, t.Pixel, axis, t.Pixel);
        }
    }
    p.drawLine(axis, Math.Offset, axis, height() - Math.EndMargin);
}
