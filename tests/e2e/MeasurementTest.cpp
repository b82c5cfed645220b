// Whole-program runs: the real windows offscreen against the instrument simulator over a
// pseudo-terminal, the real database and data-receiver library in a temporary program
// directory, driven through the main window's controls by name.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <gtest/gtest.h>

#include "support/Printers.h"
#include "support/SimProgram.h"

namespace {

using namespace simprogram;

class Measurement : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Prepare()); }
    void TearDown() override { Stop(); }
    void StartSim(const QStringList& extra = {}) { ASSERT_NO_FATAL_FAILURE(Start(extra)); }
};
constexpr int CycleMs = 20000;
constexpr int Speed = 20;

TEST_F(Measurement, CyclicMode_StoresAndDeliversEveryCycle) {
    StartSim();
    // Asked to close while the fourth cycle runs.
    RunMode(
        ModeCyclic, [&] { return Rows().size() >= 3 && program->View->Run().CycleActive; }, 60000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_FALSE(mainVisibleDuringRun);
    EXPECT_TRUE(program->MainForm->isVisible());
    // Closed during the fourth cycle with "Yes": that cycle was finished first.
    EXPECT_EQ(asked, 1);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u) << History().toStdString();
    for (const auto& r : rows)
        ExpectMixture(r);
    const QStringList files = Deliveries();
    ASSERT_EQ(files.size(), 4);
    QFile last(dir.filePath("mail/" + files.last()));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    const QJsonArray comps = QJsonDocument::fromJson(last.readAll())["components"].toArray();
    ASSERT_EQ(comps.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(comps[i]["number"].toInt(), i + 1);
        EXPECT_DOUBLE_EQ(comps[i]["concentration"].toDouble(), rows.back().values[size_t(i)]);
    }
    const QString results = program->View->findChild<QPlainTextEdit*>("mOutResults")->toPlainText();
    EXPECT_TRUE(results.startsWith("Состав:\nМетан : ")) << results.toStdString();
    EXPECT_TRUE(History().contains("Циклический режим"));
    EXPECT_TRUE(History().contains("Выход"));
    EXPECT_TRUE(SimLog().contains("Cycle10014"));                 // cyclic, 20 s
    EXPECT_TRUE(SimLog().contains(QStringLiteral("Cycle00014"))); // "finish this cycle"

    // What the operator saw after the last cycle.
    program->View->resize(1280, 800);
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots");
    program->View->grab().save(QCoreApplication::applicationDirPath() +
                               "/screenshots/measurement-window.png");
}

TEST_F(Measurement, SingleMode_StopsAfterOneCycle) {
    StartSim();
    QElapsedTimer sinceRow;
    RunMode(
        ModeSingle,
        [&] {
            if (Rows().empty())
                return false;
            if (!sinceRow.isValid())
                sinceRow.start();
            // Two more cycle times: a cyclic instrument would have stored again by then.
            return sinceRow.elapsed() > 2 * CycleMs / Speed + 500;
        },
        60000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    EXPECT_FALSE(mainVisibleDuringRun);
    EXPECT_EQ(asked, 0); // no cycle was running at the close
    ASSERT_EQ(Rows().size(), 1u);
    ExpectMixture(Rows()[0]);
    EXPECT_TRUE(Deliveries().isEmpty()); // single mode stores but does not deliver
    EXPECT_TRUE(History().contains("Одиночный режим"));
}

TEST_F(Measurement, PowerUpMidCycle_GivesNoRowForThatCycle) {
    StartSim({"--poweron", "2"});
    RunMode(
        ModeCyclic, [&] { return Rows().size() >= 2; }, 90000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    const auto rows = Rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_TRUE(History().contains("Перезапуск"));
    EXPECT_EQ(program->Warning->Prefix(), "Инициализация в ");
    // The first row is cycle 1's; the next comes only after the reconfiguration, one cycle
    // time after the power-up, so the power-up cycle left nothing between them.
    const QDateTime first = QDateTime::fromString(rows[0].start, Qt::ISODateWithMs);
    const QDateTime second = QDateTime::fromString(rows[1].start, Qt::ISODateWithMs);
    EXPECT_GE(first.msecsTo(second), CycleMs)
        << rows[0].start.toStdString() << " " << rows[1].start.toStdString();
    for (const auto& r : rows)
        ExpectMixture(r);
    EXPECT_EQ(static_cast<size_t>(Deliveries().size()), Rows().size());
}

TEST_F(Measurement, SilentLink_PollsAndRecovers) {
    // Silent for 80 simulated seconds (4 s here) from the middle of cycle 2: longer than the
    // program's 2 s watchdog.
    StartSim({"--silence", "2:80"});
    RunMode(
        ModeCyclic, [&] { return History().contains("Таймаут") && Rows().size() >= 2; }, 90000);
    ASSERT_FALSE(timedOut) << History().toStdString();
    const QString log = SimLog();
    EXPECT_TRUE(log.contains("gettime")) << log.right(2000).toStdString();
    EXPECT_TRUE(log.contains("RST"));
    EXPECT_TRUE(program->Warning->Prefix() == "Разрыв связи в " ||
                program->Warning->Prefix() == "Инициализация в ")
        << program->Warning->Prefix().toStdString();
    for (const auto& r : Rows())
        ExpectMixture(r);
}

} // namespace
