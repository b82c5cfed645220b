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

    bool CanResizeChart() const { return FCanResizeChart; }
    void SetCanResizeChart(bool flag);
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    // 0..255; recreates every field (their scales and series are gone).
    void SetFieldCount(int n);
    uint32_t GridColor() const { return FGridColor; }
    void SetGridColor(uint32_t colour);
    double Min() const { return FMainScale->Min(); }
    double Max() const { return FMainScale->Max(); }
    void SetMin(double v) { FMainScale->SetMin(v); }
    void SetMax(double v) { FMainScale->SetMax(v); }
    TOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TOrientation o);
    uint32_t ScaleColor() const { return FScaleColor; }
    void SetScaleColor(uint32_t colour);
    TChartTable* Table() const { return FTable; }
    void SetTable(TChartTable* table);
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& text);
    TNotifyEvent OnChCaption;

    // Panel look.
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t colour);
    uint32_t EffectiveColor() const override { return FColor; }
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int w);
    TBevel BevelOuter() const { return FBevelOuter; }
    TBevel BevelInner() const { return FBevelInner; }
    void SetBevels(TBevel outer, TBevel inner);
    // The client rectangle less border and bevels.
    QRect InnerRect() const;

    TScale* MainScale() const { return FMainScale; }
    TChartField* Field(int index) const;
    int SplitterSize() const { return FSplitterSize; }
    bool ResizeByShares = false;
    bool Updating() const { return FUpdating; }

    void BeginUpdate() { FUpdating = true; }
    void EndUpdate();
    void RepaintFields() override;
    void FieldsChanged();
    void Rebind() override;
    void TableDestroyed(TChartTable* table) override;
    void MainScaleResized();
    void ScaleResized();
    void SplitterMoved();
    void AlignScales();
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

    bool FCanResizeChart = true;
    TOrientation FOrientation = foHorizontal;
    uint32_t FGridColor = clGray;
    uint32_t FScaleColor = clBlack;
    uint32_t FColor = clBtnFace;
    int FBorderWidth = 1;
    TBevel FBevelOuter = bvRaised;
    TBevel FBevelInner = bvNone;
    TChartTable* FTable = nullptr;
    QString FCaption;
    TScale* FMainScale = nullptr;
    std::vector<TChartField*> FFields;
    int FSplitterSize = 3;
    bool FUpdating = false;
    bool FArranging = false;
    bool FArrangeAgain = false;
    QSize FHandledSize{-1, -1};
    QSize FGrewFrom{-1, -1};
};
