// Triangular moving average; see MathFilter.h.
#include "MathFilter.h"

#include <algorithm>
#include <cmath>

namespace {
// Samples up to 2^40 in magnitude: 2500 of them (the most a full filter sums) stay below
// 2^53, where doubles hold every integer exactly.
constexpr double WholeLimit = 1099511627776.0;
} // namespace

TMathFilter::TMathFilter(int32_t N) : Range_(std::clamp(N, 0, MaxRange)) {
    Reset();
}

void TMathFilter::SetRange(int32_t N) {
    Range_ = std::clamp(N, 0, MaxRange);
    Samples_ = std::min(Samples_, 2 * Range_ + 1);
}

void TMathFilter::Reset() {
    Samples_ = 0;
}

void TMathFilter::Add(double X) {
    for (int j = 2 * Range_; j >= 0; --j) {
        Buf_[j + 1] = Buf_[j];
        Whole_[j + 1] = Whole_[j];
    }
    Buf_[0] = X;
    if (std::fabs(X) <= WholeLimit && std::trunc(X) == X) {
        Whole_[0] = static_cast<int64_t>(X);
        WholeRun_ = std::min(WholeRun_ + 1, static_cast<int32_t>(Buf_.size()));
    } else {
        WholeRun_ = 0;
    }
    if (Samples_ < 2 * Range_ + 1)
        ++Samples_;
}

double TMathFilter::Value() {
    return Average(Samples_ - 1);
}

double TMathFilter::Average(int32_t Last) {
    if (Last < 0)
        return 0.0;
    Last = std::min(Last, static_cast<int32_t>(Buf_.size()) - 1);
    const int32_t half = Last / 2;
    int32_t cnt = 0;
    for (int32_t j = 0; j <= half; ++j)
        cnt += Last - 2 * j + 1;
    if (Last < Samples_ && WholeRun_ > Last) {
        int64_t sum = 0;
        for (int32_t k = 0; k <= Last; ++k)
            sum += (std::min(k, Last - k) + 1) * Whole_[k];
        return static_cast<double>(sum) / cnt;
    }
    double sum = 0.0;
    for (int32_t j = 0; j <= half; ++j)
        for (int32_t k = j; k <= Last - j; ++k)
            sum += Buf_[k];
    return sum / cnt;
}
