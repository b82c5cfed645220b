// A pseudo-terminal pair for tests: the link opens the device end, the test plays the
// instrument on the controlling end.
#pragma once

#include <QByteArray>
#include <QString>

class TPtyPair {
public:
    TPtyPair(); // throws std::runtime_error when no pseudo-terminal can be made
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    const QString& DevicePath() const { return devicePath_; }
    void Write(const QByteArray& bytes);
    // Reads until at least size bytes have come or timeoutMs has passed; returns what came.
    QByteArray Read(qsizetype size, int timeoutMs);
    // Reads whatever arrives within timeoutMs.
    QByteArray Drain(int timeoutMs);

private:
    int master_ = -1;
    QString devicePath_;
};
