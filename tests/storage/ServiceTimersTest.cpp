// The service timers driven by the event loop: each case scripts calls on a timeline and
// compares the order of what ran with what must run. The timeline's marks come from the
// test's own timers, never from the timers under test.
//
// Only order is asserted, never spacing, so a slow machine cannot make a case fail: a timer's
// deadline is fixed when it is started, and the event loop runs overdue timers in the order of
// their deadlines however late it gets to them. A mark that must come after something the
// timers do in reaction to an earlier event is therefore started from that event (`after`),
// never placed at a fixed time from the start.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "storage/ServiceTimers.h"

namespace {
struct TScript {
    TServiceTimers& timers;
    QStringList& log;
    QElapsedTimer& clock;
    // Runs `f` `ms` from now, from a timer of the test's own.
    void at(int ms, std::function<void()> f) {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(f));
    }
    // The mark that ends the case, with the watchdog's state, `ms` from now.
    void end(int ms) {
        at(ms, [this] {
            log << (timers.TimeOutRunning() ? QStringLiteral("end:on") : QStringLiteral("end:off"));
        });
    }
    std::function<void()> logs(const QString& s) {
        return [this, s] { log << s; };
    }
};

struct TTimerCase {
    const char* name;
    std::function<void(TScript&)> script;
    QStringList expected;
};

const TTimerCase kCases[] = {
    {"WatchdogIntervalZero_NeverFires",
     [](TScript& s) {
         s.timers.SetTimeOut(0);
         s.timers.StartTimeOut();
         s.end(150);
     },
     {"end:on"}},
    {"Watchdog_FiresOncePerStart_ThenStops",
     [](TScript& s) {
         // Ten intervals after the time-out, counted from the time-out itself.
         s.timers.SetOnTimeOut([&s] {
             s.log << "timeout";
             s.end(200);
         });
         s.timers.SetTimeOut(20);
         s.timers.StartTimeOut();
     },
     {"timeout", "end:off"}},
    {"WatchdogWithoutAction_OnlyStops",
     [](TScript& s) {
         s.timers.SetOnTimeOut(nullptr);
         s.timers.SetTimeOut(20);
         s.timers.StartTimeOut();
         s.end(150);
     },
     {"end:off"}},
    // Each script sets its timers up in an order in which a stall of the test between two of
    // its lines (a loaded machine) can only move later ones further out, never reorder what
    // the case expects.
    {"StartTimeOutWhileRunning_KeepsTheCountdown",
     [](TScript& s) {
         s.at(200, [&s] {
             s.timers.StartTimeOut();
             s.log << "restart";
         });
         s.timers.SetTimeOut(300);
         s.timers.StartTimeOut();
         s.at(380, s.logs("mark")); // after 300; before 500, were the countdown begun again
         s.end(700);
     },
     {"restart", "timeout", "mark", "end:off"}},
    {"KickTimeOutWhileRunning_BeginsAFullInterval",
     [](TScript& s) {
         s.at(200, [&s] {
             s.timers.KickTimeOut();
             s.log << "kick";
             // Past the first countdown's end, before the new one's.
             s.at(180, s.logs("mark"));
             s.end(400);
         });
         s.timers.SetTimeOut(300);
         s.timers.StartTimeOut();
     },
     {"kick", "mark", "timeout", "end:off"}},
    {"KickTimeOutWhenStopped_StaysStopped",
     [](TScript& s) {
         s.timers.SetTimeOut(20);
         s.timers.KickTimeOut();
         s.end(150);
     },
     {"end:off"}},
    {"SetTimeOut_StopsARunningWatchdog",
     [](TScript& s) {
         s.timers.SetTimeOut(50);
         s.timers.StartTimeOut();
         s.timers.SetTimeOut(20);
         s.end(200);
     },
     {"end:off"}},
    {"StopTimeOut_NothingFires",
     [](TScript& s) {
         s.at(5, [&s] { s.timers.StopTimeOut(); });
         s.timers.SetTimeOut(20);
         s.timers.StartTimeOut();
         s.end(150);
     },
     {"end:off"}},
    {"SecondScheduleCall_ReplacesTheFirst",
     [](TScript& s) {
         s.at(100, s.logs("mark"));
         s.timers.ScheduleCall(40, s.logs("first"));
         s.timers.ScheduleCall(200, s.logs("second"));
         s.end(400);
     },
     {"mark", "second", "end:off"}},
    {"CancelCall_NothingRuns",
     [](TScript& s) {
         s.timers.ScheduleCall(30, s.logs("call"));
         s.timers.CancelCall();
         s.end(150);
     },
     {"end:off"}},
    {"ScheduleCallFromItsOwnAction_RunsAgain",
     [](TScript& s) {
         s.timers.ScheduleCall(20, [&s] {
             s.log << "poll";
             s.timers.ScheduleCall(20, [&s] {
                 s.log << "poll again";
                 s.end(200);
             });
         });
     },
     {"poll", "poll again", "end:off"}},
    {"ScheduleCallOfZero_RunsAtTheNextPass",
     [](TScript& s) {
         s.timers.ScheduleCall(0, s.logs("call"));
         s.log << "returned";
         s.end(100);
     },
     {"returned", "call", "end:off"}},
    {"PulseCall_FirstAtOnce_SecondAtLeast10msLater",
     [](TScript& s) {
         const qint64 t0 = s.clock.nsecsElapsed();
         s.timers.PulseCall(s.logs("first"), [&s, t0] {
             s.log << (s.clock.nsecsElapsed() - t0 >= 10'000'000 ? "second" : "second too early");
         });
         s.log << "returned";
         s.end(150);
     },
     {"first", "returned", "second", "end:off"}},
};

void PrintTo(const TTimerCase& c, std::ostream* os) {
    *os << c.name;
}

class ServiceTimersTest : public ::testing::TestWithParam<TTimerCase> {};

TEST_P(ServiceTimersTest, RunsWhatItMustInOrder) {
    const TTimerCase& c = GetParam();
    TServiceTimers timers;
    QStringList log;
    QElapsedTimer clock;
    clock.start();
    timers.SetOnTimeOut([&log] { log << QStringLiteral("timeout"); });
    TScript script{timers, log, clock};
    c.script(script);
    QDeadlineTimer deadline(10000);
    while (log.size() < c.expected.size() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Timers, ServiceTimersTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

TEST(ServiceTimers, StartsStopped) {
    TServiceTimers t;
    EXPECT_FALSE(t.TimeOutRunning());
    EXPECT_EQ(t.TimeOutInterval(), 60000);
    EXPECT_FALSE(t.CallPending());
}
