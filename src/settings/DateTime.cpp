#include "DateTime.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

TDateTime Now() {
    return ToDateTime(QDateTime::currentDateTime());
}

TDateTime ToDateTime(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(local.date()));
    const double ms = local.time().msecsSinceStartOfDay();
    // Before the epoch the fraction counts forward from the (negative) day, as classic
    // date-times do: -1.25 is 1899-12-29 06:00.
    return days >= 0 ? days + ms / kMsPerDay : days - ms / kMsPerDay;
}

QDateTime FromDateTime(TDateTime t) {
    if (!std::isfinite(t))
        return {};
    const double whole = std::trunc(t);
    const double frac = std::fabs(t - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 day = static_cast<qint64>(whole);
    if (ms >= static_cast<qint64>(kMsPerDay)) {
        ms -= static_cast<qint64>(kMsPerDay);
        day += t >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}
