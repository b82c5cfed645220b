// Retention drift, whole program: the simulator's peaks come a little earlier every cycle; the
// program warns that a peak is drifting to its window's edge while the peak is still inside,
// tells the plant so, and the peak diagnostics it stores are those the archived signal gives
// when it is measured again.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <map>

#include "analysis/Remeasure.h"
#include "analysis/StoredSignal.h"
#include "records/PeakStore.h"
#include "run/ui/ShowWarn.h"
#include "support/Printers.h"
#include "support/SimProgram.h"

namespace {

using namespace simprogram;

class Drift : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override {
        speed = 40;
        ASSERT_NO_FATAL_FAILURE(Prepare());
    }
    void TearDown() override { Stop(); }
};

// Метан (slot 0) sits at 4 s in a window of 1.5..6.5 s: 0.06 s earlier per cycle, its top is
// within the first 10 % of the window from about the 35th cycle and out of it some cycles later.
// Every peak moves alike, and none comes near another's window on the way.
TEST_F(Drift, WarnsBeforeThePeakLeavesItsWindowAndStoresWhatARemeasurementGives) {
    ASSERT_NO_FATAL_FAILURE(Start({"--rt-drift", "1:-0.06"}));
    const QString lost = QStringLiteral("Пик «Метан» не найден: ушёл за начало окна");
    // The warning window, as the operator saw it meanwhile (a later warning may replace it).
    bool windowSaidSo = false;
    RunMode(
        ModeCyclic,
        [&] {
            windowSaidSo |= program->Warning->isVisible() &&
                            program->Warning->Prefix().startsWith(QStringLiteral("Пик «Метан» "));
            return History().contains(lost);
        },
        240000);
    ASSERT_FALSE(timedOut) << History().toStdString();

    // Per stored cycle, oldest first: the start text, Метан's reading, the delivery's state.
    const QString db = dir.filePath("Lumeq.db");
    std::vector<std::pair<QString, TPeakDiagnostics>> cycles;
    int remeasured = 0;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "drift-test");
        c.setDatabaseName(db);
        ASSERT_TRUE(c.open());
        TPeakStore store("drift-test", db);
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec("SELECT Gass.FStartTime, Signals.FSignal FROM Gass LEFT JOIN Signals "
                           "USING (FStartTime) ORDER BY Gass.rowid"));
        while (q.next()) {
            const QString start = q.value(0).toString();
            const TPeakDiagnostics kept = store.Read(start);
            cycles.emplace_back(start, kept);
            TStoredSignal sig;
            QString error;
            ASSERT_TRUE(DecodeSignal(q.value(1).toByteArray(), sig, error)) << error.toStdString();
            const TPeakDiagnostics again = Remeasure(sig).Diagnostics;
            SCOPED_TRACE(start.toStdString());
            ASSERT_EQ(kept.Count, again.Count);
            for (int i = 0; i < kept.Count; ++i) {
                const TPeakReading& a = kept.Peaks[static_cast<size_t>(i)];
                const TPeakReading& b = again.Peaks[static_cast<size_t>(i)];
                EXPECT_EQ(a.Measured, b.Measured) << i;
                EXPECT_EQ(a.Found, b.Found) << i;
                // Stored and re-measured bit for bit.
                EXPECT_EQ(a.ApexTime, b.ApexTime) << i;
                EXPECT_EQ(a.Height, b.Height) << i;
                EXPECT_EQ(a.Position, b.Position) << i;
                EXPECT_EQ(a.BaseStart, b.BaseStart) << i;
                EXPECT_EQ(a.BaseStop, b.BaseStop) << i;
            }
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_TRUE(kept.Noise[ch] == again.Noise[ch] ||
                            (std::isnan(kept.Noise[ch]) && std::isnan(again.Noise[ch])));
            ++remeasured;
        }
    }
    QSqlDatabase::removeDatabase("drift-test");
    // What each cycle stored, shown with any failure below.
    std::string table;
    for (size_t k = 0; k < cycles.size(); ++k) {
        table += std::to_string(k + 1) + ":";
        for (int i = 0; i < cycles[k].second.Count; ++i) {
            const TPeakReading& r = cycles[k].second.Peaks[static_cast<size_t>(i)];
            table += " [" + std::to_string(i) + (r.Found ? " found " : " none ") +
                     std::to_string(r.ApexTime) + " ms " + std::to_string(r.Position) + "]";
        }
        table += "\n";
    }
    SCOPED_TRACE(table);
    const QString history = History();
    const QString near = QStringLiteral("Пик «Метан» смещается к началу окна");
    ASSERT_TRUE(history.contains(near)) << history.toStdString();
    EXPECT_LT(history.indexOf(near), history.indexOf(lost));
    EXPECT_TRUE(windowSaidSo);
    ASSERT_GE(remeasured, 30);

    // Each delivery says whether the drift warning stood when the cycle was made.
    const QStringList files = Deliveries();
    ASSERT_EQ(static_cast<size_t>(files.size()), cycles.size());
    int warnedAt = -1, goneAt = -1;
    for (int k = 0; k < files.size(); ++k) {
        const QJsonObject msg =
            QJsonDocument::fromJson(ReadAll(dir.filePath("mail/" + files[k]))).object();
        const bool drift = msg["state"].toObject()["drift"].toBool();
        if (drift && warnedAt < 0)
            warnedAt = k;
        if (!drift && warnedAt >= 0 && goneAt < 0)
            ADD_FAILURE() << "the warning was dropped at cycle " << k + 1;
        if (!cycles[static_cast<size_t>(k)].second.Peaks[0].Found && goneAt < 0 && k > 0)
            goneAt = k;
    }
    ASSERT_GE(warnedAt, 3) << "no cycle was delivered with the drift warning";
    ASSERT_GT(goneAt, 0) << "Метан never left its window";
    // Warned while the top was still found inside the window, near its end, for the cycles
    // running that the default asks.
    EXPECT_LT(warnedAt, goneAt);
    for (int k = warnedAt - 2; k <= warnedAt; ++k) {
        const TPeakReading& r = cycles[static_cast<size_t>(k)].second.Peaks[0];
        EXPECT_TRUE(r.Found) << "cycle " << k + 1;
        EXPECT_LT(r.Position, 0.1) << "cycle " << k + 1;
    }
    // The first cycles: Метан well inside, and its apex where the simulator put it.
    const TPeakReading& first = cycles[0].second.Peaks[0];
    EXPECT_TRUE(first.Found);
    EXPECT_NEAR(first.ApexTime, 4000, 400);
    // Every later cycle's apex is no later than the one before it (the drift is one way), and
    // the other components stay found all the while.
    for (size_t k = 1; k < static_cast<size_t>(goneAt); ++k) {
        EXPECT_LE(cycles[k].second.Peaks[0].ApexTime, cycles[k - 1].second.Peaks[0].ApexTime + 200)
            << "cycle " << k + 1;
        for (size_t i = 1; i < 4; ++i)
            EXPECT_TRUE(cycles[k].second.Peaks[i].Found) << "cycle " << k + 1 << " component " << i;
    }
}

} // namespace
