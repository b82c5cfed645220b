// Each cycle's peak diagnostics, kept beside its Gass row under the same start-time text: per
// component (table Peaks) the apex time, height, apex position in the window and the baseline
// at the window's edges; per channel (table Noise) the signal's noise.
#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "analysis/PeakDiagnostics.h"
#include "settings/DateTime.h"

// One stored apex, for the trend of a stretch of cycles.
struct TStoredApex {
    TDateTime Start = 0;
    int Slot = 0;
    double ApexTime = 0; // ms
    bool Found = false;
};

class TPeakStore {
public:
    // Works on an open Qt Sql connection (the storage service's), creating the tables when
    // they are missing. Throws TStorageError naming the file.
    TPeakStore(QString connectionName, QString fileName);

    // Keeps the diagnostics of the cycle that started at `start` (windows the cycle reached;
    // a noise that is not a number as null), replacing any kept for the same start, in one
    // transaction. Throws TStorageError.
    void Store(TDateTime start, const TPeakDiagnostics& d);
    // What is kept for this start-time text: Count is one past the highest slot kept (0 when
    // none); a slot not kept reads as not measured, an unknown noise as NaN. Throws
    // TStorageError when the tables cannot be read.
    TPeakDiagnostics Read(const QString& startText) const;
    // The apex times of cycles started in [from, to), oldest first. Throws TStorageError.
    std::vector<TStoredApex> Apexes(TDateTime from, TDateTime to) const;

private:
    QString connection_;
    QString fileName_;
};
