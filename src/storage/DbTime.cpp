// Date-time text in the tables, through Qt's ISO 8601 dates and times. The day and the time
// of day are kept apart, never joined into a local QDateTime, so that a wall-clock time that a
// daylight-saving change skips is stored and read back as it was written.
#include "storage/DbTime.h"

#include <QTime>

QString DbTimeText(TDateTime t) {
    QDate date;
    QTime time;
    if (!SplitDateTime(t, date, time))
        return {};
    return date.toString(Qt::ISODate) + QLatin1Char('T') + time.toString(Qt::ISODateWithMs);
}

QDate DbDay(TDateTime t) {
    QDate date;
    QTime time;
    return SplitDateTime(t, date, time) ? date : QDate();
}

QString DbDayText(const QDate& day) {
    return day.toString(Qt::ISODate);
}

bool DbTimeValue(const QVariant& value, TDateTime& t) {
    t = 0;
    if (value.isNull() || value.typeId() != QMetaType::QString)
        return false;
    const QString s = value.toString();
    // yyyy-MM-ddTHH:mm:ss.zzz (or a blank for the T, as SQLite writes); the fraction may be
    // shorter or missing, but not empty.
    if (s.size() < 19 || (s[10] != QLatin1Char('T') && s[10] != QLatin1Char(' ')) ||
        s.endsWith(QLatin1Char('.')))
        return false;
    const QDate date = QDate::fromString(s.left(10), Qt::ISODate);
    const QTime time = QTime::fromString(s.mid(11), Qt::ISODateWithMs);
    if (!date.isValid() || !time.isValid())
        return false;
    t = ToDateTime(date, time);
    return true;
}
