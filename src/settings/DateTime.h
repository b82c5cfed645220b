// Date-time values in days since 1899-12-30 (the classic TDateTime), as the settings file,
// the tables and the composition history use them, with conversions to and from Qt.
#pragma once

#include <QDateTime>

using TDateTime = double;

// Local date and time now.
TDateTime Now();
TDateTime ToDateTime(const QDateTime& dt); // local time
QDateTime FromDateTime(TDateTime t);       // local time, millisecond resolution
