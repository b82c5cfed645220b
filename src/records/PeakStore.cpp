// Peak diagnostics beside the composition rows; see PeakStore.h.
#include "PeakStore.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

#include "storage/DbTime.h"
#include "storage/SideTable.h"
#include "storage/StorageError.h"
#include "storage/Texts.h"

namespace T = StorageTexts;

namespace {
// Peaks holds one row per cycle start and slot, so the DELETE in Store clears all of a cycle's
// rows by start time alone before the new ones go in.
const QString kCreatePeaks = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Peaks (FStartTime DATETIME NOT NULL, FSlot INTEGER NOT NULL, "
    "FFound INTEGER, FApexTime DOUBLE, FHeight DOUBLE, FPosition DOUBLE, FBaseStart DOUBLE, "
    "FBaseStop DOUBLE, PRIMARY KEY (FStartTime, FSlot))");
// Noise holds one row per cycle start and channel; Store writes channels 1 and 2, and Read accepts
// only those two numbers.
const QString kCreateNoise = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Noise (FStartTime DATETIME NOT NULL, FChannel INTEGER NOT NULL, "
    "FNoise DOUBLE, PRIMARY KEY (FStartTime, FChannel))");

// A value SQLite keeps as it is; anything not finite as null.
QVariant Number(double v) {
    // Infinity and NaN both become a typed null, so the column holds NULL and NumberOf turns it
    // back into NaN when it is read.
    return std::isfinite(v) ? QVariant(v) : QVariant(QMetaType::fromType<double>());
}
double NumberOf(const QVariant& v) {
    // This is the inverse of Number: a NULL reads as quiet NaN. An infinity stored through Number
    // therefore comes back as NaN, not as infinity.
    return v.isNull() ? std::numeric_limits<double>::quiet_NaN() : v.toDouble();
}
} // namespace

TPeakStore::TPeakStore(QString connectionName, QString fileName)
    : connection_(std::move(connectionName)), fileName_(std::move(fileName)) {
    // Both tables are made before any Store, Read or Apexes call, and those methods assume they
    // exist.
    CreateSideTable(connection_, fileName_, kCreatePeaks);
    CreateSideTable(connection_, fileName_, kCreateNoise);
}

void TPeakStore::Store(TDateTime start, const TPeakDiagnostics& d) {
    const QString file = QDir::toNativeSeparators(fileName_);
    // Every statement binds this one key text, so the deletes and inserts of a cycle match the
    // same rows; Read and Apexes compare against text of this form.
    const QString text = SideTableKey(start, file);
    // Passing false means the connection is not opened here: the caller's connection must already
    // be open.
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction())
        throw TStorageError(T::WriteFailed.arg(file, db.lastError().text()));
    QString why;
    {
        QSqlQuery q(db);
        // Once `why` holds an error, later statements are skipped. The first failure is the one
        // reported, and the transaction is rolled back without a partial cycle.
        const auto run = [&](const QString& sql, const QVariantList& values) {
            if (!why.isEmpty())
                return;
            q.prepare(sql);
            for (const QVariant& v : values)
                q.addBindValue(v);
            if (!q.exec())
                why = q.lastError().text();
        };
        // Deleting first makes a second Store for the same start replace the earlier rows instead
        // of clashing on the primary key.
        run(QStringLiteral("DELETE FROM Peaks WHERE FStartTime = ?"), {text});
        run(QStringLiteral("DELETE FROM Noise WHERE FStartTime = ?"), {text});
        // The clamp limits the loop to the Peaks array. A Count of -1 gives n = 0, so no peak rows
        // are written and only the noise rows are.
        const int n = std::clamp(d.Count, 0, MaxComponents);
        for (int i = 0; i < n; ++i) {
            const TPeakReading& r = d.Peaks[static_cast<size_t>(i)];
            // A slot that was not measured gets no row, and Read leaves it at its default, not
            // measured.
            if (!r.Measured)
                continue;
            run(QStringLiteral("INSERT INTO Peaks (FStartTime, FSlot, FFound, FApexTime, FHeight, "
                               "FPosition, FBaseStart, FBaseStop) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {text, i, r.Found ? 1 : 0, Number(r.ApexTime), Number(r.Height), Number(r.Position),
                 Number(r.BaseStart), Number(r.BaseStop)});
        }
        for (int ch = 0; ch < 2; ++ch)
            run(QStringLiteral("INSERT INTO Noise (FStartTime, FChannel, FNoise) VALUES (?, ?, ?)"),
                {text, ch + 1, Number(d.Noise[static_cast<size_t>(ch)])});
    }
    // The commit is tried only when every statement succeeded.
    if (why.isEmpty() && db.commit())
        return;
    // When the statements succeeded but the commit failed, the commit's own error becomes the
    // reason.
    if (why.isEmpty())
        why = db.lastError().text();
    db.rollback();
    throw TStorageError(T::WriteFailed.arg(file, why));
}

TPeakDiagnostics TPeakStore::Read(const QString& startText) const {
    const QString file = QDir::toNativeSeparators(fileName_);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    TPeakDiagnostics d;
    // Both noises start as NaN, so a channel with no Noise row reads as unknown.
    d.Noise = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    q.prepare(QStringLiteral("SELECT FSlot, FFound, FApexTime, FHeight, FPosition, FBaseStart, "
                             "FBaseStop FROM Peaks WHERE FStartTime = ? ORDER BY FSlot"));
    q.addBindValue(startText);
    if (!q.exec())
        throw TStorageError(T::ReadFailed.arg(file, q.lastError().text()));
    while (q.next()) {
        const int slot = q.value(0).toInt();
        // A slot out of range in a damaged or foreign table is skipped, never indexed.
        if (slot < 0 || slot >= MaxComponents)
            continue;
        TPeakReading& r = d.Peaks[static_cast<size_t>(slot)];
        r.Measured = true;
        r.Found = q.value(1).toInt() != 0;
        r.ApexTime = NumberOf(q.value(2));
        r.Height = NumberOf(q.value(3));
        r.Position = NumberOf(q.value(4));
        r.BaseStart = NumberOf(q.value(5));
        r.BaseStop = NumberOf(q.value(6));
        // Count is one past the highest slot read. For example, rows for slots 0 and 3 give Count
        // 4, and slots 1 and 2 keep their defaults.
        d.Count = std::max(d.Count, slot + 1);
    }
    // The same query object is reused for the noise rows.
    q.prepare(QStringLiteral("SELECT FChannel, FNoise FROM Noise WHERE FStartTime = ?"));
    q.addBindValue(startText);
    if (!q.exec())
        throw TStorageError(T::ReadFailed.arg(file, q.lastError().text()));
    while (q.next()) {
        const int ch = q.value(0).toInt();
        if (ch == 1 || ch == 2)
            d.Noise[static_cast<size_t>(ch - 1)] = NumberOf(q.value(1));
    }
    return d;
}

std::vector<TStoredApex> TPeakStore::Apexes(TDateTime from, TDateTime to) const {
    const QString file = QDir::toNativeSeparators(fileName_);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(
        QStringLiteral("SELECT FStartTime, FSlot, FApexTime, FFound FROM Peaks "
                       "WHERE FStartTime >= ? AND FStartTime < ? ORDER BY FStartTime, FSlot"));
    // Both bounds go through the same key form as Store's, so the half-open range [from, to) is
    // compared on text of one form.
    q.addBindValue(SideTableKey(from, file));
    q.addBindValue(SideTableKey(to, file));
    if (!q.exec())
        throw TStorageError(T::ReadFailed.arg(file, q.lastError().text()));
    std::vector<TStoredApex> out;
    while (q.next()) {
        TStoredApex a;
        // A row whose start text cannot be turned back into a time is skipped.
        if (!DbTimeValue(q.value(0), a.Start))
            continue;
        a.Slot = q.value(1).toInt();
        a.ApexTime = NumberOf(q.value(2));
        a.Found = q.value(3).toInt() != 0;
        // Rows with a slot out of range, or with a null apex (read as NaN), are left out of the
        // trend.
        if (a.Slot >= 0 && a.Slot < MaxComponents && std::isfinite(a.ApexTime))
            out.push_back(a);
    }
    return out;
}
