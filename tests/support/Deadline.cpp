/*
 * Keeps a registry of evidence sources and a watchdog that ends the test program when one test
 * runs past its deadline. Install reads the deadline from the environment, starts a detached
 * thread running TWatch::Run, and appends a GoogleTest listener that arms the shared TWatch at
 * each test's start and disarms it at its end, both under the TWatch mutex. When an armed deadline
 * passes, the thread prints evidence and exits with status 3. The evidence is the registered
 * sources, gathered on the application's thread by a queued call with a bounded wait, followed by
 * every thread's stack from gdb. PrintEvidence prints the same evidence without exiting.
 */
#include "Deadline.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace testdeadline {
namespace {

// A function-local static exists whenever it is first used, whatever the order of static
// initialisation. It is ordered by id, so sources print in the order they were registered.
std::map<int, std::pair<QString, std::function<QString()>>>& Sources() {
    static std::map<int, std::pair<QString, std::function<QString()>>> sources;
    return sources;
}
// Ids only grow and are never reused, so removing an old id can never remove a later source.
int nextId = 1;

// Writes straight to stderr and flushes, so the text is out before std::_Exit, which flushes no
// streams.
void Print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Every thread's stack of this process, from gdb in batch mode; bounded in time.
QString Stacks() {
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return QStringLiteral("(gdb is not installed: no stacks)\n");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // gdb attaches to this process by its pid. -nx skips gdb's init files, pagination off keeps
    // batch output from stopping, and each stack is cut to 40 frames.
    p.start(gdb, {QStringLiteral("-p"), QString::number(::getpid()), QStringLiteral("-batch"),
                  QStringLiteral("-nx"), QStringLiteral("-ex"),
                  QStringLiteral("set pagination off"), QStringLiteral("-ex"),
                  QStringLiteral("thread apply all bt 40")});
    if (!p.waitForStarted(5000))
        return QStringLiteral("(gdb did not start)\n");
    // Allows gdb up to 90 s. On a timeout gdb is killed, and whatever it printed so far is still
    // returned.
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished(5000);
        return QString::fromLocal8Bit(p.readAll()) + QStringLiteral("\n(gdb took too long)\n");
    }
    return QString::fromLocal8Bit(p.readAll());
}

// The watching thread and what it watches live for the rest of the process (GoogleTest deletes
// its listeners at exit, while the thread may still wait).
struct TWatch {
    // Set once by Install before the thread starts.
    int seconds = 0;
    std::mutex m;
    std::condition_variable cv;
    std::string name;
    std::chrono::steady_clock::time_point deadline;
    // This field, name and deadline are read and written only under m.
    bool armed = false;

    void Run() {
        std::unique_lock lk(m);
        for (;;) {
            if (!armed) {
                cv.wait(lk);
                continue;
            }
            // A notify (a test starting or ending) or an early wakeup loops back, so a new
            // deadline or a disarm is seen. Only a real timeout, while still armed and at or past
            // the deadline, falls through.
            if (cv.wait_until(lk, deadline) == std::cv_status::no_timeout || !armed ||
                std::chrono::steady_clock::now() < deadline)
                continue;
            const QString test = QString::fromStdString(name);
            // Gathering evidence can take over 100 s (10 s for the answer and up to 95 s for gdb).
            // Unlocking first keeps the listener's calls on the test thread from blocking
            // meanwhile.
            lk.unlock();
            PrintEvidence(
                QStringLiteral("%1: the test's deadline of %2 s passed").arg(test).arg(seconds));
            Print(QStringLiteral("=== %1 FAILED: deadline of %2 s passed ===\n")
                      .arg(test)
                      .arg(seconds));
            // _Exit runs no destructors or atexit handlers, any of which could hang the exit.
            std::_Exit(3);
        }
    }
};

class TWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit TWatchdog(TWatch* w) : w_(w) {}

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard lk(w_->m);
        w_->name = std::string(info.test_suite_name()) + "." + info.name();
        // Each test gets the full time from its own start: with 60 s, its deadline is 60 s after
        // OnTestStart.
        w_->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(w_->seconds);
        w_->armed = true;
        w_->cv.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard lk(w_->m);
        // Disarming and notifying wakes the watcher from wait_until, so it returns to an untimed
        // wait.
        w_->armed = false;
        w_->cv.notify_all();
    }

private:
    TWatch* w_;
};

} // namespace

int AddEvidence(const QString& title, std::function<QString()> gather) {
    const int id = nextId++;
    Sources()[id] = {title, std::move(gather)};
    return id;
}

void RemoveEvidence(int id) {
    Sources().erase(id);
}

QString GatherEvidence(int answerMs) {
    // Gathered on the GUI thread, which owns what the sources read; it answers only when an
    // event loop still runs there.
    struct TResult {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        QString text;
    };
    // Held through a shared pointer so the queued lambda's copy keeps the result alive even when
    // this function has already returned on a timeout.
    const auto result = std::make_shared<TResult>();
    const auto gather = [result] {
        QString text;
        for (const auto& [id, source] : Sources()) {
            text += QStringLiteral("--- %1 ---\n").arg(source.first);
            // A source that throws prints "(failed)", and the remaining sources still print.
            try {
                text += source.second();
            } catch (...) {
                text += QStringLiteral("(failed)");
            }
            // Ends every section with a newline so the next heading starts on its own line.
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
        }
        std::lock_guard lk(result->m);
        result->text = text;
        result->done = true;
        result->cv.notify_all();
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return QStringLiteral("(no application object)\n");
    // On the application's own thread, a queued call could not run while this waits, so the
    // sources are gathered directly.
    if (app->thread() == QThread::currentThread()) {
        gather();
        return result->text;
    }
    QMetaObject::invokeMethod(app, gather, Qt::QueuedConnection);
    std::unique_lock lk(result->m);
    // The predicate covers spurious wakeups, and also the case where done was already set before
    // the wait began.
    if (!result->cv.wait_for(lk, std::chrono::milliseconds(answerMs), [&] { return result->done; }))
        return QStringLiteral("(the GUI thread did not answer within %1 ms: it is not in an "
                              "event loop; see its stack below)\n")
            .arg(answerMs);
    return result->text;
}

void PrintEvidence(const QString& why) {
    Print(QStringLiteral("\n=== %1; evidence follows ===\n").arg(why));
    Print(GatherEvidence(10000));
    Print(QStringLiteral("=== every thread's stack ===\n") + Stacks());
    Print(QStringLiteral("=== end of the evidence ===\n"));
}

void Install() {
    // Lets gdb attach where the kernel allows only a process's ancestors to trace it.
#ifdef PR_SET_PTRACER
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
    // An unset or non-numeric value reads as 0. Zero or a negative value keeps no deadline.
    const int seconds = qEnvironmentVariableIntValue("KESTROLA_TEST_DEADLINE");
    if (seconds <= 0)
        return;
    static TWatch* const watch = new TWatch;
    watch->seconds = seconds;
    // The thread is detached and never joined. It sleeps on the condition variable until the first
    // test start arms it.
    std::thread([] { watch->Run(); }).detach();
    ::testing::UnitTest::GetInstance()->listeners().Append(new TWatchdog(watch));
}

} // namespace testdeadline
