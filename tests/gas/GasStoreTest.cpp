// The gas-properties table: kept beside the Gass row by its start time, read back bit for bit,
// replaced for the same start, and a hostile start time refused without touching the table.
#include "storage/GasStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "settings/HromoData.h"
#include "storage/DbTime.h"
#include "storage/Service.h"
#include "support/Defaults.h"
#include "support/ProgramDir.h"

namespace {

TEST(GasStoreTest, KeepsEveryPropertyBesideItsGassRow) {
    TTempProgramDir dir;
    TService service(nullptr);
    TGasStore store(service.ConnectionName(), service.FileName());
    THromoData d = DemoCycleSettings(2);
    d.StartTime = Now();
    std::array<int, MaxComponents> found{};
    std::array<double, MaxComponents> values{};
    service.StoreResult(d, found, values, values);

    TStoredGasProperties p;
    p.Combustion = 15.55;
    p.Metering = 20;
    p.Flags = 5;
    for (int i = 0; i < TGasStore::Keys().size(); ++i)
        p.Values.emplace_back(TGasStore::Keys()[i], 1.0 / 3 + i); // digits a text round trip loses
    p.Values.emplace_back(QStringLiteral("'; DROP TABLE Gass; --"), 1);
    store.Store(d.StartTime, p);

    const auto back = store.Read(DbTimeText(d.StartTime));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Combustion, 15.55);
    EXPECT_EQ(back->Flags, 5);
    ASSERT_EQ(back->Values.size(), static_cast<size_t>(TGasStore::Keys().size()));
    for (int i = 0; i < TGasStore::Keys().size(); ++i) {
        EXPECT_EQ(back->Values[static_cast<size_t>(i)].first, TGasStore::Keys()[i]);
        EXPECT_EQ(back->Values[static_cast<size_t>(i)].second, 1.0 / 3 + i);
    }

    // Re-measuring the same cycle replaces its row.
    p.Values = {{QStringLiteral("Z"), 0.5}};
    store.Store(d.StartTime, p);
    const auto again = store.Read(DbTimeText(d.StartTime));
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->Values.size(), 1u);
    EXPECT_EQ(again->Values[0].second, 0.5);

    QSqlQuery q(QSqlDatabase::database(service.ConnectionName()));
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM GasProps"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    ASSERT_TRUE(
        q.exec("SELECT COUNT(*) FROM Gass g JOIN GasProps p ON g.FStartTime = p.FStartTime"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);

    EXPECT_FALSE(store.Read(QStringLiteral("2001-01-01 00:00:00.000")).has_value());
    EXPECT_THROW(store.Store(-1e12, p), std::exception);
}

} // namespace
