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

    // The earliest index of the lowest and of the highest value among first..last (both
    // included, in 0..Count-1, none of them not a number). The first call builds an index of
    // the extremes of every block of 2^k slots, kept as values arrive, so that a call costs
    // about log Count instead of a pass over the values.
    void Extremes(int first, int last, int* lo, int* hi) const;
    // How many stored values are not numbers.
    int NaNCount() const;
    // Every stored value is a number and none is below the one before it.
    bool Ascending() const;

private:
    size_t slot(int index) const;
    // Keeps the counts and the index up to a value stored in slot s; previous is the value
    // at the index before it (none for the oldest).
    void stored(size_t s, const double* previous);
    void recount() const;
    void buildIndex() const;
    void indexSlot(size_t s) const;
    // Of two slots (-1: none), x the earlier, the one with the lower / higher value; the
    // earlier on a tie.
    int32_t lower(int32_t x, int32_t y) const;
    int32_t higher(int32_t x, int32_t y) const;
    void joinNode(size_t k) const; // node k from its two children
    // The earliest slot of the extremes among slots a..b, combined into lo and hi.
    void querySlots(int a, int b, int* lo, int* hi) const;
    const int16_t number_;
    // A ring: adding to a full array overwrites the oldest slot instead of shifting.
    std::vector<TChartValue> ring_;
    int head_ = 0;
    int count_ = 0;
    uint64_t revision_ = 0;
    // Values that are not numbers, and neighbours (index i-1, i) out of ascending order.
    mutable int nanCount_ = 0;
    mutable int descents_ = 0;
    mutable bool countsValid_ = true;
    // A tournament over the slots: node k covers nodes 2k and 2k+1, leaf slot s is node
    // leaves_ + s; each node holds the earliest slot of its lowest and highest value, -1 when
    // it holds only values that are not numbers. Made on the first Extremes.
    mutable std::vector<int32_t> lo_, hi_;
    mutable size_t leaves_ = 0;
    mutable bool indexValid_ = false;
};
