// Series binding, mark placement and curve drawing.
#include "chart/Series.h"

#include "chart/ChartTable.h"
#include "chart/FloatFormat.h"
#include "chart/Texts.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

void TSeries::PlaceMarks(const TScaleMath& argumentScale, const TScaleMath& valueScale) {
    const bool vertical = argumentScale.Vertical;
    for (const auto& m : Marks) {
        const int a = argumentScale.ValueToPixel(m->Argument);
        const int v = valueScale.ValueToPixel(m->Value);
        m->X = static_cast<int16_t>(vertical ? v : a);
        m->Y = static_cast<int16_t>(vertical ? a : v);
    }
}

namespace {
constexpr TPoint Gap{PixelFailure, PixelFailure};

bool IsGap(const TPoint& p) {
    return p.X == PixelFailure;
}
} // namespace

bool TLineSeries::buildColumns(const TScaleMath& argumentScale, int n) {
    // Columns follow from the index of extremes only where the arguments' pixels never step
    // back and no value breaks the line; elsewhere the walk finds them.
    if (!ColumnsFromIndex || argumentScale.StepMode == stmLog || ValueArray->NaNCount() > 0 ||
        !ArgumentArray->Ascending() || n <= 0)
        return false;
    const int span = std::abs(argumentScale.ValueToPixel(ArgumentArray->ValueAt(n - 1)) -
                              argumentScale.ValueToPixel(ArgumentArray->ValueAt(0))) +
                     1;
    if (n < static_cast<long long>(IndexFromPointsPerColumn) * span)
        return false;
    columns_.clear();
    auto along = [&](int i) { return argumentScale.ValueToPixel(ArgumentArray->ValueAt(i)); };
    int guess = 1; // a column holds about as many points as the one before it
    int s = 0;
    while (s < n) {
        const int a = along(s);
        // The last index e whose pixel is still a, between in (known to have it) and out
        // (known not to, or past the end): first where the column before suggests, then
        // outwards in growing steps, then halving.
        int in = s, out = n;
        for (const int probe : {s + guess - 1, s + guess - 2, s + guess}) {
            if (probe <= in || probe >= out)
                continue;
            if (along(probe) == a)
                in = probe;
            else
                out = probe;
        }
        for (int step = 1; out == n && in + step < n; step *= 2) {
            if (along(in + step) != a)
                out = in + step;
            else
                in += step;
        }
        while (out - in > 1) {
            const int mid = in + (out - in) / 2;
            if (along(mid) == a)
                in = mid;
            else
                out = mid;
        }
        const int e = in;
        int lo = -1, hi = -1;
        ValueArray->Extremes(s, e, &lo, &hi);
        TColumn c{s,
                  lo,
                  hi,
                  e,
                  a,
                  orderValue(ValueArray->ValueAt(lo)),
                  orderValue(ValueArray->ValueAt(hi)),
                  -1};
        if (logOrder_ && ValueArray->ValueAt(lo) <= 0) {
            // Values up to 0 order as the scale's Min: the column's order is not the values'.
            c.Lo = c.Hi = s;
            c.LoValue = c.HiValue = orderValue(ValueArray->ValueAt(s));
            for (int i = s + 1; i <= e; ++i)
                c.Take(i, orderValue(ValueArray->ValueAt(i)));
        }
        columns_.push_back(c);
        guess = e - s + 1;
        s = e + 1;
    }
    reducedCount_ = n;
    return true;
}

void TLineSeries::walkAll(const TScaleMath& argumentScale, int n) {
    if (buildColumns(argumentScale, n))
        return;
    const int capacity = ValueArray->Capacity();
    if (static_cast<int>(pointBuffer_.size()) != capacity)
        pointBuffer_.assign(static_cast<size_t>(capacity), TPoint{});
    const bool isX = !argumentScale.Vertical;
    const int converted =
        argumentScale.FillPoints(*ArgumentArray, pointBuffer_.data(), std::min(n, capacity), isX);
    std::vector<int> along(static_cast<size_t>(n));
    for (int i = 0; i < converted; ++i)
        along[static_cast<size_t>(i)] =
            isX ? pointBuffer_[static_cast<size_t>(i)].X : pointBuffer_[static_cast<size_t>(i)].Y;
    // Past an argument that is not a number the bulk conversion stops; the rest go one by
    // one, as new points do, so that the line takes up again after the gap.
    for (int i = converted; i < n; ++i)
        along[static_cast<size_t>(i)] = argumentScale.ValueToPixel(ArgumentArray->ValueAt(i));
    columns_.clear();
    extend(argumentScale, 0, n, along.data());
}

int TLineSeries::extend(const TScaleMath& argumentScale, int from, int n, const int* along) {
    size_t firstChanged = columns_.size();
    for (int i = from; i < n; ++i) {
        const double v = ValueArray->ValueAt(i);
        const int a =
            along ? along[i - from] : argumentScale.ValueToPixel(ArgumentArray->ValueAt(i));
        const bool open = !columns_.empty() && columns_.back().First >= 0;
        if (std::isnan(v) || a == PixelFailure) {
            // The line breaks here; one gap stands for any number of missing points.
            if (open) {
                firstChanged = std::min(firstChanged, columns_.size());
                columns_.push_back({-1, -1, -1, -1, 0, 0, 0, -1});
            }
            continue;
        }
        const double o = orderValue(v);
        if (open && columns_.back().Along == a) {
            TColumn& c = columns_.back();
            firstChanged = std::min(firstChanged, columns_.size() - 1);
            c.Take(i, o);
            c.Last = i;
            continue;
        }
        firstChanged = std::min(firstChanged, columns_.size());
        columns_.push_back({i, i, i, i, a, o, o, -1});
    }
    reducedCount_ = n;
    return static_cast<int>(firstChanged);
}

void TLineSeries::placePoints(const TScaleMath& valueScale, size_t fromColumn, bool vertical) {
    // A column placed before starts where its points were; a new one after the last points.
    if (fromColumn == 0)
        reduced_.clear();
    else if (fromColumn < columns_.size() && columns_[fromColumn].PointStart >= 0)
        reduced_.resize(static_cast<size_t>(columns_[fromColumn].PointStart));
    // Where the last point before the new ones lies along the argument axis.
    int previous = PixelFailure;
    for (auto it = reduced_.rbegin(); it != reduced_.rend(); ++it)
        if (!IsGap(*it)) {
            previous = vertical ? it->Y : it->X;
            break;
        }
    if (fromColumn == 0)
        monotonic_ = true;
    for (size_t k = fromColumn; k < columns_.size(); ++k) {
        TColumn& c = columns_[k];
        c.PointStart = static_cast<int>(reduced_.size());
        if (c.First < 0) {
            reduced_.push_back(Gap);
            continue;
        }
        auto put = [&](int index) {
            const int v = valueScale.ValueToPixel(ValueArray->ValueAt(index));
            reduced_.push_back(vertical ? TPoint{v, c.Along} : TPoint{c.Along, v});
        };
        // The same choice as ReduceByColumns makes on pixels: first, the extremes in their
        // order, last. The lowest and highest value are the lowest and highest pixel, as
        // the mapping never reverses the order of two values.
        put(c.First);
        const int a = std::min(c.Lo, c.Hi), b = std::max(c.Lo, c.Hi);
        if (a != c.First && a != c.Last)
            put(a);
        if (b != c.First && b != c.Last && b != a)
            put(b);
        if (c.Last != c.First)
            put(c.Last);
        if (previous != PixelFailure && c.Along < previous)
            monotonic_ = false;
        previous = c.Along;
    }
}

TSeriesChange TLineSeries::Update(const TScaleMath& argumentScale, const TScaleMath& valueScale) {
    TSeriesChange change;
    if (!ValueArray || !ArgumentArray) {
        if (reducedValid_ || !reduced_.empty()) {
            reducedValid_ = false;
            reduced_.clear();
            columns_.clear();
            change.Kind = TSeriesChange::All;
        }
        return change;
    }
    const int n = std::min(ValueArray->Count(), ArgumentArray->Count());
    const TScaleKey argumentKey = ScaleKey(argumentScale);
    const TScaleKey valueKey = ScaleKey(valueScale);
    const bool logOrder = valueScale.StepMode == stmLog;
    const bool walk =
        !reducedValid_ || ValueArray != reducedValues_ || ArgumentArray != reducedArguments_ ||
        ValueArray->Revision() != valueRevision_ ||
        ArgumentArray->Revision() != argumentRevision_ || !(argumentKey == argumentKey_) ||
        n < reducedCount_ || logOrder != logOrder_ || (logOrder && valueScale.Min != logMin_);
    if (walk) {
        reducedValues_ = ValueArray;
        reducedArguments_ = ArgumentArray;
        valueRevision_ = ValueArray->Revision();
        argumentRevision_ = ArgumentArray->Revision();
        argumentKey_ = argumentKey;
        valueKey_ = valueKey;
        logOrder_ = logOrder;
        logMin_ = valueScale.Min;
        walkAll(argumentScale, n);
        placePoints(valueScale, 0, argumentScale.Vertical);
        reducedValid_ = true;
        change.Kind = TSeriesChange::All;
        return change;
    }
    if (!(valueKey == valueKey_)) {
        // Only the values' pixels moved: the columns still hold.
        valueKey_ = valueKey;
        extend(argumentScale, reducedCount_, n, nullptr);
        placePoints(valueScale, 0, argumentScale.Vertical);
        change.Kind = TSeriesChange::All;
        return change;
    }
    if (n == reducedCount_)
        return change;
    const size_t first = static_cast<size_t>(extend(argumentScale, reducedCount_, n, nullptr));
    if (first >= columns_.size())
        return change; // only a gap arrived, after another: nothing new to draw
    placePoints(valueScale, first, argumentScale.Vertical);
    // The changed stretch runs from the column before the first changed one (its line into
    // the changed column) to the end.
    const bool vertical = argumentScale.Vertical;
    int from = std::numeric_limits<int>::max(), to = std::numeric_limits<int>::min();
    const size_t start = columns_[first > 0 ? first - 1 : 0].PointStart;
    for (size_t i = start; i < reduced_.size(); ++i) {
        if (IsGap(reduced_[i]))
            continue;
        const int a = vertical ? reduced_[i].Y : reduced_[i].X;
        from = std::min(from, a);
        to = std::max(to, a);
    }
    if (from > to)
        return change; // only a gap arrived: nothing new to draw
    change.Kind = TSeriesChange::Appended;
    change.From = from;
    change.To = to;
    return change;
}

void TLineSeries::DrawRange(TSeriesCanvas& canvas, const TScaleMath& argumentScale, int from,
                            int to) {
    const bool vertical = argumentScale.Vertical;
    auto along = [vertical](const TPoint& p) { return vertical ? p.Y : p.X; };
    const int count = static_cast<int>(reduced_.size());
    int start = 0;
    if (monotonic_ && from > std::numeric_limits<int>::min()) {
        // Points in order along the axis: nothing before the last point short of the
        // stretch can reach into it.
        start = count - 1;
        while (start > 0 && (IsGap(reduced_[static_cast<size_t>(start)]) ||
                             along(reduced_[static_cast<size_t>(start)]) >= from))
            --start;
        start = std::max(start, 0);
    }
    const TPoint* p = reduced_.data();
    int i = start;
    while (i < count) {
        if (IsGap(p[i])) {
            ++i;
            continue;
        }
        // One unbroken run of the line: i..j-1.
        int j = i + 1;
        while (j < count && !IsGap(p[j]))
            ++j;
        if (j - i == 1) {
            // A point alone between gaps is a dot; a whole series of one point draws nothing.
            const bool betweenGaps = (i > 0 && IsGap(p[i - 1])) || (j < count && IsGap(p[j]));
            const int a = along(p[i]);
            if (betweenGaps && a >= from && a <= to)
                canvas.Polyline(p + i, 1, color_);
            i = j;
            continue;
        }
        // Within the run, hand over the stretches of segments that reach into from..to.
        int k = i;
        while (k + 1 < j) {
            auto touches = [&](int s) {
                const int a0 = along(p[s]), a1 = along(p[s + 1]);
                return std::max(a0, a1) >= from && std::min(a0, a1) <= to;
            };
            if (!touches(k)) {
                ++k;
                continue;
            }
            int e = k;
            while (e + 1 < j && touches(e))
                ++e;
            canvas.Polyline(p + k, e - k + 1, color_);
            k = e;
        }
        i = j;
    }
}

void TLineSeries::drawAllPoints(TSeriesCanvas& canvas, const TScaleMath& argumentScale,
                                const TScaleMath& valueScale) {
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
    const int n = std::min({ValueArray->Count(), valueCount, argumentCount});
    if (n > 1)
        canvas.Polyline(buf, n, color_);
    reducedValid_ = false;
}

void TLineSeries::Draw(TSeriesCanvas& canvas, const TScaleMath& argumentScale,
                       const TScaleMath& valueScale) {
    if (!Visible || !ValueArray || !ArgumentArray)
        return;
    if (ReduceByColumn) {
        Update(argumentScale, valueScale);
        DrawRange(canvas, argumentScale, std::numeric_limits<int>::min(),
                  std::numeric_limits<int>::max());
    } else {
        drawAllPoints(canvas, argumentScale, valueScale);
    }
    PlaceMarks(argumentScale, valueScale);
}
