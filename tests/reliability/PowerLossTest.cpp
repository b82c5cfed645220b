// Power loss: the whole program (real windows offscreen, real database and data-receiver
// library) runs cyclic mode in a child process on a program directory that outlives it, saving
// its settings over and over through the program's own save path, and is killed with SIGKILL
// at random moments. After each kill: the database is sound, every row and signal the program
// said it had stored is there and reads back, every delivery file is whole JSON, and the
// settings file is one of the versions written, never a mixture. Then the program starts
// again on the same directory and stores again.
//
// KESTROLA_POWER_KILLS sets the number of kills (default 5; scripts/reliability.sh runs 25);
// KESTROLA_POWER_SEED the seed of the kill moments (default: from the clock, printed).
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlError>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

#include "analysis/Remeasure.h"
#include "analysis/StoredSignal.h"
#include "settings/Settings.h"
#include "support/SimProgram.h"
#include "support/TestChild.h"

namespace {

using namespace simprogram;

constexpr int CycleMs = 20000;
constexpr int Speed = 20;

int EnvInt(const char* name, int def) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : def;
}

// Takes the child's output as it comes for `ms` or until it ends; whether it ended. Blocking
// waits, not an event loop that spins: the child needs the processor.
bool WaitFor(QProcess& child, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (child.state() != QProcess::NotRunning && clock.elapsed() < ms) {
        child.waitForReadyRead(static_cast<int>(std::clamp<qint64>(ms - clock.elapsed(), 1, 100)));
        QCoreApplication::processEvents();
    }
    return child.state() == QProcess::NotRunning;
}

void Say(const char* format, int value) {
    std::fprintf(stderr, format, value);
    std::fflush(stderr);
}

// The child: the program on the directory args[0], in cyclic mode, saving its settings every
// 20 ms with Max = args[1], args[1] + 1, ... (each save announced before and after on stderr).
// With args[2] > 0 it closes the run (finishing the cycle) once that many more cycles were
// delivered, and exits 0; otherwise it runs until it is killed.
int ProgramChild(const QStringList& args) {
    SetProgramDirForTests(args.value(0));
    int version = args.value(1).toInt();
    const int stopAfter = args.value(2).toInt();
    THromoData settings;
    QStringList warnings;
    LoadSettings(settings, &warnings);
    std::unique_ptr<TProgram> program;
    try {
        program = CreateProgram(
            [](const QString& t) { std::fprintf(stderr, "start error: %s\n", qPrintable(t)); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start failed: %s\n", e.what());
        return 3;
    }
    program->MainForm->show();
    program->View->AskWaitForCycleFn = [] { return TCloseAnswer::Yes; };
    QTimer saver;
    saver.setInterval(20);
    QObject::connect(&saver, &QTimer::timeout, [&] {
        settings.Max = ++version;
        Say("ini-begin %d\n", version);
        QStringList notes;
        SaveSettings(settings, &notes);
        Say("ini-done %d\n", version);
    });
    saver.start();
    const QDir mail(QDir(args.value(0)).filePath("mail"));
    const auto delivered = [&] {
        return mail.entryList({"kestrola-[0-9]*.json"}, QDir::Files).size();
    };
    const qsizetype before = delivered();
    QTimer stopper;
    stopper.setInterval(50);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (stopAfter > 0 && program->View->isVisible() && delivered() >= before + stopAfter) {
            stopper.stop();
            program->View->findChild<QPushButton*>("bbHalt")->click();
        }
    });
    stopper.start();
    Say("running %d\n", 0);
    program->MainForm->findChild<TRadioGroup*>("rgMode")->SetItemIndex(ModeCyclic);
    program->MainForm->findChild<QPushButton*>("bbRun")->click();
    saver.stop();
    program.reset();
    return 0;
}
const TTestChild programChild("power-program", ProgramChild);

// What the killed program had said on stderr, complete lines only.
struct TWitness {
    std::set<QString> stored, archived;
    int iniBegun = 0, iniDone = 0;
    // ms from the start to the run's start and to the first row reported; -1 when never.
    qint64 running = -1, firstStored = -1;
    QElapsedTimer clock;
    QByteArray pending, text;

    TWitness() { clock.start(); }

    void Take(const QByteArray& bytes) {
        static const QRegularExpression storedRe(
            QStringLiteral("stored the composition of \"([^\"]+)\""));
        static const QRegularExpression archivedRe(
            QStringLiteral("archived the signal of \"([^\"]+)\""));
        pending += bytes;
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl));
            text += pending.left(nl + 1);
            pending.remove(0, nl + 1);
            if (const auto m = storedRe.match(line); m.hasMatch())
                stored.insert(m.captured(1));
            else if (const auto a = archivedRe.match(line); a.hasMatch())
                archived.insert(a.captured(1));
            else if (line.startsWith("ini-begin "))
                iniBegun = line.mid(10).toInt();
            else if (line.startsWith("ini-done "))
                iniDone = line.mid(9).toInt();
            else if (line.startsWith("running "))
                running = clock.elapsed();
            if (firstStored < 0 && !stored.empty())
                firstStored = clock.elapsed();
        }
    }
};

class PowerLoss : public ::testing::Test, protected TSimProgram {
protected:
    void SetUp() override {
        cycleMs = CycleMs;
        speed = Speed;
        ASSERT_NO_FATAL_FAILURE(Prepare());
        // The settings as the program's own save writes them: the versions the child writes
        // differ from this only in Max.
        QStringList warnings;
        LoadSettings(original, &warnings);
        SaveSettings(original, &warnings);
        LoadSettings(original, &warnings);
        ASSERT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
        // The simulator outlives every program: each start finds it in the middle of a cycle.
        ASSERT_NO_FATAL_FAILURE(StartSim());
    }
    void TearDown() override { Stop(); }

    // Starts the program as a child; its stderr goes to `w` as it comes.
    void StartChild(QProcess& child, TWitness& w, int firstVersion, int stopAfter) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LOGGING_RULES", "kestrola.storage.debug=true");
        child.setProcessEnvironment(env);
        QObject::connect(&child, &QProcess::readyReadStandardError,
                         [&] { w.Take(child.readAllStandardError()); });
        StartTestChild(child, "power-program",
                       {dir.path(), QString::number(firstVersion), QString::number(stopAfter)});
        ASSERT_TRUE(child.waitForStarted(10000));
    }

    // Everything a kill must leave intact, given what the program said before it.
    void CheckDirectory(const TWitness& w, int iniBefore) {
        // The database as the next start finds it, checked on a copy so that opening it here
        // (which replays its log) changes nothing the next start sees.
        QTemporaryDir copy;
        ASSERT_TRUE(copy.isValid());
        for (const QString suffix : {"", "-wal"}) {
            const QString from = dir.filePath("Lumeq.db" + suffix);
            if (QFile::exists(from)) {
                ASSERT_TRUE(QFile::copy(from, copy.filePath("Lumeq.db" + suffix)));
            }
        }
        std::map<QString, std::vector<QVariant>> gass; // FStartTime -> FV00..FV15
        int gassRows = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "powerloss");
            db.setDatabaseName(copy.filePath("Lumeq.db"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("PRAGMA integrity_check"));
            ASSERT_TRUE(q.next());
            ASSERT_EQ(q.value(0).toString(), "ok");
            // Killed before the first start made its tables: nothing can have been stored.
            ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Gass'"));
            ASSERT_TRUE(q.next());
            const bool hasGass = q.value(0).toInt() == 1;
            if (!hasGass) {
                EXPECT_TRUE(w.stored.empty());
            } else {
                ASSERT_TRUE(q.exec("SELECT * FROM Gass"));
            }
            while (hasGass && q.next()) {
                ++gassRows;
                std::vector<QVariant> v;
                for (int i = 0; i < MaxComponents; ++i)
                    v.push_back(q.value(2 + 2 * i));
                gass[q.value(0).toString()] = v;
            }
            EXPECT_EQ(gass.size(), static_cast<size_t>(gassRows)) << "a cycle stored twice";
            for (const QString& s : w.stored) {
                EXPECT_TRUE(gass.count(s)) << "reported stored, but missing: " << s.toStdString();
            }

            // Every kept signal decodes and measures again to its row.
            std::set<QString> signalStarts;
            if (q.exec("SELECT FStartTime, FSignal FROM Signals")) {
                while (q.next()) {
                    const QString start = q.value(0).toString();
                    signalStarts.insert(start);
                    TStoredSignal sig;
                    QString error;
                    ASSERT_TRUE(DecodeSignal(q.value(1).toByteArray(), sig, error))
                        << start.toStdString() << ": " << error.toStdString();
                    ASSERT_TRUE(gass.count(start))
                        << "a signal without its row: " << start.toStdString();
                    const TRemeasured m = Remeasure(sig);
                    for (int i = 0; i < std::min(m.Count, sig.Count); ++i) {
                        const QVariant& stored = gass[start][size_t(i)];
                        ASSERT_EQ(m.Found[size_t(i)] == 1, !stored.isNull()) << start.toStdString();
                        if (!stored.isNull()) {
                            EXPECT_DOUBLE_EQ(stored.toDouble(), m.Concentrations[size_t(i)])
                                << start.toStdString() << " component " << i;
                        }
                    }
                }
            } else {
                EXPECT_TRUE(w.archived.empty()) << q.lastError().text().toStdString();
            }
            for (const QString& s : w.archived) {
                EXPECT_TRUE(signalStarts.count(s))
                    << "reported archived, but missing: " << s.toStdString();
            }
        }
        QSqlDatabase::removeDatabase("powerloss");

        // Every delivery under its final name is whole.
        for (const QString& f : Deliveries()) {
            const QByteArray bytes = ReadAll(dir.filePath("mail/" + f));
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
            EXPECT_EQ(err.error, QJsonParseError::NoError)
                << f.toStdString() << ": " << bytes.toStdString();
            EXPECT_EQ(doc["components"].toArray().size(), 4) << f.toStdString();
        }

        // The settings file: the version before the last save that began, or that one.
        THromoData now;
        QStringList warnings;
        LoadSettings(now, &warnings);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
        std::set<int> allowed{w.iniDone ? w.iniDone : iniBefore};
        if (w.iniBegun > w.iniDone)
            allowed.insert(w.iniBegun);
        const int version = static_cast<int>(now.Max);
        EXPECT_TRUE(allowed.count(version))
            << "Max=" << version << " after begun " << w.iniBegun << ", done " << w.iniDone;
        now.Max = original.Max;
        EXPECT_TRUE(now == original) << "the settings file holds more than one version";
        iniNow = version;
    }

    THromoData original;
    int iniNow = 0;
};

TEST_F(PowerLoss, KilledAtRandomMoments_KeepsWhatItReported_StartsAgain) {
    const int kills = EnvInt("KESTROLA_POWER_KILLS", 5);
    const unsigned seed = static_cast<unsigned>(EnvInt(
        "KESTROLA_POWER_SEED", static_cast<int>(QDateTime::currentMSecsSinceEpoch() % 1000000)));
    std::printf("power loss: %d kills, seed %u\n", kills, seed);
    std::mt19937 rng(seed);
    // From the first moments of the start (the database opening) to a few cycles in.
    std::uniform_int_distribution<int> moment(100, 12000);
    iniNow = static_cast<int>(original.Max);
    std::set<QString> everStored;
    int killedSaving = 0;
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE(testing::Message()
                     << "kill " << k + 1 << " of " << kills << ", seed " << seed);
        QProcess child;
        TWitness w;
        const int iniBefore = iniNow;
        ASSERT_NO_FATAL_FAILURE(StartChild(child, w, (k + 1) * 100000, 0));
        const int at = moment(rng);
        QElapsedTimer clock;
        clock.start();
        WaitFor(child, at);
        ASSERT_EQ(child.state(), QProcess::Running) << w.text.toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        w.Take(child.readAllStandardError());
        killedSaving += w.iniBegun > w.iniDone;
        std::printf("kill %d at %d ms (run from %lld ms, first row at %lld ms): %zu rows, %zu "
                    "signals reported, settings save %d/%d\n",
                    k + 1, at, static_cast<long long>(w.running),
                    static_cast<long long>(w.firstStored), w.stored.size(), w.archived.size(),
                    w.iniDone, w.iniBegun);
        ASSERT_NO_FATAL_FAILURE(CheckDirectory(w, iniBefore)) << w.text.toStdString();
        everStored.insert(w.stored.begin(), w.stored.end());
    }
    std::printf("power loss: %d kills, %d during a settings save, %zu rows reported stored\n",
                kills, killedSaving, everStored.size());

    // The next start on the same directory runs and stores again, then closes normally.
    const int before = Count("SELECT COUNT(*) FROM Gass");
    QProcess child;
    TWitness w;
    ASSERT_NO_FATAL_FAILURE(StartChild(child, w, 900000000, 3));
    const bool done = WaitFor(child, 120000);
    if (!done) {
        child.kill();
        child.waitForFinished(5000);
    }
    w.Take(child.readAllStandardError());
    ASSERT_TRUE(done) << "the program did not finish three cycles after the kills\n"
                      << w.text.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << w.text.toStdString();
    EXPECT_GE(w.stored.size(), 3u) << w.text.toStdString();
    EXPECT_GE(Count("SELECT COUNT(*) FROM Gass"), before + 3);
    ASSERT_NO_FATAL_FAILURE(CheckDirectory(w, iniNow));
    for (const QString& s : everStored) {
        EXPECT_EQ(Count("SELECT COUNT(*) FROM Gass WHERE FStartTime = '" + s + "'"), 1)
            << s.toStdString();
    }
}

} // namespace
