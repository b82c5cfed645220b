// Reference-gas comparisons and the day's newest composition; see ReferenceStore.h.
#include "ReferenceStore.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <cmath>
#include <limits>

#include "storage/DbTime.h"
#include "storage/SideTable.h"
#include "storage/StorageError.h"
#include "storage/Texts.h"

namespace T = StorageTexts;

namespace {
const QString kCreate = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Reference (FStartTime DATETIME NOT NULL, FSlot INTEGER NOT NULL, "
    "FFound INTEGER, FMeasured DOUBLE, FCertified DOUBLE, FTolerance DOUBLE, FDeviation DOUBLE, "
    "FWithin INTEGER, PRIMARY KEY (FStartTime, FSlot))");
} // namespace

TReferenceStore::TReferenceStore(QString connectionName, QString fileName)
    : connection_(std::move(connectionName)), fileName_(std::move(fileName)) {
    CreateSideTable(connection_, fileName_, kCreate);
}

void TReferenceStore::Store(TDateTime start, const std::vector<TReferenceLine>& lines) {
    const QString file = QDir::toNativeSeparators(fileName_);
    const QString text = SideTableKey(start, file);
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction())
        throw TStorageError(T::WriteFailed.arg(file, db.lastError().text()));
    QString why;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM Reference WHERE FStartTime = ?"));
        q.addBindValue(text);
        if (!q.exec())
            why = q.lastError().text();
        q.prepare(QStringLiteral("INSERT INTO Reference (FStartTime, FSlot, FFound, FMeasured, "
                                 "FCertified, FTolerance, FDeviation, FWithin) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const TReferenceLine& l : lines) {
            if (!why.isEmpty())
                break;
            q.addBindValue(text);
            q.addBindValue(l.Slot);
            q.addBindValue(l.Found ? 1 : 0);
            q.addBindValue(l.Measured);
            q.addBindValue(l.Certified);
            q.addBindValue(l.Tolerance);
            // A deviation from a certified 0 % has no finite value: kept as null.
            q.addBindValue(std::isfinite(l.Deviation) ? QVariant(l.Deviation)
                                                      : QVariant(QMetaType::fromType<double>()));
            q.addBindValue(l.Within ? 1 : 0);
            if (!q.exec())
                why = q.lastError().text();
        }
    }
    if (why.isEmpty() && db.commit())
        return;
    if (why.isEmpty())
        why = db.lastError().text();
    db.rollback();
    throw TStorageError(T::WriteFailed.arg(file, why));
}

std::vector<TReferenceLine> TReferenceStore::Read(const QString& startText) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT FSlot, FFound, FMeasured, FCertified, FTolerance, "
                             "FDeviation, FWithin FROM Reference WHERE FStartTime = ? "
                             "ORDER BY FSlot"));
    q.addBindValue(startText);
    if (!q.exec())
        throw TStorageError(
            T::ReadFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    std::vector<TReferenceLine> lines;
    while (q.next()) {
        TReferenceLine l;
        l.Slot = q.value(0).toInt();
        l.Found = q.value(1).toInt() != 0;
        l.Measured = q.value(2).toDouble();
        l.Certified = q.value(3).toDouble();
        l.Tolerance = q.value(4).toDouble();
        l.Deviation =
            q.value(5).isNull() ? std::numeric_limits<double>::infinity() : q.value(5).toDouble();
        l.Within = q.value(6).toInt() != 0;
        if (l.Slot >= 0 && l.Slot < MaxComponents)
            lines.push_back(l);
    }
    return lines;
}

std::optional<TStoredComposition> NewestOfDay(const QString& connection, const QString& fileName,
                                              const QDate& day) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("SELECT * FROM Gass WHERE FStartTime >= ? AND FStartTime < ? "
                             "ORDER BY FStartTime DESC LIMIT 1"));
    q.addBindValue(DbDayText(day));
    q.addBindValue(DbDayText(day.addDays(1)));
    if (!q.exec())
        throw TStorageError(
            T::ReadFailed.arg(QDir::toNativeSeparators(fileName), q.lastError().text()));
    if (!q.next())
        return std::nullopt;
    TStoredComposition c;
    c.StartText = q.value(0).toString();
    if (!DbTimeValue(q.value(0), c.Start))
        return std::nullopt;
    const QSqlRecord r = q.record();
    for (int i = 0; i < MaxComponents; ++i) {
        const int at = r.indexOf(QString::asprintf("FV%02X", i));
        if (at >= 0 && !q.value(at).isNull())
            c.Values[static_cast<size_t>(i)] = q.value(at).toDouble();
    }
    return c;
}
