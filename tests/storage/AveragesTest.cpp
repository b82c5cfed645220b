// Hourly, gas-day and monthly averages on a real database, in a zone with clock changes
// (Europe/Berlin), checked against means the test keeps of the cycles it stored.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cmath>
#include <optional>
#include <vector>

#include "storage/Averages.h"
#include "storage/GasStore.h"
#include "storage/ReferenceStore.h"
#include "storage/Service.h"
#include "support/ProgramDir.h"

namespace {

const QTimeZone kBerlin("Europe/Berlin");
constexpr int kCycleMs = 4 * 60 * 1000;

QDateTime utc(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODate).toUTC();
}

// One cycle as the test stored it.
struct TCycle {
    QDateTime start; // the instant
    std::array<std::optional<double>, MaxComponents> v{};
    double hv = 0;
    int flags = 0;
    bool process = true;
};

// The mean the test expects, summed in start order as a plain loop would.
struct TMean {
    int cycles = 0, leftOut = 0;
    std::array<std::optional<double>, MaxComponents> v{};
    std::optional<double> hv;
};

TMean meanOf(const std::vector<TCycle>& all, const TPeriod& p) {
    TMean m;
    std::array<double, MaxComponents> sum{};
    std::array<int, MaxComponents> n{};
    double hv = 0;
    for (const TCycle& c : all) {
        if (!c.process || c.start < p.Start || c.start >= p.End)
            continue;
        if (c.flags & 1) {
            ++m.leftOut;
            continue;
        }
        ++m.cycles;
        hv += c.hv;
        for (size_t i = 0; i < MaxComponents; ++i)
            if (c.v[i]) {
                sum[i] += *c.v[i];
                ++n[i];
            }
    }
    for (size_t i = 0; i < MaxComponents; ++i)
        if (n[i])
            m.v[i] = sum[i] / n[i];
    if (m.cycles)
        m.hv = hv / m.cycles;
    return m;
}

std::optional<double> prop(const TAverage& a, const QString& key) {
    for (const auto& [k, v] : a.Properties)
        if (k == key)
            return v;
    return std::nullopt;
}

class AveragesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(kBerlin.isValid());
        service.emplace([] {});
        gas.emplace(service->ConnectionName(), service->FileName());
        avg.emplace(service->ConnectionName(), service->FileName(), false, kBerlin);
    }

    // Stores a cycle as the run does (row, properties, kind) at `start`, then closes what is
    // due by the end of the cycle.
    std::vector<TAverage> cycle(const QDateTime& start, int flags = 0,
                                TCycleKind kind = TCycleKind::Process, bool withKind = true) {
        const int k = static_cast<int>(cycles.size());
        TCycle c;
        c.start = start;
        c.flags = flags;
        c.process = kind == TCycleKind::Process;
        THromoData d;
        d.Count = 3;
        const QDateTime local = start.toTimeZone(kBerlin);
        d.StartTime = ToDateTime(local.date(), local.time());
        std::array<int, MaxComponents> found{};
        std::array<double, MaxComponents> heights{}, conc{};
        for (size_t i = 0; i < 3; ++i) {
            // Slot 2 is missing now and then: its mean is over the cycles that found it.
            if (i == 2 && k % 3 == 0)
                continue;
            found[i] = 1;
            conc[i] = (i == 0 ? 91.0 : 3.0) + 0.1 * std::sin(k * 1.7 + static_cast<double>(i));
            c.v[i] = conc[i];
        }
        service->StoreResult(d, found, heights, conc);
        c.hv = 37.9 + 0.01 * std::cos(k * 0.3);
        TStoredGasProperties p;
        p.Flags = flags;
        p.Values = {{QStringLiteral("total"), 99.5}, {QStringLiteral("Hv_G"), c.hv}};
        gas->Store(d.StartTime, p);
        const QDateTime end = start.addMSecs(kCycleMs);
        if (withKind)
            avg->StoreKind(d.StartTime, kind, end);
        cycles.push_back(c);
        return avg->Close(end, kCycleMs, d.StartTime);
    }

    void expectMean(const TAverage& a) {
        const TMean m = meanOf(cycles, a.Period);
        SCOPED_TRACE(a.Period.Start.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(a.Cycles, m.cycles);
        EXPECT_EQ(a.LeftOut, m.leftOut);
        for (size_t i = 0; i < MaxComponents; ++i)
            EXPECT_EQ(a.Values[i], m.v[i]) << "slot " << i; // exactly
        EXPECT_EQ(prop(a, QStringLiteral("Hv_G")), m.hv);
    }

    TTempProgramDir dir;
    std::optional<TService> service;
    std::optional<TGasStore> gas;
    std::optional<TAverages> avg;
    std::vector<TCycle> cycles;
};

} // namespace

TEST(AveragePeriodTest, LocalPeriodsWithTheirOwnOffsets) {
    struct TCase {
        TPeriodKind kind;
        int gasDay;
        const char* at;
        const char* start;
        const char* end;
    };
    const TCase cases[] = {
        // The autumn change repeats 02:00-03:00: two hours, each with its offset.
        {TPeriodKind::Hour, 10, "2026-10-25T00:30:00Z", "2026-10-25T02:00:00+02:00",
         "2026-10-25T02:00:00+01:00"},
        {TPeriodKind::Hour, 10, "2026-10-25T01:30:00Z", "2026-10-25T02:00:00+01:00",
         "2026-10-25T03:00:00+01:00"},
        // The spring change skips 02:00-03:00: no empty hour between 01:00 and 03:00.
        {TPeriodKind::Hour, 10, "2026-03-29T00:30:00Z", "2026-03-29T01:00:00+01:00",
         "2026-03-29T03:00:00+02:00"},
        {TPeriodKind::Hour, 10, "2026-03-29T01:00:00Z", "2026-03-29T03:00:00+02:00",
         "2026-03-29T04:00:00+02:00"},
        // The gas day starts at its hour; before it, the day before is still running.
        {TPeriodKind::Day, 10, "2026-12-16T09:59:59+01:00", "2026-12-15T10:00:00+01:00",
         "2026-12-16T10:00:00+01:00"},
        {TPeriodKind::Day, 10, "2026-12-16T10:00:00+01:00", "2026-12-16T10:00:00+01:00",
         "2026-12-17T10:00:00+01:00"},
        {TPeriodKind::Day, 0, "2026-12-16T09:59:59+01:00", "2026-12-16T00:00:00+01:00",
         "2026-12-17T00:00:00+01:00"},
        // A gas day over the autumn change lasts 25 hours.
        {TPeriodKind::Day, 10, "2026-10-25T05:00:00+01:00", "2026-10-24T10:00:00+02:00",
         "2026-10-25T10:00:00+01:00"},
        // A month of gas days: its first day's start hour begins it.
        {TPeriodKind::Month, 10, "2026-12-01T09:00:00+01:00", "2026-11-01T10:00:00+01:00",
         "2026-12-01T10:00:00+01:00"},
        {TPeriodKind::Month, 0, "2026-12-31T23:59:00+01:00", "2026-12-01T00:00:00+01:00",
         "2027-01-01T00:00:00+01:00"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.at);
        const TPeriod p = TPeriod::Of(c.kind, utc(QString::fromLatin1(c.at)), kBerlin, c.gasDay);
        EXPECT_EQ(p.Start.toString(Qt::ISODate), QString::fromLatin1(c.start));
        EXPECT_EQ(p.End.toString(Qt::ISODate), QString::fromLatin1(c.end));
        EXPECT_EQ(p.Next(kBerlin, c.gasDay).Start, p.End);
    }
}

// Cycles across the gas day's start, with a gap, a reference test, a single run, a cycle whose
// total is out of limits and a row stored before kinds were kept.
TEST_F(AveragesTest, StoredAveragesAreTheMeansOfTheProcessCycles) {
    const QDateTime first = utc("2026-12-16T08:00:00+01:00");
    std::vector<TAverage> closed;
    auto keep = [&](std::vector<TAverage> v) {
        closed.insert(closed.end(), v.begin(), v.end());
    };
    for (int k = 0; k < 44; ++k) { // the last cycle ends at 10:56
        const QDateTime at = first.addMSecs(static_cast<qint64>(k) * kCycleMs);
        // 09:00-09:40 missing: that hour has 5 of 15 cycles.
        if (at >= utc("2026-12-16T09:00:00+01:00") && at < utc("2026-12-16T09:40:00+01:00"))
            continue;
        if (k == 3) {
            // A reference test stored before kinds were kept: the Reference table tells.
            keep(cycle(at, 0, TCycleKind::Reference, false));
            const QDateTime local = at.toTimeZone(kBerlin);
            TReferenceStore(service->ConnectionName(), service->FileName())
                .Store(ToDateTime(local.date(), local.time()), {TReferenceLine{}});
        } else if (k == 4) {
            keep(cycle(at, 0, TCycleKind::Single));
        } else if (k == 5) {
            keep(cycle(at, 1)); // total out of limits
        } else if (k == 6) {
            keep(cycle(at, 0, TCycleKind::Process, false)); // an older row: a process cycle
        } else {
            keep(cycle(at));
        }
    }
    const std::vector<TAverage> all = avg->Read(TPeriodKind::Hour, utc("2026-12-16T00:00:00Z"),
                                                utc("2026-12-17T00:00:00Z"));
    // 08:00 (the first cycle's) and 09:00; 10:00 is still running.
    ASSERT_EQ(all.size(), 2u);
    const TAverage& h8 = all[0];
    const TAverage& h9 = all[1];
    expectMean(h8);
    expectMean(h9);
    EXPECT_EQ(h8.Cycles, 12); // 15 started, less the reference, the single run and one left out
    EXPECT_EQ(h8.LeftOut, 1);
    EXPECT_EQ(h8.Expected, 15);
    EXPECT_DOUBLE_EQ(h8.Coverage, 80);
    EXPECT_FALSE(h8.Incomplete);
    EXPECT_EQ(h9.Cycles, 5);
    EXPECT_TRUE(h9.Incomplete);

    // The gas day that ended at 10:00 holds both hours; today's has not ended.
    const std::vector<TAverage> days =
        avg->Read(TPeriodKind::Day, utc("2026-12-15T09:00:00Z"), utc("2027-01-01T00:00:00Z"));
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].Period.Start.toString(Qt::ISODate), "2026-12-15T10:00:00+01:00");
    expectMean(days[0]);
    EXPECT_EQ(days[0].Expected, 360);
    EXPECT_TRUE(days[0].Incomplete);

    // What was stored is what a fresh computation gives, and what Close handed out.
    for (const TAverage& a : {h8, h9, days[0]}) {
        const TAverage fresh = avg->Compute(a.Period, kCycleMs);
        EXPECT_EQ(fresh.Values, a.Values);
        EXPECT_EQ(fresh.Properties, a.Properties);
        bool handed = false;
        for (const TAverage& c : closed)
            handed = handed || (c.Period.Start == a.Period.Start && c.Values == a.Values &&
                                c.Period.Kind == a.Period.Kind);
        EXPECT_TRUE(handed) << a.Period.Start.toString(Qt::ISODate).toStdString();
    }
}

// On a new database averaging begins with the first cycle: no empty hour, gas day or month
// before it is closed (nor delivered); the hour it began in closes when it has ended.
TEST_F(AveragesTest, TheFirstCycleClosesNoEmptyPeriodBeforeIt) {
    EXPECT_TRUE(cycle(utc("2026-12-16T08:20:00+01:00")).empty());
    const std::vector<TAverage> closed = cycle(utc("2026-12-16T08:56:00+01:00"));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Period.Kind, TPeriodKind::Hour);
    EXPECT_EQ(closed[0].Period.Start, utc("2026-12-16T08:00:00+01:00"));
    EXPECT_EQ(closed[0].Cycles, 2);
}

TEST_F(AveragesTest, TheRepeatedAutumnHourIsTwoPeriods) {
    // 01:00 to 04:00 local on the night the clocks go back: four real hours.
    const QDateTime first = utc("2026-10-25T01:00:00+02:00");
    // A few milliseconds' drift per cycle, as a real instrument has: the two passes' start
    // texts differ (the tables key a cycle by its wall-clock text).
    for (int k = 0; k < 59; ++k) // the last one ends at 03:56+01:00
        cycle(first.addMSecs(static_cast<qint64>(k) * (kCycleMs + 3)));
    const std::vector<TAverage> hours = avg->Read(TPeriodKind::Hour, utc("2026-10-24T23:00:00Z"),
                                                  utc("2026-10-25T03:00:00Z"));
    ASSERT_EQ(hours.size(), 3u);
    EXPECT_EQ(hours[1].Period.Start.toString(Qt::ISODate), "2026-10-25T02:00:00+02:00");
    EXPECT_EQ(hours[2].Period.Start.toString(Qt::ISODate), "2026-10-25T02:00:00+01:00");
    for (const TAverage& h : hours) {
        expectMean(h);
        EXPECT_EQ(h.Cycles, 15);
        EXPECT_FALSE(h.Incomplete);
    }
    // The two passes have different cycles, so different means.
    EXPECT_NE(hours[1].Values[0], hours[2].Values[0]);
}

TEST_F(AveragesTest, ALateCycleStoresItsClosedPeriodsAgain) {
    const QDateTime first = utc("2026-12-16T08:00:00+01:00");
    for (int k = 0; k < 20; ++k)
        cycle(first.addMSecs(static_cast<qint64>(k) * kCycleMs));
    const auto before =
        avg->Read(TPeriodKind::Hour, utc("2026-12-16T07:00:00Z"), utc("2026-12-16T07:00:01Z"));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].Cycles, 15);
    // A cycle of 08:00-09:00 that reaches the table only now (say after a restart).
    const std::vector<TAverage> again = cycle(utc("2026-12-16T08:58:30+01:00"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Period.Start, before[0].Period.Start);
    EXPECT_EQ(again[0].Cycles, 16);
    expectMean(again[0]);
    const auto after =
        avg->Read(TPeriodKind::Hour, utc("2026-12-16T07:00:00Z"), utc("2026-12-16T07:00:01Z"));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Cycles, 16);
    EXPECT_EQ(after[0].Values, again[0].Values);
}

TEST_F(AveragesTest, HourlyAveragesFollowKeepDays) {
    avg->Settings.KeepDays = 2;
    cycle(utc("2026-12-10T08:00:00+01:00"));
    cycle(utc("2026-12-16T08:00:00+01:00"));
    const auto hours =
        avg->Read(TPeriodKind::Hour, utc("2026-12-01T00:00:00Z"), utc("2026-12-31T00:00:00Z"));
    ASSERT_FALSE(hours.empty());
    EXPECT_GE(hours.front().Period.Start, utc("2026-12-14T08:00:00+01:00"));
    // Days and months stay.
    EXPECT_FALSE(avg->Read(TPeriodKind::Day, utc("2026-12-09T00:00:00Z"),
                           utc("2026-12-11T00:00:00Z")).empty());
}

TEST(AverageJsonTest, TheRecordCarriesThePeriodAndItsValues) {
    TAverage a;
    a.Period = TPeriod::Of(TPeriodKind::Hour, utc("2026-10-25T01:30:00Z"), kBerlin, 10);
    a.Cycles = 11;
    a.Expected = 15;
    a.Coverage = 100.0 * 11 / 15;
    a.Incomplete = true;
    a.Values[2] = 0.1 + 0.2;
    a.Properties = {{QStringLiteral("W_G"), 49.5}};
    const QJsonObject o = QJsonDocument::fromJson(a.Json()).object();
    EXPECT_EQ(o["kind"].toString(), "average");
    EXPECT_EQ(o["period"].toString(), "hour");
    EXPECT_EQ(o["start"].toString(), "2026-10-25T02:00:00+01:00");
    EXPECT_EQ(o["end"].toString(), "2026-10-25T03:00:00+01:00");
    EXPECT_EQ(o["coverage"].toDouble(), 100.0 * 11 / 15);
    EXPECT_TRUE(o["incomplete"].toBool());
    const QJsonArray comps = o["components"].toArray();
    ASSERT_EQ(comps.size(), 1);
    EXPECT_EQ(comps[0]["number"].toInt(), 3);
    EXPECT_EQ(comps[0]["concentration"].toDouble(), 0.1 + 0.2);
    EXPECT_EQ(o["properties"]["W_G"].toDouble(), 49.5);
}
