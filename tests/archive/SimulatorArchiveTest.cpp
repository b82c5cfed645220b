// Exactness against the instrument simulator: accelerated cycles of its natural-gas
// chromatograms, taken by the run logic over a pseudo-terminal and stored with their signals,
// each re-measured from the archive to exactly its Gass row, over several smoothing
// half-widths, exchange rates and both baseline kinds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstring>

#include "analysis/Remeasure.h"
#include "settings/Settings.h"
#include "support/ArchiveRun.h"
#include "support/PtyEnd.h"

#ifdef KESTROLA_SIM
using namespace archive_test;

namespace {

// The run's commands go to the simulator framed as the serial link frames them.
struct TPtyLink : IInstrumentLink {
    TPtyEnd* pty = nullptr;
    void SendCommand(const QString& text) override {
        pty->Write(QByteArray("\r\r\r") + text.toLatin1() + "\r\n");
    }
    void ClearInput() override {}
    void SetHandler(TPimpka*) override {}
    void SetDTR() override {}
    void ClearDTR() override {}
};

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SimulatorArchiveTest, StoredCyclesRemeasureToTheirGassRowsBitForBit) {
    TArchiveRun r(DemoSettings());
    QProcess ini;
    ini.start(QStringLiteral(KESTROLA_SIM),
              {"--write-ini", r.dir.filePath("Lumeq.Ini"), "--link", r.dir.filePath("tty")});
    ASSERT_TRUE(ini.waitForFinished(30000));
    ASSERT_EQ(ini.exitCode(), 0) << ini.readAllStandardError().toStdString();
    THromoData demo;
    LoadSettings(demo);
    ASSERT_GT(demo.Count, 0);

    QProcess sim;
    sim.start(QStringLiteral(KESTROLA_SIM),
              {"--speed", "100", "--seed", "7", "--term-interval", "0"});
    ASSERT_TRUE(sim.waitForReadyRead(30000));
    const QString path = QString::fromUtf8(sim.readLine()).trimmed();
    TPtyEnd pty(path);
    TPtyLink link;
    link.pty = &pty;
    // The run logic talks to the simulator instead of the silent link.
    TRunControl run(TRunControl::TServices{&r.view, &r.timers, nullptr, &r.store,
                                           [&link]() -> IInstrumentLink* { return &link; },
                                           &r.archive},
                    demo);
    run.PauseFn = [] { QThread::msleep(20); };
    run.SleepFn = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };

    struct TConfig {
        int rangeIn, rangeOut;
        float exchange;
        int kindFlip; // XOR on every component's kind: 1 swaps the baseline kind
    };
    const std::vector<TConfig> configs{
        {0, 0, 0.5f, 0}, {5, 9, 0.5f, 1}, {20, 3, 1.7f, 0}, {2, 49, 0.08f, 1}};
    const int perConfig = 3;
    QByteArray pending;
    for (const TConfig& c : configs) {
        THromoData d = demo;
        d.RangeIn = c.rangeIn;
        d.RangeOut = c.rangeOut;
        d.GasExChg = c.exchange;
        for (int i = 0; i < d.Count; ++i)
            d.TimeWindow[static_cast<size_t>(i)].Channel ^= c.kindFlip;
        const int before = r.Rows("Gass");
        run.CycleSettings = d;
        run.RunMode = rmCyclic | rmStore;
        run.StartRun();
        QElapsedTimer deadline;
        deadline.start();
        // The cycle under way when the settings changed ends abandoned or stored; count whole
        // cycles after it.
        while (r.Rows("Gass") < before + perConfig + 1 && deadline.elapsed() < 120000) {
            pending += pty.ReadSome(200);
            qsizetype end;
            while ((end = pending.indexOf("\r\n")) >= 0) {
                run.Handler().Add(QString::fromLatin1(pending.left(end)));
                pending.remove(0, end + 2);
            }
            run.Handler().ProcessLines();
        }
        ASSERT_GE(r.Rows("Gass"), before + perConfig + 1) << "the simulator's cycles did not come";
    }
    sim.kill();
    sim.waitForFinished(10000);

    QSqlQuery q(r.Db());
    ASSERT_TRUE(q.exec("SELECT Gass.*, Signals.FSignal FROM Gass JOIN Signals USING (FStartTime)"));
    int rows = 0, measured = 0;
    while (q.next()) {
        ++rows;
        TStoredSignal sig;
        QString error;
        ASSERT_TRUE(DecodeSignal(q.value(33).toByteArray(), sig, error)) << error.toStdString();
        ASSERT_GT(sig.Channels[0].Codes.size(), 100u);
        const TRemeasured m = Remeasure(sig);
        for (int i = 0; i < std::min(m.Count, sig.Count); ++i) {
            SCOPED_TRACE(testing::Message()
                         << q.value(0).toString().toStdString() << " component " << i);
            ASSERT_EQ(m.Found[i] == 1, !q.value(2 + 2 * i).isNull());
            if (m.Found[i] != 1)
                continue;
            ++measured;
            EXPECT_EQ(q.value(1 + 2 * i).toInt(), static_cast<int>(std::nearbyint(m.Heights[i])));
            EXPECT_TRUE(SameBits(q.value(2 + 2 * i).toDouble(), m.Concentrations[i]))
                << q.value(2 + 2 * i).toDouble() << " vs " << m.Concentrations[i];
        }
    }
    EXPECT_EQ(rows, r.Rows("Gass"));
    EXPECT_GE(rows, static_cast<int>(configs.size()) * perConfig);
    EXPECT_GT(measured, rows * 3);
}

} // namespace
#endif
