// Building calibration parts from points: reading the cell texts, order independence, the
// rejections, and the parts applied back through Concentration.
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/TimeWind.h"
#include "calibration/Calibration.h"
#include "calibration/Texts.h"

namespace {

std::array<TCalibrPart, MaxCalibrParts> AsTable(const std::vector<TCalibrPart>& parts) {
    std::array<TCalibrPart, MaxCalibrParts> t{};
    std::copy(parts.begin(), parts.end(), t.begin());
    return t;
}

// The code is a whole number; the value any number the dialogs take: the locale's separator or
// ".", an exponent.
TEST(ReadCalibrPoint, CodeMustBeWholeAndValueANumberInAnyFormTheDialogsTake) {
    const QLocale c = QLocale::c();
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    struct Case {
        const char* code;
        const char* value;
        const QLocale* loc;
        bool ok;
        double y;
    };
    const Case cases[] = {
        {"1200", "2.5", &c, true, 2.5},  {" 1200 ", "0", &c, true, 0},
        {"1200", "2,5", &ru, true, 2.5}, {"1200", "2.5", &ru, true, 2.5},
        {"12.5", "1", &c, false, 0},     {"1200", "", &c, false, 0},
        {"", "1", &c, false, 0},         {"abc", "1", &c, false, 0},
        {"1200", "nan", &c, false, 0},   {"1200", "inf", &c, false, 0},
        {"1,200", "1", &c, false, 0},    {"99999999999", "1", &c, false, 0},
        {"-40", "-0.5", &c, true, -0.5}, {"1200", "1,25e1", &ru, true, 12.5},
        {"1200", "2 5", &ru, false, 0},  {"1200", "1.2.3", &ru, false, 0},
    };
    for (const Case& k : cases) {
        const auto p = ReadCalibrPoint(k.code, k.value, *k.loc);
        ASSERT_EQ(p.has_value(), k.ok) << k.code << " / " << k.value;
        if (p) {
            EXPECT_EQ(p->Y, k.y) << k.code;
            EXPECT_EQ(p->X, p->R) << k.code;
        }
    }
}

TEST(BuildCalibration, PartsJoinNeighbouringPointsInAnyOrder) {
    const std::vector<TCalibrPoint> sorted = {
        {100, 1, 100}, {300, 2, 300}, {700, 6, 700}, {1000, 7.5, 1000}};
    const TCalibrBuild a = BuildCalibration(sorted);
    ASSERT_TRUE(a.Ok) << a.Reason.toStdString();
    ASSERT_EQ(a.Parts.size(), 3u);
    EXPECT_EQ(a.Parts[0].RightSide, 300);
    EXPECT_EQ(a.Parts[1].RightSide, 700);
    EXPECT_EQ(a.Parts[2].RightSide, 1000);
    EXPECT_DOUBLE_EQ(a.Parts[0].A, 1.0 / 200);
    EXPECT_DOUBLE_EQ(a.Parts[1].A, 4.0 / 400);
    EXPECT_DOUBLE_EQ(a.Parts[2].B, 6 - 700 * (1.5 / 300));

    std::vector<TCalibrPoint> shuffled = sorted;
    std::reverse(shuffled.begin(), shuffled.end());
    std::swap(shuffled[1], shuffled[3]);
    const TCalibrBuild b = BuildCalibration(shuffled);
    ASSERT_TRUE(b.Ok);
    EXPECT_EQ(b.Parts, a.Parts);
}

TEST(BuildCalibration, ConcentrationInterpolatesAndExtendsEndParts) {
    const TCalibrBuild b = BuildCalibration({{700, 6, 700}, {100, 1, 100}, {300, 2, 300}});
    ASSERT_TRUE(b.Ok);
    const auto table = AsTable(b.Parts);
    struct Case {
        double height, want;
    };
    for (const Case& c : {Case{100, 1}, Case{200, 1.5}, Case{300, 2}, Case{500, 4}, Case{700, 6},
                          Case{900, 8}, Case{0, 0.5}}) {
        EXPECT_NEAR(Concentration(static_cast<int32_t>(b.Parts.size()), table, c.height), c.want,
                    1e-12)
            << c.height;
    }
}

TEST(BuildCalibration, TwoPointsGiveOnePartForEveryHeight) {
    const TCalibrBuild b = BuildCalibration({{2000, 10, 2000}, {500, 2.5, 500}});
    ASSERT_TRUE(b.Ok);
    ASSERT_EQ(b.Parts.size(), 1u);
    const auto table = AsTable(b.Parts);
    for (double h : {0.0, 500.0, 1234.0, 2000.0, 50000.0})
        EXPECT_NEAR(Concentration(1, table, h), h / 200, 1e-12) << h;
}

TEST(BuildCalibration, RejectsEqualCodesFallingValuesAndTooFewPoints) {
    struct Case {
        const char* name;
        std::vector<TCalibrPoint> points;
    };
    const Case cases[] = {
        {"equal codes", {{100, 1, 100}, {500, 3, 500}, {100, 2, 100}}},
        {"falling values", {{100, 5, 100}, {500, 3, 500}}},
        {"flat values", {{100, 3, 100}, {500, 3, 500}, {900, 4, 900}}},
        {"one point", {{100, 1, 100}}},
    };
    for (const Case& c : cases) {
        const TCalibrBuild b = BuildCalibration(c.points);
        EXPECT_FALSE(b.Ok) << c.name;
        EXPECT_EQ(b.Reason, CalibrationTexts::NoiseAboveSignal) << c.name;
        EXPECT_TRUE(b.Parts.empty()) << c.name;
    }
}

TEST(InstallCalibration, ReplacesPartsCountAndTimeOrNothing) {
    THromoData d;
    d.CalibrCount = 2;
    d.Calibr[5][5] = {9, 9, 9};
    const std::vector<std::vector<TCalibrPart>> parts = {{{1, 0, 10}, {2, 1, 20}},
                                                         {{3, 0, 30}, {4, 1, 40}}};
    ASSERT_TRUE(InstallCalibration(d, parts, 45000.5));
    EXPECT_EQ(d.CalibrCount, 2);
    EXPECT_EQ(d.CalibrTime, 45000.5);
    EXPECT_EQ(d.Calibr[1][1], (TCalibrPart{4, 1, 40}));
    EXPECT_EQ(d.Calibr[5][5], (TCalibrPart{9, 9, 9})); // outside: untouched

    const THromoData before = d;
    EXPECT_FALSE(InstallCalibration(d, {{{1, 0, 10}}, {{1, 0, 10}, {2, 0, 20}}}, 1));
    EXPECT_FALSE(InstallCalibration(d, {}, 1));
    EXPECT_EQ(d, before);
}

} // namespace
