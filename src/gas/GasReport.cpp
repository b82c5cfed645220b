// The run's view of a cycle's gas properties.
#include "gas/GasReport.h"

#include <QDateTime>
#include <QFileInfo>
#include <cmath>
#include <optional>

#include "gas/Texts.h"
#include "settings/Settings.h"

namespace gas {
namespace {

QString Fixed(double v, int decimals, const QLocale& locale) {
    return locale.toString(v, 'f', decimals);
}

QString FromView(std::string_view v) {
    return QString::fromLatin1(v.data(), static_cast<qsizetype>(v.size()));
}

} // namespace

TCycleGas EvaluateCycle(const TGasSettings& s, int count,
                        const std::array<int, MaxComponents>& found,
                        const std::array<double, MaxComponents>& concentrations,
                        const QLocale& locale) {
    TCycleGas g;
    g.On = s.Enabled();
    if (!g.On)
        return g;
    g.Conditions = s.Conditions;
    g.P = Calculate(Composition(s, count, found, concentrations), s.Conditions);
    const TGasProperties& p = g.P;
    g.Memo << GasTexts::TotalLine.arg(Fixed(p.Total, 5, locale));
    if (p.Flags & FlagTotal)
        g.Alarms << GasTexts::TotalAlarm.arg(Fixed(p.Total, 3, locale),
                                             Fixed(s.Conditions.TotalLow, 2, locale),
                                             Fixed(s.Conditions.TotalHigh, 2, locale));
    if (p.Flags & FlagUnlisted)
        g.Alarms << GasTexts::UnlistedAlarm.arg(Fixed(p.Unlisted, 3, locale));
    if (!p.Valid) {
        g.Memo << GasTexts::NoProperties;
        return g;
    }
    // A Z at or below zero has its own line, which says more than the low one would.
    if (p.Flags & FlagZInvalid)
        g.Alarms << GasTexts::ZInvalidAlarm;
    else if (p.Flags & FlagZ)
        g.Alarms << GasTexts::ZAlarm.arg(Fixed(p.Z, 5, locale));
    g.Memo << GasTexts::ConditionsLine.arg(FromView(Label(s.Conditions.Combustion)),
                                           FromView(Label(s.Conditions.Metering)));
    if (p.Flags & FlagZInvalid) {
        g.Memo << GasTexts::HmGLine.arg(Fixed(p.HmG, 3, locale))
               << GasTexts::HmNLine.arg(Fixed(p.HmN, 3, locale))
               << GasTexts::MLine.arg(Fixed(p.M, 3, locale)) << GasTexts::ZInvalidLine;
    } else {
        g.Memo << GasTexts::HvGLine.arg(Fixed(p.HvG, 3, locale))
               << GasTexts::HvNLine.arg(Fixed(p.HvN, 3, locale))
               << GasTexts::HmGLine.arg(Fixed(p.HmG, 3, locale))
               << GasTexts::HmNLine.arg(Fixed(p.HmN, 3, locale))
               << GasTexts::WGLine.arg(Fixed(p.WG, 3, locale))
               << GasTexts::WNLine.arg(Fixed(p.WN, 3, locale))
               << GasTexts::DLine.arg(Fixed(p.D, 4, locale))
               << GasTexts::GLine.arg(Fixed(p.G, 4, locale))
               << GasTexts::MLine.arg(Fixed(p.M, 3, locale))
               << GasTexts::ZLine.arg(Fixed(p.Z, 5, locale));
    }
    // The withheld properties go out as NaN: the table keeps NULL, the receiver's message null.
    g.Values = {{QStringLiteral("total"), p.Total}, {QStringLiteral("M"), p.M},
                {QStringLiteral("Z"), p.Z},         {QStringLiteral("Hc_G"), p.HcG},
                {QStringLiteral("Hc_N"), p.HcN},    {QStringLiteral("Hm_G"), p.HmG},
                {QStringLiteral("Hm_N"), p.HmN},    {QStringLiteral("Hv_G"), p.HvG},
                {QStringLiteral("Hv_N"), p.HvN},    {QStringLiteral("D"), p.D},
                {QStringLiteral("G"), p.G},         {QStringLiteral("W_G"), p.WG},
                {QStringLiteral("W_N"), p.WN}};
    return g;
}

namespace {

// A reference temperature as the settings name it, or the number when it is none of them.
template <class T, size_t N>
QString TemperatureLabel(double celsius, const std::array<T, N>& all, const QLocale& locale) {
    for (T t : all)
        if (Celsius(t) == celsius)
            return FromView(Label(t));
    return locale.toString(celsius, 'g', 6);
}

} // namespace

QStringList StoredMemo(double combustion, double metering, int flags,
                       const std::vector<std::pair<QString, double>>& values,
                       const QLocale& locale) {
    auto value = [&](const char* key) -> std::optional<double> {
        for (const auto& [k, v] : values)
            if (k == QLatin1String(key) && std::isfinite(v))
                return v;
        return std::nullopt;
    };
    QStringList memo;
    if (const auto total = value("total"))
        memo << GasTexts::TotalLine.arg(Fixed(*total, 5, locale));
    memo << GasTexts::ConditionsLine.arg(TemperatureLabel(combustion, AllCombustion, locale),
                                         TemperatureLabel(metering, AllMetering, locale));
    const struct {
        const char* key;
        const QString& line;
        int decimals;
    } lines[] = {{"Hv_G", GasTexts::HvGLine, 3}, {"Hv_N", GasTexts::HvNLine, 3},
                 {"Hm_G", GasTexts::HmGLine, 3}, {"Hm_N", GasTexts::HmNLine, 3},
                 {"W_G", GasTexts::WGLine, 3},   {"W_N", GasTexts::WNLine, 3},
                 {"D", GasTexts::DLine, 4},      {"G", GasTexts::GLine, 4},
                 {"M", GasTexts::MLine, 3},      {"Z", GasTexts::ZLine, 5}};
    for (const auto& l : lines)
        if (const auto v = value(l.key))
            memo << l.line.arg(Fixed(*v, l.decimals, locale));
    if (flags & FlagZInvalid)
        memo << GasTexts::ZInvalidLine;
    return memo;
}

TGasSettings CurrentGasSettings() {
    static QString file;
    static QDateTime stamp;
    static qint64 size = -1;
    static TGasSettings settings;
    const QFileInfo info(SettingsFileName());
    const QDateTime now = info.exists() ? info.lastModified() : QDateTime();
    const qint64 nowSize = info.exists() ? info.size() : -1;
    if (info.filePath() != file || now != stamp || nowSize != size) {
        file = info.filePath();
        stamp = now;
        size = nowSize;
        settings = LoadGasSettings();
    }
    return settings;
}

} // namespace gas
