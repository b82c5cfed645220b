// The chart control: fields, main scale, layout, table binding and copying.
#include "chart/ui/RChart.h"

#include "chart/ChartLayout.h"

#include <QLayout>
#include <QPainter>
#include <QResizeEvent>

#include <stdexcept>

namespace {
std::unique_ptr<TChartTable> CopyTable(const TChartTable& source) {
    auto table = std::make_unique<TChartTable>();
    for (int i = 0; i < source.ArrayCount(); ++i) {
        const TPointArray* from = source.Arrays(i);
        TPointArray* to = table->AddArray(from->Number());
        to->SetCapacity(from->Capacity());
        for (int k = 0; k < from->Count(); ++k)
            to->Add(from->ValueAt(k));
        if (from == source.ArgumentArray)
            table->ArgumentArray = to;
    }
    return table;
}

// Resumes the chart's repaints when a bracketed change ends, however it ends.
class TUpdateBracket {
public:
    explicit TUpdateBracket(TRChart& chart) : chart_(chart) { chart_.BeginUpdate(); }
    ~TUpdateBracket() { chart_.EndUpdate(); }

private:
    TRChart& chart_;
};
} // namespace

TRChart::TRChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    CreateMainScale();
    UpdateSplitterSize();
}

TRChart::~TRChart() {
    if (table_)
        table_->DetachChart(this);
    table_ = nullptr;
    FreeFields();
    delete mainScale_;
    mainScale_ = nullptr;
}

void TRChart::CreateMainScale() {
    if (orientation_ == foVertical)
        mainScale_ = new TVertScale(this);
    else
        mainScale_ = new THorScale(this);
    mainScale_->OnResized = [this](QObject*) { MainScaleResized(); };
    mainScale_->SetLocked(true);
    mainScale_->SetIsMain(true);
    mainScale_->SetScaleColor(scaleColor_);
    mainScale_->SetLocked(false);
}

void TRChart::UpdateSplitterSize() {
    splitterSize_ = canResizeChart_ ? (orientation_ == foHorizontal ? 3 : 2) : 0;
}

void TRChart::FreeFields() {
    auto fields = std::move(fields_);
    fields_.clear();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        delete *it;
}

void TRChart::CreateFields(int n) {
    for (int i = 0; i < n; ++i) {
        TChartField* f = orientation_ == foVertical
                             ? static_cast<TChartField*>(new TVertChartField(*this))
                             : static_cast<TChartField*>(new THorChartField(*this));
        f->AttachSplitter(*this);
        fields_.push_back(f);
        f->OnChange = [this](QObject*) { FieldsChanged(); };
        f->SetGridColor(gridColor_);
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
    if (o == orientation_)
        return;
    orientation_ = o;
    const int n = FieldCount();
    FreeFields();
    delete mainScale_;
    CreateMainScale();
    mainScale_->show();
    UpdateSplitterSize();
    CreateFields(n);
    DoLayout();
}

void TRChart::SetTable(TChartTable* table) {
    if (table_)
        table_->DetachChart(this);
    table_ = table;
    if (table) {
        table->AttachChart(this);
        table->RebindCharts();
    }
}

void TRChart::TableDestroyed(TChartTable* table) {
    if (table != table_)
        return;
    table_ = nullptr;
    // The series' arrays went with the table.
    for (TChartField* f : fields_)
        for (TScale* s : f->Scales())
            for (const auto& series : s->SeriesList())
                if (series->Table() == table)
                    series->Unbind();
}

void TRChart::SetGridColor(uint32_t colour) {
    gridColor_ = colour;
    for (TChartField* f : fields_)
        if (f->ParentColor())
            f->SetGridColor(colour);
}

void TRChart::SetScaleColor(uint32_t colour) {
    scaleColor_ = colour;
    mainScale_->SetScaleColor(colour);
}

void TRChart::SetCanResizeChart(bool flag) {
    canResizeChart_ = flag;
    UpdateSplitterSize();
    for (TChartField* f : fields_)
        if (f->Splitter())
            f->Splitter()->setVisible(flag);
    DoLayout();
}

void TRChart::SetCaption(const QString& text) {
    if (text == caption_)
        return;
    caption_ = text;
    if (OnChCaption)
        OnChCaption(this);
}

void TRChart::SetColor(uint32_t colour) {
    color_ = colour;
    update();
    RepaintFields();
}

void TRChart::SetBorderWidth(int w) {
    borderWidth_ = w;
    DoLayout();
}

void TRChart::SetBevels(TBevel outer, TBevel inner) {
    bevelOuter_ = outer;
    bevelInner_ = inner;
    DoLayout();
}

QRect TRChart::InnerRect() const {
    const int b = (bevelOuter_ != bvNone ? 1 : 0) + borderWidth_ + (bevelInner_ != bvNone ? 1 : 0);
    return rect().adjusted(b, b, -b, -b);
}

TChartField* TRChart::Field(int index) const {
    if (index < 0 || index >= FieldCount())
        ListIndexError(index);
    return fields_[static_cast<size_t>(index)];
}

void TRChart::EndUpdate() {
    updating_ = false;
    RepaintFields();
}

void TRChart::RepaintFields() {
    if (updating_)
        return;
    // A chart resized while hidden has not been laid out for its size yet.
    if (size() != handledSize_)
        SizeChanged();
    // Each part repaints only what changed: new points on a live chart cost a few columns.
    for (TChartField* f : fields_) {
        f->Box()->Refresh();
        for (TScale* s : f->Scales())
            s->Refresh();
    }
    mainScale_->Refresh();
}

void TRChart::FieldsChanged() {
    RepaintFields();
}

void TRChart::Rebind() {
    for (TChartField* f : fields_)
        for (TScale* s : f->Scales())
            for (const auto& series : s->SeriesList())
                series->Bind();
    FieldsChanged();
}

void TRChart::MainScaleResized() {
    RepaintFields();
}

void TRChart::ScaleResized() {
    if (updating_)
        return;
    TUpdateBracket bracket(*this);
    AlignScales();
}

void TRChart::SplitterMoved() {
    const QRect r = InnerRect();
    const bool vertical = orientation_ == foVertical;
    const int mainExtent =
        mainScale_->Visible() ? (vertical ? mainScale_->width() : mainScale_->height()) : 0;
    // The same room the layout hands out by shares, splitters taken off, so that the next
    // layout by shares gives every field the extent it has now.
    const int total = ShareRoom(vertical ? r.width() : r.height(), mainExtent,
                                canResizeChart_ ? splitterSize_ : 0, FieldCount());
    if (total <= 0)
        return;
    for (TChartField* f : fields_)
        f->Share = static_cast<double>(f->StackExtent()) / total;
}

void TRChart::AlignScales() {
    int m = 0;
    for (TChartField* f : fields_)
        m = std::max(m, f->ScalesExtent());
    for (TChartField* f : fields_) {
        f->SetSpacer(m);
        f->FitLabels();
        f->SyncHiddenScales();
    }
    mainScale_->SetOffset(m);
}

void TRChart::SizeChanged() {
    handledSize_ = size();
    ResizeByShares = true;
    DoLayout();
}

void TRChart::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (size() != handledSize_)
        SizeChanged();
}

void TRChart::ArrangeChildren() {
    DoLayout();
}

void TRChart::DoLayout() {
    if (arranging_) {
        arrangeAgain_ = true;
        return;
    }
    arranging_ = true;
    {
        TUpdateBracket bracket(*this);
        for (int pass = 0; pass < 8; ++pass) {
            arrangeAgain_ = false;
            const QRect r = InnerRect();
            const bool horizontal = orientation_ == foHorizontal;
            const bool mainVisible = mainScale_->Visible();
            if (horizontal) {
                const int mh = mainScale_->height();
                SetBounds(mainScale_, QRect(r.left(), r.top() + r.height() - mh, r.width(), mh));
            } else {
                SetBounds(mainScale_, QRect(r.left(), r.top(), mainScale_->width(), r.height()));
            }
            if (arrangeAgain_)
                continue; // the main scale changed its thickness: start again
            const int mainExtent =
                mainVisible ? (horizontal ? mainScale_->height() : mainScale_->width()) : 0;
            std::vector<double> shares;
            std::vector<int> sizes;
            for (TChartField* f : fields_) {
                shares.push_back(f->Share);
                sizes.push_back(f->StackExtent());
            }
            const int room = horizontal ? r.height() : r.width();
            const int start = horizontal ? r.top() : r.left() + mainExtent;
            const int end = horizontal ? (mainVisible ? mainScale_->y() : r.top() + r.height())
                                       : r.left() + r.width();
            const int splitter = canResizeChart_ ? splitterSize_ : 0;
            // A parent's layout fixes the chart's size: growing would be undone, so squeeze.
            const bool fixedByParent = parentWidget() && parentWidget()->layout() &&
                                       parentWidget()->layout()->indexOf(this) >= 0;
            const int border = (horizontal ? height() : width()) - room;
            const int need = MinFieldExtent * FieldCount() +
                             std::max(0, FieldCount() - 1) * splitter + mainExtent + border;
            TFieldLayout layout =
                LayoutFields(start, end, room, mainExtent, splitter, shares, sizes, ResizeByShares,
                             fixedByParent || grewFrom_ == size());
            if (layout.Grow > 0) {
                // Grow once from this size; should something undo it, the next layout at
                // this size squeezes the fields instead of growing again.
                grewFrom_ = size();
                if (horizontal)
                    resize(width(), need);
                else
                    resize(need, height());
                handledSize_ = size();
                continue;
            }
            for (size_t i = 0; i < fields_.size(); ++i) {
                TChartField* f = fields_[i];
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
            if (!arrangeAgain_)
                break;
        }
    }
    arranging_ = false;
}

void TRChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = ToQColor(color_);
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
    bevel(bevelOuter_);
    for (int i = 0; i < borderWidth_; ++i) {
        p.setPen(face);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    bevel(bevelInner_);
    // The children cover the rest; only an empty chart shows the panel's face.
    if (fields_.empty())
        p.fillRect(r, face);
}

void TRChart::Assign(const TRChart& source) {
    bevelOuter_ = source.bevelOuter_;
    bevelInner_ = source.bevelInner_;
    borderWidth_ = source.borderWidth_;
    SetCaption(source.caption_);
    {
        TUpdateBracket bracket(*this);
        mainScale_->SetLocked(true);
        canResizeChart_ = source.canResizeChart_;
        gridColor_ = source.gridColor_;
        scaleColor_ = source.scaleColor_;
        color_ = source.color_;
        SetOrientation(source.orientation_);
        UpdateSplitterSize();
        SetFieldCount(source.FieldCount());
        if (source.table_) {
            // A snapshot of the data, attached like any table: the copy never reaches arrays
            // that belong to someone else, and the source's refreshes leave it alone.
            auto copy = CopyTable(*source.table_);
            SetTable(copy.get());
            ownTable_ = std::move(copy);
        }
        for (int i = 0; i < FieldCount(); ++i)
            Field(i)->Assign(*source.Field(i));
        mainScale_->Assign(*source.mainScale_);
        mainScale_->SetScaleColor(scaleColor_);
        mainScale_->SetLocked(false);
        ResizeByShares = true;
        DoLayout();
        AlignScales();
    }
}
