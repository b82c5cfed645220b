// The reference-gas test's verdict: the comparison rule on its edge cases, and a headless test
// cycle that tells it in the results memo and the history and keeps it beside its Gass row,
// where the stored data find it again.
#include <gtest/gtest.h>

#include <cmath>

#include "run/ReferenceCheck.h"
#include "run/Texts.h"
#include "storage/ReferenceStore.h"
#include "support/ArchiveRun.h"

using namespace archive_test;

namespace {

TEST(ReferenceCompareTest, DeviationAndToleranceOnTheEdges) {
    struct TCase {
        const char* what;
        int found;
        double measured, certified, tolerance;
        double deviation;
        bool within;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const TCase cases[] = {
        {"below, inside", 1, 98.5, 100, 2, -1.5, true},
        {"above, outside", 1, 10.3, 10, 2, 3, false},
        {"own tolerance", 1, 10.3, 10, 5, 3, true},
        {"zero tolerance, exact", 1, 4, 4, 0, 0, true},
        {"not measured", 0, 7, 5, 2, -100, false},
        {"certified 0, measured 0", 1, 0, 0, 2, 0, true},
        {"certified 0, measured some", 1, 0.01, 0, 2, inf, false},
    };
    TReferenceGas gas;
    std::array<int, MaxComponents> found{};
    std::array<double, MaxComponents> conc{};
    gas.Count = static_cast<int>(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        found[i] = cases[i].found;
        conc[i] = cases[i].measured;
        gas.Certified[i] = cases[i].certified;
        gas.Tolerance[i] = cases[i].tolerance;
    }
    const auto lines = CompareReference(gas, found, conc);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(lines[i].Slot, static_cast<int>(i));
        EXPECT_EQ(lines[i].Within, cases[i].within);
        if (std::isinf(cases[i].deviation))
            EXPECT_TRUE(std::isinf(lines[i].Deviation));
        else
            EXPECT_NEAR(lines[i].Deviation, cases[i].deviation, 1e-9);
    }
    // A hostile count never reads beyond the components.
    gas.Count = 1000;
    EXPECT_EQ(CompareReference(gas, found, conc).size(), static_cast<size_t>(MaxComponents));
    gas.Count = -3;
    EXPECT_TRUE(CompareReference(gas, found, conc).empty());
}

// The run's store as the measurement window plugs it in: rows and comparisons.
struct TStoreWithReference : TStoreOnService {
    using TStoreOnService::TStoreOnService;
    void StoreReference(TDateTime start, const std::vector<TReferenceLine>& lines) override {
        TReferenceStore(s_.ConnectionName(), s_.FileName()).Store(start, lines);
    }
};

struct TMemoView : THistoryView {
    QStringList results;
    void SetResults(const QStringList& l) override { results = l; }
    void AppendResult(const QString& l) override { results << l; }
};

// One headless run with the store a measurement window plugs in: a cycle of the given seed
// in the given mode.
struct TReferenceRun {
    explicit TReferenceRun(const THromoData& d)
        : r(d), store(r.service),
          run(TRunControl::TServices{&view, &r.timers, nullptr, &store,
                                     [this]() -> IInstrumentLink* { return &r.link; }},
              d) {
        run.PauseFn = [] {};
        run.SleepFn = [](int) {};
        run.CycleSettings = d;
    }
    void Cycle(TRunMode mode, unsigned seed) {
        const THromoData& d = run.CycleSettings;
        run.RunMode = mode;
        run.StartRun();
        std::mt19937 rng(seed);
        for (const QString& l :
             CycleLines(rng, static_cast<int>(d.GasOut / SamplePeriod(d)) + 1, SamplePeriod(d)))
            run.Handler().Add(l);
        run.Handler().ProcessLines();
    }
    TArchiveRun r;
    TStoreWithReference store;
    TMemoView view;
    TRunControl run;
};

TEST(ReferenceRunTest, TestCycleTellsTheVerdictAndKeepsItWithTheStoredCycle) {
    const THromoData d = DemoSettings();
    // What the cycle measures, from a run of its own: a cyclic cycle makes no comparison,
    // whatever mixture is set.
    std::array<double, MaxComponents> measured{};
    {
        TReferenceRun first(d);
        first.run.Reference.Count = 8;
        first.Cycle(rmCyclic | rmStore, 5);
        EXPECT_EQ(first.view.Count(RunTexts::ReferenceHeader), 0);
        measured = first.run.Concentrations;
    }

    // The same cycle as a test: the mixture certified as measured, but for component 2 (5 %
    // too low, outside 2 %) and component 3 (5 % too low, but a tolerance of 6 %).
    TReferenceRun t(d);
    TReferenceGas gas;
    gas.Count = 4;
    for (size_t i = 0; i < 4; ++i)
        gas.Certified[i] = measured[i];
    gas.Certified[2] = measured[2] / 1.05;
    gas.Certified[3] = measured[3] / 1.05;
    gas.Tolerance[3] = 6;
    t.run.Reference = gas;
    t.Cycle(rmTestRun | rmCloseAfterCycle | rmStore, 5);
    ASSERT_EQ(t.run.Concentrations, measured);

    const QStringList expected =
        ReferenceReport(CompareReference(gas, t.run.Found, t.run.Concentrations), d);
    ASSERT_EQ(expected.size(), 1 + 4 + 1);
    EXPECT_EQ(expected[0], RunTexts::ReferenceHeader);
    EXPECT_TRUE(expected[1].endsWith(RunTexts::ReferenceWithin)) << expected[1].toStdString();
    EXPECT_TRUE(expected[1].startsWith(d.TimeWindow[0].Name + ':'));
    EXPECT_TRUE(expected[3].endsWith(RunTexts::ReferenceOutside)) << expected[3].toStdString();
    EXPECT_TRUE(expected[4].endsWith(RunTexts::ReferenceWithin)) << expected[4].toStdString();
    EXPECT_EQ(expected[5], RunTexts::ReferenceSomeOutside.arg(1));
    // In the results memo after the composition, and in the history.
    const QStringList& memo = t.view.results;
    ASSERT_GE(memo.size(), expected.size());
    EXPECT_EQ(memo.mid(memo.size() - expected.size()), expected);
    for (const QString& line : expected)
        EXPECT_EQ(t.view.Count(line), 1) << line.toStdString();

    // Kept under the test cycle's own row: the newest of the day.
    EXPECT_EQ(t.r.Rows("Gass"), 1);
    const auto newest =
        NewestOfDay(t.r.service.ConnectionName(), t.r.service.FileName(), QDate::currentDate());
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->StartText, DbTimeText(t.run.CycleSettings.StartTime));
    EXPECT_EQ(newest->Values[0].value_or(-1), measured[0]);
    const auto kept = TReferenceStore(t.r.service.ConnectionName(), t.r.service.FileName())
                          .Read(newest->StartText);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(ReferenceReport(kept, d), expected);
    EXPECT_EQ(t.r.Rows("Reference"), 4);
}

TEST(ReferenceStoreTest, NoRowsNoNewestAndAStoreAgainReplaces) {
    TArchiveRun r(DemoSettings());
    EXPECT_FALSE(NewestOfDay(r.service.ConnectionName(), r.service.FileName(), QDate::currentDate())
                     .has_value());
    TReferenceStore store(r.service.ConnectionName(), r.service.FileName());
    const TDateTime t = Now();
    TReferenceLine a;
    a.Slot = 0;
    a.Found = true;
    a.Measured = 1;
    a.Certified = 0;
    a.Deviation = std::numeric_limits<double>::infinity();
    TReferenceLine b = a;
    b.Slot = 1;
    store.Store(t, {a, b});
    ASSERT_EQ(store.Read(DbTimeText(t)).size(), 2u);
    // A certified 0 % measured above it keeps its endless deviation.
    EXPECT_TRUE(std::isinf(store.Read(DbTimeText(t))[0].Deviation));
    a.Certified = 1;
    a.Deviation = 0;
    a.Within = true;
    store.Store(t, {a});
    const auto kept = store.Read(DbTimeText(t));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].Within);
    EXPECT_EQ(kept[0].Deviation, 0);
    EXPECT_TRUE(store.Read(QStringLiteral("no such start")).empty());
}

} // namespace
