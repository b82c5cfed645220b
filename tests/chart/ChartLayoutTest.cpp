// Field layout arithmetic and mark label placement.
#include "chart/ChartLayout.h"

#include <gtest/gtest.h>

TEST(LayoutFields, ThreeFieldsInNinetyPixelsGrowBySixtySix) {
    const auto l = LayoutFields(0, 60, 90, 30, 3, {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0, 0, 0}, true);
    EXPECT_EQ(l.Grow, 66);
    EXPECT_TRUE(l.Spans.empty());
}

TEST(LayoutFields, BySharesStacksLaterFieldsFirstThenTheFillingField) {
    // Room 330 with a 30-pixel main scale at 300 and splitters of 3: 294 to share.
    const auto l = LayoutFields(0, 300, 330, 30, 3, {0.5, 0.25, 0.25}, {0, 0, 0}, true);
    ASSERT_EQ(l.Grow, 0);
    EXPECT_EQ(l.Spans[1].Start, 0);
    EXPECT_EQ(l.Spans[1].Extent, 74); // 73.5 rounds to even
    EXPECT_EQ(l.Spans[1].SplitterStart, 74);
    EXPECT_EQ(l.Spans[2].Start, 77);
    EXPECT_EQ(l.Spans[2].Extent, 74);
    EXPECT_EQ(l.Spans[0].Start, 154);
    EXPECT_EQ(l.Spans[0].Extent, 146);
}

TEST(LayoutFields, CurrentSizesKeptButNeverBelowForty) {
    const auto l = LayoutFields(2, 302, 330, 30, 3, {0.5, 0.5}, {250, 10}, false);
    EXPECT_EQ(l.Spans[1].Extent, 40);
    EXPECT_EQ(l.Spans[0].Start, 2 + 40 + 3);
}

TEST(LayoutFields, SqueezedWhenTheParentFixesTheSize) {
    const auto l =
        LayoutFields(0, 60, 90, 30, 3, {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0, 0, 0}, true, true);
    EXPECT_EQ(l.Grow, 0);
    ASSERT_EQ(l.Spans.size(), 3u);
    EXPECT_EQ(l.Spans[1].Extent, 18);
    EXPECT_EQ(l.Spans[2].Extent, 18);
    EXPECT_EQ(l.Spans[0].Start, 42);
    EXPECT_EQ(l.Spans[0].Extent, 18);
}

TEST(MarkLabels, SameXPushesBelowOverlapPushesRight) {
    // h = 10: a label is text width + 4 wide and 14 high, its corner at (X+10, Y-21).
    const auto r = PlaceMarkLabels({{100, 100, 20}, {100, 105, 20}, {105, 120, 20}}, 10);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (TRect{110, 79, 134, 93}));
    EXPECT_EQ(r[1], (TRect{110, 94, 134, 108})); // one pixel below the first
    // The third would start at (115, 99): it overlaps the second, so it goes right of it.
    EXPECT_EQ(r[2], (TRect{135, 99, 159, 113}));
}

TEST(MarkLabels, FarApartLabelsStayPut) {
    const auto r = PlaceMarkLabels({{10, 100, 20}, {200, 50, 20}}, 10);
    EXPECT_EQ(r[1], (TRect{210, 29, 234, 43}));
}

TEST(SplitterDelta, NeitherFieldBelowFortyNorSmallerWhenAlreadyBelow) {
    const struct {
        int requested, before, after, delta;
    } cases[] = {
        {10, 100, 100, 10}, {-70, 100, 100, -60}, {70, 100, 100, 60}, {5, 40, 40, 0},
        {10, 18, 18, 0},    {-10, 18, 18, 0},     {10, 18, 100, 10},  {-10, 100, 18, -10},
        {-10, 30, 100, 0},  {10, 100, 30, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitterDelta(c.requested, c.before, c.after), c.delta)
            << c.requested << " " << c.before << " " << c.after;
}
