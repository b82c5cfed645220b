// The measurement run's line handler: the list the link thread fills, drained on the GUI
// thread by the dispatcher that drives the run's cycle and recovery.
#pragma once

#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

#include "link/Pimpka.h"

class TRunControl;

class THandling : public TPimpka {
public:
    explicit THandling(TRunControl& run);

    // Takes the lines the link handed over and dispatches every line waiting; a call made
    // while a batch is already being handled only adds its lines to that batch.
    void ProcessLines() override;
    void ProcessPending() override { ProcessLines(); }
    void LinkError(const QString& message) override;
    // The run starts again as after a power-up, between two batches of lines.
    void LinkReopened(const QString& device) override;

    // Forgets every line, handed over or taken.
    void Clear();
    // Lines taken and not yet dispatched.
    int LinesLeft() const { return static_cast<int>(taken_.size()); }

    bool Busy() const { return busy_; }
    // Runs an operator's `action` between two batches of lines, in the order the actions were
    // asked for, each after the one before it has returned: at once when no batch is being
    // handled and none waits; otherwise from a timer armed when the batch ends. Lines that
    // come before that timer has fired are taken but not handled, so an action waits for the
    // one batch at most however fast lines come. Run from the event loop and not inside the
    // link's call, an action that opens a dialog lets the next batches be handled meanwhile
    // (the actions after it wait for it).
    void AfterBatch(std::function<void()> action);
    // Actions asked for and not yet started.
    int ActionsWaiting() const { return static_cast<int>(actions_.size()); }

private:
    void batch();
    void dispatch();
    void runActions();

    TRunControl& run_;
    std::deque<QString> taken_; // lines taken from the link's list, in order
    bool busy_ = false;
    std::deque<std::function<void()>> actions_;
    bool running_ = false; // runActions is on the stack
    // A timer and not a posted call: a dialog opened from a posted call would not see the
    // link's calls posted before it began until something else was posted.
    QTimer actionTimer_;
};
