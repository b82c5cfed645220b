// A data receiver that takes everything and delivers nowhere, for tests and benchmarks that
// need one but do not look at what it is given.
#pragma once

#include "storage/DataReceiver.h"

struct TQuietReceiver : IDataReceiver {
    void Setup(const QString&) override {}
    void Start() override {}
    void Clear() override {}
    void Prepare(int, double) override {}
    bool Send() override { return true; }
    void Stop() override {}
    bool Choice(QString&) override { return false; }
};
