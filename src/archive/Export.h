// Exports of archived cycles: one cycle's signal as CSV or as an ANDI/AIA chromatography
// netCDF file (ASTM E1947), and the compositions of a date range as CSV with the component
// names as headers. CSV is written as the operator's spreadsheet reads it in the given
// locale (";" between fields where the decimal separator is a comma) in UTF-8 with a BOM.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <vector>

#include "analysis/Remeasure.h"
#include "analysis/StoredSignal.h"

// The field separator a spreadsheet expects in this locale.
QChar CsvSeparator(const QLocale& locale);

// Time (s) and, per channel, raw, integral and real values of every stored sample.
QByteArray SignalCsv(const TStoredSignal& signal, const QLocale& locale);

struct TAndiInfo {
    QString StartText;  // the cycle's start, as in Gass.FStartTime
    QStringList Names;  // component names, list position i is component i
    TRemeasured Result; // heights and concentrations to list as peaks
    // The windows `Result` was measured with (the peaks' start and end times); empty: the
    // windows stored with the cycle.
    std::vector<TWindowSpec> Windows;
};

// One channel (1 or 2) as ordinate_values (the converter codes as received) with the
// channel's components as peaks. False with the library's words in `error`.
bool WriteAndiCdf(const QString& fileName, const TStoredSignal& signal, int channel,
                  const TAndiInfo& info, QString& error);

// `name` with the extension `ext` (without dot) added unless it already ends in it, in any
// case; "cycle1" is saved as "cycle1.csv", "cycle1.CSV" stays as it is.
QString WithExtension(const QString& name, const QString& ext);

// The file name an export of the cycle that started at `startText` suggests: its date and
// time, then `suffix` (the channel), then the extension.
QString SuggestedName(const QString& startText, const QString& suffix, const QString& ext);

// The Gass rows of the days from..to (inclusive) on the connection: the start time, then one
// column per name with the concentration (empty where none was stored). Throws
// TStorageError when the table cannot be read.
QByteArray CompositionsCsv(const QString& connection, const QDate& from, const QDate& to,
                           const QStringList& names, const QLocale& locale);

// The log's entries as CSV, in the order given: time (with its offset), kind, text, user,
// object, old and new value.
struct TJournalEntry;
QByteArray EventsCsv(const std::vector<TJournalEntry>& entries, const QLocale& locale);

// The averages of one kind ("hour", "day" or "month") whose periods start (in their own local
// time) on the days from..to (inclusive), oldest first: start, end, cycles, expected, coverage,
// incomplete (1 or 0), then one column per name with its mean concentration, the total and
// the other property keys. Empty cells where a period has no value. Throws TStorageError when
// the table cannot be read.
QByteArray AveragesCsv(const QString& connection, const QString& kind, const QDate& from,
                       const QDate& to, const QStringList& names, const QLocale& locale);
