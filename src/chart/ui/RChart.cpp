// The chart control: fields, main scale, layout, table binding and copying.
#include "chart/ui/RChart.h"

#include "chart/ChartLayout.h"

#include <QLayout>
#include <QPainter>
#include <QResizeEvent>

#include <stdexcept>

namespace {
// Resumes the chart's repaints when a bracketed change ends, however it ends.
class TUpdateBracket {
public:
    explicit TUpdateBracket(TRChart& chart) : FChart(chart) { FChart.BeginUpdate(); }
    ~TUpdateBracket() { FChart.EndUpdate(); }

private:
    TRChart& FChart;
};
} // namespace

TRChart::TRChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    CreateMainScale();
    UpdateSplitterSize();
}

TRChart::~TRChart() {
    if (FTable)
        FTable->DetachChart(this);
    FTable = nullptr;
    FreeFields();
    delete FMainScale;
    FMainScale = nullptr;
}

void TRChart::CreateMainScale() {
    if (FOrientation == foVertical)
        FMainScale = new TVertScale(this);
    else
        FMainScale = new THorScale(this);
    FMainScale->OnResized = [this](QObject*) { MainScaleResized(); };
    FMainScale->SetLocked(true);
    FMainScale->SetIsMain(true);
    FMainScale->SetScaleColor(FScaleColor);
    FMainScale->SetLocked(false);
}

void TRChart::UpdateSplitterSize() {
    FSplitterSize = FCanResizeChart ? (FOrientation == foHorizontal ? 3 : 2) : 0;
}

void TRChart::FreeFields() {
    auto fields = std::move(FFields);
    FFields.clear();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        delete *it;
}

void TRChart::CreateFields(int n) {
    for (int i = 0; i < n; ++i) {
        TChartField* f = FOrientation == foVertical
                             ? static_cast<TChartField*>(new TVertChartField(*this))
                             : static_cast<TChartField*>(new THorChartField(*this));
        f->AttachSplitter(*this);
        FFields.push_back(f);
        f->OnChange = [this](QObject*) { FieldsChanged(); };
        f->SetGridColor(FGridColor);
        f->setVisible(true);
        ResizeByShares = true;
    }
}

void TRChart::SetFieldCount(int n) {
    if (n < 0 || n > 255)
        throw std::out_of_range("FieldCount out of range");
    {
        TUpdateBracket bracket(*this);
        FreeFields();
        CreateFields(n);
        DoLayout();
    }
    FieldsChanged();
}

void TRChart::SetOrientation(TOrientation o) {
    TUpdateBracket bracket(*this);
    if (o == FOrientation)
        return;
    FOrientation = o;
    const int n = FieldCount();
    FreeFields();
    delete FMainScale;
    CreateMainScale();
    FMainScale->show();
    UpdateSplitterSize();
    CreateFields(n);
    DoLayout();
}

void TRChart::SetTable(TChartTable* table) {
    if (FTable)
        FTable->DetachChart(this);
    FTable = table;
    if (table) {
        table->AttachChart(this);
        table->RebindCharts();
    }
}

void TRChart::TableDestroyed(TChartTable* table) {
    if (table != FTable)
        return;
    FTable = nullptr;
    // The series' arrays went with the table.
    for (TChartField* f : FFields)
        for (TScale* s : f->Scales())
            for (const auto& series : s->SeriesList())
                if (series->Table() == table)
                    series->Unbind();
}

void TRChart::SetGridColor(uint32_t colour) {
    FGridColor = colour;
    for (TChartField* f : FFields)
        if (f->ParentColor())
            f->SetGridColor(colour);
}

void TRChart::SetScaleColor(uint32_t colour) {
    FScaleColor = colour;
    FMainScale->SetScaleColor(colour);
}

void TRChart::SetCanResizeChart(bool flag) {
    FCanResizeChart = flag;
    UpdateSplitterSize();
    for (TChartField* f : FFields)
        if (f->Splitter())
            f->Splitter()->setVisible(flag);
    DoLayout();
}

void TRChart::SetCaption(const QString& text) {
    if (text == FCaption)
        return;
    FCaption = text;
    if (OnChCaption)
        OnChCaption(this);
}

void TRChart::SetColor(uint32_t colour) {
    FColor = colour;
    update();
    RepaintFields();
}

void TRChart::SetBorderWidth(int w) {
    FBorderWidth = w;
    DoLayout();
}

void TRChart::SetBevels(TBevel outer, TBevel inner) {
    FBevelOuter = outer;
    FBevelInner = inner;
    DoLayout();
}

QRect TRChart::InnerRect() const {
    const int b = (FBevelOuter != bvNone ? 1 : 0) + FBorderWidth + (FBevelInner != bvNone ? 1 : 0);
    return rect().adjusted(b, b, -b, -b);
}

TChartField* TRChart::Field(int index) const {
    if (index < 0 || index >= FieldCount())
        ListIndexError(index);
    return FFields[static_cast<size_t>(index)];
}

void TRChart::EndUpdate() {
    FUpdating = false;
    RepaintFields();
}

void TRChart::RepaintFields() {
    if (FUpdating)
        return;
    // A chart resized while hidden has not been laid out for its size yet.
    if (size() != FHandledSize)
        SizeChanged();
    for (TChartField* f : FFields) {
        f->Box()->update();
        for (TScale* s : f->Scales())
            s->update();
    }
    FMainScale->update();
}

void TRChart::FieldsChanged() {
    RepaintFields();
}

void TRChart::Rebind() {
    for (TChartField* f : FFields)
        for (TScale* s : f->Scales())
            for (const auto& series : s->SeriesList())
                series->Bind();
    FieldsChanged();
}

void TRChart::MainScaleResized() {
    RepaintFields();
}

void TRChart::ScaleResized() {
    if (FUpdating)
        return;
    TUpdateBracket bracket(*this);
    AlignScales();
}

void TRChart::SplitterMoved() {
    const QRect r = InnerRect();
    const bool vertical = FOrientation == foVertical;
    const int mainExtent =
        FMainScale->Visible() ? (vertical ? FMainScale->width() : FMainScale->height()) : 0;
    // The same room the layout hands out by shares, splitters taken off, so that the next
    // layout by shares gives every field the extent it has now.
    const int total = ShareRoom(vertical ? r.width() : r.height(), mainExtent,
                                FCanResizeChart ? FSplitterSize : 0, FieldCount());
    if (total <= 0)
        return;
    for (TChartField* f : FFields)
        f->Share = static_cast<double>(f->StackExtent()) / total;
}

void TRChart::AlignScales() {
    int m = 0;
    for (TChartField* f : FFields)
        m = std::max(m, f->ScalesExtent());
    for (TChartField* f : FFields) {
        f->SetSpacer(m);
        f->FitLabels();
        f->SyncHiddenScales();
    }
    FMainScale->SetOffset(m);
}

void TRChart::SizeChanged() {
    FHandledSize = size();
    ResizeByShares = true;
    DoLayout();
}

void TRChart::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (size() != FHandledSize)
        SizeChanged();
}

void TRChart::ArrangeChildren() {
    DoLayout();
}

void TRChart::DoLayout() {
    if (FArranging) {
        FArrangeAgain = true;
        return;
    }
    FArranging = true;
    {
        TUpdateBracket bracket(*this);
        for (int pass = 0; pass < 8; ++pass) {
            FArrangeAgain = false;
            const QRect r = InnerRect();
            const bool horizontal = FOrientation == foHorizontal;
            const bool mainVisible = FMainScale->Visible();
            if (horizontal) {
                const int mh = FMainScale->height();
                SetBounds(FMainScale, QRect(r.left(), r.top() + r.height() - mh, r.width(), mh));
            } else {
                SetBounds(FMainScale, QRect(r.left(), r.top(), FMainScale->width(), r.height()));
            }
            if (FArrangeAgain)
                continue; // the main scale changed its thickness: start again
            const int mainExtent =
                mainVisible ? (horizontal ? FMainScale->height() : FMainScale->width()) : 0;
            std::vector<double> shares;
            std::vector<int> sizes;
            for (TChartField* f : FFields) {
                shares.push_back(f->Share);
                sizes.push_back(f->StackExtent());
            }
            const int room = horizontal ? r.height() : r.width();
            const int start = horizontal ? r.top() : r.left() + mainExtent;
            const int end = horizontal ? (mainVisible ? FMainScale->y() : r.top() + r.height())
                                       : r.left() + r.width();
            const int splitter = FCanResizeChart ? FSplitterSize : 0;
            // A parent's layout fixes the chart's size: growing would be undone, so squeeze.
            const bool fixedByParent = parentWidget() && parentWidget()->layout() &&
                                       parentWidget()->layout()->indexOf(this) >= 0;
            const int border = (horizontal ? height() : width()) - room;
            const int need = MinFieldExtent * FieldCount() +
                             std::max(0, FieldCount() - 1) * splitter + mainExtent + border;
            TFieldLayout layout =
                LayoutFields(start, end, room, mainExtent, splitter, shares, sizes, ResizeByShares,
                             fixedByParent || FGrewFrom == size());
            if (layout.Grow > 0) {
                // Grow once from this size; should something undo it, the next layout at
                // this size squeezes the fields instead of growing again.
                FGrewFrom = size();
                if (horizontal)
                    resize(width(), need);
                else
                    resize(need, height());
                FHandledSize = size();
                continue;
            }
            for (size_t i = 0; i < FFields.size(); ++i) {
                TChartField* f = FFields[i];
                const TFieldSpan& s = layout.Spans[i];
                if (horizontal)
                    SetBounds(f, QRect(r.left(), s.Start, r.width(), s.Extent));
                else
                    SetBounds(f, QRect(s.Start, r.top(), s.Extent, r.height()));
                if (f->Splitter()) {
                    if (horizontal)
                        SetBounds(f->Splitter(),
                                  QRect(r.left(), s.SplitterStart, r.width(), s.SplitterExtent));
                    else
                        SetBounds(f->Splitter(),
                                  QRect(s.SplitterStart, r.top(), s.SplitterExtent, r.height()));
                }
            }
            ResizeByShares = false;
            AlignScales();
            if (!FArrangeAgain)
                break;
        }
    }
    FArranging = false;
}

void TRChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = ToQColor(FColor);
    const QColor light = face.lighter(150), dark = face.darker(150);
    QRect r = rect();
    // At a device pixel ratio other than 1 the one-pixel lines below leave device pixels
    // between them that nothing paints (the chart is opaque, so they showed stale content);
    // the frame's face goes under them first.
    for (const QRect& strip : QRegion(r).subtracted(QRegion(InnerRect())))
        p.fillRect(strip, face);
    auto bevel = [&](TBevel b) {
        if (b == bvNone)
            return;
        p.setPen(b == bvRaised ? light : dark);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(b == bvRaised ? dark : light);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    };
    bevel(FBevelOuter);
    for (int i = 0; i < FBorderWidth; ++i) {
        p.setPen(face);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    bevel(FBevelInner);
    // The children cover the rest; only an empty chart shows the panel's face.
    if (FFields.empty())
        p.fillRect(r, face);
}

void TRChart::Assign(const TRChart& source) {
    FBevelOuter = source.FBevelOuter;
    FBevelInner = source.FBevelInner;
    FBorderWidth = source.FBorderWidth;
    SetCaption(source.FCaption);
    {
        TUpdateBracket bracket(*this);
        FMainScale->SetLocked(true);
        FCanResizeChart = source.FCanResizeChart;
        FGridColor = source.FGridColor;
        FScaleColor = source.FScaleColor;
        FColor = source.FColor;
        SetOrientation(source.FOrientation);
        UpdateSplitterSize();
        SetFieldCount(source.FieldCount());
        if (source.FTable) {
            // A plain reference: the copy is not attached, so table refreshes leave it alone.
            if (FTable && FTable != source.FTable)
                FTable->DetachChart(this);
            FTable = source.FTable;
        }
        for (int i = 0; i < FieldCount(); ++i)
            Field(i)->Assign(*source.Field(i));
        FMainScale->Assign(*source.FMainScale);
        FMainScale->SetScaleColor(FScaleColor);
        FMainScale->SetLocked(false);
        ResizeByShares = true;
        DoLayout();
        AlignScales();
    }
}
