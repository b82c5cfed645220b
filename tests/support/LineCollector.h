// A line handler that keeps every line the link hands it, call by call, and every report the
// link makes, for tests that talk to an instrument.
#pragma once

#include <QList>
#include <QStringList>
#include <functional>

#include "link/Pimpka.h"

class TLineCollector : public TPimpka {
public:
    void ProcessLines() override {
        QStringList batch;
        while (Count() > 0)
            batch << TakeFirst();
        lines << batch;
        batches.append(batch);
        if (onCall)
            onCall();
    }
    void ProcessPending() override { ProcessLines(); }
    void LinkError(const QString& message) override { errors << message; }
    void LinkReopened(const QString& device) override { reopened << device; }

    QStringList lines;          // every line, in the order it came
    QList<QStringList> batches; // the lines of each call
    QStringList errors;
    QStringList reopened;         // the devices the link opened again after losing them
    std::function<void()> onCall; // run after each call, inside it
};
