// The smoothing filter: the triangular weights, the filling phase, half-width changes and
// bit-exact agreement with the ordered summation for every kind of input.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "analysis/MathFilter.h"

namespace {

// The filter's definition written out plainly: the triangle as nested ordered sums.
double ReferenceAverage(const std::vector<double>& newestFirst) {
    const int last = static_cast<int>(newestFirst.size()) - 1;
    double sum = 0.0;
    int cnt = 0;
    for (int j = 0; j <= last / 2; ++j)
        for (int k = j; k <= last - j; ++k) {
            sum += newestFirst[k];
            ++cnt;
        }
    return sum / cnt;
}

TEST(MathFilter, HalfWidthTwoFillsThenSlides) {
    TMathFilter f(2);
    const double in[] = {10, 20, 30, 40, 50, 60};
    const double want[] = {10, 15, 20, 25, 30, 40};
    for (int i = 0; i < 6; ++i) {
        f.Add(in[i]);
        EXPECT_EQ(f.Value(), want[i]) << "after sample " << i;
    }
    EXPECT_EQ(f.Samples(), 5);
}

TEST(MathFilter, HalfWidthZeroPassesEverySampleUnchanged) {
    TMathFilter f(0);
    for (double x : {0.1, -7.25, 1e300, 3.0, 123456789.123, 1e-300}) {
        f.Add(x);
        EXPECT_EQ(std::bit_cast<uint64_t>(f.Value()), std::bit_cast<uint64_t>(x));
    }
}

TEST(MathFilter, ConstantInputIsConstantFromFirstSample) {
    TMathFilter f(1);
    for (int i = 0; i < 5; ++i) {
        f.Add(0.3);
        EXPECT_EQ(f.Value(), 0.3);
    }
}

TEST(MathFilter, LoweringHalfWidthKeepsNewestSamples) {
    TMathFilter f(5);
    for (int i = 1; i <= 11; ++i)
        f.Add(i * 10.0); // newest is 110
    ASSERT_EQ(f.Samples(), 11);
    f.SetRange(2);
    EXPECT_EQ(f.Samples(), 5);
    // 110, 100, 90, 80, 70 weighted 1, 2, 3, 2, 1.
    EXPECT_EQ(f.Value(), (110 + 200 + 270 + 160 + 70) / 9.0);
    f.Add(120);
    EXPECT_EQ(f.Value(), (120 + 220 + 300 + 180 + 80) / 9.0);
}

TEST(MathFilter, RaisingHalfWidthGrowsFromHeldSamples) {
    TMathFilter f(1);
    for (double x : {1.0, 2.0, 3.0, 4.0})
        f.Add(x);
    f.SetRange(3);
    EXPECT_EQ(f.Samples(), 3);
    f.Add(5); // held: 5, 4, 3, 2
    EXPECT_EQ(f.Value(), (5 + 8 + 6 + 2) / 6.0);
}

TEST(MathFilter, ResetForgetsHistory) {
    TMathFilter f(3);
    for (double x : {100.0, 200.0, 300.0})
        f.Add(x);
    f.Reset();
    f.Add(7);
    EXPECT_EQ(f.Value(), 7);
}

TEST(MathFilter, EmptyValueIsZeroAndHalfWidthIsClamped) {
    TMathFilter f(3);
    EXPECT_EQ(f.Value(), 0.0);
    TMathFilter wide(500);
    EXPECT_EQ(wide.Range(), TMathFilter::MaxRange);
    for (int i = 0; i < 300; ++i)
        wide.Add(i);
    EXPECT_EQ(wide.Samples(), 2 * TMathFilter::MaxRange + 1);
    TMathFilter negative(-4);
    EXPECT_EQ(negative.Range(), 0);
}

// Whole-number input takes a faster path than fractional input; both must give exactly the
// ordered sum, bit for bit, also across half-width changes and mixed input.
TEST(MathFilter, EveryValueMatchesOrderedSumBitForBit) {
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int32_t> adc(-(1 << 23), (1 << 24));
    std::uniform_real_distribution<double> frac(-1e7, 1e7);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int range : {0, 1, 2, 5, 10, 49}) {
        TMathFilter f(range);
        std::vector<double> held; // newest first
        int r = range;
        for (int i = 0; i < 400; ++i) {
            if (i == 100 || i == 300) { // narrow, later widen again
                r = i == 100 ? range / 2 : range;
                f.SetRange(r);
                if (static_cast<int>(held.size()) > 2 * r + 1)
                    held.resize(2 * r + 1);
            }
            // Whole numbers only at first, then a fractional one now and then.
            const double x =
                (i >= 150 && pick(rng) == 0) ? frac(rng) : static_cast<double>(adc(rng));
            f.Add(x);
            held.insert(held.begin(), x);
            if (static_cast<int>(held.size()) > 2 * r + 1)
                held.pop_back();
            const double want = ReferenceAverage(held);
            ASSERT_EQ(std::bit_cast<uint64_t>(f.Value()), std::bit_cast<uint64_t>(want))
                << "range " << range << " sample " << i;
        }
    }
}

} // namespace
