// A cycle's end with gas quality set up: the properties follow the composition in the results
// memo, the total's alarm reaches the history and the window, the receiver gets the properties
// and flags between the concentrations and Send, and the stored row carries exactly what was
// computed. Without the settings section nothing of it happens.
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>

#include "analysis/Remeasure.h"
#include "gas/GasQuality.h"
#include "gas/GasSettings.h"
#include "gas/Texts.h"
#include "storage/GasStore.h"
#include "support/ArchiveRun.h"
#include "support/QuietReceiver.h"

namespace {

using namespace archive_test;

struct TRecordingView : THistoryView {
    QStringList results;
    std::vector<bool> alarms;
    void SetResults(const QStringList& lines) override { results = lines; }
    void AppendResult(const QString& line) override { results << line; }
    void ShowGasAlarm(bool on) override { alarms.push_back(on); }
};

struct TRecordingReceiver : TQuietReceiver {
    QStringList calls;
    std::vector<std::pair<QString, double>> properties;
    int flags = -1;
    void Prepare(int n, double) override { calls << QStringLiteral("Prepare%1").arg(n); }
    void PrepareProperty(const QString& k, double v) override {
        calls << QStringLiteral("Property");
        properties.emplace_back(k, v);
    }
    void PrepareFlags(int f) override {
        calls << QStringLiteral("Flags");
        flags = f;
    }
    bool Send() override {
        calls << QStringLiteral("Send");
        return true;
    }
};

struct TGasStoreOnService : TStoreOnService {
    explicit TGasStoreOnService(TService& s)
        : TStoreOnService(s), gas(s.ConnectionName(), s.FileName()) {}
    void StoreGasProperties(TDateTime start, const TStoredGasProperties& p) override {
        gas.Store(start, p);
    }
    TGasStore gas;
};

struct TGasRun {
    TGasRun()
        : service(nullptr), store(service), archive(service),
          run(TRunControl::TServices{&view, &timers, &receiver, &store,
                                     [this]() -> IInstrumentLink* { return &link; }, &archive},
              DemoSettings()) {
        run.PauseFn = [] {};
        run.SleepFn = [](int) {};
        run.CycleSettings = DemoSettings();
        run.RunMode = rmCyclic | rmStore | rmDeliver;
        run.StartRun();
    }
    void Cycle(unsigned seed) {
        std::mt19937 rng(seed);
        const THromoData& d = run.CycleSettings;
        for (const QString& l :
             CycleLines(rng, static_cast<int>(d.GasOut / SamplePeriod(d)) + 1, SamplePeriod(d)))
            run.Handler().Add(l);
        run.Handler().ProcessLines();
    }
    TTempProgramDir dir;
    TService service;
    TGasStoreOnService store;
    TArchiveOnService archive;
    TRecordingView view;
    TRecordingReceiver receiver;
    TNoTimers timers;
    TNoLink link;
    TRunControl run;
};

gas::TGasSettings EightSpecies() {
    gas::TGasSettings s;
    const char* tokens[] = {"CH4", "C2H6", "C3H8", "N2", "CO2", "iC4H10", "nC4H10", "He"};
    for (size_t i = 0; i < 8; ++i)
        s.Species[i] = *gas::FindSpecies(tokens[i]);
    return s;
}

TEST(GasRunTest, CycleShowsDeliversAndStoresItsProperties) {
    TGasRun r;
    gas::SaveGasSettings(EightSpecies());
    r.Cycle(7);

    // What the run computed, from the concentrations it stored.
    const gas::TGasProperties expected =
        gas::Calculate(gas::Composition(EightSpecies(), r.run.CycleSettings.Count, r.run.Found,
                                        r.run.Concentrations),
                       {});
    ASSERT_TRUE(expected.Valid);

    const qsizetype total = r.view.results.indexOf(QRegularExpression("Сумма : .*"));
    ASSERT_GT(total, 0) << r.view.results.join('\n').toStdString();
    // After every component's line.
    EXPECT_GT(total, r.view.results.lastIndexOf(QRegularExpression("Компонент \\d+ : .*")));
    EXPECT_EQ(r.view.results.first(), QStringLiteral("Состав:"));
    EXPECT_TRUE(r.view.results.filter(QStringLiteral("Число Воббе высшее")).size() == 1);
    EXPECT_TRUE(r.view.results.filter(QStringLiteral("МДж/м³")).size() >= 4);

    // The demo chromatogram's concentrations are far from summing to 100 %.
    ASSERT_TRUE(expected.Flags & gas::FlagTotal) << expected.Total;
    EXPECT_EQ(r.view.Count(QStringLiteral("Сумма компонентов")), 1);
    // Hidden at the run's start, raised by the cycle.
    EXPECT_EQ(r.view.alarms, (std::vector<bool>{false, true}));

    // Properties and flags after the concentrations, before Send.
    const qsizetype send = r.receiver.calls.indexOf(QStringLiteral("Send"));
    const qsizetype firstProperty = r.receiver.calls.indexOf(QStringLiteral("Property"));
    EXPECT_GT(firstProperty, r.receiver.calls.lastIndexOf(QRegularExpression("Prepare\\d+")));
    EXPECT_LT(r.receiver.calls.indexOf(QStringLiteral("Flags")), send);
    EXPECT_EQ(r.receiver.flags, static_cast<int>(expected.Flags));
    ASSERT_EQ(r.receiver.properties.size(), 13u);
    EXPECT_EQ(r.receiver.properties[7].first, QStringLiteral("Hv_G"));
    EXPECT_EQ(r.receiver.properties[7].second, expected.HvG);

    const auto stored = r.store.gas.Read(DbTimeText(r.run.CycleSettings.StartTime));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Combustion, 25);
    EXPECT_EQ(stored->Metering, 20);
    EXPECT_EQ(stored->Flags, static_cast<int>(expected.Flags));
    EXPECT_EQ(stored->Values, r.receiver.properties);
}

TEST(GasRunTest, RemeasuredCycleGivesTheStoredPropertiesBitForBit) {
    TGasRun r;
    gas::SaveGasSettings(EightSpecies());
    for (unsigned seed : {3u, 11u}) {
        r.Cycle(seed);
        const QString start = DbTimeText(r.run.CycleSettings.StartTime);
        const auto stored = r.store.gas.Read(start);
        const auto bytes = r.archive.archive.ReadSignal(start);
        ASSERT_TRUE(stored.has_value());
        ASSERT_TRUE(bytes.has_value());
        TStoredSignal sig;
        QString message;
        ASSERT_TRUE(DecodeSignal(*bytes, sig, message)) << message.toStdString();
        const TRemeasured again = Remeasure(sig);

        // The stored row says at which conditions it was computed.
        gas::TGasConditions cond;
        for (gas::TCombustion t : gas::AllCombustion)
            if (gas::Celsius(t) == stored->Combustion)
                cond.Combustion = t;
        for (gas::TMetering t : gas::AllMetering)
            if (gas::Celsius(t) == stored->Metering)
                cond.Metering = t;
        const gas::TGasProperties p = gas::Calculate(
            gas::Composition(EightSpecies(), again.Count, again.Found, again.Concentrations), cond);
        const double recomputed[] = {p.Total, p.M,   p.Z, p.HcG, p.HcN, p.HmG, p.HmN,
                                     p.HvG,   p.HvN, p.D, p.G,   p.WG,  p.WN};
        ASSERT_EQ(stored->Values.size(), std::size(recomputed));
        for (size_t i = 0; i < std::size(recomputed); ++i)
            EXPECT_EQ(std::memcmp(&stored->Values[i].second, &recomputed[i], sizeof(double)), 0)
                << stored->Values[i].first.toStdString();
        EXPECT_EQ(stored->Flags, static_cast<int>(p.Flags));
    }
}

TEST(GasRunTest, CycleWithZAtOrBelowZeroShowsStoresAndDeliversNoRealGasValue) {
    TGasRun r;
    // Every slot mapped to a heavy species, metered at 0 °C: Z comes out below zero.
    gas::TGasSettings s;
    s.Species.fill(*gas::FindSpecies("nC15H32"));
    s.Conditions.Metering = gas::TMetering::T0;
    gas::SaveGasSettings(s);
    TChartTable& chart = r.run.GasTable();
    for (const int16_t n :
         {TRunControl::GasTimeArray, TRunControl::GasHeatArray, TRunControl::GasWobbeArray})
        chart.AddArray(n);
    chart.SetAllCapacities(16);
    r.Cycle(7);
    const QString memo = r.view.results.join('\n');

    // The memo (and so the printed page) shows none of the real-gas values, and says why.
    EXPECT_TRUE(r.view.results.filter(QStringLiteral("МДж/м³")).isEmpty()) << memo.toStdString();
    EXPECT_TRUE(r.view.results.filter(QStringLiteral("лотность")).isEmpty()) << memo.toStdString();
    EXPECT_TRUE(r.view.results.filter(QStringLiteral("Коэф. сжимаемости :")).isEmpty());
    EXPECT_EQ(r.view.results.filter(QStringLiteral("МДж/кг")).size(), 2) << memo.toStdString();
    EXPECT_EQ(r.view.results.filter(QStringLiteral("Молярная масса")).size(), 1);
    EXPECT_TRUE(r.view.results.contains(GasTexts::ZInvalidLine)) << memo.toStdString();
    // One history line for it, not the one of a merely low Z.
    EXPECT_EQ(r.view.Count(GasTexts::ZInvalidAlarm), 1) << r.view.history.join('\n').toStdString();
    EXPECT_EQ(r.view.Count(QStringLiteral("ниже 0,9")), 0);

    // Delivered: every key, the withheld ones not as numbers; the flag beside z-low.
    const QStringList withheld{"Z", "Hv_G", "Hv_N", "D", "G", "W_G", "W_N"};
    ASSERT_EQ(r.receiver.properties.size(), 13u);
    for (const auto& [key, value] : r.receiver.properties)
        EXPECT_EQ(std::isfinite(value), !withheld.contains(key))
            << key.toStdString() << " = " << value;
    EXPECT_EQ(r.receiver.flags, gas::FlagTotal | gas::FlagZ | gas::FlagZInvalid);

    // Stored: the withheld columns are NULL, the rest as delivered.
    const auto stored = r.store.gas.Read(DbTimeText(r.run.CycleSettings.StartTime));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Flags, r.receiver.flags);
    QStringList keys;
    for (const auto& [key, value] : stored->Values)
        keys << key;
    EXPECT_EQ(keys, (QStringList{"total", "M", "Hc_G", "Hc_N", "Hm_G", "Hm_N"}));

    // The composition page's curves get a gap.
    for (const int16_t n : {TRunControl::GasHeatArray, TRunControl::GasWobbeArray}) {
        const TPointArray* a = chart.FindArray(n);
        ASSERT_EQ(a->Count(), 1);
        EXPECT_TRUE(std::isnan(a->ValueAt(0)));
    }
}

TEST(GasRunTest, WithoutSettingsTheCycleIsAsBefore) {
    TGasRun r;
    r.Cycle(7);
    EXPECT_TRUE(r.view.results.filter(QStringLiteral("Сумма")).isEmpty());
    EXPECT_TRUE(r.receiver.properties.empty());
    EXPECT_EQ(r.receiver.flags, -1);
    // Only hidden at the run's start; the cycle says nothing of it.
    EXPECT_EQ(r.view.alarms, std::vector<bool>{false});
    EXPECT_FALSE(r.store.gas.Read(DbTimeText(r.run.CycleSettings.StartTime)).has_value());
    EXPECT_EQ(r.receiver.calls.back(), QStringLiteral("Send"));
}

} // namespace
