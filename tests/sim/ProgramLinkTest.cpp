// The program's link and protocol against the simulator, through the stable link path: the
// two sides are written separately, so this catches a mismatch in either.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "link/ComPort.h"
#include "link/Configuration.h"
#include "support/LineCollector.h"

TEST(ProgramLink, ConfigurationSequenceRunsACycleThatDecodes) {
    QTemporaryDir dir;
    // The simulator is given this path through --link and the port opens the same name, so the
    // link stays inside the temporary directory.
    const QString link = dir.filePath("ttyKestrolaSim");
    QProcess sim;
    sim.start(QStringLiteral(KESTROLA_SIM),
              {"--link", link, "--speed", "200", "--term-interval", "0"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    // Waiting for the simulator's first output line gives it time to set up the link before the
    // port opens it.
    ASSERT_TRUE(sim.waitForReadyRead(5000));

    TLineCollector handler;
    TComPort port(link, &handler, 19200);
    port.SetDTR();
    THromoData d;
    d.GasLoad = 1000;
    d.GasOut = 10000;
    d.Filter = 2000;
    d.Force = {0, 3, 2};
    SendConfiguration(
        d, TCycleMode::Single, [&](const QString& c) { port.SendCommand(c); }, [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return handler.lines.contains("END"); }, 15000));

    // Counting starts after the first BEGIN and stops at the first END after it; every line
    // between must be a sample that decodes, and s.Channel indexes the tally directly.
    const qsizetype begin = handler.lines.indexOf("BEGIN");
    ASSERT_GE(begin, 0);
    int samples[3] = {0, 0, 0};
    for (qsizetype i = begin + 1; handler.lines[i] != "END"; ++i) {
        ASSERT_EQ(LineKindOf(handler.lines[i]), TLineKind::Sample)
            << handler.lines[i].toStdString();
        const TSampleLine s = DecodeSample(handler.lines[i]);
        ASSERT_TRUE(s.Ok) << handler.lines[i].toStdString();
        ++samples[s.Channel];
    }
    EXPECT_EQ(samples[1], 54);
    EXPECT_EQ(samples[2], 54);

    port.Terminate();
    EXPECT_TRUE(port.WaitFor(5000));
    sim.terminate();
    sim.waitForFinished(5000);
}
