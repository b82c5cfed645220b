// The whole program in a temporary program directory against the instrument simulator over a
// pseudo-terminal: the real windows (offscreen), the real database and data-receiver library,
// driven through the controls by name. Header-only; a test program using it links kestrola_app
// and Qt6::Sql and defines KESTROLA_SIM as the simulator's path.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <vector>

#include "app/Program.h"
#include "app/RadioGroup.h"
#include "run/ui/View.h"
#include "settings/ProgramDir.h"
#include "support/Deadline.h"

namespace simprogram {

// Four components, two on each channel, in the simulator's mixture format. A short cycle keeps
// the program's own waits (one cycle time after a power-up) short.
inline const char* const Mixture = "1 4.0 1.0 200000 80.0 Метан\n"
                                   "1 10.0 1.2 60000 12.0 Этан\n"
                                   "2 6.0 1.0 40000 6.0 Пропан\n"
                                   "2 13.0 1.5 20000 2.0 Бутан\n";
inline const double Percent[] = {80.0, 12.0, 6.0, 2.0};

// Calls `act` every 50 ms, handling events in between, until it returns true or the deadline
// passes; false then.
inline bool Within(int deadlineMs, const std::function<bool()>& act) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < deadlineMs) {
        if (act())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}

inline QByteArray ReadAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs SQL statements on a database file, as another program would, in order; false at the
// first that fails (or when the file does not open).
inline bool ExecuteOn(const QString& file, const QStringList& statements) {
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "simprogram-execute");
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& sql : statements)
            ok = ok && q.exec(sql);
    }
    QSqlDatabase::removeDatabase("simprogram-execute");
    return ok;
}

struct TGassRow {
    QString start;
    std::vector<double> values; // NaN where the column is empty
};

// A ready program directory: the receiver library, the mixture, a `mail` directory for the
// deliveries and the simulator's settings file with the cycle time and watchdog given here.
// `Start` starts the simulator (with extra options) and then the program.
class TSimProgram {
public:
    int cycleMs = 20000;
    int speed = 20;
    int timeOutSec = 2;
    QByteArray extraIni; // appended to the settings file, e.g. an "[Internal]" section

    // Call from the fixture's SetUp, inside ASSERT_NO_FATAL_FAILURE.
    void Prepare() {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/libOutPut.so",
                                dir.filePath("libOutPut.so")));
        SetProgramDirForTests(dir.path());
        QDir(dir.path()).mkdir("mail");
        ASSERT_TRUE(WriteAll(dir.filePath("mixture.txt"), Mixture));
        link = dir.filePath("ttyKestrolaSim");
        ASSERT_EQ(
            QProcess::execute(KESTROLA_SIM, {"--write-ini", dir.filePath("Lumeq.Ini"), "--link",
                                             link, "--mixture", dir.filePath("mixture.txt"),
                                             "--mail-dir", dir.filePath("mail")}),
            0);
        QByteArray text = ReadAll(dir.filePath("Lumeq.Ini"));
        ASSERT_FALSE(text.isEmpty());
        text.replace("GasOut=100000", "GasOut=" + QByteArray::number(cycleMs));
        text.replace("TimeOutInSec=30", "TimeOutInSec=" + QByteArray::number(timeOutSec));
        text += extraIni;
        ASSERT_TRUE(WriteAll(dir.filePath("Lumeq.Ini"), text));
    }

    // Starts the simulator on the link; waits until its terminal is there.
    void StartSim(const QStringList& extra = {}) {
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test program that dies (a sanitizer's report, a crash) takes the simulator with
        // it; left running, it would keep the test's output open until the test times out.
        sim.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        sim.start(KESTROLA_SIM,
                  QStringList{"--link", link, "--speed", QString::number(speed), "--seed", "7",
                              "--term-interval", "2", "--mixture", dir.filePath("mixture.txt"),
                              "--log", dir.filePath("sim.log")} +
                      extra);
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(sim.waitForReadyRead(5000));
    }

    // Makes the program as main() does (errors at start collected, not shown) and shows the
    // main window; the close question of a run is answered with `answer`.
    void StartProgram() {
        program = CreateProgram([this](const QString& t) { errors << t; });
        program->MainForm->show();
        program->View->AskWaitForCycleFn = [this] {
            ++asked;
            return answer;
        };
    }

    void Start(const QStringList& simExtra = {}) {
        ASSERT_NO_FATAL_FAILURE(StartSim(simExtra));
        StartProgram();
        ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        ASSERT_NE(program->MainForm->Link(), nullptr);
    }

    // The main window's questions answered Yes, and its information boxes kept in `errors`.
    void AnswerYesKeepInfo() {
        program->MainForm->AskYesNo = [](const QString&) { return true; };
        program->MainForm->ShowInfo = [this](const QString& t) { errors << t; };
    }

    void Stop() {
        program.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(5000);
        }
        SetProgramDirForTests(QString());
    }

    // Picks a mode and presses "Пуск"; `driver` is called every 50 ms while the run's window
    // is up and closes it (by pressing "Выход") when it returns true. The run is closed with
    // "No" when the deadline passes first (`timedOut` tells).
    void RunMode(int mode, const std::function<bool()>& driver, int deadlineMs) {
        program->MainForm->findChild<TRadioGroup*>("rgMode")->SetItemIndex(mode);
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(50);
        bool asking = false, closing = false;
        QElapsedTimer sinceLate;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!program->View->isVisible() || asking)
                return;
            mainVisibleDuringRun = program->MainForm->isVisible();
            const bool late = clock.elapsed() > deadlineMs;
            // Past the deadline "Выход" is pressed again every two seconds until the window
            // has closed: one press that went nowhere must not leave the test waiting.
            if (late && sinceLate.isValid() && sinceLate.elapsed() < 2000)
                return;
            // Once asked to close, the window is left to close itself (at the cycle's end
            // after "Yes"), unless the deadline passes.
            if ((!closing && driver()) || late) {
                if (late) {
                    if (!timedOut)
                        testdeadline::PrintEvidence(
                            QStringLiteral("the run's deadline of %1 ms passed").arg(deadlineMs));
                    timedOut = true;
                    answer = TCloseAnswer::No;
                    sinceLate.start();
                }
                asking = true;
                program->View->findChild<QPushButton*>("bbHalt")->click();
                asking = false;
                closing = true;
            }
        });
        poll.start();
        program->MainForm->findChild<QPushButton*>("bbRun")->click();
        poll.stop();
    }

    // Picks a mode and presses "&Пуск" once the main window is active and has handed its
    // settings to the other windows, as an operator's click comes; `driver`, if any, runs from
    // the event loop of the mode's first window.
    void Press(int mode, std::function<void()> driver = {}) {
        if (!program->MainForm->isActiveWindow())
            program->MainForm->activateWindow();
        Within(3000, [&] { return program->MainForm->isActiveWindow(); });
        QCoreApplication::processEvents();
        program->MainForm->findChild<TRadioGroup*>("rgMode")->SetItemIndex(mode);
        if (driver)
            QTimer::singleShot(0, [driver] { driver(); });
        program->MainForm->findChild<QPushButton*>("bbRun")->click();
    }
    // A control by its name; a failure (and null) when there is none.
    template <class W> static W* Find(QWidget* parent, const char* name) {
        W* w = parent->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The stored compositions, oldest first, the first `columns` components of each.
    std::vector<TGassRow> Rows(int columns = 4) {
        std::vector<TGassRow> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "simprogram-rows");
            db.setDatabaseName(dir.filePath("Lumeq.db"));
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            if (db.open()) {
                QString sql = "SELECT FStartTime";
                for (int i = 0; i < columns; ++i)
                    sql += QString(", FV%1").arg(i, 2, 10, QLatin1Char('0'));
                QSqlQuery q(db);
                q.exec(sql + " FROM Gass ORDER BY rowid");
                while (q.next()) {
                    TGassRow r{q.value(0).toString(), {}};
                    for (int i = 1; i <= columns; ++i)
                        r.values.push_back(q.value(i).isNull() ? std::nan("")
                                                               : q.value(i).toDouble());
                    rows.push_back(r);
                }
            }
        }
        QSqlDatabase::removeDatabase("simprogram-rows");
        return rows;
    }
    // The first column of the first row of a read-only query on the database; -1 on failure.
    int Count(const QString& sql) {
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "simprogram-count");
            db.setDatabaseName(dir.filePath("Lumeq.db"));
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            if (db.open()) {
                QSqlQuery q(sql, db);
                if (q.next())
                    n = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase("simprogram-count");
        return n;
    }
    // The cycles' delivery files, oldest first (averages have files of their own).
    QStringList Deliveries() {
        // A cycle's file is named by its time, an average's by its kind.
        return QDir(dir.filePath("mail")).entryList({"kestrola-[0-9]*.json"}, QDir::Files,
                                                    QDir::Name);
    }
    // The averages' delivery files, oldest first.
    QStringList AverageDeliveries() {
        return QDir(dir.filePath("mail"))
            .entryList({"kestrola-average-*.json"}, QDir::Files, QDir::Name);
    }
    QString History() {
        return program->View->findChild<QPlainTextEdit*>("mHistory")->toPlainText();
    }
    QString SimLog() { return QString::fromUtf8(ReadAll(dir.filePath("sim.log"))); }

    // Each stored composition is close to the simulated mixture.
    static void ExpectMixture(const TGassRow& row) {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(row.values[i], Percent[i], 0.08 * Percent[i] + 0.1)
                << "component " << i << " of the row at " << row.start.toStdString();
    }

    // What a passed deadline prints of this program: the run's history and what the
    // simulator was told last.
    QString Evidence() {
        QString text;
        if (program && program->View) {
            text += QStringLiteral("run window %1, cycle %2\nhistory:\n")
                        .arg(program->View->isVisible() ? "open" : "closed")
                        .arg(program->View->Run().CycleActive ? "running" : "not running");
            text += History() + QLatin1Char('\n');
        } else {
            text += QStringLiteral("(no program)\n");
        }
        const QStringList log = SimLog().split(QLatin1Char('\n'));
        text += QStringLiteral("simulator log, last lines of %1:\n").arg(log.size());
        text += log.mid(std::max<qsizetype>(0, log.size() - 40)).join(QLatin1Char('\n'));
        return text;
    }

    QTemporaryDir dir;
    QString link;
    QProcess sim;
    testdeadline::TEvidence evidence{QStringLiteral("the program under test"),
                                     [this] { return Evidence(); }};
    std::unique_ptr<TProgram> program;
    QStringList errors;
    TCloseAnswer answer = TCloseAnswer::Yes;
    int asked = 0;
    bool timedOut = false;
    bool mainVisibleDuringRun = true;
};

} // namespace simprogram
