// [GasQuality] in Lumeq.Ini. Numbers are written with a decimal point whatever the locale, so a
// file moved between plants reads the same.
#include "gas/GasSettings.h"

#include <cmath>

#include "settings/Decimal.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace gas {
namespace {

QString SpeciesKey(int i) {
    return QStringLiteral("Species%1").arg(i + 1);
}
QString PercentKey(int i) {
    return QStringLiteral("MolePercent%1").arg(i + 1);
}
const QString CombustionKey = QStringLiteral("Combustion");
const QString MeteringKey = QStringLiteral("Metering");
const QString LowKey = QStringLiteral("TotalLow");
const QString HighKey = QStringLiteral("TotalHigh");

QString Bad(const QString& key, const QString& value) {
    return QStringLiteral("[%1] %2=%3: неверное значение").arg(Section, key, value);
}

} // namespace

bool TGasSettings::Enabled() const {
    for (int s : Species)
        if (s >= 0)
            return true;
    return false;
}

TGasSettings ReadGasSettings(const TIniFile& ini, QStringList* warnings) {
    TGasSettings s;
    auto warn = [&](const QString& key, const QString& value) {
        if (warnings)
            warnings->append(Bad(key, value));
    };
    for (int i = 0; i < MaxComponents; ++i) {
        const QString token = ini.ReadString(Section, SpeciesKey(i), QString()).trimmed();
        if (!token.isEmpty()) {
            if (const auto sp = FindSpecies(token.toStdString()))
                s.Species[static_cast<size_t>(i)] = *sp;
            else
                warn(SpeciesKey(i), token);
        }
        const QString pct = ini.ReadString(Section, PercentKey(i), QString()).trimmed();
        if (pct == QLatin1String("0"))
            s.Percent[static_cast<size_t>(i)] = false;
        else if (!pct.isEmpty() && pct != QLatin1String("1"))
            warn(PercentKey(i), pct);
    }
    const QString tc = ini.ReadString(Section, CombustionKey, QString()).trimmed();
    if (!tc.isEmpty()) {
        if (const auto t = ParseCombustion(tc.toStdString()))
            s.Conditions.Combustion = *t;
        else
            warn(CombustionKey, tc);
    }
    const QString tm = ini.ReadString(Section, MeteringKey, QString()).trimmed();
    if (!tm.isEmpty()) {
        if (const auto t = ParseMetering(tm.toStdString()))
            s.Conditions.Metering = *t;
        else
            warn(MeteringKey, tm);
    }
    auto number = [&](const QString& key, double& into) {
        const QString text = ini.ReadString(Section, key, QString()).trimmed();
        if (text.isEmpty())
            return;
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (ok && std::isfinite(v) && v >= 0)
            into = v;
        else
            warn(key, text);
    };
    TGasConditions limits = s.Conditions;
    number(LowKey, limits.TotalLow);
    number(HighKey, limits.TotalHigh);
    if (limits.TotalLow <= limits.TotalHigh) {
        s.Conditions.TotalLow = limits.TotalLow;
        s.Conditions.TotalHigh = limits.TotalHigh;
    } else {
        warn(LowKey, QString::number(limits.TotalLow));
    }
    return s;
}

void WriteGasSettings(TIniFile& ini, const TGasSettings& s) {
    // A key that is absent reads as its default, so writing the default adds nothing but lines:
    // such a key is left out, and a file that already says what is saved keeps its bytes.
    const TGasSettings defaults;
    auto write = [&](const QString& key, const QString& value, bool isDefault) {
        if (!(isDefault && ini.ReadString(Section, key, QString()).trimmed().isEmpty()))
            ini.WriteString(Section, key, value);
    };
    for (int i = 0; i < MaxComponents; ++i) {
        const auto k = static_cast<size_t>(i);
        const int sp = s.Species[k];
        write(SpeciesKey(i),
              sp >= 0 ? QString::fromUtf8(AllSpecies()[static_cast<size_t>(sp)].Token.data(),
                                          static_cast<qsizetype>(
                                              AllSpecies()[static_cast<size_t>(sp)].Token.size()))
                      : QString(),
              sp == defaults.Species[k]);
        write(PercentKey(i), s.Percent[k] ? QStringLiteral("1") : QStringLiteral("0"),
              s.Percent[k] == defaults.Percent[k]);
    }
    auto label = [](std::string_view v) {
        return QString::fromLatin1(v.data(), static_cast<qsizetype>(v.size()));
    };
    const TGasConditions& c = s.Conditions;
    const TGasConditions& d = defaults.Conditions;
    write(CombustionKey, label(Label(c.Combustion)), c.Combustion == d.Combustion);
    write(MeteringKey, label(Label(c.Metering)), c.Metering == d.Metering);
    write(LowKey, DecimalText(c.TotalLow), c.TotalLow == d.TotalLow);
    write(HighKey, DecimalText(c.TotalHigh), c.TotalHigh == d.TotalHigh);
}

TGasSettings LoadGasSettings(QStringList* warnings) {
    const TIniFile ini(SettingsFileName(), TIniFile::TUnreadable::Empty);
    return ReadGasSettings(ini, warnings);
}

// An unreadable file is not replaced by one that holds only this section.
void SaveGasSettings(const TGasSettings& s) {
    TIniFile ini(SettingsFileName());
    WriteGasSettings(ini, s);
    WriteSettingsFile(ini);
}

std::vector<TGasComponent> Composition(const TGasSettings& s, int count,
                                       const std::array<int, MaxComponents>& found,
                                       const std::array<double, MaxComponents>& concentrations) {
    std::vector<TGasComponent> out;
    const int n = std::clamp(count, 0, MaxComponents);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        if (!s.Percent[k])
            continue;
        // A peak that was not found is a component measured at zero.
        out.push_back({s.Species[k], found[k] == 1 ? concentrations[k] : 0.0});
    }
    return out;
}

} // namespace gas
