// The gas-quality settings: which substance each component is, whether its concentration is a
// mole percent, the reference conditions and the limits of the un-normalised total. They live
// in Lumeq.Ini's own [GasQuality] section, so the instrument's lines stay as they are; a file
// without the section leaves the feature off.
#pragma once

#include "gas/GasQuality.h"

#include <QString>
#include <QStringList>
#include <array>

#include "settings/HromoData.h"

class TIniFile;

namespace gas {

inline const QString Section = QStringLiteral("GasQuality");

struct TGasSettings {
    std::array<int, MaxComponents> Species;  // index into AllSpecies(), -1: not in the table
    std::array<bool, MaxComponents> Percent; // the concentration is a mole percent
    TGasConditions Conditions;

    TGasSettings() {
        Species.fill(-1);
        Percent.fill(true);
    }
    // Off until at least one component is given its substance.
    bool Enabled() const;
    bool operator==(const TGasSettings&) const = default;
};

// Reads the section; a bad value keeps its default and adds a line to warnings.
TGasSettings ReadGasSettings(const TIniFile& ini, QStringList* warnings = nullptr);
// Writes the section (only the keys it owns; every other line of the file stays).
void WriteGasSettings(TIniFile& ini, const TGasSettings& s);

// The same against the program's Lumeq.Ini.
TGasSettings LoadGasSettings(QStringList* warnings = nullptr);
void SaveGasSettings(const TGasSettings& s);

// The composition of a cycle as the calculation takes it: components not in mole percent, and
// components past count, take no part.
std::vector<TGasComponent> Composition(const TGasSettings& s, int count,
                                       const std::array<int, MaxComponents>& found,
                                       const std::array<double, MaxComponents>& concentrations);

} // namespace gas
