// One end of a pseudo-terminal for tests, raw (nothing echoed or translated), with reads
// bounded by deadlines. Made fresh, it is the controlling end of a new pseudo-terminal whose
// device the program's link opens; made from a path, it opens a terminal someone else serves
// (the simulator's), as the program would.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class TPtyEnd {
public:
    TPtyEnd();                             // throws std::runtime_error when none can be made
    explicit TPtyEnd(const QString& path); // throws std::runtime_error naming the path
    ~TPtyEnd();
    TPtyEnd(const TPtyEnd&) = delete;
    TPtyEnd& operator=(const TPtyEnd&) = delete;

    // The device of the other end (empty for an opened path).
    const QString& DevicePath() const { return devicePath_; }
    void Write(QByteArrayView bytes);
    // Reads until at least size bytes have come or timeoutMs has passed; returns what came.
    QByteArray Read(qsizetype size, int timeoutMs);
    // Reads whatever arrives within timeoutMs.
    QByteArray Drain(int timeoutMs);
    // Waits up to timeoutMs for something to arrive, then returns all that is there.
    QByteArray ReadSome(int timeoutMs);
    // True once nobody holds the other end open any more.
    bool OtherEndClosed() const;

private:
    int fd_ = -1;
    QString devicePath_;
};
