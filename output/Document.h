// One delivered cycle, and the JSON document that the file drop writes and MQTT publishes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

using TComposition = std::vector<std::pair<int, double>>; // component number, concentration

// The gas properties a cycle may carry, in the order of the Modbus map.
inline const std::array<QString, 13> PropertyKeys = {
    QStringLiteral("total"), QStringLiteral("M"),    QStringLiteral("Z"),    QStringLiteral("Hc_G"),
    QStringLiteral("Hc_N"),  QStringLiteral("Hm_G"), QStringLiteral("Hm_N"), QStringLiteral("Hv_G"),
    QStringLiteral("Hv_N"),  QStringLiteral("D"),    QStringLiteral("G"),    QStringLiteral("W_G"),
    QStringLiteral("W_N")};

struct TComponentName {
    QString name, unit;
    bool operator==(const TComponentName&) const = default;
};
using TComponentNames = std::map<int, TComponentName>; // by component number

struct TCycle {
    QDateTime time;
    QString id;            // unique: a subscriber drops a repeat by it
    uint32_t sequence = 0; // per destination; a gap means a lost cycle
    int kind = 0;          // OUTPUT_KIND_*
    int state = 0;         // OUTPUT_STATE_* when it was made
    TComposition values;
    std::map<QString, double> properties;
    int flags = 0; // OUTPUT_FLAG_*
};

// {"cycle":"<id>","seq":7,"kind":"process","time":"<ISO 8601>","state":{...},
//  "components":[{"number":1,"name":"CH4","unit":"%","concentration":95.1}],
//  "properties":{"Hc_G":..},"flags":["total-out"]}. A concentration or property that is not a
// finite number is null (JSON has no NaN).
QByteArray CycleDocument(const TCycle& cycle, const TComponentNames& names);
// The same document marked as delivered late: "historical": true.
QByteArray MarkHistorical(const QByteArray& document);
// The retained birth message of a broker connection: program, version, components.
QByteArray BirthDocument(const QString& program, const QString& version,
                         const TComponentNames& names);
// "process", "reference", "linktest".
QString KindName(int kind);
