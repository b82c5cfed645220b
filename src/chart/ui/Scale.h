// Chart axes: the scale controls that draw one axis, own the value <-> pixel mapping of
// everything drawn against them and zoom or pan when dragged.
#pragma once

#include "chart/ScaleMath.h"
#include "chart/Series.h"
#include "chart/ui/FastControl.h"

#include <memory>
#include <vector>

class TScale;

// A control that holds value scales and must hear when one is shown or hidden (a field
// chooses its grid scale among the visible ones).
class TScaleHolder {
public:
    virtual void ScaleVisibilityChanged(TScale* scale) = 0;

protected:
    ~TScaleHolder() = default;
};

class TScale : public TFastControl {
    Q_OBJECT
public:
    explicit TScale(QWidget* parent = nullptr);
    ~TScale() override;

    // Published properties.
    double Min() const { return Math.Min; }
    double Max() const { return Math.Max; }
    void SetMin(double v);
    void SetMax(double v);
    bool Inverted() const { return Math.Inverted; }
    void SetInverted(bool v);
    bool AsDateTime() const { return Math.AsDateTime; }
    void SetAsDateTime(bool v);
    int Offset() const { return Math.Offset; }
    void SetOffset(int v);

    int EndMargin() const { return Math.EndMargin; }
    void SetEndMargin(int v);
    void SetMargins(int offset, int endMargin);
    TStepMode StepMode() const { return Math.StepMode; }
    void SetStepMode(TStepMode mode);
    double Step() const { return Math.Step; }
    void SetStep(double step);
    int StepCount() const { return Math.StepCount; }
    void SetStepCount(int n);
    bool RoundFirst() const { return Math.RoundFirst; }
    void SetRoundFirst(bool v);
    double FirstTick() const { return Math.FirstTick; }
    double PixelsPerUnit() const { return Math.PixelsPerUnit; }
    uint32_t ScaleColor() const { return scaleColor_; }
    void SetScaleColor(uint32_t colour);
    const QString& FormatString() const { return format_; }
    void SetFormat(const QString& format);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& text);
    bool ShowCaption() const { return showCaption_; }
    void SetShowCaption(bool v);
    bool IsMain() const { return Math.IsMain; }
    void SetIsMain(bool v);
    bool CanMove() const { return canMove_; }
    void SetCanMove(bool v) { canMove_ = v; }
    // Limits of dragging; writing them does not recompute.
    double LowerLimit() const { return Math.LowerLimit; }
    double UpperLimit() const { return Math.UpperLimit; }
    void SetLowerLimit(double v) { Math.LowerLimit = v; }
    void SetUpperLimit(double v) { Math.UpperLimit = v; }
    void SetLimits(double lower, double upper);
    void SetRange(double a, double b);
    double VisibleRange() const { return Math.VisibleRange; }
    bool Valid() const { return Math.Valid; }
    bool Locked() const { return locked_; }
    void SetLocked(bool flag);
    // The scale's own visibility (independent of whether its window is on screen).
    bool Visible() const { return visible_; }
    void SetVisible(bool v);

    // Recompute, repaint and report (the resize handling of the concrete scale).
    void Changed();
    // Repaints when something it draws changed since its last paint.
    void Refresh();
    void RecalcSteps() { Math.Recalc(Length()); }
    int TickToPixel(double v) const { return Math.TickToPixel(v); }
    int ValueToPixel(double v) const { return Math.ValueToPixel(v); }
    int FillPoints(const TPointArray& a, TPoint* points, int count, bool isX) const {
        return Math.FillPoints(a, points, count, isX);
    }
    void BeginTicks() { Math.BeginTicks(); }
    int NextTick() { return Math.NextTick(); }

    // The scale owns the series from now on.
    TSeries* AddSeries(std::unique_ptr<TSeries> series);
    int SeriesCount() const { return static_cast<int>(series_.size()); }
    TSeries* Series(int index) const;
    const std::vector<std::unique_ptr<TSeries>>& SeriesList() const { return series_; }

    QString LabelText(double value) const;
    int LabelWidth(double value) const;
    void Assign(const TScale& source);

    virtual bool IsVertical() const = 0;
    int Length() const { return IsVertical() ? height() : width(); }

    TNotifyEvent OnChange;
    TNotifyEvent OnResized;

    // The arithmetic; painting and sizing read and adjust it.
    TScaleMath Math;

protected:
    virtual void ResizeHandling() = 0;
    void paintEvent(QPaintEvent* e) override;
    void SizeChanged() override;
    void FireResized();
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    int TextHeight() const;

    uint32_t scaleColor_ = clBlack;
    QString format_;
    QString caption_;
    bool showCaption_ = true;

private:
    struct TLook {
        TScaleKey Math;
        QString Caption, Format;
        uint32_t Color;
        bool ShowCaption;
        QSize Size;
        bool operator==(const TLook&) const = default;
    };
    TLook look() const {
        return {ScaleKey(Math), caption_, format_, scaleColor_, showCaption_, size()};
    }
    TLook painted_{};
    bool canMove_ = true;
    bool locked_ = false;
    bool visible_ = true;
    std::vector<std::unique_ptr<TSeries>> series_;
};

class THorScale : public TScale {
    Q_OBJECT
public:
    explicit THorScale(QWidget* parent = nullptr);
    bool IsVertical() const override { return false; }
    // Bottom-aligned scales (the main scale) hang their ticks from the top.
    bool AlignBottom = true;
    int Thickness() const;

protected:
    void PaintBuffer(QPainter& canvas) override;
    void ResizeHandling() override;
};

class TVertScale : public TScale {
    Q_OBJECT
public:
    explicit TVertScale(QWidget* parent = nullptr);
    bool IsVertical() const override { return true; }

protected:
    void PaintBuffer(QPainter& canvas) override;
    void ResizeHandling() override;
};
