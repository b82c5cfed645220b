#include "Document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "OutPut.h"

namespace {
QJsonValue number(double v) {
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}
} // namespace

QString KindName(int kind) {
    switch (kind) {
    case OUTPUT_KIND_REFERENCE:
        return QStringLiteral("reference");
    case OUTPUT_KIND_LINKTEST:
        return QStringLiteral("linktest");
    default:
        return QStringLiteral("process");
    }
}

QByteArray CycleDocument(const TCycle& cycle, const TComponentNames& names) {
    QJsonArray components;
    for (const auto& [n, concentration] : cycle.values) {
        QJsonObject c;
        c.insert(QStringLiteral("number"), n);
        if (const auto it = names.find(n); it != names.end()) {
            c.insert(QStringLiteral("name"), it->second.name);
            c.insert(QStringLiteral("unit"), it->second.unit);
        }
        c.insert(QStringLiteral("concentration"), number(concentration));
        components.append(c);
    }
    QJsonObject doc;
    // With the offset written out, a collector in another time zone reads the same instant.
    doc.insert(QStringLiteral("time"),
               cycle.time.toOffsetFromUtc(cycle.time.offsetFromUtc()).toString(Qt::ISODateWithMs));
    doc.insert(QStringLiteral("cycle"), cycle.id);
    doc.insert(QStringLiteral("seq"), static_cast<qint64>(cycle.sequence));
    doc.insert(QStringLiteral("kind"), KindName(cycle.kind));
    QJsonObject state;
    state.insert(QStringLiteral("warning"), (cycle.state & OUTPUT_STATE_WARNING) != 0);
    state.insert(QStringLiteral("linkLost"), (cycle.state & OUTPUT_STATE_LINK_LOST) != 0);
    state.insert(QStringLiteral("drift"), (cycle.state & OUTPUT_STATE_DRIFT) != 0);
    doc.insert(QStringLiteral("state"), state);
    doc.insert(QStringLiteral("components"), components);
    if (!cycle.properties.empty()) {
        QJsonObject p;
        for (const auto& [key, value] : cycle.properties)
            p.insert(key, number(value));
        doc.insert(QStringLiteral("properties"), p);
    }
    QJsonArray flags;
    if (cycle.flags & OUTPUT_FLAG_TOTAL_OUT)
        flags.append(QStringLiteral("total-out"));
    if (cycle.flags & OUTPUT_FLAG_Z_LOW)
        flags.append(QStringLiteral("z-low"));
    if (cycle.flags & OUTPUT_FLAG_UNKNOWN_SHARE)
        flags.append(QStringLiteral("unknown-share"));
    if (cycle.flags & OUTPUT_FLAG_Z_INVALID)
        flags.append(QStringLiteral("z-invalid"));
    doc.insert(QStringLiteral("flags"), flags);
    return QJsonDocument(doc).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray MarkHistorical(const QByteArray& document) {
    QJsonObject o = QJsonDocument::fromJson(document).object();
    if (o.isEmpty())
        return document; // not ours to mend
    o.insert(QStringLiteral("historical"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray BirthDocument(const QString& program, const QString& version,
                         const TComponentNames& names) {
    QJsonArray components;
    for (const auto& [n, c] : names) {
        QJsonObject o;
        o.insert(QStringLiteral("number"), n);
        o.insert(QStringLiteral("name"), c.name);
        o.insert(QStringLiteral("unit"), c.unit);
        components.append(o);
    }
    QJsonObject doc;
    doc.insert(QStringLiteral("program"), program);
    doc.insert(QStringLiteral("version"), version);
    doc.insert(QStringLiteral("components"), components);
    return QJsonDocument(doc).toJson(QJsonDocument::Compact) + '\n';
}
