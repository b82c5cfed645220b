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
