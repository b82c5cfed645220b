// The storage service's three GUI-thread timers that supervise the instrument: the link
// watchdog, the one-shot delayed call and the two-step trigger (used for the DTR reset pulse).
// All of them fire from the event loop of the thread that owns them; actions run one at a
// time between other events. Actions must not throw.
#pragma once

#include <QTimer>
#include <functional>

class TServiceTimers {
public:
    using TAction = std::function<void()>;

    TServiceTimers();
    TServiceTimers(const TServiceTimers&) = delete;
    TServiceTimers& operator=(const TServiceTimers&) = delete;

    // The watchdog's time-out action; an empty action only stops the watchdog.
    void SetOnTimeOut(TAction action);
    // Stops the watchdog and sets its interval (ms); 0 or less never fires.
    void SetTimeOut(int ms);
    // Starts the watchdog; one that already runs keeps its current countdown.
    void StartTimeOut();
    void StopTimeOut();
    // A running watchdog begins a full interval again; a stopped one stays stopped.
    void KickTimeOut();
    bool TimeOutRunning() const { return timeOutEnabled_; }
    int TimeOutInterval() const { return timeOutInterval_; }

    // Runs `action` once after `ms`, replacing any call still waiting. 0 or less runs it at
    // the next pass of the event loop.
    void ScheduleCall(int ms, TAction action);
    // Forgets the waiting call, if any.
    void CancelCall();
    bool CallPending() const { return tmWaitEndOfCicle_.isActive(); }

    // Runs `first` at once and `second` on the first trigger tick at least 10 ms later.
    void PulseCall(TAction first, TAction second);
    static constexpr int TriggerInterval = 10;
    static constexpr int DefaultTimeOut = 60000;

private:
    void timeOutTick();
    void delayTick();
    void triggerTick();

    QTimer tmTimeOut_;
    QTimer tmWaitEndOfCicle_;
    QTimer tmTrigger_;
    // The watchdog counts as running with an interval of 0 although no timer runs, so that
    // KickTimeOut and StartTimeOut treat it alike whatever the interval.
    bool timeOutEnabled_ = false;
    int timeOutInterval_ = DefaultTimeOut;
    TAction onTimeOut_;
    TAction delayAction_;
    TAction secondAction_;
};
