// The printable report of one gas day: a table of its hourly averages (components, total,
// calorific value, Wobbe index, density, coverage) and the day's own average, on one landscape
// page.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "storage/Averages.h"

class QPrinter;

struct TDailyReport {
    TAverage Day;
    std::vector<TAverage> Hours; // those stored for the day, oldest first
    QStringList Names;           // component i's name at i
    double MinCoverage = 75;     // %: the setting incomplete periods were judged by
};

// The stored gas day that starts on `date` and its hours; nullopt when that day is not stored
// (it has not ended, or the program did not run). Throws TStorageError.
std::optional<TDailyReport> ReadDailyReport(const QString& connection, const QString& fileName,
                                            const QDate& date, const TAveragesSettings& settings,
                                            const QStringList& names);

// The report as the page shows it, in HTML.
QString DailyReportHtml(const TDailyReport& report, const QLocale& locale);

// Prints it on `printer`, landscape; false when the printer cannot be opened.
bool PrintDailyReport(QPrinter& printer, const TDailyReport& report, const QLocale& locale);
