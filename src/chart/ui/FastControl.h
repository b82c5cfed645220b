// Base of the chart's painted parts: each paints into its own off-screen picture and copies
// it to the screen in one operation, so repaints never flicker. Also the small pieces the
// chart's controls share: colour conversion, the colour chain and explicit size handling.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

using TNotifyEvent = std::function<void(QObject* sender)>;

// Colours of the system are 0x00BBGGRR.
QColor ToQColor(uint32_t colour);
inline constexpr uint32_t clBlack = 0x000000;
inline constexpr uint32_t clGray = 0x808080;
inline constexpr uint32_t clWhite = 0xFFFFFF;
inline constexpr uint32_t clBtnFace = 0xF0F0F0;

// A control whose colour its children follow.
class TColored {
public:
    virtual uint32_t EffectiveColor() const = 0;

protected:
    ~TColored() = default;
};
// The colour a child of w shows: that of the nearest coloured ancestor.
uint32_t ParentColorOf(const QWidget* w);

// A control that handles its own size changes; the handling runs whenever the size changes
// through SetBounds (shown or not) and on resize events the control has not yet seen.
class TSizedControl {
public:
    virtual void SizeChanged() = 0;

protected:
    ~TSizedControl() = default;
};
// Places w; runs its size handling when its size changed.
void SetBounds(QWidget* w, const QRect& r);
// A control that arranges its children and must do so again when one resizes itself.
class TChildArranger {
public:
    virtual void ArrangeChildren() = 0;

protected:
    ~TChildArranger() = default;
};

class TFastControl : public QWidget, public TSizedControl {
    Q_OBJECT
public:
    explicit TFastControl(QWidget* parent = nullptr);

    bool FillBackground = true;
    const QImage& Buffer() const { return buffer_; }
    // Paints the content into the buffer now and returns it (also used by tests).
    const QImage& PaintToBuffer();
    void SizeChanged() override {}

protected:
    virtual void PaintBuffer(QPainter& canvas) = 0;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    // Resizes itself and lets the parent arrange its children again.
    void ResizeSelf(int w, int h);
    QSize handledSize_{-1, -1};

private:
    QImage buffer_;
};
