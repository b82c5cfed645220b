// The peak diagnostics' side tables: a cycle's readings come back as stored (unknown values as
// NaN), a store again replaces, and rows a damaged table holds out of range are skipped.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <cmath>
#include <limits>

#include "records/PeakStore.h"
#include "storage/DbTime.h"
#include "storage/Service.h"
#include "support/ProgramDir.h"

namespace {

struct PeakStoreTest : ::testing::Test {
    TTempProgramDir programDir; // before the service opens its database there
    TService service{[] {}};
    TPeakStore store{service.ConnectionName(), service.FileName()};
};

TEST_F(PeakStoreTest, ReadingsComeBackAsStoredAndAStoreAgainReplaces) {
    TPeakDiagnostics d;
    d.Count = 3;
    d.Peaks[0] = {true, true, 5123.4567, 812.5, 0.5617, 20011.25, 20013.75};
    d.Peaks[1] = {true, false, 9000, -3, 1, 7, std::numeric_limits<double>::infinity()};
    // Slot 2: the cycle did not reach its window.
    d.Noise = {11.25, std::numeric_limits<double>::quiet_NaN()};
    const TDateTime t = Now();
    store.Store(t, d);

    const TPeakDiagnostics back = store.Read(DbTimeText(t));
    EXPECT_EQ(back.Count, 2);
    const TPeakReading& a = back.Peaks[0];
    EXPECT_TRUE(a.Measured && a.Found);
    // Kept exactly: the stored apex is compared with a re-measurement bit for bit.
    EXPECT_EQ(a.ApexTime, 5123.4567);
    EXPECT_EQ(a.Height, 812.5);
    EXPECT_EQ(a.Position, 0.5617);
    EXPECT_EQ(a.BaseStart, 20011.25);
    EXPECT_EQ(a.BaseStop, 20013.75);
    EXPECT_TRUE(back.Peaks[1].Measured);
    EXPECT_FALSE(back.Peaks[1].Found);
    EXPECT_TRUE(std::isnan(back.Peaks[1].BaseStop)); // not finite: kept as null
    EXPECT_FALSE(back.Peaks[2].Measured);
    EXPECT_EQ(back.Noise[0], 11.25);
    EXPECT_TRUE(std::isnan(back.Noise[1]));

    d.Count = 1;
    d.Noise = {4, 5};
    store.Store(t, d);
    const TPeakDiagnostics again = store.Read(DbTimeText(t));
    EXPECT_EQ(again.Count, 1);
    EXPECT_FALSE(again.Peaks[1].Measured);
    EXPECT_EQ(again.Noise[1], 5);

    const auto apexes = store.Apexes(t - 1.0 / 24, t + 1.0 / 24);
    ASSERT_EQ(apexes.size(), 1u);
    EXPECT_EQ(apexes[0].ApexTime, 5123.4567);
    EXPECT_TRUE(store.Apexes(t + 1.0 / 86400, t + 1).empty());
}

TEST_F(PeakStoreTest, DamagedRowsAreSkippedNotIndexed) {
    const TDateTime t = Now();
    const QString key = DbTimeText(t);
    QSqlQuery q(QSqlDatabase::database(service.ConnectionName(), false));
    for (const int slot : {-1, 16, 1000000, 3}) {
        q.prepare("INSERT INTO Peaks (FStartTime, FSlot, FFound, FApexTime) VALUES (?, ?, 1, 'x')");
        q.addBindValue(key);
        q.addBindValue(slot);
        ASSERT_TRUE(q.exec());
    }
    q.prepare("INSERT INTO Noise (FStartTime, FChannel, FNoise) VALUES (?, 7, 1)");
    q.addBindValue(key);
    ASSERT_TRUE(q.exec());
    const TPeakDiagnostics back = store.Read(key);
    EXPECT_EQ(back.Count, 4);
    EXPECT_TRUE(back.Peaks[3].Measured);
    EXPECT_TRUE(std::isnan(back.Noise[0]) && std::isnan(back.Noise[1]));
    EXPECT_TRUE(store.Read(QStringLiteral("no such start")).Count == 0);
}

} // namespace
