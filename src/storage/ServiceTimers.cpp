#include "ServiceTimers.h"

#include <utility>

TServiceTimers::TServiceTimers() {
    tmTimeOut_.setObjectName(QStringLiteral("tmTimeOut"));
    tmWaitEndOfCicle_.setObjectName(QStringLiteral("tmWaitEndOfCicle"));
    tmTrigger_.setObjectName(QStringLiteral("tmTrigger"));
    // Precise timers never fire early: the trigger's 10 ms is a lower bound on the DTR pulse.
    for (QTimer* t : {&tmTimeOut_, &tmWaitEndOfCicle_, &tmTrigger_})
        t->setTimerType(Qt::PreciseTimer);
    tmTimeOut_.setInterval(DefaultTimeOut);
    tmTrigger_.setInterval(TriggerInterval);
    QObject::connect(&tmTimeOut_, &QTimer::timeout, &tmTimeOut_, [this] { timeOutTick(); });
    QObject::connect(&tmWaitEndOfCicle_, &QTimer::timeout, &tmWaitEndOfCicle_,
                     [this] { delayTick(); });
    QObject::connect(&tmTrigger_, &QTimer::timeout, &tmTrigger_, [this] { triggerTick(); });
}

void TServiceTimers::SetOnTimeOut(TAction action) {
    onTimeOut_ = std::move(action);
}

void TServiceTimers::SetTimeOut(int ms) {
    StopTimeOut();
    timeOutInterval_ = ms;
}

void TServiceTimers::StartTimeOut() {
    if (timeOutEnabled_)
        return;
    timeOutEnabled_ = true;
    if (timeOutInterval_ > 0)
        tmTimeOut_.start(timeOutInterval_);
}

void TServiceTimers::StopTimeOut() {
    timeOutEnabled_ = false;
    tmTimeOut_.stop();
}

void TServiceTimers::KickTimeOut() {
    if (!timeOutEnabled_)
        return;
    StopTimeOut();
    StartTimeOut();
}

void TServiceTimers::timeOutTick() {
    if (!timeOutEnabled_)
        return;
    StopTimeOut();
    // A copy: the action may replace the slot it was called from.
    if (TAction a = onTimeOut_)
        a();
}

void TServiceTimers::ScheduleCall(int ms, TAction action) {
    tmWaitEndOfCicle_.stop();
    delayAction_ = std::move(action);
    tmWaitEndOfCicle_.start(ms > 0 ? ms : 0);
}

void TServiceTimers::CancelCall() {
    delayAction_ = nullptr;
    tmWaitEndOfCicle_.stop();
}

void TServiceTimers::delayTick() {
    tmWaitEndOfCicle_.stop();
    // Taken out, not copied: the action usually schedules the next call itself.
    TAction a = std::exchange(delayAction_, nullptr);
    if (a)
        a();
}

void TServiceTimers::PulseCall(TAction first, TAction second) {
    secondAction_ = std::move(second);
    if (first)
        first();
    tmTrigger_.start();
}

void TServiceTimers::triggerTick() {
    if (!tmTrigger_.isActive())
        return;
    tmTrigger_.stop();
    if (TAction a = secondAction_)
        a();
}
