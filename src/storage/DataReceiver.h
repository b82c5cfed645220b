// The data receiver as the rest of the program calls it: the loaded library, or a stand-in
// in tests.
#pragma once

#include <QString>

class IDataReceiver {
public:
    virtual ~IDataReceiver() = default;
    virtual void Setup(const QString& directory) = 0;
    virtual void Start() = 0;
    virtual void Clear() = 0;
    virtual void Prepare(int number, double concentration) = 0;
    virtual bool Send() = 0;
    virtual void Stop() = 0;
    virtual bool Choice(QString& text) = 0;

    // Optional calls (see OutPut.h): a receiver library that does not export them ignores
    // them, and so does a stand-in that does not override them.
    virtual void SetKind(int /*kind*/) {}
    virtual void Describe(int /*number*/, const QString& /*name*/, const QString& /*unit*/) {}
    virtual void SetState(int /*state*/) {}
    virtual void SetCycleTime(int /*milliseconds*/) {}
    virtual void PrepareProperty(const QString& /*key*/, double /*value*/) {}
    virtual void PrepareFlags(int /*flags*/) {}
};
