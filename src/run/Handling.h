// The measurement run's line handler: the list the link thread fills, drained on the GUI
// thread by the dispatcher that drives the run's cycle and recovery.
#pragma once

#include <QObject>
#include <deque>
#include <functional>

#include "link/Pimpka.h"

class TRunControl;

class THandling : public TPimpka {
public:
    explicit THandling(TRunControl& run) : run_(run) {}

    // Dispatches every waiting line; a call made while one is already running returns at
    // once (its lines are taken by the running one).
    void ProcessLines() override;
    void ProcessPending() override { ProcessLines(); }
    void LinkError(const QString& message) override;

    bool Busy() const { return busy_; }
    // Runs an operator's `action` between two batches of lines, in the order the actions were
    // asked for, each after the one before it has returned: at once when no batch is being
    // handled and none waits; otherwise from a call posted when the batch ends. No batch is
    // handled between that posting and the first action's start, so an action waits for at
    // most the one batch however fast lines come. Run from the event loop, not inside the
    // link's call, an action that opens a dialog lets the next batches be handled meanwhile
    // (the actions after it wait for it).
    void AfterBatch(std::function<void()> action);
    // Actions asked for and not yet started.
    int ActionsWaiting() const { return static_cast<int>(actions_.size()); }

private:
    void dispatch();
    void postActions();
    void runActions();

    TRunControl& run_;
    bool busy_ = false;
    std::deque<std::function<void()>> actions_;
    bool posted_ = false;  // a call to runActions is in the event queue
    bool running_ = false; // runActions is on the stack
    QObject poster_;       // the posted call's receiver, gone with the handler
};
