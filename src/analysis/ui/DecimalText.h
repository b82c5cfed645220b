// Decimal numbers as the operator types and reads them in the dialogs: the locale's decimal
// separator, read exactly or into 80-bit extended precision, and seconds shown and taken for
// millisecond times.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

// The text with surrounding blanks removed, in the plain form [sign]digits[.digits][e[sign]
// digits] with "." as the separator; empty when it is not such a number in the locale (group
// separators are not accepted).
std::optional<QString> PlainDecimal(const QString& text, const QLocale& locale = QLocale());

// The nearest 80-bit extended number to the text; empty when it is not a finite number.
std::optional<long double> ReadExtended(const QString& text, const QLocale& locale = QLocale());

// Seconds typed as a decimal number, converted exactly to the nearest whole millisecond (a tie
// goes to the even neighbour, so 0.0005 s is 0 ms); empty when the text is not a number or the
// milliseconds do not fit 32 bits.
std::optional<int32_t> ReadSeconds(const QString& text, const QLocale& locale = QLocale());

// A millisecond time in seconds with one decimal, rounded once to at most four significant
// digits; a time that needs more than four digits before the separator is shown in exponent
// form (1.235E4).
QString SecondsText(int32_t ms, const QLocale& locale = QLocale());
