// Averages over hours, gas days and months, kept in the tables AvgHour, AvgDay and AvgMonth of
// Lumeq.db, and the kind of every stored cycle (table CycleKind) that decides which cycles they
// count. Periods are local time: each has its own UTC offset, so the hour a clock change
// repeats is two periods and the hour it skips is none. A period's values are the arithmetic
// means of the stored values of its process cycles, in the order the cycles started.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "settings/DateTime.h"
#include "settings/HromoData.h"

// What a stored cycle was; a row stored without one is a process cycle unless the Reference
// table holds it.
enum class TCycleKind { Process = 0, Reference = 1, Calibration = 2, Single = 3 };

enum class TPeriodKind { Hour, Day, Month };

struct TAveragesSettings {
    int GasDayStart = 10;      // hour of the gas day's start, 0..23 (0: the calendar day)
    double MinCoverage = 75;   // %: below it a period is incomplete
    int KeepDays = 35;         // days of hourly averages kept; 0 keeps them all

    // Section [Averages] of Lumeq.Ini; a missing or bad value keeps its default.
    static TAveragesSettings Read();
};

// A period: [Start, End), both in the period's time zone with their own offsets.
struct TPeriod {
    TPeriodKind Kind = TPeriodKind::Hour;
    QDateTime Start;
    QDateTime End;

    // The period of this kind holding instant `t`, in `zone`.
    static TPeriod Of(TPeriodKind kind, const QDateTime& t, const QTimeZone& zone,
                      int gasDayStart);
    // The period right after this one.
    TPeriod Next(const QTimeZone& zone, int gasDayStart) const;
};

struct TAverage {
    TPeriod Period;
    int Cycles = 0;   // process cycles used
    int LeftOut = 0;  // process cycles left out (total out of limits, invalid properties)
    int Expected = 0; // period length / cycle time, rounded
    double Coverage = 0; // 100 * Cycles / Expected, at most 100; 0 when nothing is expected
    bool Incomplete = true;
    // Mean concentration per slot, where any cycle used has one.
    std::array<std::optional<double>, MaxComponents> Values{};
    // Mean property per key of TGasStore::Keys() ("total" first), where any cycle used has one.
    std::vector<std::pair<QString, double>> Properties;

    // "hour", "day" or "month".
    static QString KindName(TPeriodKind kind);
    // The record delivered to the plant: kind "average", period, start, end, cycles, expected,
    // coverage, incomplete, components (number, concentration) and properties.
    QByteArray Json() const;
};

class TAverages {
public:
    // Works on an open Qt Sql connection (the storage service's), creating the tables when
    // they are missing unless readOnly. Throws TStorageError naming the file.
    TAverages(QString connectionName, QString fileName, bool readOnly = false,
              QTimeZone zone = QTimeZone::systemTimeZone());

    // Keeps the kind of the cycle whose Gass row starts at `start` and the UTC offset it
    // started with (found from `storedAt`, an instant after the start), so that a cycle in
    // the hour a clock change repeats lands in the right one. Throws TStorageError.
    void StoreKind(TDateTime start, TCycleKind kind, const QDateTime& storedAt);

    // The average of a period computed afresh from Gass, GasProps, Reference and CycleKind;
    // `cycleMs` is the cycle time the expected count is made with. Throws TStorageError.
    TAverage Compute(const TPeriod& period, int cycleMs) const;
    // Keeps a period's average, replacing one kept for the same start. Throws TStorageError.
    void Store(const TAverage& a);
    // The averages kept of one kind whose start lies in [from, to), oldest first. Throws
    // TStorageError when the table cannot be read.
    std::vector<TAverage> Read(TPeriodKind kind, const QDateTime& from, const QDateTime& to) const;

    // Stores every period that has ended by `now` and is not stored yet: from the end of the
    // newest one stored (or, when none is, the period before the one holding `now`), and again
    // the periods holding `lateStart` (a cycle just stored) when they had already been stored.
    // Returns what it stored, oldest first. Hourly averages older than KeepDays are removed.
    // Throws TStorageError.
    std::vector<TAverage> Close(const QDateTime& now, int cycleMs,
                                std::optional<TDateTime> lateStart = std::nullopt);

    TAveragesSettings Settings;

private:
    std::optional<QDateTime> newestEnd(TPeriodKind kind) const;
    // The start of the oldest cycle whose kind was recorded, if any.
    std::optional<QDateTime> oldestKind() const;
    // The instant of a cycle's stored wall-clock time (as UTC milliseconds) with the UTC
    // offset its kind row keeps; without one, the wall time read in this zone.
    QDateTime kindInstant(qint64 wall, const QVariant& offset) const;
    bool isStored(const TPeriod& p) const;

    QString connection_;
    QString fileName_;
    QTimeZone zone_;
};

// The average's table name.
QString AverageTable(TPeriodKind kind);
