// Decimal texts of the dialogs; see DecimalText.h.
#include "DecimalText.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <locale.h>

std::optional<QString> PlainDecimal(const QString& text, const QLocale& locale) {
    QString s = text.trimmed();
    const QString point = locale.decimalPoint();
    if (point != QLatin1String("."))
        s.replace(point, QLatin1String("."));
    static const QRegularExpression plain(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!plain.match(s).hasMatch())
        return std::nullopt;
    return s;
}

std::optional<long double> ReadExtended(const QString& text, const QLocale& locale) {
    const std::optional<QString> plain = PlainDecimal(text, locale);
    if (!plain)
        return std::nullopt;
    QByteArray bytes = plain->toLatin1();
    // from_chars takes no leading "+".
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    long double v = 0;
    const auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // from_chars refuses a decimal too small for the format as it does one too large. The
        // nearest extended number to a tiny one is a subnormal or zero, which the C library's
        // reading (in the "C" locale, as the text has "." for its separator) gives; too large
        // reads as infinite and is refused below.
        static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
        const locale_t previous = uselocale(cLocale);
        v = std::strtold(bytes.constData(), nullptr);
        uselocale(previous);
    } else if (ec != std::errc() || end != bytes.data() + bytes.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int32_t> ReadSeconds(const QString& text, const QLocale& locale) {
    const std::optional<QString> plain = PlainDecimal(text, locale);
    if (!plain)
        return std::nullopt;
    // value = sign * digits * 10^exp, kept exact as a digit string and a decimal exponent.
    QString s = *plain;
    bool negative = false;
    if (s.startsWith(QLatin1Char('+')) || s.startsWith(QLatin1Char('-'))) {
        negative = s.startsWith(QLatin1Char('-'));
        s.remove(0, 1);
    }
    int64_t exp = 0;
    const qsizetype e = s.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e >= 0) {
        // The plain form has only digits after the sign, so an exponent that does not read is
        // one too long for 64 bits; either way it is clamped far beyond anything that matters
        // (whether the value is huge or tiny is decided with its digits below).
        const QString expText = s.mid(e + 1);
        bool ok = false;
        exp = expText.toLongLong(&ok);
        if (!ok)
            exp = expText.startsWith(QLatin1Char('-')) ? -1000000 : 1000000;
        exp = std::clamp<int64_t>(exp, -1000000, 1000000);
        s.truncate(e);
    }
    QString digits = s;
    const qsizetype point = s.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        digits = s.left(point) + s.mid(point + 1);
        exp -= s.size() - point - 1;
    }
    exp += 3; // seconds to milliseconds
    // Leading zeros do not count; without any other digit the time is 0 whatever the exponent.
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == QLatin1Char('0'))
        ++lead;
    digits.remove(0, lead);
    if (digits.isEmpty())
        return 0;
    // digits * 10^exp lies in [10^(n + exp - 1), 10^(n + exp)) for n digits: far beyond 32-bit
    // milliseconds, or below a tenth of one (which rounds to 0).
    const int64_t order = digits.size() + exp;
    if (order > 13)
        return std::nullopt;
    if (order < 0)
        return 0;
    // Integer part and the dropped fraction of digits * 10^exp.
    QString whole = digits, fraction;
    if (exp >= 0)
        whole += QString(static_cast<qsizetype>(exp), QLatin1Char('0'));
    else {
        const qsizetype cut = digits.size() + exp;
        whole = cut > 0 ? digits.left(cut) : QString();
        fraction = cut > 0 ? digits.mid(cut) : QString(-cut, QLatin1Char('0')) + digits;
    }
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.size() > 12)
        return std::nullopt;
    int64_t ms = whole.isEmpty() ? 0 : whole.toLongLong();
    if (!fraction.isEmpty()) {
        const QChar first = fraction.front();
        bool restNonZero = false;
        for (qsizetype i = 1; i < fraction.size(); ++i)
            restNonZero = restNonZero || fraction[i] != QLatin1Char('0');
        const bool above = first > QLatin1Char('5') || (first == QLatin1Char('5') && restNonZero);
        const bool tie = first == QLatin1Char('5') && !restNonZero;
        if (above || (tie && ms % 2 == 1))
            ++ms;
    }
    if (negative)
        ms = -ms;
    if (ms < std::numeric_limits<int32_t>::min() || ms > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(ms);
}

QString SecondsText(int32_t ms, const QLocale& locale) {
    const bool negative = ms < 0;
    const int64_t n = negative ? -static_cast<int64_t>(ms) : ms;
    // One rounding, at the coarser of the fourth significant digit and the tenth of a second;
    // halves go up, as the digits are exact.
    const int digits = n == 0 ? 1 : static_cast<int>(QString::number(n).size());
    int64_t sig = 1;
    for (int d = digits - 4; d > 0; --d)
        sig *= 10;
    const int64_t step = std::max<int64_t>(100, sig);
    const int64_t rounded = (n + step / 2) / step * step;
    const int64_t whole = rounded / 1000;
    const QString sign = negative && rounded != 0 ? locale.negativeSign() : QString();
    if (whole >= 10000) {
        // More than four digits before the separator: d.dddE<exp>, trailing zeros dropped.
        QString d = QString::number(rounded / 100); // tenths of a second, at most 4 significant
        int exp = static_cast<int>(d.size()) - 2;   // d holds one decimal place
        while (d.size() > 1 && d.endsWith(QLatin1Char('0')))
            d.chop(1);
        QString mantissa = d.left(1);
        if (d.size() > 1)
            mantissa += locale.decimalPoint() + d.mid(1, 3);
        return sign + mantissa + QStringLiteral("E") + QString::number(exp);
    }
    return sign + QString::number(whole) + locale.decimalPoint() +
           QString::number(rounded % 1000 / 100);
}
