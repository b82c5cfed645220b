// The smoothing filter of one detector channel: a triangular moving average (a moving
// average of a moving average) over the newest 2N+1 samples.
#pragma once

#include <array>
#include <cstdint>

class TMathFilter {
public:
    static constexpr int MaxRange = 49; // the shift in Add touches Buf[2N+1], Buf has 101

    explicit TMathFilter(int32_t N = 0);
    virtual ~TMathFilter() = default;

    // The current smoothed value; 0 while no sample is held.
    virtual double Value();
    // Takes one sample.
    virtual void Add(double X);
    // Triangular mean of Buf[0..Last]: sample k weighs min(k, Last - k) + 1. The sum runs in
    // a fixed order and is rounded to double after every addition, so results repeat to the
    // last bit.
    virtual double Average(int32_t Last);
    // Forgets the held samples (only the count; nothing reads beyond it).
    virtual void Reset();

    int32_t Range() const { return range_; }
    // Changes the half-width (clamped to 0..MaxRange) without resetting: a narrower filter
    // keeps the newest samples, a wider one grows from what it holds.
    void SetRange(int32_t N);

    int32_t Samples() const { return samples_; }
    const std::array<double, 101>& Buf() const { return buf_; }

private:
    int32_t range_ = 0;
    int32_t samples_ = 0;
    std::array<double, 101> buf_{};
    // The same samples as whole numbers, and how many of the newest samples in a row are
    // small whole numbers. Over such samples every partial sum is an exact integer, so an
    // integer sum gives the same double as the ordered one, much faster.
    std::array<int64_t, 101> whole_{};
    int32_t wholeRun_ = 0;
};
