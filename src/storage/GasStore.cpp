// The gas-properties table; see GasStore.h.
#include "storage/GasStore.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

#include "storage/DbTime.h"
#include "storage/Log.h"
#include "storage/SideTable.h"
#include "storage/StorageError.h"
#include "storage/Texts.h"

namespace T = StorageTexts;

namespace {

// Column names are fixed here, never taken from a caller, so no text of theirs reaches SQL.
QString Column(const QString& key) {
    return QStringLiteral("F") + QString(key).remove('_');
}

QString CreateText() {
    QString columns = QStringLiteral("FStartTime DATETIME PRIMARY KEY, FCombustion DOUBLE, "
                                     "FMetering DOUBLE, FFlags INTEGER");
    for (const QString& k : TGasStore::Keys())
        columns += QStringLiteral(", ") + Column(k) + QStringLiteral(" DOUBLE");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS GasProps (%1)").arg(columns);
}

QVariant Value(double v) {
    return std::isfinite(v) ? QVariant(v) : QVariant();
}

} // namespace

const QStringList& TGasStore::Keys() {
    static const QStringList keys{"total", "M",    "Z", "Hc_G", "Hc_N", "Hm_G", "Hm_N",
                                  "Hv_G",  "Hv_N", "D", "G",    "W_G",  "W_N"};
    return keys;
}

TGasStore::TGasStore(QString connectionName, QString fileName, bool readOnly)
    : connection_(std::move(connectionName)), fileName_(std::move(fileName)) {
    if (readOnly)
        return;
    CreateSideTable(connection_, fileName_, CreateText());
}

void TGasStore::Store(TDateTime start, const TStoredGasProperties& p) {
    const QString file = QDir::toNativeSeparators(fileName_);
    const QString text = SideTableKey(start, file);
    QString names = QStringLiteral("FStartTime, FCombustion, FMetering, FFlags");
    QString marks = QStringLiteral("?, ?, ?, ?");
    for (const QString& k : Keys()) {
        names += QStringLiteral(", ") + Column(k);
        marks += QStringLiteral(", ?");
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO GasProps (%1) VALUES (%2)").arg(names, marks));
    q.bindValue(0, text);
    q.bindValue(1, Value(p.Combustion));
    q.bindValue(2, Value(p.Metering));
    q.bindValue(3, p.Flags);
    for (int i = 0; i < Keys().size(); ++i) {
        QVariant v;
        for (const auto& [key, value] : p.Values)
            if (key == Keys()[i])
                v = Value(value);
        q.bindValue(4 + i, v);
    }
    if (!q.exec())
        throw TStorageError(T::WriteFailed.arg(file, q.lastError().text()));
    q.finish();
    qCDebug(lcStorage) << "stored the gas properties of" << text;
}

namespace {

QString SelectText(const QString& where) {
    QString names = QStringLiteral("FStartTime, FCombustion, FMetering, FFlags");
    for (const QString& k : TGasStore::Keys())
        names += QStringLiteral(", ") + Column(k);
    return QStringLiteral("SELECT %1 FROM GasProps WHERE %2").arg(names, where);
}

TStoredGasProperties RowOf(const QSqlQuery& q) {
    TStoredGasProperties p;
    p.Combustion = q.value(1).toDouble();
    p.Metering = q.value(2).toDouble();
    p.Flags = q.value(3).toInt();
    for (int i = 0; i < TGasStore::Keys().size(); ++i)
        if (!q.value(4 + i).isNull())
            p.Values.emplace_back(TGasStore::Keys()[i], q.value(4 + i).toDouble());
    return p;
}

} // namespace

std::optional<TStoredGasProperties> TGasStore::Read(const QString& startText) const {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // No table: gas quality was never set up, so no cycle has properties.
    if (!db.tables().contains(QStringLiteral("GasProps")))
        return std::nullopt;
    QSqlQuery q(db);
    q.prepare(SelectText(QStringLiteral("FStartTime = ?")));
    q.bindValue(0, startText);
    if (!q.exec())
        throw TStorageError(
            T::ReadFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    if (!q.next())
        return std::nullopt;
    return RowOf(q);
}

std::map<QString, TStoredGasProperties> TGasStore::ReadDay(const QDate& day) const {
    std::map<QString, TStoredGasProperties> rows;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // A plant that never set gas quality up has no table, and a reader must not make one.
    if (!db.tables().contains(QStringLiteral("GasProps")))
        return rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(SelectText(QStringLiteral("FStartTime >= ? AND FStartTime < ?")));
    q.bindValue(0, DbDayText(day));
    q.bindValue(1, DbDayText(day.addDays(1)));
    if (!q.exec())
        throw TStorageError(
            T::ReadFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    while (q.next())
        rows.emplace(q.value(0).toString(), RowOf(q));
    if (q.lastError().isValid())
        throw TStorageError(
            T::ReadFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    return rows;
}
