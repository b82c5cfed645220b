// What the measurement window shows of stored cycles beyond the composition log itself: the
// day's newest Gass row, and the comparison of a reference-gas test cycle with the mixture's
// certified composition, kept in the table Reference of Lumeq.db under the same start-time
// text as the cycle's Gass row.
#pragma once

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "settings/DateTime.h"
#include "settings/HromoData.h"

// One component of a reference-gas test: measured against certified, both in percent.
struct TReferenceLine {
    int Slot = 0;         // component position 0..15
    bool Found = false;   // the cycle measured it
    double Measured = 0;  // %
    double Certified = 0; // %
    double Tolerance = 2; // allowed deviation, % of the certified value
    double Deviation = 0; // (measured - certified) / certified, %
    bool Within = false;  // found and |Deviation| <= Tolerance
};

// One stored composition: its start and each slot's concentration, where one was stored.
struct TStoredComposition {
    QString StartText;
    TDateTime Start = 0;
    std::array<std::optional<double>, MaxComponents> Values{};
};

class TReferenceStore {
public:
    // Works on an open Qt Sql connection (the storage service's), creating the table when it
    // is missing. Throws TStorageError naming the file.
    TReferenceStore(QString connectionName, QString fileName);

    // Keeps the comparison of the cycle that started at `start`, replacing one kept for the
    // same start, in one transaction. Throws TStorageError.
    void Store(TDateTime start, const std::vector<TReferenceLine>& lines);
    // The comparison kept for this start-time text; empty when the cycle was no test. Throws
    // TStorageError when the table cannot be read.
    std::vector<TReferenceLine> Read(const QString& startText) const;

private:
    QString connection_;
    QString fileName_;
};

// The newest Gass row of the day on the connection, if the day has one. Throws TStorageError
// when the table cannot be read.
std::optional<TStoredComposition> NewestOfDay(const QString& connection, const QString& fileName,
                                              const QDate& day);
