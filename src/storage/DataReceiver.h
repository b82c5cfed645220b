// The data receiver as the rest of the program calls it: the loaded library, or a stand-in
// in tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Cycles waiting in the receiver's queue for a destination the receiver text no longer names.
struct TOldQueue {
    QString Destination; // as it may be shown: never with a password
    long long Cycles = 0;
    bool operator==(const TOldQueue&) const = default;
};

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
    // The old queues for the receiver text `text`; nullopt when the receiver cannot tell.
    virtual std::optional<std::vector<TOldQueue>> OldQueues(const QString& /*text*/) {
        return std::nullopt;
    }
    // Why the last delivery failed, as the receiver logged it since Start; empty when it
    // cannot tell.
    virtual QString LastError() { return {}; }
    // A record beside the cycles (OUTPUT_RECORD_EVENT, OUTPUT_RECORD_AVERAGE): `json` a UTF-8
    // JSON object; true when the receiver took it.
    virtual bool SendRecord(int /*kind*/, const QByteArray& /*json*/) { return false; }
    // Drops one of them; how many cycles, or -1 when it could not.
    virtual long long DropOldQueue(const QString& /*text*/, const QString& /*destination*/) {
        return -1;
    }
};
