// Point array storage as a ring over a fixed capacity.
#include "chart/PointArray.h"

#include "chart/ChartError.h"
#include "chart/Texts.h"

#include <QString>

#include <algorithm>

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
    // The caller may write through the reference.
    ++revision_;
    return ring_[i];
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
}

void TPointArray::Add(double value) {
    if (count_ == Capacity()) {
        if (count_ == 0)
            ListIndexError(0);
        // Drop the oldest: the slot it held becomes the newest, and every value moves down
        // one index.
        ++revision_;
        ring_[static_cast<size_t>(head_)].Value = value;
        head_ = head_ + 1 == Capacity() ? 0 : head_ + 1;
        return;
    }
    int i = head_ + count_;
    if (i >= Capacity())
        i -= Capacity();
    ring_[static_cast<size_t>(i)].Value = value;
    ++count_;
}

void TPointArray::Clear() {
    count_ = 0;
    head_ = 0;
    ++revision_;
}

void TPointArray::Delete(int index) {
    if (index < 0 || index >= count_)
        ListIndexError(index);
    ++revision_;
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
