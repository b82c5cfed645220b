// The stability rule of an automatic calibration series.
#include <gtest/gtest.h>

#include "calibration/AutoCalibration.h"

namespace {

TEST(AutoCalibration, WindowOfOneStopsOnFirstNonZeroHeight) {
    TAutoCalibration a;
    a.Start(1, 0.02, 50);
    EXPECT_TRUE(a.AutoCalibrationStep(4000));
    EXPECT_EQ(a.CycleCount, 1);
    EXPECT_FALSE(a.Failed());
}

TEST(AutoCalibration, SpreadAgainstPrecision) {
    struct Case {
        double precision;
        bool stops;
    };
    for (const Case& c : {Case{0.15, true}, Case{0.10, false}}) {
        TAutoCalibration a;
        a.Start(2, c.precision, 50);
        EXPECT_FALSE(a.AutoCalibrationStep(5000)); // window 1, 5000
        EXPECT_EQ(a.AutoCalibrationStep(5600), c.stops) << c.precision;
        EXPECT_NEAR(a.Spread, 600.0 / 5300, 1e-15);
    }
}

TEST(AutoCalibration, StartingWindowTakesPartInFirstCycles) {
    TAutoCalibration a;
    a.Start(3, 0.5, 50);
    EXPECT_EQ(a.Window, (std::vector<double>{0, 1, 2}));
    EXPECT_FALSE(a.AutoCalibrationStep(2)); // 1, 2, 2: spread 2/3
    EXPECT_TRUE(a.AutoCalibrationStep(2));  // 2, 2, 2
}

TEST(AutoCalibration, MaximumCyclesStopsAndFailsEvenWhenStable) {
    TAutoCalibration a;
    a.Start(2, 0.05, 3);
    EXPECT_FALSE(a.AutoCalibrationStep(1000));
    EXPECT_FALSE(a.AutoCalibrationStep(2000));
    EXPECT_FALSE(a.Failed());
    EXPECT_TRUE(a.AutoCalibrationStep(2010)); // stable, but the third of three
    EXPECT_TRUE(a.Failed());
}

TEST(AutoCalibration, ZeroHeightsAreNeverStable) {
    TAutoCalibration a;
    a.Start(1, 0.15, 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(a.AutoCalibrationStep(0)) << i;
    EXPECT_TRUE(a.AutoCalibrationStep(0));
    EXPECT_TRUE(a.Failed());
}

TEST(AutoCalibration, LowSignalFollowsLargestHeightInWindow) {
    TAutoCalibration a;
    a.Start(2, 0.15, 50);
    a.AutoCalibrationStep(349.9);
    EXPECT_TRUE(a.LowSignal);
    a.AutoCalibrationStep(350);
    EXPECT_FALSE(a.LowSignal);
    a.AutoCalibrationStep(100); // 350 still in the window
    EXPECT_FALSE(a.LowSignal);
    a.AutoCalibrationStep(100);
    EXPECT_TRUE(a.LowSignal);
}

TEST(AutoCalibration, WindowLengthBelowOneIsOne) {
    TAutoCalibration a;
    a.Start(0, 0.15, 50);
    EXPECT_EQ(a.Window.size(), 1u);
    EXPECT_TRUE(a.AutoCalibrationStep(800));
}

} // namespace
