// The day's apex trend: points of that day only, each at its hour and apex in seconds, with the
// windows in force; the scale takes in every window and every point.
#include <gtest/gtest.h>

#include "records/ApexTrend.h"

namespace {

THromoData TwoWindows() {
    THromoData d;
    d.Count = 2;
    d.TimeWindow[0].Name = QStringLiteral("Метан");
    d.TimeWindow[0].WStart = 1500;
    d.TimeWindow[0].WStop = 6500;
    d.TimeWindow[1].Name = QStringLiteral("Этан");
    d.TimeWindow[1].WStart = 7000;
    d.TimeWindow[1].WStop = 13000;
    return d;
}

TEST(ApexTrend, TheDaysApexesAtTheirHoursBesideTheirWindows) {
    const QDate day(2026, 12, 16);
    const TDateTime midnight = ToDateTime(day, QTime(0, 0));
    const std::vector<TStoredApex> apexes{
        {midnight + 6.0 / 24, 0, 4150, true},
        {midnight + 18.5 / 24, 0, 6600, false}, // left its window: kept, marked
        {midnight + 18.5 / 24, 1, 10100, true},
        {midnight - 1.0 / 24, 0, 4000, true},   // the day before
        {midnight + 25.0 / 24, 0, 4000, true},  // the day after
        {midnight + 12.0 / 24, 5, 90000, true}, // a slot the settings do not have
        {midnight + 12.0 / 24, 1, NAN, true},   // damaged
    };
    const TApexTrend t = BuildApexTrend(day, apexes, TwoWindows());
    ASSERT_EQ(t.Series.size(), 2u);
    EXPECT_EQ(t.Series[0].Name, QStringLiteral("Метан"));
    EXPECT_DOUBLE_EQ(t.Series[0].WStart, 1.5);
    EXPECT_DOUBLE_EQ(t.Series[1].WStop, 13.0);
    ASSERT_EQ(t.Series[0].Points.size(), 2u);
    EXPECT_NEAR(t.Series[0].Points[0].Hour, 6.0, 1e-6);
    EXPECT_DOUBLE_EQ(t.Series[0].Points[0].Seconds, 4.15);
    EXPECT_FALSE(t.Series[0].Points[1].Found);
    ASSERT_EQ(t.Series[1].Points.size(), 1u);
    EXPECT_NEAR(t.Series[1].Points[0].Hour, 18.5, 1e-6);
    // Every window inside the scale, with room at both ends.
    EXPECT_LT(t.Low, 1.5);
    EXPECT_GT(t.High, 13.0);
}

TEST(ApexTrend, ANoPointDayStillShowsTheWindows) {
    const TApexTrend t = BuildApexTrend(QDate(2026, 12, 16), {}, TwoWindows());
    ASSERT_EQ(t.Series.size(), 2u);
    EXPECT_TRUE(t.Series[0].Points.empty());
    EXPECT_LT(t.Low, 1.5);
    EXPECT_GT(t.High, 13.0);
    const TApexTrend none = BuildApexTrend(QDate(2026, 12, 16), {}, THromoData{});
    EXPECT_TRUE(none.Series.empty());
    EXPECT_LT(none.Low, none.High);
}

} // namespace
