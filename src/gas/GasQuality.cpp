// Mixture properties by the summation method of ISO 6976:2016 (its formulas; every constant is
// in Species.cpp with its source).
#include "gas/GasQuality.h"

#include <cmath>
#include <limits>

namespace gas {

TGasProperties Calculate(const std::vector<TGasComponent>& components,
                         const TGasConditions& conditions) {
    TGasProperties p;
    p.X.assign(components.size(), 0.0);
    const auto species = AllSpecies();

    double listed = 0;
    for (const TGasComponent& c : components) {
        if (!std::isfinite(c.Percent) || c.Percent < 0)
            continue;
        p.Total += c.Percent;
        if (c.Species >= 0 && c.Species < static_cast<int>(species.size()))
            listed += c.Percent;
    }
    p.Unlisted = p.Total > 0 ? (p.Total - listed) / p.Total * 100 : 0;
    if (p.Total < conditions.TotalLow || p.Total > conditions.TotalHigh)
        p.Flags |= FlagTotal;
    if (p.Unlisted > UnlistedLimit)
        p.Flags |= FlagUnlisted;
    if (!(listed > 0))
        return p;

    const int tc = static_cast<int>(conditions.Combustion);
    const int tm = static_cast<int>(conditions.Metering);
    double sumS = 0, sumH = 0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const TGasComponent& c = components[i];
        if (!std::isfinite(c.Percent) || c.Percent < 0 || c.Species < 0 ||
            c.Species >= static_cast<int>(species.size()))
            continue;
        const TSpecies& s = species[static_cast<std::size_t>(c.Species)];
        const double x = c.Percent / listed;
        p.X[i] = x;
        p.M += x * s.M;
        p.HcG += x * s.Hc[static_cast<std::size_t>(tc)];
        sumS += x * s.S[static_cast<std::size_t>(tm)];
        sumH += x * s.H;
    }
    p.Valid = true;
    // Net from gross by the water formed: half a mole of water per hydrogen atom.
    p.HcN = p.HcG - sumH / 2 * WaterVaporisation(conditions.Combustion);
    p.Z = 1 - sumS * sumS;
    p.HmG = p.HcG / p.M;
    p.HmN = p.HcN / p.M;
    // Moles per cubic metre of ideal gas at the metering conditions, in kmol/m³ · 1000 units that
    // turn kJ/mol into MJ/m³ and kg/kmol into kg/m³.
    const double n = ReferencePressure() / (GasConstant() * Kelvin(conditions.Metering));
    p.Dideal = p.M * n;
    p.Gideal = p.M / AirMolarMass();
    if (!(p.Z > 0)) {
        // A summation factor of 1 or more (a heavy species in a light one's slot, say) gives no
        // compression factor at all, and anything divided by it would come out negative or
        // infinite: every real-gas property is withheld rather than shown as a number.
        constexpr double none = std::numeric_limits<double>::quiet_NaN();
        p.Z = p.HvG = p.HvN = p.D = p.G = p.WG = p.WN = none;
        p.Flags |= FlagZ | FlagZInvalid;
        return p;
    }
    p.HvG = p.HcG * n / p.Z;
    p.HvN = p.HcN * n / p.Z;
    p.D = p.Dideal / p.Z;
    p.G = p.Gideal * AirZ(conditions.Metering) / p.Z;
    p.WG = p.HvG / std::sqrt(p.G);
    p.WN = p.HvN / std::sqrt(p.G);
    if (p.Z < ZLimit)
        p.Flags |= FlagZ;
    return p;
}

} // namespace gas
