// Time windows: kinds, the baseline search limits set by neighbours, peak heights over both
// baseline kinds, windows the cycle has not reached, and the calibration part choice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/TimeWind.h"

namespace {

TTimeWindowRec Rec(int32_t start, int32_t stop, int32_t kind) {
    TTimeWindowRec r;
    r.WStart = start;
    r.WStop = stop;
    r.Channel = kind;
    return r;
}

TEST(TimeWind, KindGivesChannelSignalAndBaseline) {
    struct Case {
        int32_t kind, group, isReal, withOffset;
    };
    const Case cases[] = {{0, 1, 1, 0}, {1, 1, 1, 1}, {2, 1, 0, 0}, {3, 1, 0, 1}, {4, 2, 1, 0},
                          {5, 2, 1, 1}, {6, 2, 0, 0}, {7, 2, 0, 1}, {8, 2, 0, 1}, {-1, 2, 0, 1}};
    for (const Case& c : cases) {
        TTimeWind w(Rec(1, 2, c.kind));
        EXPECT_EQ(w.Group, c.group) << c.kind;
        EXPECT_EQ(w.IsReal, c.isReal) << c.kind;
        EXPECT_EQ(w.WithOffset, c.withOffset) << c.kind;
    }
}

TEST(TimeWindList, NeighboursOnSameChannelLimitBaselineSearch) {
    struct Win {
        int32_t start, stop, kind, left, right;
    };
    struct Case {
        const char* name;
        std::vector<Win> wins;
    };
    const Case cases[] = {
        {"two on channel I, one on II between",
         {{10000, 20000, 0, 1000, 30000},
          {30000, 40000, 3, 20000, 120000},
          {22000, 28000, 4, 1000, 120000}}},
        {"starts before the recovery time", {{500, 2000, 0, 500, 120000}}},
        {"overlapping neighbours do not limit",
         {{10000, 20000, 1, 1000, 120000}, {15000, 25000, 1, 1000, 120000}}},
        {"nearest neighbour wins",
         {{50000, 60000, 2, 40000, 70000},
          {30000, 40000, 2, 8000, 50000},
          {70000, 80000, 2, 60000, 120000},
          {5000, 8000, 2, 1000, 30000}}},
        {"window reaching past the cycle", {{110000, 130000, 0, 1000, 130000}}},
    };
    for (const Case& c : cases) {
        TTimeWindList list;
        list.RelaxLimit = 1000;
        list.CycleLimit = 120000;
        for (const Win& w : c.wins)
            list.Add(std::make_unique<TTimeWind>(Rec(w.start, w.stop, w.kind)));
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.LeftLimit(i), c.wins[i].left) << c.name << ", window " << i;
            EXPECT_EQ(list.RightLimit(i), c.wins[i].right) << c.name << ", window " << i;
        }
    }
}

TEST(TimeWindList, AssignKeepsListAndClearEmpties) {
    TTimeWindList list;
    TTimeWind* w = list.Add(std::make_unique<TTimeWind>(Rec(1, 2, 0)));
    w->Assign(Rec(5000, 6000, 6));
    EXPECT_EQ(w->List, &list);
    EXPECT_EQ(w->Group, 2);
    EXPECT_EQ(w->WStart, 5000);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// A detector whose buffer is filled directly: Period 100 ms, so index i is at i/10 s.
class Buffer : public ::testing::Test {
protected:
    void Fill(int len, double level) {
        det.Period = 100;
        det.Len = len;
        for (int i = 0; i < len; ++i)
            det.Points[i].Real = det.Points[i].Integral = level;
    }
    void Set(int i, double v) { det.Points[i].Real = det.Points[i].Integral = v; }
    double MeasureOne(int32_t start, int32_t stop, int32_t kind) {
        list.Clear();
        return list.Add(std::make_unique<TTimeWind>(Rec(start, stop, kind)))->Measure(det);
    }
    TDetector det;
    TTimeWindList list;
};

TEST_F(Buffer, FlatBaselineIsMeanOfLowestPointsBeside) {
    list.RelaxLimit = 0;
    list.CycleLimit = 3000;
    Fill(30, 10);
    Set(3, 5);   // left minimum
    Set(25, 7);  // right minimum
    Set(15, 50); // peak
    for (int kind : {0, 2, 4, 6})
        EXPECT_EQ(MeasureOne(1000, 2000, kind), 44) << kind;
}

TEST_F(Buffer, SlopedBaselineRunsThroughFirstLowestPoints) {
    list.RelaxLimit = 500;
    list.CycleLimit = 3500;
    Fill(40, 50);
    Set(10, 10);
    Set(12, 10); // a tie: the first lowest point stays
    Set(30, 30);
    Set(33, 30);
    Set(20, 100);
    for (int kind : {1, 3, 5, 7})
        EXPECT_DOUBLE_EQ(MeasureOne(1500, 2500, kind), 80) << kind;
}

TEST_F(Buffer, RightSearchStopsAtRightLimitBeforeCycleEnd) {
    list.RelaxLimit = 0;
    list.CycleLimit = 2500; // index 25: the low point at 27 lies beyond it
    Fill(30, 10);
    Set(15, 50);
    Set(27, -100);
    EXPECT_EQ(MeasureOne(1000, 2000, 0), 40);
    list.CycleLimit = 5000; // past the cycle's end: searched up to the newest sample
    EXPECT_EQ(MeasureOne(1000, 2000, 0), 40 + 55);
}

TEST_F(Buffer, CycleEndingAtWindowEndReadsOnlyStoredSamples) {
    list.RelaxLimit = 0;
    list.CycleLimit = 5000;
    Fill(30, -1000); // what an earlier, longer cycle left in the buffer
    det.Len = 20;    // this cycle ends exactly at the window's end, 2000 ms
    for (int i = 0; i < 20; ++i)
        Set(i, 10);
    Set(15, 50);
    Set(2, 4);
    TTimeWind w(Rec(1000, 2000, 0));
    ASSERT_TRUE(w.IsPassed(det));
    EXPECT_EQ(MeasureOne(1000, 2000, 0), 50 - 7);
    EXPECT_DOUBLE_EQ(MeasureOne(1000, 2000, 1), 46 - 13 * (6.0 / 17));
}

// The apex is the sample where the height above the baseline was found, which on a sloped
// baseline need not be the highest reading.
TEST_F(Buffer, ApexIsWhereTheHeightWasFound) {
    list.RelaxLimit = 500;
    list.CycleLimit = 3500;
    Fill(40, 50);
    for (int j = 10; j <= 30; ++j)
        Set(j, j); // the baseline: at index j it is j
    Set(16, 40);   // 24 above it
    Set(20, 45);   // 25 above it: the peak
    Set(24, 48);   // the highest reading, 24 above it
    list.Clear();
    const TTimeWind* w = list.Add(std::make_unique<TTimeWind>(Rec(1500, 2500, 1)));
    const TPeak p = w->MeasurePeak(det);
    EXPECT_DOUBLE_EQ(p.Height, 25);
    EXPECT_EQ(p.Apex, 20);
    EXPECT_EQ(w->Measure(det), p.Height);
    det.Len = 0;
    EXPECT_EQ(w->MeasurePeak(det).Apex, -1); // nothing stored: no apex either
}

TEST_F(Buffer, WindowNotReachedIsNotPassed) {
    Fill(20, 0); // the cycle reached 2000 ms
    EXPECT_TRUE(TTimeWind(Rec(1000, 2000, 0)).IsPassed(det));
    EXPECT_FALSE(TTimeWind(Rec(1000, 2001, 0)).IsPassed(det));
    det.Len = 0;
    EXPECT_FALSE(TTimeWind(Rec(0, 1, 0)).IsPassed(det));
    EXPECT_EQ(TTimeWind(Rec(0, 1, 0)).Measure(det), 0); // nothing stored: no reading
}

TEST(Concentration, ChoosesSmallestBorderAboveHeightElseLargest) {
    std::array<TCalibrPart, MaxCalibrParts> parts{};
    // Part k: concentration = height * (k + 1) + 1000 * k, easy to tell apart.
    const int32_t borders[] = {100, 200, 400};
    for (int k = 0; k < 3; ++k)
        parts[k] = {static_cast<double>(k + 1), 1000.0 * k, borders[k]};
    struct Case {
        double x;
        int part;
    };
    for (const Case& c : {Case{150, 1}, Case{400, 2}, Case{1e6, 2}, Case{50, 0}, Case{100, 1},
                          Case{-5, 0}, Case{199.999, 1}}) {
        EXPECT_EQ(Concentration(3, parts, c.x), c.x * (c.part + 1) + 1000.0 * c.part) << c.x;
    }
    // Order of the parts does not matter to the choice.
    std::swap(parts[0], parts[2]);
    EXPECT_EQ(Concentration(3, parts, 150), 150 * 2 + 1000);
    EXPECT_EQ(Concentration(3, parts, 50), 50 + 0);
}

TEST(Concentration, AllBordersZeroUsesLastPart) {
    std::array<TCalibrPart, MaxCalibrParts> parts{};
    parts[0] = {5, 5, 0};
    parts[1] = {1, 0, 0};
    for (double x : {-10.0, 0.0, 0.5, 1234.5})
        EXPECT_EQ(Concentration(2, parts, x), x);
}

TEST(Concentration, NonFiniteResultIsZero) {
    std::array<TCalibrPart, MaxCalibrParts> parts{};
    parts[0] = {1, 0, 0};
    EXPECT_EQ(Concentration(1, parts, std::numeric_limits<double>::quiet_NaN()), 0);
    parts[0] = {1e308, 0, 0};
    EXPECT_EQ(Concentration(1, parts, 1e10), 0); // overflow
    parts[0] = {std::numeric_limits<double>::infinity(), 0, 0};
    EXPECT_EQ(Concentration(1, parts, 0), 0); // 0 * inf
    parts[0] = {2, 1, 0};
    EXPECT_EQ(Concentration(0, parts, 3), 7);                              // N clamped to 1: part 0
    EXPECT_EQ(Concentration(99, parts, 3), 3 * parts[15].A + parts[15].B); // clamped to 16
}

} // namespace
