// The gas-properties table: kept beside the Gass row by its start time, read back bit for bit,
// replaced for the same start, and a hostile start time refused without touching the table.
#include "storage/GasStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "archive/Export.h"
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

// The composition export carries the properties beside each row where they were kept, and is
// unchanged for a database that never had them.
TEST(GasStoreTest, CompositionExportCarriesTheProperties) {
    TTempProgramDir dir;
    TService service(nullptr);
    THromoData d = DemoCycleSettings(2);
    std::array<int, MaxComponents> found{};
    found.fill(1);
    std::array<double, MaxComponents> values{};
    values[0] = 95.5;
    values[1] = 4.5;
    d.StartTime = Now() - 0.01;
    service.StoreResult(d, found, values, values);
    const QStringList names{QStringLiteral("Метан"), QStringLiteral("Азот")};
    const QDate today = QDate::currentDate();
    // A Russian locale: ';' between fields, so the titles' commas need no quotes.
    const QLocale c(QLocale::Russian, QLocale::Russia);
    const QByteArray plain = CompositionsCsv(service.ConnectionName(), today, today, names, c);
    EXPECT_FALSE(plain.contains("Сумма"));

    TGasStore store(service.ConnectionName(), service.FileName());
    TStoredGasProperties p;
    p.Values = {{QStringLiteral("total"), 100}, {QStringLiteral("W_N"), 45.25}};
    store.Store(d.StartTime, p);
    d.StartTime = Now(); // a second row without properties
    service.StoreResult(d, found, values, values);

    const QStringList rows =
        QString::fromUtf8(CompositionsCsv(service.ConnectionName(), today, today, names, c))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << rows.join('|').toStdString();
    const QStringList header = rows[0].split(';');
    ASSERT_EQ(header.size(), 3 + TGasStore::Keys().size());
    EXPECT_EQ(header[3], QStringLiteral("Сумма, %"));
    EXPECT_EQ(header.last(), QStringLiteral("Число Воббе низшее, МДж/м³"));
    const QStringList first = rows[1].split(';');
    ASSERT_EQ(first.size(), header.size());
    EXPECT_EQ(first[1], QStringLiteral("95,5"));
    EXPECT_EQ(first[3], QStringLiteral("100"));
    EXPECT_EQ(first.last(), QStringLiteral("45,25"));
    EXPECT_EQ(first[4], QString()); // not kept: empty
    const QStringList second = rows[2].split(';');
    ASSERT_EQ(second.size(), header.size());
    EXPECT_EQ(second[3], QString());
}

} // namespace
