// Number and date-time label formatting with the classic format patterns the chart's
// settings use: "0" a required digit, "#" an optional digit, "." the decimal point,
// "," thousands grouping; date-time patterns such as "t", "hh:nn", "dd.mm.yyyy".
#pragma once

#include <QChar>
#include <QString>

// The locale's decimal separator, used by labels.
QChar DecimalSeparator();
QString FormatFloat(const QString& pattern, double value, QChar separator = DecimalSeparator());
// As FormatFloat, with as many further optional decimals as the value's first significant
// digit needs: a log scale's 0.0001 shows as such under "0.##", not as "0".
QString FormatFloatSignificant(const QString& pattern, double value,
                               QChar separator = DecimalSeparator());
// value is a date-time in days since 1899-12-30.
QString FormatDateTime(const QString& pattern, double value);
