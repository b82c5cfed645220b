// The measurement run's line handler: the list the link thread fills, drained on the GUI
// thread by the dispatcher that drives the run's cycle and recovery.
#pragma once

#include <functional>
#include <vector>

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
    // Runs `action` as soon as the batch being handled is over; at once when none is.
    void AfterBatch(std::function<void()> action);

private:
    void dispatch();

    TRunControl& run_;
    bool busy_ = false;
    std::vector<std::function<void()>> afterBatch_;
};
