// Times in seconds as the dialogs show and take them; see DecimalText.h.
#include "DecimalText.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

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
    const int64_t n = std::llabs(static_cast<int64_t>(ms));
    QString fraction = QStringLiteral("%1").arg(n % 1000, 3, 10, QLatin1Char('0'));
    while (fraction.size() > 1 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    const QString sign = ms < 0 ? locale.negativeSign() : QString();
    return sign + QString::number(n / 1000) + locale.decimalPoint() + fraction;
}
