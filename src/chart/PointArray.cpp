// Point array storage as a ring over a fixed capacity.
#include "chart/PointArray.h"

#include "chart/ChartError.h"
#include "chart/Texts.h"

#include <QString>

#include <algorithm>
#include <cmath>

void ListIndexError(int index) {
    throw EListError(ChartTexts::ListIndexError.arg(index).toStdString());
}

void ListCapacityError(int capacity) {
    throw EListError(ChartTexts::ListCapacityError.arg(capacity).toStdString());
}

size_t TPointArray::slot(int index) const {
    if (index < 0 || index >= count_)
        ListIndexError(index);
    int i = head_ + index;
    if (i >= Capacity())
        i -= Capacity();
    return static_cast<size_t>(i);
}

TChartValue& TPointArray::Items(int index) {
    const size_t i = slot(index);
    // The caller may write through the reference: counts and index are made again when asked.
    ++revision_;
    countsValid_ = false;
    indexValid_ = false;
    return ring_[i];
}

namespace {
bool Descends(double a, double b) {
    return !(a <= b); // a value that is not a number breaks the order too
}
} // namespace

void TPointArray::stored(size_t s, const double* previous) {
    if (countsValid_) {
        if (std::isnan(ring_[s].Value))
            ++nanCount_;
        if (previous && Descends(*previous, ring_[s].Value))
            ++descents_;
    }
    if (indexValid_)
        indexSlot(s);
}

void TPointArray::recount() const {
    nanCount_ = 0;
    descents_ = 0;
    for (int i = 0; i < count_; ++i) {
        const double v = ValueAt(i);
        if (std::isnan(v))
            ++nanCount_;
        if (i > 0 && Descends(ValueAt(i - 1), v))
            ++descents_;
    }
    countsValid_ = true;
}

int TPointArray::NaNCount() const {
    if (!countsValid_)
        recount();
    return nanCount_;
}

bool TPointArray::Ascending() const {
    if (!countsValid_)
        recount();
    return nanCount_ == 0 && descents_ == 0;
}

void TPointArray::buildIndex() const {
    leaves_ = 1;
    while (leaves_ < ring_.size())
        leaves_ *= 2;
    lo_.assign(2 * leaves_, -1);
    hi_.assign(2 * leaves_, -1);
    for (size_t s = 0; s < ring_.size(); ++s)
        if (!std::isnan(ring_[s].Value))
            lo_[leaves_ + s] = hi_[leaves_ + s] = static_cast<int32_t>(s);
    for (size_t k = leaves_ - 1; k >= 1; --k)
        joinNode(k);
    indexValid_ = true;
}

int32_t TPointArray::lower(int32_t x, int32_t y) const {
    return x < 0 || (y >= 0 && ring_[size_t(y)].Value < ring_[size_t(x)].Value) ? y : x;
}

int32_t TPointArray::higher(int32_t x, int32_t y) const {
    return x < 0 || (y >= 0 && ring_[size_t(y)].Value > ring_[size_t(x)].Value) ? y : x;
}

void TPointArray::joinNode(size_t k) const {
    lo_[k] = lower(lo_[2 * k], lo_[2 * k + 1]);
    hi_[k] = higher(hi_[2 * k], hi_[2 * k + 1]);
}

void TPointArray::indexSlot(size_t s) const {
    size_t k = leaves_ + s;
    const int32_t leaf = std::isnan(ring_[s].Value) ? -1 : static_cast<int32_t>(s);
    lo_[k] = hi_[k] = leaf;
    for (k /= 2; k >= 1; k /= 2)
        joinNode(k);
}

void TPointArray::querySlots(int a, int b, int* lo, int* hi) const {
    // Nodes met from the left are earlier than what lo and hi hold when they come from the
    // right; both sides keep the earlier slot on a tie.
    int32_t leftLo = -1, leftHi = -1, rightLo = -1, rightHi = -1;
    size_t l = leaves_ + size_t(a), r = leaves_ + size_t(b) + 1;
    while (l < r) {
        if (l & 1) {
            leftLo = lower(leftLo, lo_[l]);
            leftHi = higher(leftHi, hi_[l]);
            ++l;
        }
        if (r & 1) {
            --r;
            rightLo = lower(lo_[r], rightLo);
            rightHi = higher(hi_[r], rightHi);
        }
        l /= 2;
        r /= 2;
    }
    *lo = lower(*lo, lower(leftLo, rightLo));
    *hi = higher(*hi, higher(leftHi, rightHi));
}

void TPointArray::Extremes(int first, int last, int* lo, int* hi) const {
    if (first < 0 || last >= count_ || first > last)
        ListIndexError(first < 0 ? first : last);
    if (!indexValid_)
        buildIndex();
    const int cap = Capacity();
    int a = head_ + first, b = head_ + last;
    int32_t sLo = -1, sHi = -1;
    if (a >= cap) {
        a -= cap;
        b -= cap;
    }
    if (b < cap) {
        querySlots(a, b, &sLo, &sHi);
    } else {
        // Across the end of the ring: the stretch from a to the end comes first.
        querySlots(a, cap - 1, &sLo, &sHi);
        querySlots(0, b - cap, &sLo, &sHi);
    }
    auto index = [&](int32_t s) {
        if (s < 0)
            return -1;
        const int i = s - head_;
        return i < 0 ? i + cap : i;
    };
    *lo = index(sLo);
    *hi = index(sHi);
}

void TPointArray::SetCapacity(int n) {
    if (n < count_)
        ListCapacityError(n);
    if (n == Capacity())
        return;
    std::vector<TChartValue> ring(static_cast<size_t>(n));
    for (int i = 0; i < count_; ++i)
        ring[static_cast<size_t>(i)].Value = ValueAt(i);
    ring_ = std::move(ring);
    head_ = 0;
    ++revision_;
    indexValid_ = false; // the values keep their order, so the counts hold
}

void TPointArray::Add(double value) {
    if (count_ == Capacity()) {
        if (count_ == 0)
            ListIndexError(0);
        // Drop the oldest: the slot it held becomes the newest, and every value moves down
        // one index.
        ++revision_;
        if (countsValid_) {
            const double oldest = ValueAt(0);
            if (std::isnan(oldest))
                --nanCount_;
            if (count_ > 1 && Descends(oldest, ValueAt(1)))
                --descents_;
        }
        const double previous = ValueAt(count_ - 1);
        const auto s = static_cast<size_t>(head_);
        ring_[s].Value = value;
        head_ = head_ + 1 == Capacity() ? 0 : head_ + 1;
        stored(s, count_ > 1 ? &previous : nullptr);
        return;
    }
    int i = head_ + count_;
    if (i >= Capacity())
        i -= Capacity();
    const double previous = count_ > 0 ? ValueAt(count_ - 1) : 0;
    ring_[static_cast<size_t>(i)].Value = value;
    ++count_;
    stored(static_cast<size_t>(i), count_ > 1 ? &previous : nullptr);
}

void TPointArray::Clear() {
    count_ = 0;
    head_ = 0;
    ++revision_;
    nanCount_ = 0;
    descents_ = 0;
    countsValid_ = true;
}

void TPointArray::Delete(int index) {
    if (index < 0 || index >= count_)
        ListIndexError(index);
    ++revision_;
    countsValid_ = false;
    if (index == 0) {
        head_ = head_ + 1 == Capacity() ? 0 : head_ + 1;
        if (--count_ == 0)
            head_ = 0;
        return;
    }
    for (int i = index; i + 1 < count_; ++i)
        Items(i).Value = ValueAt(i + 1);
    --count_;
    if (count_ == 0)
        head_ = 0;
}

TPointArray::TRun TPointArray::FirstRun() const {
    const int n = std::min(count_, Capacity() - head_);
    return {ring_.data() + head_, n};
}

TPointArray::TRun TPointArray::SecondRun() const {
    const int first = std::min(count_, Capacity() - head_);
    return {ring_.data(), count_ - first};
}
