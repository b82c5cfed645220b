#include "Document.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

QByteArray CycleDocument(const QDateTime& time, const QString& cycleId,
                         const TComposition& values) {
    QJsonArray components;
    for (const auto& [number, concentration] : values) {
        QJsonObject c;
        c.insert(QStringLiteral("number"), number);
        c.insert(QStringLiteral("concentration"),
                 std::isfinite(concentration) ? QJsonValue(concentration) : QJsonValue());
        components.append(c);
    }
    QJsonObject doc;
    // With the offset written out, a collector in another time zone reads the same instant.
    doc.insert(QStringLiteral("time"),
               time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs));
    doc.insert(QStringLiteral("cycle"), cycleId);
    doc.insert(QStringLiteral("components"), components);
    return QJsonDocument(doc).toJson(QJsonDocument::Compact) + '\n';
}
