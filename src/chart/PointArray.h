// A numbered, bounded array of chart values that keeps the newest values up to its capacity.
#pragma once

#include "chart/ChartValue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TPointArray {
public:
    explicit TPointArray(int16_t number) : number_(number) {}
    virtual ~TPointArray() = default;
    TPointArray(const TPointArray&) = delete;
    TPointArray& operator=(const TPointArray&) = delete;

    int16_t Number() const { return number_; }
    // The value at index (0 = oldest); callers may overwrite Value in place.
    virtual TChartValue& Items(int index);
    const TChartValue& Items(int index) const { return ring_[slot(index)]; }
    virtual int Count() const { return count_; }
    virtual int Capacity() const { return static_cast<int>(ring_.size()); }
    // Raises the list-capacity error, changing nothing, when n is below Count.
    virtual void SetCapacity(int n);
    // Appends; a full array first drops its oldest value. With capacity 0 the drop fails
    // with the list-index error and nothing is stored.
    virtual void Add(double value);
    virtual void Clear();
    virtual void Delete(int index);

    // Unchecked access for whole-array passes; index in 0..Count-1.
    double ValueAt(int index) const {
        int i = head_ + index;
        if (i >= Capacity())
            i -= Capacity();
        return ring_[static_cast<size_t>(i)].Value;
    }
    // The stored values as at most two contiguous runs, oldest first.
    struct TRun {
        const TChartValue* Data;
        int Count;
    };
    TRun FirstRun() const;
    TRun SecondRun() const;

    // Changes whenever a stored value may have changed or moved to another index; appending
    // to an array that is not full leaves it alone. A chart compares it to know whether what
    // it drew from the older values still holds.
    uint64_t Revision() const { return revision_; }

private:
    size_t slot(int index) const;
    const int16_t number_;
    // A ring: adding to a full array overwrites the oldest slot instead of shifting.
    std::vector<TChartValue> ring_;
    int head_ = 0;
    int count_ = 0;
    uint64_t revision_ = 0;
};
