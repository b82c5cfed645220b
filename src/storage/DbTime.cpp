#include "DbTime.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// Day and millisecond of the day, done here rather than through QDateTime so that local
// times that do not exist on a daylight-saving day still round-trip unchanged.
bool split(TDateTime t, QDate& date, qint64& ms) {
    if (!std::isfinite(t) || std::fabs(t) > 3.0e6)
        return false;
    const double whole = std::trunc(t);
    ms = std::llround(std::fabs(t - whole) * static_cast<double>(kMsPerDay));
    qint64 day = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += t >= 0 ? 1 : -1;
    }
    date = kEpoch.addDays(day);
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

int digits(const QString& s, int from, int count, bool& ok) {
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = s[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            ok = false;
            return 0;
        }
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}
} // namespace

QString DbTimeText(TDateTime t) {
    QDate d;
    qint64 ms = 0;
    if (!split(t, d, ms))
        return {};
    const int msi = static_cast<int>(ms);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(),
                             msi / 3600000, msi / 60000 % 60, msi / 1000 % 60, msi % 1000);
}

QDate DbDay(TDateTime t) {
    QDate d;
    qint64 ms = 0;
    return split(t, d, ms) ? d : QDate();
}

QString DbDayText(const QDate& day) {
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

bool DbTimeValue(const QVariant& value, TDateTime& t) {
    t = 0;
    if (value.isNull() || value.typeId() != QMetaType::QString)
        return false;
    const QString s = value.toString();
    // yyyy-MM-ddTHH:mm:ss.zzz; the fraction may be shorter or missing.
    if (s.size() < 19 || s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-') ||
        (s[10] != QLatin1Char('T') && s[10] != QLatin1Char(' ')) || s[13] != QLatin1Char(':') ||
        s[16] != QLatin1Char(':'))
        return false;
    bool ok = true;
    const QDate d(digits(s, 0, 4, ok), digits(s, 5, 2, ok), digits(s, 8, 2, ok));
    const int h = digits(s, 11, 2, ok), m = digits(s, 14, 2, ok), sec = digits(s, 17, 2, ok);
    int ms = 0;
    if (s.size() > 19) {
        if (s[19] != QLatin1Char('.') || s.size() > 23 || s.size() == 20)
            return false;
        const int n = static_cast<int>(s.size()) - 20;
        ms = digits(s, 20, n, ok);
        for (int i = n; i < 3; ++i)
            ms *= 10;
    }
    if (!ok || !d.isValid() || h > 23 || m > 59 || sec > 59)
        return false;
    const double days = static_cast<double>(kEpoch.daysTo(d));
    const double frac = (h * 3600000.0 + m * 60000.0 + sec * 1000.0 + ms) / kMsPerDay;
    t = days >= 0 ? days + frac : days - frac;
    return true;
}
