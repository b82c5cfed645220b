// A cycle's composition turned into what the gas is worth: normalised mole fractions, the
// un-normalised total and its alarm, compression factor, molar mass, gross and net calorific
// values, density, relative density and Wobbe indices at the chosen reference conditions.
#pragma once

#include "gas/Species.h"

#include <cstdint>
#include <vector>

namespace gas {

// One measured component: its substance (-1 when it is not in the table) and mole percent.
struct TGasComponent {
    int Species = -1;
    double Percent = 0;
};

struct TGasConditions {
    TCombustion Combustion = TCombustion::T25; // 25/20 °C: the conditions Russian plants report at
    TMetering Metering = TMetering::T20;
    double TotalLow = 97; // limits of the un-normalised total, mol %
    double TotalHigh = 103;
    bool operator==(const TGasConditions&) const = default;
};

enum TGasFlag : std::uint32_t {
    FlagTotal = 1u << 0,    // the un-normalised total lies outside its limits
    FlagZ = 1u << 1,        // Z below 0.9: volumetric results are outside the method's range
    FlagUnlisted = 1u << 2, // components not in the table exceed UnlistedLimit of the total
    // Z at or below 0 (raised with FlagZ): the composition is outside anything the method
    // describes, so every property that divides by Z (Z itself, volumetric calorific values,
    // density, relative density, Wobbe indices) is withheld as NaN.
    FlagZInvalid = 1u << 3,
};

// Above this share (mol % of the total) of components that are not in the table the properties
// are flagged: 0.1 mol % of an unknown heavy component moves the calorific value by up to about
// 0.5 %, five times what a process chromatograph is trusted for.
inline constexpr double UnlistedLimit = 0.1;
// The compression factor below which volumetric results are outside the method's range.
inline constexpr double ZLimit = 0.9;

struct TGasProperties {
    bool Valid = false;       // false when no component of the table was measured
    double Total = 0;         // un-normalised total of every mole-percent component, %
    double Unlisted = 0;      // share of the total not in the table, %
    double M = 0;             // molar mass, kg/kmol
    double Z = 0;             // compression factor at the metering temperature
    double HcG = 0, HcN = 0;  // molar calorific values, kJ/mol
    double HmG = 0, HmN = 0;  // mass calorific values, MJ/kg
    double HvG = 0, HvN = 0;  // real-gas volumetric calorific values, MJ/m³
    double Dideal = 0, D = 0; // ideal and real density, kg/m³
    double Gideal = 0, G = 0; // ideal and real relative density
    double WG = 0, WN = 0;    // gross and net Wobbe index, MJ/m³
    std::uint32_t Flags = 0;
    std::vector<double> X; // normalised mole fractions, parallel to the input (0 for unlisted)
};

// The properties of a composition. Components with a negative or non-finite share take no part.
TGasProperties Calculate(const std::vector<TGasComponent>& components,
                         const TGasConditions& conditions);

} // namespace gas
