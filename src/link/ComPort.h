// The serial link thread: owns the port for the life of the link, writes the commands the
// GUI thread queues, cuts what it reads into lines and hands them to the line handler in
// batches, each with one call into the GUI thread. While a batch is being handled the thread
// reads on, so the port never backs up behind a slow handler; the lines it keeps meanwhile
// are bounded, and what passes the bound is dropped, counted and reported.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "link/LineSplitter.h"
#include "link/LinkError.h"
#include "link/Pimpka.h"

class TLinkServer;

class TComPort : public QThread {
public:
    static constexpr int IdleWaitMs = 150; // longest wait for input in one pass where the
                                           // thread cannot sleep until woken
    static constexpr int ReadChunk = 255;  // most bytes taken from the port in one read
    static constexpr int MaxCommandBytes = 255;
    // Most lines handed over in one call: an operator's action waits for the batch being
    // handled, so a batch must stay short whatever has piled up.
    static constexpr int MaxBatchLines = 100;
    // Most lines kept while the handler is behind (some nine minutes of the line at 19200
    // baud). Lines past it are dropped and reported, once per stretch of dropping.
    static constexpr int MaxWaitingLines = 65536;
    // How often a port that vanished while the link ran is tried again under its name.
    static constexpr int ReopenIntervalMs = 2000;

    // Opens and sets up the port, then starts the thread. The port name is a system device
    // name ("ttyS0", "COM1") or a path to a device. A handler, when given, has its list
    // cleared. Throws TLinkError when the port cannot be opened or set up. Must be made on
    // the GUI thread: that is where the handler's calls are served. A port that vanishes
    // later, while the link runs (its device gone), is closed and opened again under the same
    // name every ReopenIntervalMs, with DTR as it was last set; once it is open the handler's
    // LinkReopened is called. Commands queued meanwhile are dropped.
    TComPort(const QString& portName, TPimpka* handler, int baudRate = 19200);
    // Terminates the thread and waits for it.
    ~TComPort() override;

    // Queues "\r\r\r" + text + "\r\n"; written by the thread at most one command per pass,
    // also while a batch is being handled.
    void SendCommand(const QString& text);
    // Discards the bytes read and not yet cut into lines, and the lines not yet handed over.
    void ClearInput();
    // Replaces the handler; nullptr detaches it (lines are then dropped). Once this returns
    // the thread no longer touches the old handler, so it may be destroyed.
    void SetHandler(TPimpka* handler);
    TPimpka* Handler() const;
    // Raise / lower DTR. Throw TLinkError when the driver refuses; a device without
    // modem-control lines (a pseudo-terminal) is left as it is.
    void SetDTR();
    void ClearDTR();

    // Asks the loop to end; it ends at its next check.
    void Terminate();
    // Waits until the thread has ended, serving its pending synchronous call meanwhile (also
    // when called from inside that call). Returns false when timeoutMs ran out first.
    bool WaitFor(int timeoutMs = -1);

    QString LastLine() const; // the line most recently cut from the input
    QString DevicePath() const { return devicePath_; }
    // Whether the port is open now: false while a lost port waits to be opened again.
    bool IsOpen() const;
    int64_t BytesReceived() const { return bytesReceived_.load(); }
    int64_t DroppedBytes() const; // bytes dropped at the receive bound so far
    int64_t DroppedLines() const; // lines dropped because the handler fell too far behind

    // The device a port name stands for: a path is used as it is, a bare name is looked up
    // among the system's serial ports.
    static QString ResolveDevicePath(const QString& portName);

    struct Shared;

protected:
    void run() override;

private:
    void keep(const QStringList& lines);
    void reportDroppedLines();
    bool handOver();
    void report(const QString& message);
    void setDtrLine(bool raise);

    std::shared_ptr<Shared> s_;
    TLinkServer* server_; // lives on the GUI thread, serves the thread's calls there
    QString devicePath_;
    int baudRate_;
    std::atomic<int64_t> bytesReceived_{0};

    // Plain standard mutexes, so that the thread sanitizer sees every hand-over. Taken in this
    // order where both are needed: rxMutex_, then the shared block's.
    mutable std::mutex rxMutex_; // the receive buffer, the waiting lines and LastLine
    TLineSplitter splitter_;
    QString lastLine_;
    QStringList waiting_;       // cut, not yet handed over
    int64_t droppingLines_ = 0; // lines dropped in the running stretch of dropping
    int64_t droppedLinesTotal_ = 0;

    std::mutex queueMutex_;
    QQueue<QByteArray> queue_;
};
