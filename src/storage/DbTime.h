// How date-times are kept in the tables: ISO 8601 text of the local wall-clock time with
// milliseconds, "2024-05-03T14:22:05.123", so that any outside reader sees real dates and
// text order is time order (which the day index relies on).
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

#include "settings/DateTime.h"

// The text of t; a null string when t is not finite or falls outside the years 1..9999.
QString DbTimeText(TDateTime t);
// The calendar day of t; invalid when DbTimeText(t) would be null.
QDate DbDay(TDateTime t);
// "yyyy-MM-dd" of a day: the lower bound of that day's texts.
QString DbDayText(const QDate& day);
// Reads a stored time back; false (and 0) for anything that is not such a text.
bool DbTimeValue(const QVariant& value, TDateTime& t);
