// Decimal numbers as people type them into this program's dialogs, grids and settings file:
// the locale's decimal separator or ".", an optional exponent, no group separators. Every
// place that reads a typed number reads it here, so a number that one dialog takes is taken by
// all of them.
#pragma once

#include <QLocale>
#include <QString>
#include <optional>

// The text with surrounding blanks removed, in the plain form [sign]digits[.digits][e[sign]
// digits] with "." as the separator; empty when it is not such a number (the locale's decimal
// separator stands for "."; group separators are not accepted).
std::optional<QString> PlainDecimal(const QString& text, const QLocale& locale = QLocale());

// The nearest 80-bit extended number to the text; empty when it is not a finite number.
std::optional<long double> ReadExtended(const QString& text, const QLocale& locale = QLocale());

// The nearest double to the text; empty when it is not a finite number.
std::optional<double> ReadDecimal(const QString& text, const QLocale& locale = QLocale());

// The shortest text that reads back (through ReadDecimal in the same locale) to exactly v: the
// locale's decimal separator, no group separators, an exponent only where the magnitude is far
// from everyday (below 1e-5 or from 1e17 on). Every number written to the settings file or an
// export is written by this one function. Infinities and NaN are written as the locale writes
// them.
QString DecimalText(double v, const QLocale& locale = QLocale::c());
