// The archive in a running program: every stored cycle's signal kept beside its Gass row,
// measured again to exactly the stored result, never at the row's or the run's expense, and
// removed after its retention time while the rows stay.
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>

#include "analysis/Remeasure.h"
#include "run/Texts.h"
#include "support/ArchiveRun.h"

using namespace archive_test;

namespace {

int SamplesFor(const THromoData& d) {
    return static_cast<int>(d.GasOut / SamplePeriod(d)) + 1;
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct TConfig {
    int rangeIn, rangeOut;
    float exchange;
    int steps; // 0: the demo converter's 185.185... ms
};

// Cycles measured live, then re-measured from what the archive holds: heights and
// concentrations equal to the last bit, and equal to the Gass row. The configurations run one
// after another on the same run, so the smoothers carry their history across cycles and
// across a change of half-width, as in the program.
TEST(RunArchiveTest, Remeasure_GivesTheStoredResultBitForBit) {
    TArchiveRun r(DemoSettings());
    std::mt19937 rng(2026);
    const std::vector<TConfig> configs{
        {3, 5, 0.35f, 0},     {0, 0, 0.35f, 0}, {12, 1, 2.5f, 0},
        {49, 20, 0.05f, 100}, {7, 7, 0.0f, 0},  {2, 30, 1.0f, 250},
    };
    int checked = 0;
    for (const TConfig& c : configs) {
        THromoData d = DemoSettings();
        d.RangeIn = c.rangeIn;
        d.RangeOut = c.rangeOut;
        d.GasExChg = c.exchange;
        d.Steps = c.steps;
        r.Start(d);
        for (int cycle = 0; cycle < 5; ++cycle) {
            QStringList lines = CycleLines(rng, SamplesFor(d), SamplePeriod(d));
            if (cycle == 3) {
                // A window corrected during the cycle measures with its new edges.
                const int half = static_cast<int>(lines.size() / 2);
                r.Feed(lines.mid(0, half));
                r.run.Windows()[2]->WStart -= 1500;
                r.Feed(lines.mid(half));
            } else {
                r.Feed(lines);
            }
            ASSERT_FALSE(r.run.CycleActive);
            const QString start = DbTimeText(r.run.CycleSettings.StartTime);
            const auto bytes = r.archive.archive.ReadSignal(start);
            ASSERT_TRUE(bytes.has_value()) << start.toStdString();
            TStoredSignal sig;
            QString error;
            ASSERT_TRUE(DecodeSignal(*bytes, sig, error)) << error.toStdString();
            const TRemeasured m = Remeasure(sig);

            QSqlQuery q(r.Db());
            q.prepare("SELECT * FROM Gass WHERE FStartTime = ?");
            q.addBindValue(start);
            ASSERT_TRUE(q.exec() && q.next());
            ASSERT_EQ(m.Count, 8);
            for (int i = 0; i < 8; ++i) {
                SCOPED_TRACE(testing::Message()
                             << "ranges " << c.rangeIn << "/" << c.rangeOut << " rate "
                             << c.exchange << " cycle " << cycle << " component " << i);
                ASSERT_EQ(m.Found[i], r.run.Found[i]);
                EXPECT_TRUE(SameBits(m.Heights[i], r.run.Heights[i]))
                    << m.Heights[i] << " vs " << r.run.Heights[i];
                EXPECT_TRUE(SameBits(m.Concentrations[i], r.run.Concentrations[i]));
                EXPECT_EQ(q.value(1 + 2 * i).toInt(),
                          static_cast<int>(std::nearbyint(m.Heights[i])));
                EXPECT_TRUE(SameBits(q.value(2 + 2 * i).toDouble(), m.Concentrations[i]));
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 6 * 5 * 8);
    EXPECT_EQ(r.Rows("Gass"), 30);
    EXPECT_EQ(r.Rows("Signals"), 30);
}

// A table that refuses writes and a disk that is full: the composition row is kept, the run
// goes on, and the failure is told once until a signal is kept again.
TEST(RunArchiveTest, FailingArchiveWrite_KeepsGassRowAndRun) {
    struct TCase {
        const char* what;
        const char* breakIt;
        const char* mendIt;
        // A full database still has room in its pages for some signals; a trigger refuses
        // every one.
        bool refusesAll;
    };
    const std::vector<TCase> cases{
        {"read-only table",
         "CREATE TRIGGER NoSignals BEFORE INSERT ON Signals BEGIN "
         "SELECT RAISE(ABORT, 'table is read-only'); END",
         "DROP TRIGGER NoSignals", true},
        {"full disk", "PRAGMA max_page_count = 1", "PRAGMA max_page_count = 1073741823", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const THromoData d = DemoSettings();
        TArchiveRun r(d);
        std::mt19937 rng(5);
        r.Start(d);
        r.Feed(CycleLines(rng, SamplesFor(d), SamplePeriod(d)));
        ASSERT_EQ(r.Rows("Signals"), 1);
        QSqlQuery q(r.Db());
        ASSERT_TRUE(q.exec(c.breakIt));
        for (int cycle = 0; cycle < 3; ++cycle)
            r.Feed(CycleLines(rng, SamplesFor(d), SamplePeriod(d)));
        EXPECT_EQ(r.view.Count(QStringLiteral("Сигнал цикла не сохранён в архиве")), 1);
        const int kept = r.Rows("Signals");
        if (c.refusesAll) {
            EXPECT_EQ(kept, 1);
        }
        ASSERT_TRUE(q.exec(c.mendIt));
        r.Feed(CycleLines(rng, SamplesFor(d), SamplePeriod(d)));
        EXPECT_EQ(r.Rows("Signals"), kept + 1);
        EXPECT_EQ(r.view.Count(QStringLiteral("Результат цикла не сохранён")), 0);
        EXPECT_FALSE(r.run.CycleActive);
        r.Feed({QStringLiteral("BEGIN")});
        EXPECT_TRUE(r.run.CycleActive);
        ASSERT_TRUE(q.exec(c.breakIt));
        r.Feed(CycleLines(rng, SamplesFor(d), SamplePeriod(d)).mid(1));
        // Told again: it had been mended in between.
        if (c.refusesAll) {
            EXPECT_EQ(r.view.Count(QStringLiteral("Сигнал цикла не сохранён в архиве")), 2);
        }
        EXPECT_EQ(r.Rows("Gass"), 6);
    }
}

TEST(RunArchiveTest, Retention_RemovesOnlyOldSignalsInSmallStepsNeverGassRows) {
    TTempProgramDir dir;
    TService service(nullptr);
    TSignalArchive a(service.ConnectionName(), service.FileName());
    const TDateTime now = Now();
    THromoData d = DemoSettings();
    std::array<int, MaxComponents> found{};
    std::array<double, MaxComponents> values{};
    // 45 signals of about 200 days ago, one of 91, one of 89 and one of today.
    std::vector<double> ages;
    for (int i = 0; i < 45; ++i)
        ages.push_back(200 + i / 100.0);
    ages.insert(ages.end(), {91, 89, 0});
    for (const double age : ages) {
        d.StartTime = now - age;
        service.StoreResult(d, found, values, values);
        a.StoreSignal(d.StartTime, QByteArray("signal"));
    }
    const auto count = [&](const char* table) {
        QSqlQuery q(QSqlDatabase::database(service.ConnectionName()));
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM ") + table) && q.next());
        return q.value(0).toInt();
    };
    a.KeepDays = 0;
    EXPECT_EQ(a.PruneStep(now), 0);
    a.KeepDays = 90;
    std::vector<int> steps;
    for (int n = a.PruneStep(now); n > 0; n = a.PruneStep(now))
        steps.push_back(n);
    EXPECT_EQ(steps, (std::vector<int>{20, 20, 6}));
    EXPECT_EQ(count("Signals"), 2);
    EXPECT_EQ(count("Gass"), 48);
    EXPECT_TRUE(a.ReadSignal(DbTimeText(now - 89)).has_value());
    EXPECT_TRUE(a.ReadSignal(DbTimeText(now)).has_value());
}

TEST(RunArchiveTest, KeepDays_ReadFromItsOwnSection) {
    struct TCase {
        const char* ini;
        int days;
    };
    const std::vector<TCase> cases{
        {"", 90},
        {"[Archive]\r\nKeepDays=30\r\n", 30},
        {"[archive]\r\nkeepdays=0\r\n", 0},
        {"[Archive]\r\nKeepDays=-5\r\n", 90},
        {"[Archive]\r\nKeepDays=many\r\n", 90},
        {"[Other]\r\nKeepDays=7\r\n", 90},
    };
    for (const TCase& c : cases) {
        TTempProgramDir dir;
        QFile f(dir.filePath("Lumeq.Ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.ini);
        f.close();
        EXPECT_EQ(TSignalArchive::ReadKeepDays(), c.days) << c.ini;
    }
}

} // namespace
