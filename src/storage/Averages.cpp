// Hourly, gas-day and monthly averages; see Averages.h.
#include "storage/Averages.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "settings/IniFile.h"
#include "settings/ProgramDir.h"
#include "storage/DbTime.h"
#include "storage/GasStore.h"
#include "storage/SideTable.h"
#include "storage/StorageError.h"
#include "storage/Texts.h"

namespace T = StorageTexts;

namespace {

// Names the [Averages] section of the settings file, read by TAveragesSettings::Read.
const QString kSection = QStringLiteral("Averages");

// Gas-quality flags that leave a cycle out of the averages: the total out of its limits, and
// a compression factor at or below 0 (no real-gas property at all).
constexpr int kLeftOutFlags = 1 | 8;

// Builds the concentration column of a slot as "FV" plus two upper-case hexadecimal digits, for
// example slot 10 gives "FV0A". Gass and the average tables share this naming, so Compute reads
// and Store writes the same column names.
QString SlotColumn(int slot) {
    return QString::asprintf("FV%02X", slot);
}

// Builds a property column as "F" followed by the key with every underscore removed, for example
// "a_b" gives "Fab". GasProps and the average tables share this naming.
QString PropColumn(const QString& key) {
    return QStringLiteral("F") + QString(key).remove('_');
}

// A missing, NaN or infinite value becomes a null QVariant, so the table gets NULL instead of a
// number.
QVariant Value(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? QVariant(*v) : QVariant();
}

// Wall-clock milliseconds of a stored time text, as if it were UTC; nullopt for anything else.
std::optional<qint64> WallMs(const QVariant& v) {
    // Reads the stored date and time fields as if they were UTC. Wall-clock texts can then be
    // compared and shifted as plain milliseconds, with no zone gaps or repeats. Values that
    // DbTimeValue or SplitDateTime refuse give nullopt.
    TDateTime t = 0;
    QDate d;
    QTime tm;
    if (!DbTimeValue(v, t) || !SplitDateTime(t, d, tm))
        return std::nullopt;
    return QDateTime(d, tm, QTimeZone::utc()).toMSecsSinceEpoch();
}

// The stored time text of a wall-clock instant given as UTC milliseconds.
QString WallText(qint64 ms) {
    // Does the reverse of WallMs: it splits the milliseconds back into a UTC date and time and
    // formats them as stored time text. Compute uses it to bind its query bounds in the same text
    // form as the stored start times.
    const QDateTime w = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return DbTimeText(ToDateTime(w.date(), w.time()));
}

// Looks the name up in sqlite_master. It returns false when the table is missing and also when the
// query fails.
bool HasTable(const QSqlDatabase& db, const QString& name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

// Gives the instant in `zone` at which the gas day dated `date` begins.
QDateTime GasDayStart(const QDate& date, const QTimeZone& zone, int hour) {
    return QDateTime(date, QTime(hour, 0), zone);
}

// The calendar date on which the gas day holding `t` starts.
QDate GasDate(const QDateTime& t, const QTimeZone& zone, int hour) {
    // A time before the start hour belongs to the previous day's gas day. With hour 10, local
    // 09:30 on the 5th gives the 4th, and 10:00 gives the 5th. With hour 0, every time keeps its
    // own calendar date.
    const QDateTime local = t.toTimeZone(zone);
    return local.time().hour() < hour ? local.date().addDays(-1) : local.date();
}

// The column order that Store binds in and Read indexes by. Nine fixed columns come first (indices
// 0..8), then MaxComponents slot columns from index 9, then one column per key of
// TGasStore::Keys() from 9 + MaxComponents.
QString Columns() {
    QString c = QStringLiteral("FStartUtc, FStart, FEnd, FEndUtc, FCycles, FLeftOut, FExpected, "
                               "FCoverage, FIncomplete");
    for (int i = 0; i < MaxComponents; ++i)
        c += QStringLiteral(", ") + SlotColumn(i);
    for (const QString& k : TGasStore::Keys())
        c += QStringLiteral(", ") + PropColumn(k);
    return c;
}

// FStartUtc holds the period start as seconds since the epoch and is the primary key, so Store's
// INSERT OR REPLACE overwrites the same period. FStart and FEnd keep the ISO text with each end's
// own offset.
QString CreateAverage(TPeriodKind kind) {
    QString c = QStringLiteral("FStartUtc INTEGER PRIMARY KEY, FStart TEXT, FEnd TEXT, "
                               "FEndUtc INTEGER, FCycles INTEGER, FLeftOut INTEGER, "
                               "FExpected INTEGER, FCoverage DOUBLE, FIncomplete INTEGER");
    for (int i = 0; i < MaxComponents; ++i)
        c += QStringLiteral(", ") + SlotColumn(i) + QStringLiteral(" DOUBLE");
    for (const QString& k : TGasStore::Keys())
        c += QStringLiteral(", ") + PropColumn(k) + QStringLiteral(" DOUBLE");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(AverageTable(kind), c);
}

// Keyed by the same start text as the Gass rows it is joined to. FOffset is the UTC offset in
// seconds that the cycle started with; when it is NULL, the wall time is read in the zone.
const QString kCreateKind = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS CycleKind (FStartTime DATETIME PRIMARY KEY, FKind INTEGER, "
    "FOffset INTEGER)");

// The order in which the constructor creates the tables and Close processes the kinds.
constexpr TPeriodKind kKinds[] = {TPeriodKind::Hour, TPeriodKind::Day, TPeriodKind::Month};

} // namespace

// Month leaves the switch and reaches the final return, so any value other than Hour or Day gives
// AvgMonth.
QString AverageTable(TPeriodKind kind) {
    switch (kind) {
    case TPeriodKind::Hour:
        return QStringLiteral("AvgHour");
    case TPeriodKind::Day:
        return QStringLiteral("AvgDay");
    case TPeriodKind::Month:
        break;
    }
    return QStringLiteral("AvgMonth");
}

// The file is opened with TUnreadable::Empty. A value is taken only when it is in range: a start
// hour of 0..23, a keep count of at least 0, and a coverage of 0..100. Any exception keeps
// whatever was already taken, and defaults for the rest.
TAveragesSettings TAveragesSettings::Read() {
    TAveragesSettings s;
    try {
        const TIniFile ini(ProgramFile(T::IniFile), TIniFile::TUnreadable::Empty);
        const int hour = ini.ReadInteger(kSection, QStringLiteral("GasDayStart"), s.GasDayStart);
        if (hour >= 0 && hour <= 23)
            s.GasDayStart = hour;
        const int keep = ini.ReadInteger(kSection, T::KeepDaysKey, s.KeepDays);
        if (keep >= 0)
            s.KeepDays = keep;
        bool ok = false;
        const double cover =
            ini.ReadString(kSection, QStringLiteral("MinCoverage"), QString()).toDouble(&ok);
        if (ok && cover >= 0 && cover <= 100)
            s.MinCoverage = cover;
    } catch (const std::exception&) {
    }
    return s;
}

TPeriod TPeriod::Of(TPeriodKind kind, const QDateTime& t, const QTimeZone& zone,
                    int gasDayStart) {
    TPeriod p;
    p.Kind = kind;
    if (kind == TPeriodKind::Hour) {
        // Every offset in use is whole hours here, so local hours begin on UTC hours shifted
        // by the offset at the instant itself: the repeated hour keeps its own offset.
        const qint64 s = t.toSecsSinceEpoch();
        const qint64 local = s + zone.offsetFromUtc(t);
        // The double modulo keeps `into` in 0..3599 even when `local` is negative. For example,
        // local = -1000 gives 2600, so the hour started 2600 s earlier. With offset +10800 and t
        // at 12:20 UTC, `into` is 1200, giving 12:00–13:00 UTC.
        const qint64 into = ((local % 3600) + 3600) % 3600;
        p.Start = QDateTime::fromSecsSinceEpoch(s - into, zone);
        p.End = QDateTime::fromSecsSinceEpoch(s - into + 3600, zone);
        return p;
    }
    // Days and months are both counted in gas days. With a start hour of 10, local 1 March 09:00
    // belongs to the gas day of the last day of February, and so to February's month period. A
    // month runs from the gas-day start on its 1st to the gas-day start on the next month's 1st.
    const QDate day = GasDate(t, zone, gasDayStart);
    if (kind == TPeriodKind::Day) {
        p.Start = GasDayStart(day, zone, gasDayStart);
        p.End = GasDayStart(day.addDays(1), zone, gasDayStart);
    } else {
        const QDate first(day.year(), day.month(), 1);
        p.Start = GasDayStart(first, zone, gasDayStart);
        p.End = GasDayStart(first.addMonths(1), zone, gasDayStart);
    }
    return p;
}

// Periods are half-open, so End is the first instant of the following period, and Of places it
// there.
TPeriod TPeriod::Next(const QTimeZone& zone, int gasDayStart) const {
    return Of(Kind, End, zone, gasDayStart);
}

// Month, and any other value, falls through to "month".
QString TAverage::KindName(TPeriodKind kind) {
    switch (kind) {
    case TPeriodKind::Hour:
        return QStringLiteral("hour");
    case TPeriodKind::Day:
        return QStringLiteral("day");
    case TPeriodKind::Month:
        break;
    }
    return QStringLiteral("month");
}

// Start and end are written as ISO text. Components are listed only for slots that have a mean,
// numbered from 1. Properties keep the order of the Properties vector. The result is compact JSON.
QByteArray TAverage::Json() const {
    QJsonObject o;
    o[QStringLiteral("kind")] = QStringLiteral("average");
    o[QStringLiteral("period")] = KindName(Period.Kind);
    o[QStringLiteral("start")] = Period.Start.toString(Qt::ISODate);
    o[QStringLiteral("end")] = Period.End.toString(Qt::ISODate);
    o[QStringLiteral("cycles")] = Cycles;
    o[QStringLiteral("leftOut")] = LeftOut;
    o[QStringLiteral("expected")] = Expected;
    o[QStringLiteral("coverage")] = Coverage;
    o[QStringLiteral("incomplete")] = Incomplete;
    QJsonArray components;
    for (int i = 0; i < MaxComponents; ++i) {
        if (!Values[static_cast<size_t>(i)])
            continue;
        QJsonObject c;
        c[QStringLiteral("number")] = i + 1;
        c[QStringLiteral("concentration")] = *Values[static_cast<size_t>(i)];
        components.append(c);
    }
    o[QStringLiteral("components")] = components;
    QJsonObject props;
    for (const auto& [key, value] : Properties)
        props[key] = value;
    o[QStringLiteral("properties")] = props;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// With readOnly, no table is created. Compute and Read check that their tables exist, and
// newestEnd and oldestKind give nullopt when their query fails.
TAverages::TAverages(QString connectionName, QString fileName, bool readOnly, QTimeZone zone)
    : connection_(std::move(connectionName)), fileName_(std::move(fileName)),
      zone_(std::move(zone)) {
    if (readOnly)
        return;
    // CycleKind is created first, then the three average tables in kKinds order.
    CreateSideTable(connection_, fileName_, kCreateKind);
    for (TPeriodKind k : kKinds)
        CreateSideTable(connection_, fileName_, CreateAverage(k));
}

void TAverages::StoreKind(TDateTime start, TCycleKind kind, const QDateTime& storedAt) {
    const QString file = QDir::toNativeSeparators(fileName_);
    // This key text must equal the FStartTime text of the Gass row, or Compute's join will not
    // find the kind.
    const QString text = SideTableKey(start, file);
    // Of the offsets the zone has around the start, the one that puts the start latest but not
    // after the moment it was stored: in a repeated hour that tells its two passes apart.
    const std::optional<qint64> wall = WallMs(text);
    const qint64 stored = storedAt.toMSecsSinceEpoch();
    // This fallback is kept when the start text cannot be read as a time.
    int offset = zone_.offsetFromUtc(storedAt);
    if (wall) {
        std::optional<qint64> best;
        // These probes sample the offsets the zone has around the start and the storing moment.
        // Take a clock change from +3 to +2 with a start at wall 02:30 stored at 23:40 UTC. Offset
        // +3 gives 23:30 UTC, which is not after the store, so it is chosen. Offset +2 gives
        // 00:30, which is too late.
        for (qint64 probe : {stored, stored - 2 * 3600 * 1000LL, *wall - 3 * 3600 * 1000LL,
                             *wall + 3 * 3600 * 1000LL}) {
            const int o = zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(probe, zone_));
            const qint64 instant = *wall - o * 1000LL;
            // The offset must be the zone's own at that instant.
            if (zone_.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(instant, zone_)) != o)
                continue;
            // Among the consistent candidates, the latest instant not after the store wins. In the
            // example above, a store at 00:40 UTC would pick +2 (instant 00:30).
            if (instant <= stored && (!best || instant > *best)) {
                best = instant;
                offset = o;
            }
        }
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // A second kind stored for the same start replaces the first.
    q.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO CycleKind (FStartTime, FKind, FOffset) VALUES (?, ?, ?)"));
    q.addBindValue(text);
    q.addBindValue(static_cast<int>(kind));
    q.addBindValue(offset);
    if (!q.exec())
        throw TStorageError(T::WriteFailed.arg(file, q.lastError().text()));
}

TAverage TAverages::Compute(const TPeriod& period, int cycleMs) const {
    const QString file = QDir::toNativeSeparators(fileName_);
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // Each joined table is optional. Without CycleKind, every kind and offset is NULL. Without
    // Reference, the reference test is 0. Without GasProps, there are no flags or properties.
    const bool props = HasTable(db, QStringLiteral("GasProps"));
    const bool reference = HasTable(db, QStringLiteral("Reference"));
    const bool kinds = HasTable(db, QStringLiteral("CycleKind"));

    const qint64 startMs = period.Start.toMSecsSinceEpoch();
    const qint64 endMs = period.End.toMSecsSinceEpoch();
    const int o1 = zone_.offsetFromUtc(period.Start);
    const int o2 = zone_.offsetFromUtc(period.End);
    // Every wall-clock text a cycle of the period can have, and a little more: each row is
    // then placed by its own instant.
    const qint64 lo = startMs + std::min(o1, o2) * 1000LL;
    const qint64 hi = endMs + std::max(o1, o2) * 1000LL;

    // Result layout: 0 rowid, 1 start text, 2.. slots, kKindCol the kind, kKindCol+1 the offset,
    // kKindCol+2 the reference test, kKindCol+3 the flags, and the properties after that.
    QString sql = QStringLiteral("SELECT g.rowid, g.FStartTime");
    for (int i = 0; i < MaxComponents; ++i)
        sql += QStringLiteral(", g.") + SlotColumn(i);
    sql += kinds ? QStringLiteral(", k.FKind, k.FOffset") : QStringLiteral(", NULL, NULL");
    sql += reference ? QStringLiteral(", EXISTS (SELECT 1 FROM Reference r WHERE r.FStartTime = "
                                      "g.FStartTime)")
                     : QStringLiteral(", 0");
    const QStringList& keys = TGasStore::Keys();
    if (props) {
        sql += QStringLiteral(", p.FFlags");
        for (const QString& k : keys)
            sql += QStringLiteral(", p.") + PropColumn(k);
    }
    sql += QStringLiteral(" FROM Gass g");
    if (kinds)
        sql += QStringLiteral(" LEFT JOIN CycleKind k ON k.FStartTime = g.FStartTime");
    if (props)
        sql += QStringLiteral(" LEFT JOIN GasProps p ON p.FStartTime = g.FStartTime");
    // The comparison is on the stored text, half-open at the upper bound. The exact period bounds
    // are applied afterwards, by instant.
    sql += QStringLiteral(" WHERE g.FStartTime >= ? AND g.FStartTime < ?");

    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw TStorageError(T::ReadFailed.arg(file, q.lastError().text()));
    q.addBindValue(WallText(lo));
    q.addBindValue(WallText(hi));
    if (!q.exec())
        throw TStorageError(T::ReadFailed.arg(file, q.lastError().text()));

    struct TRow {
        qint64 instant = 0;
        qint64 rowid = 0;
        std::array<std::optional<double>, MaxComponents> v{};
        std::vector<std::optional<double>> p;
        bool leftOut = false;
    };
    std::vector<TRow> rows;
    constexpr int kKindCol = 2 + MaxComponents;
    while (q.next()) {
        const std::optional<qint64> wall = WallMs(q.value(1));
        if (!wall)
            continue;
        qint64 instant = 0;
        // With a kept offset, the instant is exact. Without one, the wall time is read in the
        // zone, and Qt chooses the offset in a repeated hour.
        if (!q.value(kKindCol + 1).isNull()) {
            instant = *wall - q.value(kKindCol + 1).toLongLong() * 1000;
        } else {
            const QDateTime w = QDateTime::fromMSecsSinceEpoch(*wall, QTimeZone::utc());
            instant = QDateTime(w.date(), w.time(), zone_).toMSecsSinceEpoch();
        }
        if (instant < startMs || instant >= endMs)
            continue;
        // With a kind row, only Process counts. Without one, the row counts unless Reference holds
        // the same start.
        const bool process = q.value(kKindCol).isNull()
                                 ? !q.value(kKindCol + 2).toBool()
                                 : q.value(kKindCol).toInt() == static_cast<int>(TCycleKind::Process);
        if (!process)
            continue;
        TRow r;
        r.instant = instant;
        r.rowid = q.value(0).toLongLong();
        for (int i = 0; i < MaxComponents; ++i)
            if (const QVariant v = q.value(2 + i); !v.isNull())
                r.v[static_cast<size_t>(i)] = v.toDouble();
        if (props) {
            const int base = kKindCol + 3;
            const QVariant flags = q.value(base);
            // Bits 1 or 8 leave the cycle out. A missing GasProps row or NULL flags counts it as
            // used.
            r.leftOut = !flags.isNull() && (flags.toInt() & kLeftOutFlags) != 0;
            for (int i = 0; i < keys.size(); ++i) {
                const QVariant v = q.value(base + 1 + i);
                r.p.push_back(v.isNull() ? std::nullopt : std::optional<double>(v.toDouble()));
            }
        }
        rows.push_back(std::move(r));
    }
    // Sorting by instant, and by rowid among equal instants, makes the sums add in start order.
    // The floating-point means then come out the same on every run.
    std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
        return a.instant != b.instant ? a.instant < b.instant : a.rowid < b.rowid;
    });

    TAverage a;
    a.Period = period;
    std::array<double, MaxComponents> sum{};
    std::array<int, MaxComponents> n{};
    std::vector<double> psum(static_cast<size_t>(keys.size()), 0.0);
    std::vector<int> pn(static_cast<size_t>(keys.size()), 0);
    for (const TRow& r : rows) {
        // A left-out cycle adds nothing to the sums and is not in Cycles, so it also lowers
        // Coverage.
        if (r.leftOut) {
            ++a.LeftOut;
            continue;
        }
        ++a.Cycles;
        for (size_t i = 0; i < MaxComponents; ++i)
            if (r.v[i]) {
                sum[i] += *r.v[i];
                ++n[i];
            }
        for (size_t i = 0; i < r.p.size(); ++i)
            if (r.p[i]) {
                psum[i] += *r.p[i];
                ++pn[i];
            }
    }
    // Each slot is divided by the number of cycles that have that slot, not by Cycles. For
    // example, 4 cycles with slot values 1.0 and 2.0 in only two of them give 1.5.
    for (size_t i = 0; i < MaxComponents; ++i)
        if (n[i] > 0)
            a.Values[i] = sum[i] / n[i];
    // Properties keep the order of Keys(); a key with no value in any used cycle is omitted.
    for (size_t i = 0; i < psum.size(); ++i)
        if (pn[i] > 0)
            a.Properties.emplace_back(keys[static_cast<int>(i)], psum[i] / pn[i]);
    // The real duration is used, so a 25-hour gas day expects more cycles. For example, an hour of
    // 3,600,000 ms with a 240,000 ms cycle expects 15. 12 used cycles then give 80%, which is
    // complete at a MinCoverage of 75.
    if (cycleMs > 0)
        a.Expected = static_cast<int>(
            std::llround(static_cast<double>(endMs - startMs) / static_cast<double>(cycleMs)));
    // More cycles than expected still give 100. A cycleMs of 0 or less leaves Expected at 0, so
    // Coverage is 0 and the period is incomplete.
    a.Coverage = a.Expected > 0 ? std::min(100.0, 100.0 * a.Cycles / a.Expected) : 0.0;
    a.Incomplete = a.Expected <= 0 || a.Coverage < Settings.MinCoverage;
    return a;
}

void TAverages::Store(const TAverage& a) {
    const QString file = QDir::toNativeSeparators(fileName_);
    // Nine marks for the fixed columns, then one per slot and one per property key, matching
    // Columns().
    QString marks = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?, ?");
    for (int i = 0; i < MaxComponents + TGasStore::Keys().size(); ++i)
        marks += QStringLiteral(", ?");
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                  .arg(AverageTable(a.Period.Kind), Columns(), marks));
    q.addBindValue(a.Period.Start.toSecsSinceEpoch());
    q.addBindValue(a.Period.Start.toString(Qt::ISODate));
    q.addBindValue(a.Period.End.toString(Qt::ISODate));
    q.addBindValue(a.Period.End.toSecsSinceEpoch());
    q.addBindValue(a.Cycles);
    q.addBindValue(a.LeftOut);
    q.addBindValue(a.Expected);
    q.addBindValue(a.Coverage);
    q.addBindValue(a.Incomplete ? 1 : 0);
    // Slots are bound in slot order; a missing or non-finite mean is stored as NULL.
    for (const auto& v : a.Values)
        q.addBindValue(Value(v));
    // Each key of Keys() is looked up in Properties. A missing key is bound as NULL, and when a
    // key appears twice, the last value wins.
    for (const QString& k : TGasStore::Keys()) {
        std::optional<double> v;
        for (const auto& [key, value] : a.Properties)
            if (key == k)
                v = value;
        q.addBindValue(Value(v));
    }
    if (!q.exec())
        throw TStorageError(T::WriteFailed.arg(file, q.lastError().text()));
}

std::vector<TAverage> TAverages::Read(TPeriodKind kind, const QDateTime& from,
                                      const QDateTime& to) const {
    std::vector<TAverage> out;
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // A missing table gives an empty result instead of an error.
    if (!HasTable(db, AverageTable(kind)))
        return out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The range is compared on FStartUtc seconds, half-open, oldest first.
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE FStartUtc >= ? AND FStartUtc < ? "
                             "ORDER BY FStartUtc")
                  .arg(Columns(), AverageTable(kind)));
    q.addBindValue(from.toSecsSinceEpoch());
    q.addBindValue(to.toSecsSinceEpoch());
    if (!q.exec())
        throw TStorageError(
            T::ReadFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    const QStringList& keys = TGasStore::Keys();
    while (q.next()) {
        TAverage a;
        a.Period.Kind = kind;
        // Each end as it was stored, with the offset it had.
        a.Period.Start = QDateTime::fromString(q.value(1).toString(), Qt::ISODate);
        a.Period.End = QDateTime::fromString(q.value(2).toString(), Qt::ISODate);
        // Indices follow Columns(). FStartUtc (0) and FEndUtc (3) are not read back, because the
        // ISO texts carry the offsets.
        a.Cycles = q.value(4).toInt();
        a.LeftOut = q.value(5).toInt();
        a.Expected = q.value(6).toInt();
        a.Coverage = q.value(7).toDouble();
        a.Incomplete = q.value(8).toInt() != 0;
        for (int i = 0; i < MaxComponents; ++i)
            if (const QVariant v = q.value(9 + i); !v.isNull())
                a.Values[static_cast<size_t>(i)] = v.toDouble();
        for (int i = 0; i < keys.size(); ++i)
            if (const QVariant v = q.value(9 + MaxComponents + i); !v.isNull())
                a.Properties.emplace_back(keys[i], v.toDouble());
        out.push_back(std::move(a));
    }
    return out;
}

// Gives the end of the latest stored period of the kind. It is nullopt when the table is empty or
// the query fails.
std::optional<QDateTime> TAverages::newestEnd(TPeriodKind kind) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT MAX(FEndUtc) FROM %1").arg(AverageTable(kind))) ||
        !q.next() || q.value(0).isNull())
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(q.value(0).toLongLong(), zone_);
}

std::optional<QDateTime> TAverages::oldestKind() const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // The row is the smallest start text, read in its kept offset, or in the zone when the offset
    // is NULL.
    if (!q.exec(QStringLiteral("SELECT FStartTime, FOffset FROM CycleKind "
                               "ORDER BY FStartTime LIMIT 1")) ||
        !q.next())
        return std::nullopt;
    const std::optional<qint64> wall = WallMs(q.value(0));
    if (!wall)
        return std::nullopt;
    return kindInstant(*wall, q.value(1));
}

// For example, wall 02:30 read as UTC with offset 10800 gives 23:30 UTC on the day before.
QDateTime TAverages::kindInstant(qint64 wall, const QVariant& offset) const {
    if (offset.isNull()) {
        const QDateTime w = QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc());
        return QDateTime(w.date(), w.time(), zone_);
    }
    return QDateTime::fromMSecsSinceEpoch(wall - offset.toLongLong() * 1000, zone_);
}

// Checks by start seconds alone, the same key that Store replaces on.
bool TAverages::isStored(const TPeriod& p) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE FStartUtc = ?").arg(AverageTable(p.Kind)));
    q.addBindValue(p.Start.toSecsSinceEpoch());
    return q.exec() && q.next();
}

std::vector<TAverage> TAverages::Close(const QDateTime& now, int cycleMs,
                                       std::optional<TDateTime> lateStart) {
    std::vector<TAverage> stored;
    // `h` is the gas-day start hour, used for every period below.
    const int h = Settings.GasDayStart;
    // The instant the late cycle started, as its kind row places it.
    std::optional<QDateTime> late;
    // The late cycle is placed with the offset its CycleKind row keeps, when one exists.
    if (lateStart) {
        const QString text = DbTimeText(*lateStart);
        if (const std::optional<qint64> wall = WallMs(text)) {
            QSqlQuery q(QSqlDatabase::database(connection_, false));
            q.prepare(QStringLiteral("SELECT FOffset FROM CycleKind WHERE FStartTime = ?"));
            q.addBindValue(text);
            late = kindInstant(*wall, q.exec() && q.next() ? q.value(0) : QVariant());
        }
    }
    for (TPeriodKind kind : kKinds) {
        const TPeriod current = TPeriod::Of(kind, now, zone_, h);
        // After a long pause only so far back: the older periods are closed when asked for.
        const int backDays = kind == TPeriodKind::Hour    ? (Settings.KeepDays > 0 ? Settings.KeepDays : 35)
                             : kind == TPeriodKind::Day ? 366
                                                        : 3 * 366;
        const QDateTime earliest = current.Start.addDays(-backDays);
        // Averaging begins with the first cycle whose kind was recorded: a new database (or
        // one from before the averages) gets no empty periods from before it.
        QDateTime from = newestEnd(kind).value_or(oldestKind().value_or(current.Start));
        if (from < earliest)
            from = earliest;
        // Starting from a stored End, first is the period after the newest stored one, so stored
        // periods are not computed again.
        const TPeriod first = TPeriod::Of(kind, from, zone_, h);
        for (TPeriod p = first; p.End <= now; p = p.Next(zone_, h)) {
            stored.push_back(Compute(p, cycleMs));
            Store(stored.back());
        }
        if (late) {
            // A period the loop just stored already holds the late cycle.
            const TPeriod p = TPeriod::Of(kind, *late, zone_, h);
            // Only an already stored period that lies before first is recomputed. An unstored one
            // is left to the loop of a later call, or to a request.
            if (p.End <= now && p.Start < first.Start && isStored(p)) {
                stored.push_back(Compute(p, cycleMs));
                Store(stored.back());
            }
        }
    }
    // Removes hourly rows whose start is more than KeepDays × 86400 s before now; 35 days is
    // 3,024,000 s. KeepDays 0 deletes nothing.
    if (Settings.KeepDays > 0) {
        QSqlQuery q(QSqlDatabase::database(connection_, false));
        q.prepare(QStringLiteral("DELETE FROM AvgHour WHERE FStartUtc < ?"));
        q.addBindValue(now.toSecsSinceEpoch() - static_cast<qint64>(Settings.KeepDays) * 86400);
        if (!q.exec())
            throw TStorageError(
                T::WriteFailed.arg(QDir::toNativeSeparators(fileName_), q.lastError().text()));
    }
    // Merges all three kinds by period end. The sort is not stable, so an hour and a day ending at
    // the same instant have no fixed order between them.
    std::sort(stored.begin(), stored.end(), [](const TAverage& a, const TAverage& b) {
        return a.Period.End < b.Period.End;
    });
    return stored;
}
