// Each stored cycle's gas properties in the table GasProps of Lumeq.db, keyed by the same
// start-time text as its Gass row (whose layout stays as it is): the reference temperatures,
// the flags and one column per property.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "settings/DateTime.h"

struct TStoredGasProperties {
    double Combustion = 0; // °C
    double Metering = 0;   // °C
    int Flags = 0;
    // Values by property key ("total", "M", "Z", "Hc_G", ...); keys the table has no column for
    // are not kept.
    std::vector<std::pair<QString, double>> Values;
};

class TGasStore {
public:
    // The property keys the table keeps, in column order.
    static const QStringList& Keys();

    // Works on an open Qt Sql connection (the storage service's), creating the table when it
    // is missing unless readOnly. Throws TStorageError naming the file.
    TGasStore(QString connectionName, QString fileName, bool readOnly = false);

    // Keeps the properties of the cycle that started at start, replacing any kept for the same
    // start. One statement: when it returns, the row is on disk. Throws TStorageError.
    void Store(TDateTime start, const TStoredGasProperties& p);
    // The properties kept for this start-time text, if any. Throws TStorageError.
    std::optional<TStoredGasProperties> Read(const QString& startText) const;
    // The properties kept for the cycles that started on this calendar day, by start-time
    // text, in one query (a day's chart needs them all); empty when the table was never made.
    // Throws TStorageError.
    std::map<QString, TStoredGasProperties> ReadDay(const QDate& day) const;

private:
    QString connection_;
    QString fileName_;
};
