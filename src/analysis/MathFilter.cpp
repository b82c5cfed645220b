// Triangular moving average; see MathFilter.h.
#include "MathFilter.h"

#include <algorithm>
#include <cmath>

namespace {
// Samples up to 2^40 in magnitude: 2500 of them (the most a full filter sums) stay below
// 2^53, where doubles hold every integer exactly.
constexpr double WholeLimit = 1099511627776.0;
} // namespace

// N is clamped to 0..MaxRange, so a negative N gives a filter of one sample (2·0+1), and nothing
// above 49 reaches the shift in Add.
TMathFilter::TMathFilter(int32_t N) : range_(std::clamp(N, 0, MaxRange)) {
    Reset();
}

void TMathFilter::SetRange(int32_t N) {
    range_ = std::clamp(N, 0, MaxRange);
    // buf_[0] holds the newest sample, so capping the count keeps the newest ones: a range of 3
    // holding 7 samples, narrowed to 1, keeps its 3 newest.
    samples_ = std::min(samples_, 2 * range_ + 1);
}

void TMathFilter::Reset() {
    samples_ = 0;
}

void TMathFilter::Add(double X) {
    // The shift runs downward so that each slot is copied before it is overwritten; the oldest
    // sample lands at index 2N+1, past anything Average reads.
    for (int j = 2 * range_; j >= 0; --j) {
        buf_[j + 1] = buf_[j];
        whole_[j + 1] = whole_[j];
    }
    buf_[0] = X;
    if (std::fabs(X) <= WholeLimit && std::trunc(X) == X) {
        whole_[0] = static_cast<int64_t>(X);
        // The run is capped at the array's 101 entries; a single fractional or too large sample
        // restarts it at 0.
        wholeRun_ = std::min(wholeRun_ + 1, static_cast<int32_t>(buf_.size()));
    } else {
        wholeRun_ = 0;
    }
    if (samples_ < 2 * range_ + 1)
        ++samples_;
}

double TMathFilter::Value() {
    return Average(samples_ - 1);
}

double TMathFilter::Average(int32_t Last) {
    if (Last < 0)
        return 0.0;
    Last = std::min(Last, static_cast<int32_t>(buf_.size()) - 1);
    const int32_t half = Last / 2;
    // This is the weights' total: for Last 4, it is 5+3+1 = 9, the same as the weights 1, 2, 3, 2,
    // 1.
    int32_t cnt = 0;
    for (int32_t j = 0; j <= half; ++j)
        cnt += Last - 2 * j + 1;
    // The integer sum is used only when every position up to Last holds a sample and all of them
    // are whole.
    if (Last < samples_ && wholeRun_ > Last) {
        int64_t sum = 0;
        for (int32_t k = 0; k <= Last; ++k)
            sum += (std::min(k, Last - k) + 1) * whole_[k];
        return static_cast<double>(sum) / cnt;
    }
    double sum = 0.0;
    for (int32_t j = 0; j <= half; ++j)
        for (int32_t k = j; k <= Last - j; ++k)
            sum += buf_[k];
    return sum / cnt;
}
