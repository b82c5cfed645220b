// The pure substances a gas composition can be valued with: each one's molar mass, hydrogen atom
// count, summation factors and ideal-gas gross calorific values, and the shared constants (gas
// constant, air, water's enthalpy of vaporisation) the mixture's properties are built from.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace gas {

// Metering (volume) reference temperatures the tables are given for.
enum class TMetering { T0, T15, T15_55, T20 };
// Combustion reference temperatures the tables are given for.
enum class TCombustion { T0, T15, T15_55, T20, T25 };

inline constexpr std::array<TMetering, 4> AllMetering{TMetering::T0, TMetering::T15,
                                                      TMetering::T15_55, TMetering::T20};
inline constexpr std::array<TCombustion, 5> AllCombustion{
    TCombustion::T0, TCombustion::T15, TCombustion::T15_55, TCombustion::T20, TCombustion::T25};

struct TSpecies {
    std::string_view Token;   // the formula-like token scripts and the settings file use
    std::string_view Name;    // the operator's name for it (Russian, UTF-8)
    double M;                 // molar mass, kg/kmol
    int H;                    // hydrogen atoms per molecule (for the net calorific value)
    std::array<double, 4> S;  // summation factor at 0, 15, 15.55, 20 °C
    std::array<double, 5> Hc; // ideal-gas gross calorific value at 0, 15, 15.55, 20, 25 °C, kJ/mol
};

// All substances of the table, in its order.
std::span<const TSpecies> AllSpecies();
// The index of a substance by token (exact, case-sensitive as chemistry is: "CO" is not "Co").
std::optional<int> FindSpecies(std::string_view token);

// Molar gas constant, J/(mol·K).
double GasConstant();
// Reference pressure, kPa.
double ReferencePressure();
// Molar mass of dry air, kg/kmol.
double AirMolarMass();
// Compression factor of dry air at a metering temperature.
double AirZ(TMetering t);
// Metering temperature in kelvin.
double Kelvin(TMetering t);
// Standard enthalpy of vaporisation of water at a combustion temperature, kJ/mol.
double WaterVaporisation(TCombustion t);

// The reference temperatures in degrees Celsius (15.55 for 60 °F, as labelled).
double Celsius(TMetering t);
double Celsius(TCombustion t);

// Texts used in settings and on the command line: "0", "15", "15.55", "20", "25".
std::string_view Label(TMetering t);
std::string_view Label(TCombustion t);
std::optional<TMetering> ParseMetering(std::string_view text);
std::optional<TCombustion> ParseCombustion(std::string_view text);

} // namespace gas
