// A line handler that keeps every line the link hands it, for tests that talk to an instrument.
#pragma once

#include <QStringList>

#include "link/Pimpka.h"

class TLineCollector : public TPimpka {
public:
    void ProcessLines() override {
        while (Count() > 0)
            lines << TakeFirst();
    }
    void ProcessPending() override { ProcessLines(); }
    QStringList lines;
};
