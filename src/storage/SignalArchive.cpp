// The signal archive; see SignalArchive.h.
#include "SignalArchive.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "settings/IniFile.h"
#include "settings/ProgramDir.h"
#include "storage/DbTime.h"
#include "storage/Log.h"
#include "storage/SideTable.h"
#include "storage/StorageError.h"
#include "storage/Texts.h"

namespace T = StorageTexts;

namespace {
const QString kCreate = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Signals (FStartTime DATETIME PRIMARY KEY, FSignal BLOB)");
} // namespace

TSignalArchive::TSignalArchive(QString connectionName, QString fileName, bool readOnly)
    : connection_(std::move(connectionName)), fileName_(std::move(fileName)) {
    if (readOnly)
        return;
    CreateSideTable(connection_, fileName_, kCreate);
}

void TSignalArchive::StoreSignal(TDateTime start, const QByteArray& signal) {
    const QString file = QDir::toNativeSeparators(fileName_);
    const QString text = SideTableKey(start, file);
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction())
        throw TStorageError(T::WriteFailed.arg(file, db.lastError().text()));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO Signals (FStartTime, FSignal) VALUES (?, ?)"));
    q.bindValue(0, text);
    q.bindValue(1, signal);
    if (!q.exec()) {
        const QString why = q.lastError().text();
        q.finish();
        db.rollback();
        throw TStorageError(T::WriteFailed.arg(file, why));
    }
    q.finish();
    if (!db.commit()) {
        const QString why = db.lastError().text();
        db.rollback();
        throw TStorageError(T::WriteFailed.arg(file, why));
    }
    qCDebug(lcStorage) << "archived the signal of" << text << signal.size() << "bytes";
}

std::optional<QByteArray> TSignalArchive::ReadSignal(const QString& startText) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT FSignal FROM Signals WHERE FStartTime = ?"));
    q.bindValue(0, startText);
    if (!q.exec())
        throw TStorageError(
            T::ReadFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    if (!q.next())
        return std::nullopt;
    return q.value(0).toByteArray();
}

QStringList TSignalArchive::DayStarts(const QDate& day) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT FStartTime FROM Signals WHERE FStartTime >= ? AND "
                             "FStartTime < ? ORDER BY FStartTime"));
    q.bindValue(0, DbDayText(day));
    q.bindValue(1, DbDayText(day.addDays(1)));
    if (!q.exec())
        throw TStorageError(
            T::ReadFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

int TSignalArchive::PruneStep(TDateTime now) {
    if (KeepDays <= 0)
        return 0;
    const QString cutoff = DbTimeText(now - KeepDays);
    if (cutoff.isNull())
        return 0;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("DELETE FROM Signals WHERE rowid IN (SELECT rowid FROM Signals "
                             "WHERE FStartTime < ? ORDER BY FStartTime LIMIT ?)"));
    q.bindValue(0, cutoff);
    q.bindValue(1, PruneBatch);
    if (!q.exec())
        throw TStorageError(
            T::WriteFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    const int n = q.numRowsAffected();
    q.finish();
    if (n > 0)
        qCDebug(lcStorage) << "removed" << n << "signals older than" << cutoff;
    return n;
}

int TSignalArchive::ReadKeepDays() {
    try {
        const TIniFile ini(ProgramFile(T::IniFile), TIniFile::TUnreadable::Empty);
        const int days = ini.ReadInteger(T::ArchiveSection, T::KeepDaysKey, DefaultKeepDays);
        return days >= 0 ? days : DefaultKeepDays;
    } catch (const std::exception&) {
        return DefaultKeepDays;
    }
}
