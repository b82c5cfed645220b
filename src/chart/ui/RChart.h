// The chart control: a panel with one main (argument) scale and its fields, laid out by
// the chart itself, bound to a data table, and copyable for printing.
#pragma once

#include "chart/ChartTable.h"
#include "chart/ui/ChartField.h"

#include <memory>
#include <vector>

enum TOrientation : uint8_t { foVertical = 0, foHorizontal = 1 };
enum TBevel : uint8_t { bvNone, bvLowered, bvRaised };

class TRChart : public QWidget,
                public TChartTableClient,
                public TChildArranger,
                public TColored,
                public TSizedControl {
    Q_OBJECT
public:
    explicit TRChart(QWidget* parent = nullptr);
    ~TRChart() override;

    bool CanResizeChart() const { return canResizeChart_; }
    void SetCanResizeChart(bool flag);
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    // 0..255; recreates every field (their scales and series are gone).
    void SetFieldCount(int n);
    uint32_t GridColor() const { return gridColor_; }
    void SetGridColor(uint32_t colour);
    double Min() const { return mainScale_->Min(); }
    double Max() const { return mainScale_->Max(); }
    void SetMin(double v) { mainScale_->SetMin(v); }
    void SetMax(double v) { mainScale_->SetMax(v); }
    TOrientation Orientation() const { return orientation_; }
    void SetOrientation(TOrientation o);
    uint32_t ScaleColor() const { return scaleColor_; }
    void SetScaleColor(uint32_t colour);
    TChartTable* Table() const { return table_; }
    void SetTable(TChartTable* table);
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& text);
    TNotifyEvent OnChCaption;

    // Panel look.
    uint32_t Color() const { return color_; }
    void SetColor(uint32_t colour);
    uint32_t EffectiveColor() const override { return color_; }
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int w);
    TBevel BevelOuter() const { return bevelOuter_; }
    TBevel BevelInner() const { return bevelInner_; }
    void SetBevels(TBevel outer, TBevel inner);
    // The client rectangle less border and bevels.
    QRect InnerRect() const;

    TScale* MainScale() const { return mainScale_; }
    TChartField* Field(int index) const;
    int SplitterSize() const { return splitterSize_; }
    bool ResizeByShares = false;
    bool Updating() const { return updating_; }

    void BeginUpdate() { updating_ = true; }
    void EndUpdate();
    void RepaintFields() override;
    void FieldsChanged();
    void Rebind() override;
    void TableDestroyed(TChartTable* table) override;
    void MainScaleResized();
    void ScaleResized();
    void SplitterMoved();
    void AlignScales();
    // Makes this chart a copy of `source` that draws from its own copy of the source's table,
    // so that it outlives the source and its table, and they it, in any order.
    void Assign(const TRChart& source);

    // The layout; runs on every size change.
    void ArrangeChildren() override;
    void SizeChanged() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void FreeFields();
    void CreateFields(int n);
    void CreateMainScale();
    void UpdateSplitterSize();
    void DoLayout();

    bool canResizeChart_ = true;
    TOrientation orientation_ = foHorizontal;
    uint32_t gridColor_ = clGray;
    uint32_t scaleColor_ = clBlack;
    uint32_t color_ = clBtnFace;
    int borderWidth_ = 1;
    TBevel bevelOuter_ = bvRaised;
    TBevel bevelInner_ = bvNone;
    TChartTable* table_ = nullptr;
    std::unique_ptr<TChartTable> ownTable_; // the data of a copy made by Assign
    QString caption_;
    TScale* mainScale_ = nullptr;
    std::vector<TChartField*> fields_;
    int splitterSize_ = 3;
    bool updating_ = false;
    bool arranging_ = false;
    bool arrangeAgain_ = false;
    QSize handledSize_{-1, -1};
    QSize grewFrom_{-1, -1};
};
