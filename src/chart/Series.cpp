// Series binding, mark placement and curve drawing.
#include "chart/Series.h"

#include "chart/ChartTable.h"
#include "chart/FloatFormat.h"
#include "chart/Texts.h"

#include <algorithm>
#include <cmath>

TSeries::TSeries(TChartTable* table, int16_t arrayNumber)
    : table_(table), arrayNumber_(arrayNumber) {
    Bind();
    Visible = true;
    caption_ = ChartTexts::SeriesCaption;
    MarkFormat = ChartTexts::DefaultFormat;
}

void TSeries::Bind() {
    if (!table_)
        return;
    ValueArray = table_->FindArray(arrayNumber_);
    ArgumentArray = table_->ArgumentArray;
}

void TSeries::Unbind() {
    table_ = nullptr;
    ValueArray = nullptr;
    ArgumentArray = nullptr;
}

TReperMark* TSeries::AddMark(int, int, bool, const TScaleMath&, const TScaleMath&) {
    return nullptr;
}

void TSeries::SetCaption(const QString& text) {
    caption_ = text;
    Changed();
}

TLineSeries::TLineSeries(TChartTable* table, int16_t arrayNumber, uint32_t colour)
    : TSeries(table, arrayNumber), color_(colour) {}

void TLineSeries::AssignSeries(const TSeries& source) {
    if (auto* line = dynamic_cast<const TLineSeries*>(&source))
        SetColor(line->Color());
    SetCaption(source.Caption());
    Visible = source.Visible; // a copy shows the curves its source shows
}

std::unique_ptr<TSeries> TLineSeries::NewLike(TChartTable* table, int16_t arrayNumber) const {
    return std::make_unique<TLineSeries>(table, arrayNumber, 0);
}

void TLineSeries::SetColor(uint32_t colour) {
    color_ = colour;
    Changed();
}

TReperMark* TLineSeries::AddMark(int x, int y, bool nearOnly, const TScaleMath& argumentScale,
                                 const TScaleMath& valueScale) {
    if (!ValueArray || !ArgumentArray)
        return nullptr;
    const bool vertical = argumentScale.Vertical;
    const int c = vertical ? y : x;
    const int d = vertical ? x : y;
    // The owner keeps the argument array at least as long; never read past it.
    const int n = std::min(ValueArray->Count(), ArgumentArray->Count());
    int found = -1;
    int prev = 0;
    for (int i = 0; i < n; ++i) {
        const int p = argumentScale.ValueToPixel(ArgumentArray->ValueAt(i));
        if (i >= 1 && (p > c) != (prev > c)) {
            found = i;
            break;
        }
        prev = p;
    }
    if (found < 0)
        return nullptr;
    const double a0 = ArgumentArray->ValueAt(found - 1);
    const double a1 = ArgumentArray->ValueAt(found);
    const double w0 = ValueArray->ValueAt(found - 1);
    const double w1 = ValueArray->ValueAt(found);
    const int p0 = argumentScale.ValueToPixel(a0);
    const int p1 = argumentScale.ValueToPixel(a1);
    double argument = a0;
    double value = w0;
    if (p0 != p1) {
        const double t = std::fabs(double(c - p0)) / std::fabs(double(p1 - p0));
        argument = a0 + (a1 - a0) * t;
        value = w0 + (w1 - w0) * t;
    }
    if (!std::isfinite(argument) || !std::isfinite(value))
        return nullptr;
    if (nearOnly) {
        const int vp = valueScale.ValueToPixel(value);
        if (vp == PixelFailure || std::abs(vp - d) > MarkNearPixels)
            return nullptr;
    }
    auto mark = std::make_unique<TReperMark>();
    mark->Text = FormatFloat(MarkFormat, value);
    mark->Color = color_;
    mark->Argument = argument;
    mark->Value = value;
    TReperMark* result = Marks.Add(std::move(mark));
    if (Marks.Count() > MaxMarks)
        Marks.Delete(0);
    return result;
}

void ReduceByColumns(const TPoint* points, int count, bool argumentIsX, std::vector<TPoint>& out) {
    out.clear();
    out.reserve(static_cast<size_t>(count));
    int TPoint::*const along = argumentIsX ? &TPoint::X : &TPoint::Y;
    int TPoint::*const across = argumentIsX ? &TPoint::Y : &TPoint::X;
    int i = 0;
    while (i < count) {
        const int column = points[i].*along;
        int lo = i, hi = i;
        int loValue = points[i].*across, hiValue = loValue;
        int j = i + 1;
        for (; j < count && points[j].*along == column; ++j) {
            const int v = points[j].*across;
            if (v < loValue) {
                lo = j;
                loValue = v;
            }
            if (v > hiValue) {
                hi = j;
                hiValue = v;
            }
        }
        const int last = j - 1;
        out.push_back(points[i]);
        const int a = std::min(lo, hi), b = std::max(lo, hi);
        if (a != i && a != last)
            out.push_back(points[a]);
        if (b != i && b != last && b != a)
            out.push_back(points[b]);
        if (last != i)
            out.push_back(points[last]);
        i = j;
    }
}

void TLineSeries::Draw(TSeriesCanvas& canvas, const TScaleMath& argumentScale,
                       const TScaleMath& valueScale) {
    if (!Visible || !ValueArray || !ArgumentArray)
        return;
    const int capacity = ValueArray->Capacity();
    if (static_cast<int>(pointBuffer_.size()) != capacity)
        pointBuffer_.assign(static_cast<size_t>(capacity), TPoint{});
    const bool vertical = argumentScale.Vertical;
    TPoint* buf = pointBuffer_.data();
    int valueCount = 0, argumentCount = 0;
    if (vertical) {
        valueCount = valueScale.FillPoints(*ValueArray, buf, capacity, true);
        argumentCount = argumentScale.FillPoints(*ArgumentArray, buf, capacity, false);
    } else {
        argumentCount = argumentScale.FillPoints(*ArgumentArray, buf, capacity, true);
        valueCount = valueScale.FillPoints(*ValueArray, buf, capacity, false);
    }
    // Only points with both coordinates converted are drawn: a short argument array (or a
    // failed conversion) must not draw stale buffer slots.
    const int n = std::min({ValueArray->Count(), valueCount, argumentCount});
    const int columns = vertical ? canvas.Height() : canvas.Width();
    if (n > 1) {
        if (ReduceByColumn && n > columns) {
            ReduceByColumns(buf, n, !vertical, reduced_);
            canvas.Polyline(reduced_.data(), static_cast<int>(reduced_.size()), color_);
        } else {
            reduced_.assign(buf, buf + n);
            canvas.Polyline(buf, n, color_);
        }
    } else {
        reduced_.clear();
    }
    for (const auto& m : Marks) {
        const int a = argumentScale.ValueToPixel(m->Argument);
        const int v = valueScale.ValueToPixel(m->Value);
        m->X = static_cast<int16_t>(vertical ? v : a);
        m->Y = static_cast<int16_t>(vertical ? a : v);
    }
}
