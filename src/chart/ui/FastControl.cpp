// Off-screen painting base and the shared control helpers.
#include "chart/ui/FastControl.h"

#include <QPainter>
#include <QResizeEvent>

QColor ToQColor(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

uint32_t ParentColorOf(const QWidget* w) {
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* c = dynamic_cast<const TColored*>(p))
            return c->EffectiveColor();
    return clBtnFace;
}

void SetBounds(QWidget* w, const QRect& r) {
    const bool resized = w->size() != r.size();
    w->setGeometry(r);
    if (resized)
        if (auto* s = dynamic_cast<TSizedControl*>(w))
            s->SizeChanged();
}

TFastControl::TFastControl(QWidget* parent) : QWidget(parent) {
    // The buffer covers every pixel, so the background need not be erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

const QImage& TFastControl::PaintToBuffer() {
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    if (buffer_.size() != px) {
        buffer_ = QImage(px.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        buffer_.setDevicePixelRatio(dpr);
    }
    QPainter p(&buffer_);
    // Qt's raster engine draws aliased one-pixel lines straight into the pixels only when the
    // painter has a rectangular clip; without one it queues each pixel as a span of its own,
    // which made curves and grid lines several times slower. The clip reaches a pixel past
    // every edge, so that rounding at a fractional device pixel ratio cannot cut off an edge:
    // it clips nothing the picture has.
    p.setClipRect(rect().adjusted(-1, -1, 1, 1));
    if (FillBackground)
        p.fillRect(rect(), ToQColor(ParentColorOf(this)));
    PaintBuffer(p);
    return buffer_;
}

void TFastControl::paintEvent(QPaintEvent*) {
    PaintToBuffer();
    QPainter p(this);
    p.drawImage(0, 0, buffer_);
}

void TFastControl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (size() != handledSize_)
        SizeChanged();
}

void TFastControl::ResizeSelf(int w, int h) {
    SetBounds(this, QRect(pos(), QSize(w, h)));
    if (auto* a = dynamic_cast<TChildArranger*>(parentWidget()))
        a->ArrangeChildren();
}
