// Scale arithmetic: step rules, range setting, mapping, the tick walk and dragging.
#include "chart/ScaleMath.h"
#include "chart/PointArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

// Each case pairs a range with its expected step, and the tolerance scales with that step (1e-9 of
// 1e7 for 16e6, 1e-9 of 0.00001 for 0.0001), so small and large steps are held to the same
// relative precision; the cases sit on both sides of decade edges, e.g. 10 gives 1 but 11 gives
// 10.
TEST(DecimalRule, StepsForRanges) {
    const struct {
        double range, step;
    } cases[] = {{10, 1},     {101, 10},         {60, 10},   {11, 10}, {0.02, 0.01},
                 {16e6, 1e7}, {0.3, 0.1},        {1, 0.1},   {50, 10}, {49, 10},
                 {1.05, 0.1}, {0.0001, 0.00001}, {999, 100}, {5, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR(DecimalStep(c.range), c.step, c.step * 1e-9) << c.range;
}

// The exponent is the one that writes the value as 0.d… × 10^exponent, and the first significant
// digit d comes back through the pointer: 10 = 0.1 × 10^2, 0.02 = 0.2 × 10^-1, 0.001 = 0.1 ×
// 10^-2, 0.3 = 0.3 × 10^0.
TEST(DecimalRule, ExponentAndFirstDigit) {
    int d = 0;
    EXPECT_EQ(DecimalExponent(10, &d), 2);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(DecimalExponent(0.02, &d), -1);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(DecimalExponent(0.001, &d), -2);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(DecimalExponent(0.3, &d), 0);
    EXPECT_EQ(d, 3);
}

// Range 3..13 with step 2 in most rows: stmFixed with rounding starts at 4, the first multiple of
// 2 not below 3, and without rounding at Min itself; stmByCount turns the step into 2.5 from 3,
// and stmFromZero starts at 0. For stmLog the first tick is a decade exponent when rounding
// (0.0002 gives -4, as log10 0.0002 ≈ -3.7 rounds down) and Min itself (2) when not.
TEST(ScaleMath, RecalcPerStepMode) {
    const struct {
        TStepMode mode;
        double min, max, step;
        bool round;
        double wantStep, wantFirst;
    } cases[] = {
        {stmFromZero, 3, 13, 2, true, 2, 0},   {stmFixedScale, 3, 13, 2, true, 2, 4},
        {stmByCount, 3, 13, 2, true, 2.5, 3},  {stmFixed, 3, 13, 2, true, 2, 4},
        {stmFixed, 3, 13, 2, false, 2, 3},     {stmDecimal, 0.5, 101.5, 2, true, 10, 10},
        {stmLog, 0.0001, 100, 0, true, 1, -4}, {stmLog, 0.0002, 100, 0, true, 1, -4},
        {stmLog, 1, 100, 0, true, 1, 0},       {stmLog, 2, 100, 0, false, 1, 2},
    };
    for (const auto& c : cases) {
        TScaleMath s;
        s.StepMode = c.mode;
        s.Min = c.min;
        s.Max = c.max;
        s.Step = c.step;
        s.RoundFirst = c.round;
        EXPECT_TRUE(s.RecalcSteps()) << int(c.mode);
        EXPECT_DOUBLE_EQ(s.Step, c.wantStep) << int(c.mode);
        EXPECT_DOUBLE_EQ(s.FirstTick, c.wantFirst) << int(c.mode);
    }
}

// A scale is expected to be invalid when Max equals Min, when the pixels leave no span, when a
// fixed step is 0, or when a log scale has a negative Min; each later case repairs the one before
// so that only one fault is present at a time.
TEST(ScaleMath, InvalidCases) {
    TScaleMath s;
    s.Min = s.Max = 5;
    s.Recalc(200);
    EXPECT_FALSE(s.Valid);
    // 41 pixels are the two 20-pixel margins plus one pixel, the same 20 + 20 + 1 used by the
    // decimal tick walk, so nothing is left for the range.
    s.Max = 6;
    s.Recalc(41); // span 0: no room
    EXPECT_FALSE(s.Valid);
    s.Recalc(200);
    EXPECT_TRUE(s.Valid);
    s.StepMode = stmFixed;
    s.Step = 0; // would never advance the tick walk
    s.Recalc(200);
    EXPECT_FALSE(s.Valid);
    s.StepMode = stmLog;
    s.Min = -1;
    s.Recalc(200);
    EXPECT_FALSE(s.Valid);
}

// SetRange accepts its ends in either order and stores the smaller as Min.
TEST(ScaleMath, SetRangeAndSetLimits) {
    TScaleMath s;
    s.SetRange(10, 2);
    EXPECT_EQ(s.Min, 2);
    EXPECT_EQ(s.Max, 10);
    TScaleMath v; // 4 .. 14
    v.RecalcSteps();
    // SetLimits is expected to keep the default width of 10 but move Max to the new upper limit,
    // with Min 10 below it, and to store the lower limit as given.
    v.SetLimits(-9227468.8, 9227468.8);
    EXPECT_DOUBLE_EQ(v.Max, 9227468.8);
    EXPECT_DOUBLE_EQ(v.Min, 9227468.8 - 10);
    EXPECT_DOUBLE_EQ(v.LowerLimit, -9227468.8);
}

// Range 0..100 on 141 pixels with margins 20/20: one pixel per unit.
TEST(ScaleMath, MappingInEveryModeAndDirection) {
    // With 141 pixels and 20-pixel margins, 30 maps to 20 + 30 = 50 and, inverted, to 20 + (100 −
    // 30) = 90; on the main scale ValueToPixel drops the margin (30 and 70) while TickToPixel
    // keeps it. stmFromZero counts ticks from 0 but values from Min: 30 on 10..110 gives tick 50
    // and value 40. Far values stop 10000 pixels out, so 1e9 gives 10020 and -1e9 gives -9980.
    const struct {
        TStepMode mode;
        bool main, inverted;
        double min, max, v;
        int tick, value;
    } cases[] = {
        {stmDecimal, false, false, 0, 100, 30, 50, 50},
        {stmDecimal, false, true, 0, 100, 30, 90, 90},
        {stmDecimal, true, false, 0, 100, 30, 50, 30},
        {stmDecimal, true, true, 0, 100, 30, 90, 70},
        {stmFixed, false, false, 10, 110, 30, 40, 40},
        {stmFromZero, false, false, 10, 110, 30, 50, 40},
        {stmFromZero, true, false, 10, 110, 30, 50, 20},
        {stmLog, false, false, 1, 100, 10, 70, 70},
        {stmLog, false, false, 1, 100, 0, 20, 20},
        {stmLog, true, false, 1, 100, -5, 20, 0},
        {stmDecimal, false, false, 0, 100, 1e9, 10020, 10020},
        {stmDecimal, false, false, 0, 100, -1e9, -9980, -9980},
        {stmDecimal, true, false, 0, 100, 30.5, 50, 30}, // halves to even
        {stmDecimal, true, false, 0, 100, 31.5, 52, 32},
        {stmDecimal, false, false, 0, 100, NAN, PixelFailure, PixelFailure},
    };
    for (const auto& c : cases) {
        TScaleMath s;
        s.StepMode = c.mode;
        s.Step = 1;
        s.IsMain = c.main;
        s.Inverted = c.inverted;
        s.Min = c.min;
        s.Max = c.max;
        s.Recalc(c.mode == stmLog ? 141 : 141);
        ASSERT_TRUE(s.Valid);
        // Setting PixelsPerUnit after Recalc makes each decade 50 pixels, so 10 lands at 20 + 50 ×
        // log10(10) = 70.
        if (c.mode == stmLog)
            s.PixelsPerUnit = 50; // 100 pixels over two decades
        EXPECT_EQ(s.TickToPixel(c.v), c.tick) << int(c.mode) << c.main << c.inverted << c.v;
        EXPECT_EQ(s.ValueToPixel(c.v), c.value) << int(c.mode) << c.main << c.inverted << c.v;
    }
}

// Eight values go into a capacity-6 ring, so the pixels must follow the ring's logical order,
// ValueAt(i), rather than its storage order, in all four main and inverted combinations.
TEST(ScaleMath, FillPointsMatchesValueToPixelAcrossTheRing) {
    TPointArray a(1);
    a.SetCapacity(6);
    for (double v : {-5.0, 0.0, 12.5, 30.0, 99.0, 1e9, 13.5, 42.0}) // wraps the ring
        a.Add(v);
    for (bool main : {false, true})
        for (bool inverted : {false, true}) {
            TScaleMath s;
            s.IsMain = main;
            s.Inverted = inverted;
            s.Min = 0;
            s.Max = 100;
            s.Recalc(141);
            std::vector<TPoint> pts(6);
            EXPECT_EQ(s.FillPoints(a, pts.data(), 6, false), 6);
            for (int i = 0; i < a.Count(); ++i)
                EXPECT_EQ(pts[i].Y, s.ValueToPixel(a.ValueAt(i))) << main << inverted << i;
        }
    TScaleMath s;
    s.Min = 0;
    s.Max = 100;
    s.Recalc(141);
    std::vector<TPoint> pts(3, TPoint{7, 7});
    EXPECT_EQ(s.FillPoints(a, pts.data(), 3, true), 3); // at most the buffer length
    TPointArray bad(2);
    bad.SetCapacity(3);
    bad.Add(1);
    bad.Add(NAN);
    bad.Add(2);
    pts.assign(3, TPoint{7, 7});
    EXPECT_EQ(s.FillPoints(bad, pts.data(), 3, true), 1); // stops at the failure
    // The point after the failure is left as it was before the call, so a caller must use the
    // returned count and not the buffer length.
    EXPECT_EQ(pts[1].X, 7);
}

// 0..101 decimal over 1010 pixels: ten pixels per unit.
TEST(TickWalk, DecimalMajorsMinorsAndTheTickPastTheEnd) {
    TScaleMath s;
    s.Min = 0;
    s.Max = 101;
    // 20 + 20 + 1 + 1010 pixels give a span of 1010 for 101 units.
    s.Recalc(20 + 20 + 1 + 1010);
    std::vector<double> majors;
    std::set<int> minors;
    // Minor values are rounded to integers before they go into the set, so floating error from
    // summing steps does not stop the comparison with whole numbers.
    for (const TTick& t : ScaleTicks(s)) {
        if (t.Major)
            majors.push_back(t.Value);
        else
            minors.insert(static_cast<int>(std::lround(t.Value)));
    }
    EXPECT_EQ(majors, (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    std::set<int> want;
    for (int v = 1; v <= 101; ++v)
        if (v % 10 != 0)
            want.insert(v);
    EXPECT_EQ(minors, want); // 101 comes from the minor ticks of the major 110
}

// Date and time values are in days, so 1/1440 is one minute and the range covers ten minutes; a
// minute step is expected to split into six minors of 10 seconds, with the middle minor at 30
// seconds.
TEST(TickWalk, DateTimeMinuteStepHasTenSecondMinors) {
    TScaleMath s;
    s.AsDateTime = true;
    s.StepMode = stmFixed;
    s.Step = 1.0 / 1440;
    s.Min = 45000;
    s.Max = 45000 + 10.0 / 1440;
    s.Recalc(600);
    s.BeginTicks();
    EXPECT_EQ(s.MinorCount, 6);
    EXPECT_NEAR(s.MinorStep * 86400, 10, 1e-9);
    const auto ticks = ScaleTicks(s);
    int middles = 0;
    for (const TTick& t : ticks)
        if (t.Middle) {
            ++middles;
            // The 1e-6 nudge keeps a value a hair below a whole minute from reading as nearly 60
            // seconds instead of 0.
            const double sec = std::fmod((t.Value - 45000) * 86400 + 1e-6, 60);
            EXPECT_NEAR(sec, 30, 1e-3);
        }
    EXPECT_GE(middles, 9);
    // An hour step, 1/24, is expected to give minors of 1/144 day, ten minutes; a one-second step
    // gives ten minors of 0.1 second.
    s.Step = 1.0 / 24;
    s.BeginTicks();
    EXPECT_NEAR(s.MinorStep, 1.0 / 144, 1e-12);
    s.Step = 1.0 / 86400;
    s.BeginTicks();
    EXPECT_EQ(s.MinorCount, 10);
    EXPECT_NEAR(s.MinorStep * 86400, 0.1, 1e-9);
}

// With Min 0.0002 the first tick is the decade exponent -4, yet the first major drawn is 0.001,
// the first decade inside the scale; the six majors are 0.001 to 100, and minors of the decade
// below still start at 0.0002.
TEST(TickWalk, LogStartsAtFirstDecadeInsideTheScale) {
    TScaleMath s;
    s.StepMode = stmLog;
    s.Min = 0.0002;
    s.Max = 100;
    s.Recalc(500);
    EXPECT_EQ(s.FirstTick, -4);
    std::vector<double> majors;
    int minorsBelowFirst = 0;
    for (const TTick& t : ScaleTicks(s)) {
        if (t.Major)
            majors.push_back(t.Value);
        else if (t.Value < 0.00095)
            ++minorsBelowFirst;
    }
    ASSERT_EQ(majors.size(), 6u);
    EXPECT_NEAR(majors.front(), 0.001, 1e-15);
    EXPECT_NEAR(majors.back(), 100, 1e-9);
    EXPECT_EQ(minorsBelowFirst, 8); // 0.0002 .. 0.0009
}

TEST(TickWalk, GridLinesIncludeTheFirstPastTheLimit) {
    TScaleMath s;
    s.Min = 0;
    s.Max = 100;
    s.Step = 1;
    s.Recalc(141); // decimal step 10, ticks at 20, 30, ... 120
    // Twelve lines run from 0 to 110 in steps of 10, one step past Max 100.
    const auto lines = GridLines(s, 20, 100);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), 0);
    EXPECT_EQ(lines[10], 100);
    EXPECT_EQ(lines.back(), 110);
}

// With 10, 5, 5, positions 21 and -1 are expected to fit, while 20 = 10 + 5 + 5 and 0 = 10 − 5 − 5
// count as overlap; a true first argument fits whatever the rest.
TEST(LabelRule, OverlappingLabelsAreSkipped) {
    EXPECT_TRUE(LabelFits(true, 10, 0, 0, 5));
    EXPECT_TRUE(LabelFits(false, 21, 10, 5, 5));
    EXPECT_FALSE(LabelFits(false, 20, 10, 5, 5));
    EXPECT_FALSE(LabelFits(false, 0, 10, 5, 5));
    EXPECT_TRUE(LabelFits(false, -1, 10, 5, 5));
}

// Range 0..10 (step 1, drag unit 0.1) on a 300-pixel scale: thirds at 0-99, 100-199, 200-299.
TEST(Drag, DeltasPerThirdShiftAndLimits) {
    // A press in the middle third moves both ends, the first third moves Min and the last third
    // moves Max, with the roles of the ends swapped when inverted. Shift snaps to whole steps
    // (−10..0, 3..13). A move that would cross the other end is ignored, a limit stops a move
    // without changing the width, and a range wider than its limits is clamped to them.
    const struct {
        const char* name;
        int press, to;
        bool shift, inverted;
        double lower, upper;
        double min, max;
    } cases[] = {
        {"move right 40", 150, 190, false, false, -1e6, 1e6, -1, 9},
        {"move left 40", 150, 110, false, false, -1e6, 1e6, 1, 11},
        {"move 3 px is nothing", 150, 153, false, false, -1e6, 1e6, 0, 10},
        {"move coarse snaps", 150, 190, true, false, -1e6, 1e6, -10, 0},
        {"move coarse up snaps", 150, 138, true, false, -1e6, 1e6, 3, 13},
        {"min left raises min", 50, 10, false, false, -1e6, 1e6, 1, 10},
        {"min past max ignored", 50, -350, false, false, -1e6, 1e6, 0, 10},
        {"max right lowers max", 250, 290, false, false, -1e6, 1e6, 0, 9},
        {"max below min ignored", 250, 650, false, false, -1e6, 1e6, 0, 10},
        {"move stops at lower", 150, 190, false, false, -0.5, 1e6, -0.5, 9.5},
        {"move stops at upper", 150, 110, false, false, -1e6, 10.5, 0.5, 10.5},
        {"wider than limits", 150, 190, false, false, 2, 5, 2, 5},
        {"min at lower limit", 50, 90, false, false, -0.5, 1e6, -0.5, 10},
        {"inverted top is max", 50, 90, false, true, -1e6, 1e6, 0, 11},
        {"inverted move", 150, 190, false, true, -1e6, 1e6, 1, 11},
    };
    for (const auto& c : cases) {
        TScaleMath s;
        s.Min = 0;
        s.Max = 10;
        s.Inverted = c.inverted;
        s.LowerLimit = c.lower;
        s.UpperLimit = c.upper;
        s.Recalc(300);
        ASSERT_TRUE(s.BeginDrag(c.press, 300, c.shift)) << c.name;
        s.DragTo(c.to);
        EXPECT_NEAR(s.Min, c.min, 1e-9) << c.name;
        EXPECT_NEAR(s.Max, c.max, 1e-9) << c.name;
        // VisibleRange is expected to track Max − Min after every drag.
        EXPECT_NEAR(s.VisibleRange, s.Max - s.Min, 1e-12) << c.name;
    }
}

TEST(Drag, GripsByModeAndRefusals) {
    TScaleMath s;
    s.Min = 1;
    s.Max = 100;
    s.StepMode = stmLog;
    s.Recalc(300);
    // On this log scale a press at 10 grips Max, and the drag unit is expected to be 10.
    ASSERT_TRUE(s.BeginDrag(10, 300, false));
    EXPECT_EQ(s.Grip, gripMax);
    EXPECT_DOUBLE_EQ(s.DragUnit, 10);
    s.StepMode = stmFixedScale;
    s.Recalc(300);
    ASSERT_TRUE(s.BeginDrag(250, 300, false));
    EXPECT_EQ(s.Grip, gripMin);
    EXPECT_FALSE(s.BeginDrag(10, 300, false, false)); // CanMove false
    s.Max = s.Min;
    s.Recalc(300);
    // A scale made invalid refuses BeginDrag, and DragTo then does nothing and returns false.
    EXPECT_FALSE(s.BeginDrag(10, 300, false)); // invalid scale
    EXPECT_FALSE(s.DragTo(100));
}

// A label is centred on its tick unless that would cut it at either end of the scale: the
// first decade of a log scale read "0001" for 0.0001 with its left half cut off.
TEST(ScaleMath, LabelLeft_CentredButWholeWithinTheScale) {
    // The expected left edge is p − w/2, here 100 − 20 = 80, clamped to 0 and to length − w (500 −
    // 40 = 460); a label wider than the scale starts at 0 rather than at 40 − 60 = −20.
    const struct {
        int p, w, length, left;
    } cases[] = {{100, 40, 500, 80}, // centred
                 {0, 40, 500, 0},    // the first tick at the left edge
                 {5, 40, 500, 0},
                 {500, 40, 500, 460}, // the last tick at the right edge
                 {490, 40, 500, 460},
                 {10, 60, 40, 0}}; // wider than the scale: from its start
    for (const auto& c : cases)
        EXPECT_EQ(LabelLeft(c.p, c.w, c.length), c.left) << c.p << " " << c.w << " " << c.length;
}
