// Chart fields: one plot area each, with its value scales, the spacer that lines its plot
// box up with the chart's main scale, the splitter after it, and the plot box itself.
#pragma once

#include "chart/ui/Scale.h"

#include <utility>
#include <vector>

class TRChart;
class TChartField;

// The plot box: grid, series and reference marks. It keeps a picture of the grid and the
// curves, and when only new points arrived it draws just the columns they touch: a live
// chart repaints a few columns per sample instead of the whole box.
class TChartBox : public TFastControl {
    Q_OBJECT
public:
    TChartBox(TChartField* field, TScale* mainScale);
    TScale* MainScale;
    TScale* GridScale = nullptr;

    // Brings the picture up to the data and scales and repaints what changed.
    void Refresh();
    // The next paint draws everything again, from the arrays.
    void Invalidate();
    // The part of the box the refreshes asked to repaint since the last call (benchmarks
    // report it).
    QRegion TakeRefreshedArea() { return std::exchange(refreshed_, QRegion()); }

protected:
    void PaintBuffer(QPainter& canvas) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    struct TSeriesKey {
        const TSeries* Series;
        const TScale* Scale;
        bool Visible;
        uint32_t Color;
        TScaleKey Mapping;
        bool operator==(const TSeriesKey&) const = default;
    };
    struct TGridKey {
        QSize Size;
        qreal Ratio;
        uint32_t Background, Grid;
        const TScale* GridScale;
        TScaleKey Main, Lines;
        bool operator==(const TGridKey&) const = default;
    };
    TGridKey gridKey() const;
    std::vector<TSeriesKey> seriesKeys() const;
    // Brings base_ up to date; returns the rectangle it redrew (empty when none).
    QRect sync();
    // When only new points arrived, draws the stretch they touch into base_ and returns true
    // with that stretch in strip (empty when nothing shows); false when everything must be
    // drawn again.
    bool appendOnly(QRect* strip);
    void drawAll();
    void refreshNow();
    void drawGrid(QPainter& p);
    void drawMarks(QPainter& p);

    TChartField* field_;
    QImage grid_;    // background and grid
    QImage base_;    // grid and curves, without the marks
    QImage scratch_; // where the lines of a stretch are drawn before the stretch is taken
    bool gridValid_ = false;
    bool baseValid_ = false;
    bool refreshPending_ = false;
    TGridKey gridKey_{};
    std::vector<TSeriesKey> seriesKeys_;
    QRegion refreshed_;
};

// The bar between two fields; dragging it resizes both live, the chart takes the new
// shares when the drag ends.
class TChartSplitter : public QWidget {
    Q_OBJECT
public:
    TChartSplitter(TRChart* chart, TChartField* field, bool horizontalChart);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TRChart* chart_;
    TChartField* field_;
    bool horizontalChart_;
    bool dragging_ = false;
    int pressPos_ = 0;
};

class TChartField : public QWidget,
                    public TChildArranger,
                    public TColored,
                    public TSizedControl,
                    public TScaleHolder {
    Q_OBJECT
public:
    ~TChartField() override;

    virtual void FitLabels() {}
    virtual void SyncHiddenScales() = 0;
    virtual void AttachSplitter(TRChart& chart);
    virtual int ScalesExtent() = 0;
    virtual void SetSpacer(int extent) = 0;
    virtual TScale* AddScale() = 0;
    virtual void DeleteScale(int index);

    TScale* GetScale(int index) const;
    int ScaleCount() const { return static_cast<int>(scales_.size()); }
    const std::vector<TScale*>& Scales() const { return scales_; }
    void PickGridScale();
    uint32_t GridColor() const { return gridColor_; }
    void SetGridColor(uint32_t colour);
    void ClickAt(int x, int y, bool nearOnly);
    void Assign(const TChartField& source);

    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool v);
    uint32_t Color() const { return color_; }
    void SetColor(uint32_t colour); // also stops following the parent's colour
    uint32_t EffectiveColor() const override;

    TChartBox* Box() const { return box_; }
    QWidget* Spacer() const { return spacer_; }
    TChartSplitter* Splitter() const { return splitter_; }
    TRChart* Chart() const { return chart_; }
    bool IsHorizontal() const { return horizontal_; }
    int SpacerExtent() const { return spacerExtent_; }
    // Length along the chart's stacking direction (height in a horizontal chart).
    int StackExtent() const { return horizontal_ ? height() : width(); }

    double Share = 1;
    TNotifyEvent OnChange;
    QString Text;

    void ArrangeChildren() override;
    void SizeChanged() override;
    void ScaleVisibilityChanged(TScale*) override { PickGridScale(); }

protected:
    TChartField(TRChart& chart, bool horizontal);
    TScale* InsertScale(TScale* scale);
    void Changed() {
        if (OnChange)
            OnChange(this);
    }
    void resizeEvent(QResizeEvent* e) override;

    TRChart* chart_;
    const bool horizontal_;
    TChartBox* box_;
    QWidget* spacer_;
    int spacerExtent_ = 1;
    TChartSplitter* splitter_ = nullptr;
    std::vector<TScale*> scales_;
    int scalesExtent_ = 0;
    uint32_t gridColor_ = clGray;
    bool parentColor_ = true;
    uint32_t color_ = clBtnFace;
    bool arranging_ = false;
    bool arrangeAgain_ = false;
    QSize handledSize_{-1, -1};
};

// Field of a chart whose argument axis is horizontal: value scales left of the box.
class THorChartField : public TChartField {
    Q_OBJECT
public:
    explicit THorChartField(TRChart& chart);
    void SyncHiddenScales() override;
    int ScalesExtent() override;
    void SetSpacer(int extent) override;
    TScale* AddScale() override;
};

// Field of a chart whose argument axis is vertical: value scales above the box.
class TVertChartField : public TChartField {
    Q_OBJECT
public:
    explicit TVertChartField(TRChart& chart);
    void FitLabels() override;
    void SyncHiddenScales() override;
    int ScalesExtent() override;
    void SetSpacer(int extent) override;
    TScale* AddScale() override;
};
