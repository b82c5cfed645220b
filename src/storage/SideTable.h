// What the tables kept beside the results (signals, reference comparisons, gas properties)
// share: each is made on first open and keyed by its cycle's start time.
#pragma once

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include "storage/DbTime.h"
#include "storage/StorageError.h"
#include "storage/Texts.h"

// Runs `create` (a CREATE TABLE IF NOT EXISTS) on the connection; a TStorageError naming
// `fileName` when it cannot.
inline void CreateSideTable(const QString& connection, const QString& fileName,
                            const QString& create) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!q.exec(create))
        throw TStorageError(StorageTexts::WriteFailed.arg(QDir::toNativeSeparators(fileName),
                                                          q.lastError().text()));
}

// The key text of a row for the cycle started at `start`; a TStorageError naming `file` (as
// shown) when that time cannot be stored.
inline QString SideTableKey(TDateTime start, const QString& file) {
    const QString text = DbTimeText(start);
    if (text.isNull())
        throw TStorageError(StorageTexts::BadTime.arg(start).arg(file));
    return text;
}
