// Classic day-count date-times and Qt dates and times.
#include "settings/DateTime.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;
constexpr double kFirstDay = -693593; // 0001-01-01
constexpr double kLastDay = 2958465;  // 9999-12-31
} // namespace

namespace {
std::function<QDateTime()>& Clock() {
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

TDateTime Now() {
    return ToDateTime(NowInstant());
}

QDateTime NowInstant() {
    if (const auto& clock = Clock())
        return clock().toLocalTime();
    return QDateTime::currentDateTime();
}

void SetClockForTests(std::function<QDateTime()> clock) {
    Clock() = std::move(clock);
}

TDateTime ToDateTime(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    return ToDateTime(local.date(), local.time());
}

TDateTime ToDateTime(const QDate& date, const QTime& time) {
    const double days = static_cast<double>(kEpoch.daysTo(date));
    const double frac = time.msecsSinceStartOfDay() / static_cast<double>(kMsPerDay);
    // Before the epoch the fraction counts forward from the (negative) day, as classic
    // date-times do: -1.25 is 1899-12-29 06:00.
    return days >= 0 ? days + frac : days - frac;
}

bool SplitDateTime(TDateTime t, QDate& date, QTime& time) {
    // Only the calendar's years 1 to 9999: a day count far beyond them (a chart scale can
    // reach one) has no date and would not even fit an integer.
    if (!(t > kFirstDay - 1 && t < kLastDay + 1))
        return false;
    const double whole = std::trunc(t);
    qint64 ms = std::llround(std::fabs(t - whole) * static_cast<double>(kMsPerDay));
    qint64 day = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += t >= 0 ? 1 : -1;
    }
    const QDate d = kEpoch.addDays(day);
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return false;
    date = d;
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    return true;
}

QDateTime FromDateTime(TDateTime t) {
    QDate date;
    QTime time;
    if (!SplitDateTime(t, date, time))
        return {};
    return QDateTime(date, time);
}
