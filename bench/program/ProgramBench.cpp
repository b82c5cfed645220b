// Whole-program figures against the instrument simulator over a pseudo-terminal, in a temporary
// program directory with the real data-receiver library and database:
// - start-up: the real `kestrola` file executed as a user starts it (offscreen), timed from the
//   exec to its main window's first paint, and its resident memory once it sits idle;
// - resident memory after 100 cycles in cyclic mode against an accelerated simulator, with the
//   program's code in this process and its real windows driven through their controls;
// - CPU use (all threads, user and system) over a real-time cyclic run against the simulator at
//   its defaults; the window's length is --cpu_window_s=S (default 120).
// The targets these are held against are in bench/targets.tsv.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>

#include "app/Program.h"
#include "app/RadioGroup.h"
#include "run/RunMode.h"
#include "settings/ProgramDir.h"

namespace {

int gCpuWindowS = 120;

// Resident memory of a process in MB (10^6 bytes), from /proc; 0 when it cannot be read.
double RssMB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A /proc file has no size to read up to: read it whole.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble() * 1024 / 1e6;
    return 0;
}

// CPU seconds (user and system, all threads) this process has used so far.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A program directory as a build from source has it: the simulator's demo settings file (its
// default natural gas, 100 s cycles, the link at `link`), the data-receiver library, the
// marker that keeps the program's files beside it and the mail directory its deliveries go to.
struct TProgramDir {
    QTemporaryDir dir;
    QString link;
    QString error;

    TProgramDir() {
        link = dir.filePath(QStringLiteral("ttyKestrolaSim"));
        const QString bin = QCoreApplication::applicationDirPath();
        if (!dir.isValid() || !QDir(dir.path()).mkdir(QStringLiteral("mail")) ||
            !QFile::copy(bin + QStringLiteral("/libOutPut.so"),
                         dir.filePath(QStringLiteral("libOutPut.so"))) ||
            !QFile::copy(bin + QStringLiteral("/Kestrola.portable"),
                         dir.filePath(QStringLiteral("Kestrola.portable"))))
            error = QStringLiteral("cannot lay out the program directory");
        else if (QProcess::execute(QStringLiteral(KESTROLA_SIM),
                                   {QStringLiteral("--write-ini"),
                                    dir.filePath(QStringLiteral("Lumeq.Ini")),
                                    QStringLiteral("--link"), link, QStringLiteral("--mail-dir"),
                                    dir.filePath(QStringLiteral("mail"))}) != 0)
            error = QStringLiteral("kestrola-sim --write-ini failed");
    }
};

// The simulator on the directory's link, its output to a file; Start waits for the link.
struct TSim {
    QProcess process;
    ~TSim() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
    bool Start(const TProgramDir& d, const QStringList& extra) {
        process.setStandardOutputFile(d.dir.filePath(QStringLiteral("sim.out")));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KESTROLA_SIM), QStringList{QStringLiteral("--link"), d.link} +
                                                        extra);
        if (!process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo(d.link).exists()) {
            if (clock.elapsed() > 10000 || process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(5);
        }
        return true;
    }
};

// Start-up as a user sees it: exec of the program file (copied into its directory, which is
// where it looks for its settings, database and receiver) to the main window's first paint,
// which the program reports on stderr in its "kestrola.app" logging category.
void BM_StartUpToMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        TProgramDir d;
        const QString exe = d.dir.filePath(QStringLiteral("kestrola"));
        if (!d.error.isEmpty() || !QFile::copy(QStringLiteral(KESTROLA_PROGRAM), exe)) {
            state.SkipWithError("cannot prepare the program directory");
            return;
        }
        TSim sim;
        if (!sim.Start(d, {QStringLiteral("--term-interval"), QStringLiteral("0")})) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrola.app.debug=true"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(d.dir.path());
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setReadChannel(QProcess::StandardError);

        QElapsedTimer clock;
        clock.start();
        program.start(exe, {});
        const QRegularExpression shown(QStringLiteral("main window shown (\\d+) ms"));
        QByteArray err;
        QRegularExpressionMatch m;
        while (!(m = shown.match(QString::fromUtf8(err))).hasMatch() &&
               clock.elapsed() < 30000 && program.state() != QProcess::NotRunning) {
            if (program.waitForReadyRead(100))
                err += program.readAllStandardError();
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (!m.hasMatch()) {
            std::fprintf(stderr, "%s\n", err.constData());
            program.kill();
            program.waitForFinished(5000);
            state.SkipWithError("the main window was not reported shown");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["in_main_ms"] = m.captured(1).toDouble();

        // Idle: the window up, nothing running; what it holds once its start-up has settled.
        if (program.waitForFinished(2000)) {
            state.SkipWithError("the program ended by itself");
            return;
        }
        state.counters["rss_idle_MB"] = RssMB(program.processId());
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
}
BENCHMARK(BM_StartUpToMainWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7);

// The program made here as main() makes it, its main window shown, against the simulator.
struct TInProcess {
    TProgramDir dir;
    TSim sim;
    std::unique_ptr<TProgram> program;
    QStringList errors;

    ~TInProcess() {
        program.reset();
        SetProgramDirForTests(QString());
    }
    bool Start(const QStringList& simExtra, benchmark::State& state) {
        if (!dir.error.isEmpty()) {
            state.SkipWithError(qPrintable(dir.error));
            return false;
        }
        if (!sim.Start(dir, simExtra)) {
            state.SkipWithError("the simulator did not start");
            return false;
        }
        SetProgramDirForTests(dir.dir.path());
        try {
            program = CreateProgram([this](const QString& t) { errors << t; });
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return false;
        }
        program->MainForm->show();
        // Asked whether to finish the cycle under way when closing: no, close now.
        program->View->AskWaitForCycleFn = [] { return TCloseAnswer::No; };
        if (!errors.isEmpty()) {
            state.SkipWithError(qPrintable(errors.join(QStringLiteral("; "))));
            return false;
        }
        return true;
    }
    // Lets the program handle its events for `ms`.
    static void Idle(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Presses "Пуск" in cyclic mode; `during` is called once the measurement window is up and
    // gets the function that presses its "Выход" (a temporary: timers keep copies of it).
    // Returns once the window has closed.
    void RunCyclic(const std::function<void(const std::function<void()>& halt)>& during) {
        program->MainForm->findChild<TRadioGroup*>(QStringLiteral("rgMode"))
            ->SetItemIndex(ModeCyclic);
        QTimer::singleShot(0, [this, during] {
            during([this] {
                program->View->findChild<QPushButton*>(QStringLiteral("bbHalt"))->click();
            });
        });
        program->MainForm->findChild<QPushButton*>(QStringLiteral("bbRun"))->click();
    }
    int StoredRows(QSqlDatabase& db) {
        QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM Gass"), db);
        return q.next() ? q.value(0).toInt() : -1;
    }
};

// Resident memory idle and after 100 cycles in cyclic mode, the simulator at 100 times real
// time with the demo's 100 s cycles (one a second).
void BM_HundredCycles(benchmark::State& state) {
    constexpr int kCycles = 100;
    for (auto _ : state) {
        TInProcess p;
        if (!p.Start({QStringLiteral("--speed"), QStringLiteral("100")}, state))
            return;
        TInProcess::Idle(2000);
        state.counters["rss_idle_MB"] = RssMB(QCoreApplication::applicationPid());

        const QString connection = QStringLiteral("bench-rows");
        int rows = 0;
        double rss = 0, seconds = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(p.dir.dir.filePath(QStringLiteral("Lumeq.db")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            db.open();
            QElapsedTimer clock;
            QTimer poll;
            p.RunCyclic([&](const std::function<void()>& halt) {
                clock.start();
                QObject::connect(&poll, &QTimer::timeout, [&, halt] {
                    rows = p.StoredRows(db);
                    if (rows >= kCycles || clock.elapsed() > 600000) {
                        poll.stop();
                        seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
                        rss = RssMB(QCoreApplication::applicationPid());
                        halt();
                    }
                });
                poll.start(250);
            });
        }
        QSqlDatabase::removeDatabase(connection);
        if (rows < kCycles) {
            state.SkipWithError("100 cycles were not stored within 10 minutes");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["rss_after_100_cycles_MB"] = rss;
        state.counters["stored_cycles"] = rows;
    }
}
BENCHMARK(BM_HundredCycles)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1);

// CPU use of a real-time cyclic run: the simulator at speed 1 and its defaults (5.4 samples a
// second per channel, 100 s cycles), measured from the first cycle's start over the window.
void BM_RealTimeCpu(benchmark::State& state) {
    for (auto _ : state) {
        TInProcess p;
        if (!p.Start({}, state))
            return;
        TInProcess::Idle(1000);
        double cpu = 0, seconds = 0;
        bool began = false;
        QTimer poll, window;
        window.setSingleShot(true);
        QElapsedTimer clock, wait;
        double cpuStart = 0;
        p.RunCyclic([&](const std::function<void()>& halt) {
            wait.start();
            // Cheap checks until the first cycle starts; nothing of ours runs in the window.
            QObject::connect(&poll, &QTimer::timeout, [&, halt] {
                if (p.program->View->Run().CycleActive) {
                    poll.stop();
                    began = true;
                    cpuStart = CpuSeconds();
                    clock.start();
                    window.start(gCpuWindowS * 1000);
                } else if (wait.elapsed() > 300000) {
                    poll.stop();
                    halt();
                }
            });
            QObject::connect(&window, &QTimer::timeout, [&, halt] {
                cpu = CpuSeconds() - cpuStart;
                seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
                halt();
            });
            poll.start(200);
        });
        if (!began) {
            state.SkipWithError("no cycle began within 5 minutes");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["cpu_percent_of_core"] = 100 * cpu / seconds;
        state.counters["window_s"] = seconds;
    }
}
BENCHMARK(BM_RealTimeCpu)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1);

} // namespace

int main(int argc, char** argv) {
    // Our own option, taken out before the benchmark library sees the command line.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cpu_window_s=", 15) == 0)
            gCpuWindowS = std::max(1, std::atoi(argv[i] + 15));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
