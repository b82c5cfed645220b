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

TChartValue& TPointArray::Items(int index) {
    if (index < 0 || index >= FCount)
        ListIndexError(index);
    int i = FHead + index;
    if (i >= Capacity())
        i -= Capacity();
    return FRing[static_cast<size_t>(i)];
}

void TPointArray::SetCapacity(int n) {
    if (n < FCount)
        ListCapacityError(n);
    if (n == Capacity())
        return;
    std::vector<TChartValue> ring(static_cast<size_t>(n));
    for (int i = 0; i < FCount; ++i)
        ring[static_cast<size_t>(i)].Value = ValueAt(i);
    FRing = std::move(ring);
    FHead = 0;
}

void TPointArray::Add(double value) {
    if (FCount == Capacity()) {
        if (FCount == 0)
            ListIndexError(0);
        // Drop the oldest: the slot it held becomes the newest.
        FRing[static_cast<size_t>(FHead)].Value = value;
        FHead = FHead + 1 == Capacity() ? 0 : FHead + 1;
        return;
    }
    int i = FHead + FCount;
    if (i >= Capacity())
        i -= Capacity();
    FRing[static_cast<size_t>(i)].Value = value;
    ++FCount;
}

void TPointArray::Clear() {
    FCount = 0;
    FHead = 0;
}

void TPointArray::Delete(int index) {
    if (index < 0 || index >= FCount)
        ListIndexError(index);
    if (index == 0) {
        FHead = FHead + 1 == Capacity() ? 0 : FHead + 1;
        if (--FCount == 0)
            FHead = 0;
        return;
    }
    for (int i = index; i + 1 < FCount; ++i)
        Items(i).Value = ValueAt(i + 1);
    --FCount;
    if (FCount == 0)
        FHead = 0;
}

TPointArray::TRun TPointArray::FirstRun() const {
    const int n = std::min(FCount, Capacity() - FHead);
    return {FRing.data() + FHead, n};
}

TPointArray::TRun TPointArray::SecondRun() const {
    const int first = std::min(FCount, Capacity() - FHead);
    return {FRing.data(), FCount - first};
}
