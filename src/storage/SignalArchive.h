// The signal archive: each stored cycle's encoded signal in the table Signals of Lumeq.db,
// keyed by the same start-time text as its Gass row, and its retention (section [Archive] of
// Lumeq.Ini, key KeepDays: days of signals kept, 0 keeps all; Gass rows are never touched).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "settings/DateTime.h"

class TSignalArchive {
public:
    static constexpr int DefaultKeepDays = 90;
    // Signals removed by one PruneStep: a short transaction between two cycles.
    static constexpr int PruneBatch = 20;

    // Works on an open Qt Sql connection (the storage service's), creating the table when it
    // is missing unless `readOnly`. Throws TStorageError naming the file.
    TSignalArchive(QString connectionName, QString fileName, bool readOnly = false);

    // Keeps the signal of the cycle that started at `start` in its own transaction, replacing
    // one kept for the same start. Throws TStorageError.
    void StoreSignal(TDateTime start, const QByteArray& signal);
    // The signal kept for this start-time text, if any. Throws TStorageError when the table
    // cannot be read.
    std::optional<QByteArray> ReadSignal(const QString& startText) const;
    // The start-time texts of the day's kept signals, in time order.
    QStringList DayStarts(const QDate& day) const;
    // Removes at most PruneBatch signals that started before now minus KeepDays; returns
    // how many went. Nothing with KeepDays 0. Throws TStorageError.
    int PruneStep(TDateTime now);

    int KeepDays = DefaultKeepDays;

    // KeepDays from the settings file beside the program; the default when the file, the
    // section or the key is missing or the value is not a whole number of at least 0.
    static int ReadKeepDays();

private:
    QString connection_;
    QString fileName_;
};
