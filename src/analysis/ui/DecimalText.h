// Times as the operator types and reads them in the dialogs: seconds shown and taken for
// millisecond times, with the decimal reading every dialog shares.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

#include "settings/Decimal.h"

// Seconds typed as a decimal number, converted exactly to the nearest whole millisecond (a tie
// goes to the even neighbour, so 0.0005 s is 0 ms); empty when the text is not a number or the
// milliseconds do not fit 32 bits.
std::optional<int32_t> ReadSeconds(const QString& text, const QLocale& locale = QLocale());

// A millisecond time in seconds with as many decimals as it has (at least one): 1500 is 1.5,
// 16250 is 16.25, 1000 is 1.0. It reads back with ReadSeconds to the same milliseconds, so a
// window the operator does not touch keeps its time exactly.
QString SecondsText(int32_t ms, const QLocale& locale = QLocale());
