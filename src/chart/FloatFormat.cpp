// Format patterns for chart labels and mark texts.
#include "chart/FloatFormat.h"

#include "settings/DateTime.h"

#include <QLocale>

#include <cmath>

QChar DecimalSeparator() {
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QChar('.') : p.at(0);
}

QString FormatFloatSignificant(const QString& fullPattern, double value, QChar separator) {
    const double a = std::fabs(value);
    if (!std::isfinite(a) || a == 0 || a >= 1)
        return FormatFloat(fullPattern, value, separator);
    const int needed = -static_cast<int>(std::floor(std::log10(a)));
    QString pattern = fullPattern.section(';', 0, 0);
    // Where the digits end, outside quoted text, and how many decimals the pattern has.
    int end = -1, decimals = 0;
    bool point = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == '"' || c == '\'') {
            const int close = pattern.indexOf(c, i + 1);
            i = close < 0 ? static_cast<int>(pattern.size()) : close;
        } else if (c == '0' || c == '#') {
            end = i + 1;
            decimals += point;
        } else if (c == '.') {
            point = true;
            end = i + 1;
        }
    }
    if (end < 0 || decimals >= needed)
        return FormatFloat(fullPattern, value, separator);
    pattern.insert(end, (point ? QString() : QStringLiteral(".")) +
                            QString(needed - decimals, QLatin1Char('#')));
    return FormatFloat(pattern, value, separator);
}

QString FormatFloat(const QString& fullPattern, double value, QChar separator) {
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NAN") : (value > 0 ? "INF" : "-INF");
    // Only the first section of a "pos;neg;zero" pattern is used.
    const QString pattern = fullPattern.section(';', 0, 0);
    QString prefix, suffix;
    int intZeros = 0, fracZeros = 0, fracMax = 0;
    bool seenPoint = false, grouping = false, seenDigit = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == '"' || c == '\'') {
            const int end = pattern.indexOf(c, i + 1);
            const QString lit = pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
            (seenDigit ? suffix : prefix) += lit;
            i = end < 0 ? static_cast<int>(pattern.size()) : end;
        } else if (c == '0' || c == '#') {
            seenDigit = true;
            if (seenPoint) {
                ++fracMax;
                if (c == '0')
                    fracZeros = fracMax;
            } else if (c == '0') {
                ++intZeros;
            }
        } else if (c == '.') {
            seenPoint = true;
            seenDigit = true;
        } else if (c == ',') {
            grouping = true;
        } else {
            (seenDigit ? suffix : prefix) += c;
        }
    }
    if (!seenDigit)
        return pattern;
    // Round half away from zero at the last shown decimal.
    const double scale = std::pow(10.0, fracMax);
    double rounded = std::round(std::fabs(value) * scale);
    QString digits = QString::number(rounded, 'f', 0);
    if (digits.size() <= fracMax)
        digits = QString(fracMax - digits.size() + 1, '0') + digits;
    QString intPart = digits.left(digits.size() - fracMax);
    QString fracPart = digits.right(fracMax);
    while (fracPart.size() > fracZeros && fracPart.endsWith('0'))
        fracPart.chop(1);
    while (intPart.size() > 1 && intPart.startsWith('0'))
        intPart.remove(0, 1);
    if (intPart == "0" && intZeros == 0 && !fracPart.isEmpty())
        intPart.clear();
    while (intPart.size() < intZeros)
        intPart.prepend('0');
    if (grouping) {
        for (int i = static_cast<int>(intPart.size()) - 3; i > 0; i -= 3)
            intPart.insert(i, QLocale().groupSeparator());
    }
    QString text = intPart;
    if (!fracPart.isEmpty())
        text += separator + fracPart;
    const bool zero = rounded == 0;
    if (value < 0 && !zero)
        text.prepend('-');
    return prefix + text + suffix;
}

namespace {
QString Pad(int v, int width) {
    return QString::number(v).rightJustified(width, '0');
}
} // namespace

QString FormatDateTime(const QString& pattern, double value) {
    const QDateTime dt = FromDateTime(value);
    if (!dt.isValid())
        return {};
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    bool lastWasHour = false;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i).toLower();
        int n = 1;
        while (i + n < pattern.size() && pattern.at(i + n).toLower() == c)
            ++n;
        if (c == '"' || c == '\'') {
            const int end = pattern.indexOf(pattern.at(i), i + 1);
            out += pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? static_cast<int>(pattern.size()) : end + 1;
            continue;
        }
        bool hour = false;
        switch (c.unicode()) {
        case 'c':
            out += FormatDateTime("dd.mm.yyyy", value);
            if (t.msecsSinceStartOfDay() != 0)
                out += ' ' + FormatDateTime("h:nn:ss", value);
            break;
        case 't':
            // "t" is the operator's own short time of day (as the system shows it), "tt"
            // the time with seconds.
            out += n >= 2 ? FormatDateTime("h:nn:ss", value)
                          : QLocale().toString(t, QLocale::ShortFormat);
            break;
        case 'y':
            out += n <= 2 ? Pad(d.year() % 100, 2) : Pad(d.year(), 4);
            break;
        case 'm':
            if (lastWasHour)
                out += n >= 2 ? Pad(t.minute(), 2) : QString::number(t.minute());
            else
                out += n >= 2 ? Pad(d.month(), 2) : QString::number(d.month());
            break;
        case 'd':
            if (n == 5) {
                out += FormatDateTime("dd.mm.yyyy", value);
            } else {
                out += n >= 2 ? Pad(d.day(), 2) : QString::number(d.day());
            }
            break;
        case 'h':
            out += n >= 2 ? Pad(t.hour(), 2) : QString::number(t.hour());
            hour = true;
            break;
        case 'n':
            out += n >= 2 ? Pad(t.minute(), 2) : QString::number(t.minute());
            break;
        case 's':
            out += n >= 2 ? Pad(t.second(), 2) : QString::number(t.second());
            break;
        case 'z':
            out += n >= 3 ? Pad(t.msec(), 3) : QString::number(t.msec());
            break;
        default:
            out += pattern.mid(i, n);
            i += n;
            continue;
        }
        if (hour)
            lastWasHour = true;
        else if (c.isLetter())
            lastWasHour = false;
        i += n;
    }
    return out;
}
