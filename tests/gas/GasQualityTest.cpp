// Gas properties: the standard's worked example to its printed digits, the identities that tie
// the properties together at every reference condition, normalisation and the flags.
#include "gas/GasQuality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace gas {
namespace {

int Sp(const char* token) {
    const auto i = FindSpecies(token);
    EXPECT_TRUE(i.has_value()) << token;
    return i.value_or(-1);
}

// The value printed with as many decimals as the reference shows.
std::string Printed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// ISO 6976:2016 Annex D.2, example 1: the mixture and its printed results at 15 °C / 15 °C
// (mole fractions and results as published with the standard's example, reproduced in the
// ISO6976.2016 R package's user guide and tests).
std::vector<TGasComponent> Example1() {
    return {{Sp("CH4"), 93.3212},
            {Sp("C2H6"), 2.5656},
            {Sp("C3H8"), 1.5368},
            {Sp("N2"), 1.0350},
            {Sp("CO2"), 1.5414}};
}

TEST(GasQualityTest, Example1_ReproducesEveryPrintedDigit) {
    const TGasProperties p = Calculate(Example1(), {TCombustion::T15, TMetering::T15});
    ASSERT_TRUE(p.Valid);
    EXPECT_EQ(Printed(p.M, 7), "17.3884301");
    EXPECT_EQ(Printed(p.Z, 8), "0.99776224");
    EXPECT_EQ(Printed(p.HcG, 7), "906.1799588");
    EXPECT_EQ(Printed(p.HmG, 6), "52.113961");
    EXPECT_EQ(Printed(p.HvG, 6), "38.410611");
    EXPECT_EQ(p.Flags, 0u);
}

TEST(GasQualityTest, IdentitiesHoldAtEveryReferenceCondition) {
    for (TCombustion tc : AllCombustion)
        for (TMetering tm : AllMetering) {
            SCOPED_TRACE(std::string(Label(tc)) + "/" + std::string(Label(tm)));
            const TGasProperties p = Calculate(Example1(), {tc, tm});
            EXPECT_NEAR(p.Gideal, p.M / AirMolarMass(), 1e-15);
            EXPECT_NEAR(p.D * p.Z, p.Dideal, 1e-15);
            EXPECT_NEAR(p.G, p.Gideal * AirZ(tm) / p.Z, 1e-15);
            EXPECT_NEAR(p.WG, p.HvG / std::sqrt(p.G), 1e-12);
            EXPECT_NEAR(p.WN, p.HvN / std::sqrt(p.G), 1e-12);
            EXPECT_NEAR(p.HmG * p.M, p.HcG, 1e-12);
            EXPECT_NEAR(p.HvG / p.HcG, p.D / p.M, 1e-15);
            // Ideal gas: p·V = n·R·T at the metering temperature.
            EXPECT_NEAR(p.Dideal, p.M * 101.325 / (8.3144621 * Kelvin(tm)), 1e-15);
            EXPECT_LT(p.HcN, p.HcG);
        }
}

TEST(GasQualityTest, NetValueRemovesTheWaterFormed) {
    // Pure methane: four hydrogen atoms give two moles of water per mole burnt.
    for (TCombustion tc : AllCombustion) {
        const TGasProperties p = Calculate({{Sp("CH4"), 100}}, {tc, TMetering::T20});
        const double hc =
            AllSpecies()[static_cast<std::size_t>(Sp("CH4"))].Hc[static_cast<std::size_t>(tc)];
        EXPECT_DOUBLE_EQ(p.HcG, hc);
        EXPECT_DOUBLE_EQ(p.HcN, hc - 2 * WaterVaporisation(tc));
    }
    // Water vapour itself has no net calorific value; an inert has none at all.
    EXPECT_NEAR(Calculate({{Sp("H2O"), 100}}, {}).HcN, 0, 1e-12);
    const TGasProperties n2 = Calculate({{Sp("N2"), 100}}, {});
    EXPECT_EQ(n2.HcG, 0);
    EXPECT_EQ(n2.HcN, 0);
}

// ISO 6976:2016 Annex D, example 2, at 15.55 °C / 15.55 °C (60 °F): the printed results as
// quoted in the tests of the public R package ISO6976.2016, the composition from that package's
// data. The mole fractions sum to 1 and are used as given.
std::vector<TGasComponent> Example2() {
    return {{Sp("CH4"), 93.1819},
            {Sp("C2H6"), 2.5618},
            {Sp("H2O"), 1.6837},
            {Sp("N2"), 1.0335},
            {Sp("CO2"), 1.5391}};
}

TEST(GasQualityTest, SixtyFahrenheit_Example2ReproducesEveryPrintedDigit) {
    // 15.55 °C is the label of 60 °F exactly: 273.15 + (60 - 32) * 5/9 K.
    EXPECT_DOUBLE_EQ(Kelvin(TMetering::T15_55), 273.15 + 28.0 * 5.0 / 9.0);
    const TGasProperties p = Calculate(Example2(), {TCombustion::T15_55, TMetering::T15_55});
    ASSERT_TRUE(p.Valid);
    EXPECT_EQ(Printed(p.M, 7), "16.9891697");
    EXPECT_EQ(Printed(p.Z, 7), "0.9975690");
    EXPECT_EQ(Printed(p.HcG, 6), "871.443916");
    EXPECT_EQ(Printed(p.HmG, 6), "51.294085");
    // The volumetric value is the one that tells 288.7056 K (36.874298) from 60 °F.
    EXPECT_EQ(Printed(p.HvG, 6), "36.874304");
}

TEST(GasQualityTest, NormalisesIdentifiedComponentsAndKeepsTheRawTotal) {
    // A raw analysis summing to 99.5 %: the result equals that of the normalised analysis.
    std::vector<TGasComponent> raw = Example1();
    for (TGasComponent& c : raw)
        c.Percent *= 0.995;
    const TGasProperties a = Calculate(raw, {});
    const TGasProperties b = Calculate(Example1(), {});
    EXPECT_NEAR(a.Total, 99.5, 1e-12);
    EXPECT_NEAR(b.Total, 100, 1e-12);
    double sum = 0;
    for (double x : a.X)
        sum += x;
    EXPECT_NEAR(sum, 1, 1e-15);
    EXPECT_NEAR(a.HvG, b.HvG, 1e-12);
    EXPECT_NEAR(a.WG, b.WG, 1e-12);

    // A component not in the table counts towards the total but not the properties.
    std::vector<TGasComponent> withUnknown = Example1();
    withUnknown.push_back({-1, 0.05});
    const TGasProperties u = Calculate(withUnknown, {});
    EXPECT_NEAR(u.Total, 100.05, 1e-12);
    EXPECT_NEAR(u.Unlisted, 0.05 / 100.05 * 100, 1e-12);
    EXPECT_EQ(u.X.back(), 0);
    EXPECT_NEAR(u.HcG, b.HcG, 1e-12);

    // Negative or non-finite readings (a failed peak) take no part at all.
    std::vector<TGasComponent> bad = Example1();
    bad.push_back({Sp("He"), -0.2});
    bad.push_back({Sp("Ar"), std::nan("")});
    const TGasProperties c = Calculate(bad, {});
    EXPECT_NEAR(c.Total, 100, 1e-12);
    EXPECT_NEAR(c.M, b.M, 1e-12);
}

TEST(GasQualityTest, FlagsEachCondition) {
    struct Case {
        const char* what;
        std::vector<TGasComponent> comps;
        TGasConditions cond;
        std::uint32_t flags;
    };
    const TGasConditions def;
    const std::vector<Case> cases = {
        {"total at the low limit", {{Sp("CH4"), 97}}, def, 0},
        {"total under the low limit", {{Sp("CH4"), 96.99}}, def, FlagTotal},
        {"total at the high limit", {{Sp("CH4"), 103}}, def, 0},
        {"total over the high limit", {{Sp("CH4"), 103.01}}, def, FlagTotal},
        {"own limits",
         {{Sp("CH4"), 99}},
         {TCombustion::T25, TMetering::T20, 99.5, 100.5},
         FlagTotal},
        {"unlisted at the limit", {{Sp("CH4"), 99.9}, {-1, 0.1}}, def, 0},
        {"unlisted over the limit", {{Sp("CH4"), 99.8}, {-1, 0.2}}, def, FlagUnlisted},
        // A heavy vapour at 0 °C is far from ideal.
        {"Z under 0.9", {{Sp("nC8H18"), 100}}, {TCombustion::T25, TMetering::T0}, FlagZ},
        // Past a summation factor of 1 the method gives no compression factor at all.
        {"Z under 0",
         {{Sp("nC15H32"), 100}},
         {TCombustion::T25, TMetering::T0},
         FlagZ | FlagZInvalid},
        {"nothing measured", {}, def, FlagTotal},
    };
    for (const Case& c : cases) {
        const TGasProperties p = Calculate(c.comps, c.cond);
        EXPECT_EQ(p.Flags, c.flags) << c.what << " Z=" << p.Z;
    }
    EXPECT_FALSE(Calculate({{-1, 100}}, def).Valid);
    EXPECT_FALSE(Calculate({}, def).Valid);
}

TEST(GasQualityTest, ZAtOrBelowZero_WithholdsEveryRealGasProperty) {
    // A heavy species measured in the methane slot, at 0 °C: the summation factors add up past 1.
    const std::vector<TGasComponent> wrong{{Sp("nC15H32"), 95}, {Sp("N2"), 5}};
    for (TCombustion tc : AllCombustion) {
        SCOPED_TRACE(std::string(Label(tc)));
        const TGasProperties p = Calculate(wrong, {tc, TMetering::T0});
        ASSERT_TRUE(p.Valid);
        EXPECT_EQ(p.Flags, FlagZ | FlagZInvalid);
        const std::pair<const char*, double> withheld[] = {
            {"Z", p.Z}, {"Hv_G", p.HvG}, {"Hv_N", p.HvN}, {"D", p.D},
            {"G", p.G}, {"W_G", p.WG},   {"W_N", p.WN}};
        for (const auto& [key, v] : withheld)
            EXPECT_TRUE(std::isnan(v)) << key << " = " << v;
        // What does not depend on Z is still the composition's own.
        const TGasProperties ideal = Calculate(wrong, {tc, TMetering::T20});
        EXPECT_EQ(p.M, ideal.M);
        EXPECT_EQ(p.HcG, ideal.HcG);
        EXPECT_EQ(p.HcN, ideal.HcN);
        EXPECT_EQ(p.HmG, ideal.HmG);
        EXPECT_EQ(p.HmN, ideal.HmN);
        EXPECT_GT(p.HmG, 0);
    }
}

TEST(GasQualityTest, TableIsComplete) {
    const char* required[] = {"CH4",    "C2H6",     "C3H8",   "nC4H10", "iC4H10", "nC5H12",
                              "iC5H12", "neoC5H12", "nC6H14", "nC7H16", "nC8H18", "N2",
                              "CO2",    "H2",       "O2",     "He",     "Ar",     "CO",
                              "H2S",    "H2O",      "C2H4",   "C3H6"};
    for (const char* t : required)
        EXPECT_TRUE(FindSpecies(t).has_value()) << t;
    for (const TSpecies& s : AllSpecies()) {
        EXPECT_EQ(FindSpecies(s.Token), static_cast<int>(&s - AllSpecies().data())) << s.Token;
        EXPECT_GT(s.M, 0) << s.Token;
        // Transcription guard: the columns run 0, 15, 15.55, 20 (25) °C, so for every substance
        // that forms water the gross value falls along a row, and summation factors fall too.
        for (std::size_t i = 1; i < s.Hc.size(); ++i) {
            if (s.H > 0) {
                EXPECT_LT(s.Hc[i], s.Hc[i - 1]) << s.Token << " column " << i;
            }
        }
        for (std::size_t i = 1; i < s.S.size(); ++i) {
            if (s.S[0] > 0) {
                EXPECT_LT(s.S[i], s.S[i - 1]) << s.Token << " column " << i;
            }
        }
    }
    EXPECT_FALSE(FindSpecies("co").has_value());
}

} // namespace
} // namespace gas
