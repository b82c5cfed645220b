// Date-time values in days since 1899-12-30 (the classic TDateTime), as the settings file,
// the tables and the composition history use them, with conversions to and from Qt.
#pragma once

#include <QDateTime>
#include <functional>

using TDateTime = double;

// Local date and time now, as the computer's wall clock reads it. Every time of day the
// program keeps (a cycle's start, what it prunes, what it shows) is read here; waits and
// watchdogs never are (they run on Qt's monotonic timers).
TDateTime Now();
// The instant now, with the machine's time zone: what every part of the program asks the
// clock. Tests may put a clock of their own in its place (an empty function puts the machine's
// back), so that days pass in seconds without touching the machine's clock.
QDateTime NowInstant();
void SetClockForTests(std::function<QDateTime()> clock);
TDateTime ToDateTime(const QDateTime& dt); // local time
// A calendar day and a wall-clock time, with no time zone involved.
TDateTime ToDateTime(const QDate& date, const QTime& time);
// The calendar day and wall-clock time of t, with no time zone involved, so that a local time
// that a daylight-saving change skips still comes back as written; false when t is not finite
// or falls outside the years 1 to 9999.
bool SplitDateTime(TDateTime t, QDate& date, QTime& time);
// Local time, millisecond resolution; invalid for a value that is not finite or falls outside
// the years 1 to 9999.
QDateTime FromDateTime(TDateTime t);
