// Whole-program runs: the real windows offscreen against the instrument simulator over a
// pseudo-terminal, the real database and data-receiver library in a temporary program
// directory, driven through the main window's controls by name.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/Program.h"
#include "app/RadioGroup.h"
#include "settings/ProgramDir.h"
#include "support/Printers.h"

namespace {

// A short cycle keeps the program's own waits (one cycle time after a power-up) short.
const char* const Mixture = "1 4.0 1.0 200000 80.0 Метан\n"
                            "1 10.0 1.2 60000 12.0 Этан\n"
                            "2 6.0 1.0 40000 6.0 Пропан\n"
                            "2 13.0 1.5 20000 2.0 Бутан\n";
const double Percent[] = {80.0, 12.0, 6.0, 2.0};
constexpr int CycleMs = 20000;
constexpr int Speed = 20;

struct TGassRow {
    QString start;
    std::vector<double> values; // NaN where the column is empty
};

class Measurement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/libOutPut.so",
                                dir.filePath("libOutPut.so")));
        SetProgramDirForTests(dir.path());
        QDir(dir.path()).mkdir("mail");
        QFile mix(dir.filePath("mixture.txt"));
        ASSERT_TRUE(mix.open(QIODevice::WriteOnly));
        mix.write(Mixture);
        mix.close();
        link = dir.filePath("ttyKestrolaSim");
        ASSERT_EQ(
            QProcess::execute(KESTROLA_SIM, {"--write-ini", dir.filePath("Lumeq.Ini"), "--link",
                                             link, "--mixture", dir.filePath("mixture.txt"),
                                             "--mail-dir", dir.filePath("mail")}),
            0);
        // The cycle time and the link watchdog of this test, in the file's own keys.
        QFile ini(dir.filePath("Lumeq.Ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        QByteArray text = ini.readAll();
        ini.close();
        text.replace("GasOut=100000", "GasOut=" + QByteArray::number(CycleMs));
        text.replace("TimeOutInSec=30", "TimeOutInSec=2");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
        ini.close();
    }
    void TearDown() override {
        program.reset();
        sim.terminate();
        sim.waitForFinished(5000);
        SetProgramDirForTests(QString());
    }

    void StartSim(const QStringList& extra = {}) {
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(KESTROLA_SIM,
                  QStringList{"--link", link, "--speed", QString::number(Speed), "--seed", "7",
                              "--term-interval", "2", "--mixture", dir.filePath("mixture.txt"),
                              "--log", dir.filePath("sim.log")} +
                      extra);
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(sim.waitForReadyRead(5000));
        program = CreateProgram([this](const QString& t) { errors << t; });
        program->MainForm->show();
        program->View->AskWaitForCycleFn = [this] {
            ++asked;
            return answer;
        };
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        ASSERT_NE(program->MainForm->Link(), nullptr);
    }

    // Picks a mode and presses "Пуск"; `driver` is called every 50 ms while the run's window
    // is up and closes it (by pressing "Выход") when it returns true. The run is closed with
    // "No" when the deadline passes first.
    void RunMode(int mode, const std::function<bool()>& driver, int deadlineMs) {
        program->MainForm->findChild<TRadioGroup*>("rgMode")->SetItemIndex(mode);
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(50);
        bool asking = false, asked = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!program->View->isVisible() || asking)
                return;
            mainVisibleDuringRun = program->MainForm->isVisible();
            const bool late = clock.elapsed() > deadlineMs;
            // Once asked to close, the window is left to close itself (at the cycle's end
            // after "Yes"), unless the deadline passes.
            if ((!asked && driver()) || late) {
                if (late) {
                    timedOut = true;
                    answer = TCloseAnswer::No;
                    poll.stop();
                }
                asking = true;
                program->View->findChild<QPushButton*>("bbHalt")->click();
                asking = false;
                asked = true;
            }
        });
        poll.start();
        program->MainForm->findChild<QPushButton*>("bbRun")->click();
        poll.stop();
    }

    std::vector<TGassRow> Rows() {
        std::vector<TGassRow> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "e2e-rows");
            db.setDatabaseName(dir.filePath("Lumeq.db"));
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            if (db.open()) {
                QSqlQuery q(db);
                q.exec("SELECT FStartTime, FV00, FV01, FV02, FV03 FROM Gass ORDER BY rowid");
                while (q.next()) {
                    TGassRow r{q.value(0).toString(), {}};
                    for (int i = 1; i <= 4; ++i)
                        r.values.push_back(q.value(i).isNull() ? std::nan("")
                                                               : q.value(i).toDouble());
                    rows.push_back(r);
                }
            }
        }
        QSqlDatabase::removeDatabase("e2e-rows");
        return rows;
    }
    QStringList Deliveries() {
        return QDir(dir.filePath("mail")).entryList({"kestrola-*.json"}, QDir::Files, QDir::Name);
    }
    QString History() {
        return program->View->findChild<QPlainTextEdit*>("mHistory")->toPlainText();
    }
    QString SimLog() {
        QFile f(dir.filePath("sim.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Each stored composition is close to the simulated mixture.
    void ExpectMixture(const TGassRow& row) {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(row.values[i], Percent[i], 0.08 * Percent[i] + 0.1)
                << "component " << i << " of the row at " << row.start.toStdString();
    }

    QTemporaryDir dir;
    QString link;
    QProcess sim;
    std::unique_ptr<TProgram> program;
    QStringList errors;
    TCloseAnswer answer = TCloseAnswer::Yes;
    int asked = 0;
    bool timedOut = false;
    bool mainVisibleDuringRun = true;
};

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
