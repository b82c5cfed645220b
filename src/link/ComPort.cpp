// The serial link thread.
//
// Hand-over between the threads: the link thread appends a batch of lines to the handler's
// list, marks a call pending and posts a wake-up to a small server object on the GUI thread;
// the GUI thread runs the handler's ProcessLines there (or from inside WaitFor) and clears
// the mark. The handler's list is touched by the link thread only while no call is pending,
// and by the GUI thread only inside the call. Meanwhile the link thread goes on reading into
// its own list of waiting lines and writing commands, and hands the next batch over once the
// call is done. All state the two threads share sits in one shared block guarded by a
// standard mutex, so a late wake-up that arrives after the link object is gone touches
// nothing that has been freed.
//
// With nothing to do the thread sleeps until input comes or it is woken (a command queued, a
// call done, a stop), through an event counter that keeps a wake-up given before it sleeps.
#include "ComPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <cerrno>
#include <chrono>
#include <condition_variable>

#ifdef __linux__
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include "link/ModemLines.h"
#include "link/Texts.h"

Q_LOGGING_CATEGORY(lcLink, "kestrola.link", QtWarningMsg)

struct TComPort::Shared {
    enum class OpenState { Pending, Open, Failed };

    std::mutex m;
    std::condition_variable cv;
    TPimpka* handler = nullptr;
    OpenState open = OpenState::Pending;
    QString openError;
    TPortHandle handle{};
    bool handleValid = false;
    bool stop = false;
    bool callPending = false; // a batch waits for ProcessLines
    bool callServing = false; // ProcessLines of that batch is running on the GUI thread
    bool finished = false;    // the loop has ended and the port is closed
    QString device;           // the port's device path, for the handler
    QStringList reports;      // messages for the handler's LinkError
    bool reopened = false;    // the lost port is open again: the handler is to hear it
    bool dtrRaised = false;   // as last asked, restored when a lost port is opened again
    // Wakes the thread from a wait with no time limit; -1 where there is none, and the thread
    // then waits one idle pass at a time.
    int wakeFd = -1;

    Shared() {
#ifdef __linux__
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#endif
    }
    ~Shared() {
#ifdef __linux__
        if (wakeFd >= 0)
            ::close(wakeFd);
#endif
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    void Wake() const {
#ifdef __linux__
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
        }
#endif
    }
};

// Lives on the GUI thread; Serve runs there, posted by the link thread or called by WaitFor.
class TLinkServer : public QObject {
    Q_OBJECT
public:
    explicit TLinkServer(std::shared_ptr<TComPort::Shared> s) : s_(std::move(s)) {}
    Q_INVOKABLE void Serve();

private:
    std::shared_ptr<TComPort::Shared> s_;
};

namespace {

void SafeLinkError(TPimpka* handler, const QString& message) {
    try {
        handler->LinkError(message);
    } catch (...) {
        // The report has nowhere else to go; the link must go on.
    }
}

// Waits until the port has input (taken into the port's buffer) or wakeFd is written (its
// count then cleared), for as long as that takes. Where the thread cannot be woken so, waits
// for input for at most one idle pass. False when the wait ended because of the port but may
// not have waited at all (a hang-up or an error shows at once): the caller then keeps its pass
// at the idle length.
bool WaitForInputOrWake(QSerialPort& port, int wakeFd) {
#ifdef __linux__
    if (wakeFd >= 0) {
        pollfd fds[2] = {{static_cast<int>(port.handle()), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int n = 0;
        do
            n = ::poll(fds, 2, -1);
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const auto r = ::read(wakeFd, &count, sizeof count);
            }
            if (!fds[0].revents)
                return true;
            // Input, a hang-up or an error: the port takes what there is, or finds what
            // failed.
            port.waitForReadyRead(0);
            return false;
        }
    }
#else
    (void)wakeFd;
#endif
    port.waitForReadyRead(TComPort::IdleWaitMs);
    return false;
}

QString OpenAndSetUp(QSerialPort& port, const QString& path, int baudRate) {
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite))
        return LinkTexts::CreateFailed;
    const QString bad = LinkTexts::BadParameters;
    if (!port.setBaudRate(baudRate) || !port.setDataBits(QSerialPort::Data8) ||
        !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop) ||
        !port.setFlowControl(QSerialPort::NoFlowControl))
        return bad;
    port.setReadBufferSize(8192);
    // DTR starts low and is driven only by SetDTR / ClearDTR.
    if (SetModemLine(port.handle(), TModemLine::Dtr, false) == TModemResult::Refused)
        return bad;
    // The instrument does not use RTS; a refusal to lower it changes nothing we rely on.
    SetModemLine(port.handle(), TModemLine::Rts, false);
    return {};
}

} // namespace

void TLinkServer::Serve() {
    // Only the local copy is used below: the handler may destroy the link (and this object)
    // from a nested event loop while ProcessLines runs.
    const std::shared_ptr<TComPort::Shared> s = s_;
    QStringList reports;
    TPimpka* handler = nullptr;
    {
        std::lock_guard lk(s->m);
        reports.swap(s->reports);
        handler = s->handler;
    }
    bool reopened = false;
    QString device;
    {
        std::lock_guard lk(s->m);
        reopened = std::exchange(s->reopened, false);
        device = s->device;
    }
    if (handler) {
        for (const QString& r : reports)
            SafeLinkError(handler, r);
        if (reopened) {
            try {
                handler->LinkReopened(device);
            } catch (...) {
                // The link goes on; the run's own watchdog still sees a dead instrument.
            }
        }
    }

    {
        std::lock_guard lk(s->m);
        if (!s->callPending || s->callServing)
            return;
        s->callServing = true;
        handler = s->handler; // looked up again: it may have changed since the batch
    }
    QString failure;
    if (handler) {
        try {
            handler->ProcessLines();
        } catch (const TLinkError& e) {
            failure = LinkTexts::HandlerFailed.arg(e.Message());
        } catch (const std::exception& e) {
            failure = LinkTexts::HandlerFailed.arg(QString::fromUtf8(e.what()));
        } catch (...) {
            failure = LinkTexts::HandlerFailedUnknown;
        }
    }
    if (!failure.isEmpty()) {
        TPimpka* current = nullptr;
        {
            std::lock_guard lk(s->m);
            current = s->handler;
        }
        if (current)
            SafeLinkError(current, failure);
    }
    {
        std::lock_guard lk(s->m);
        s->callServing = false;
        s->callPending = false;
    }
    s->cv.notify_all();
    s->Wake(); // the next batch may be waiting
}

TComPort::TComPort(const QString& portName, TPimpka* handler, int baudRate)
    : s_(std::make_shared<Shared>()), server_(new TLinkServer(s_)),
      devicePath_(ResolveDevicePath(portName)), baudRate_(baudRate) {
    if (handler)
        handler->Clear();
    s_->handler = handler;
    s_->device = devicePath_;
    start(QThread::LowPriority);
    std::unique_lock lk(s_->m);
    s_->cv.wait(lk, [&] { return s_->open != Shared::OpenState::Pending; });
    if (s_->open == Shared::OpenState::Failed) {
        const QString message = s_->openError;
        lk.unlock();
        QThread::wait();
        delete server_;
        throw TLinkError(message);
    }
}

TComPort::~TComPort() {
    Terminate();
    WaitFor();
    bool serving = false;
    {
        std::lock_guard lk(s_->m);
        serving = s_->callServing;
    }
    // Destroyed from inside the handler's call: the server is still on the call stack.
    if (serving)
        server_->deleteLater();
    else
        delete server_;
}

QString TComPort::ResolveDevicePath(const QString& portName) {
    if (portName.contains(QLatin1Char('/')) || portName.contains(QLatin1Char('\\')))
        return portName;
    const QSerialPortInfo info(portName);
    if (!info.isNull())
        return info.systemLocation();
#ifdef _WIN32
    return portName;
#else
    return QStringLiteral("/dev/") + portName;
#endif
}

void TComPort::SendCommand(const QString& text) {
    qCDebug(lcLink) << "command" << text;
    QByteArray framed = "\r\r\r" + text.toLatin1() + "\r\n";
    framed.truncate(MaxCommandBytes);
    {
        std::lock_guard lk(queueMutex_);
        queue_.enqueue(framed);
    }
    s_->cv.notify_all();
    s_->Wake();
}

void TComPort::ClearInput() {
    std::lock_guard lk(rxMutex_);
    splitter_.Clear();
    waiting_.clear();
}

void TComPort::SetHandler(TPimpka* handler) {
    {
        std::lock_guard lk(s_->m);
        s_->handler = handler;
    }
    s_->Wake(); // lines kept meanwhile go to the new handler
}

TPimpka* TComPort::Handler() const {
    std::lock_guard lk(s_->m);
    return s_->handler;
}

void TComPort::setDtrLine(bool raise) {
    std::lock_guard lk(s_->m);
    // The lock keeps the thread from closing the port under the request.
    if (!s_->handleValid ||
        SetModemLine(s_->handle, TModemLine::Dtr, raise) == TModemResult::Refused)
        throw TLinkError(LinkTexts::BadParameters);
    s_->dtrRaised = raise;
}

void TComPort::SetDTR() {
    setDtrLine(true);
}

void TComPort::ClearDTR() {
    setDtrLine(false);
}

void TComPort::Terminate() {
    {
        std::lock_guard lk(s_->m);
        s_->stop = true;
    }
    s_->cv.notify_all();
    s_->Wake();
    requestInterruption();
}

bool TComPort::WaitFor(int timeoutMs) {
    if (QThread::currentThread() == this)
        return false;
    const auto s = s_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lk(s->m);
    while (!s->finished) {
        if ((s->callPending && !s->callServing) || !s->reports.isEmpty()) {
            lk.unlock();
            server_->Serve();
            lk.lock();
            continue;
        }
        if (timeoutMs < 0)
            s->cv.wait(lk);
        else if (s->cv.wait_until(lk, deadline) == std::cv_status::timeout && !s->finished)
            return false;
    }
    lk.unlock();
    return QThread::wait(timeoutMs < 0
                             ? QDeadlineTimer(QDeadlineTimer::Forever)
                             : QDeadlineTimer(std::max<int64_t>(
                                   0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count())));
}

bool TComPort::IsOpen() const {
    std::lock_guard lk(s_->m);
    return s_->handleValid;
}

QString TComPort::LastLine() const {
    std::lock_guard lk(rxMutex_);
    return lastLine_;
}

int64_t TComPort::DroppedBytes() const {
    std::lock_guard lk(rxMutex_);
    return splitter_.DroppedTotal();
}

int64_t TComPort::DroppedLines() const {
    std::lock_guard lk(rxMutex_);
    return droppedLinesTotal_;
}

void TComPort::report(const QString& message) {
    {
        std::lock_guard lk(s_->m);
        s_->reports.append(message);
    }
    s_->cv.notify_all();
    QMetaObject::invokeMethod(server_, "Serve", Qt::QueuedConnection);
}

// Tells the lines dropped since the last time it was told. Under rxMutex_.
void TComPort::reportDroppedLines() {
    report(LinkTexts::LinesDropped.arg(std::exchange(droppingLines_, 0)));
}

// Keeps freshly cut lines until they can be handed over; past the bound they are dropped and
// counted. Under rxMutex_.
void TComPort::keep(const QStringList& lines) {
    for (const QString& line : lines) {
        if (waiting_.size() < MaxWaitingLines) {
            waiting_.append(line);
            continue;
        }
        ++droppedLinesTotal_;
        // A stretch that goes on and on is told on its way, not only once it is over.
        if (++droppingLines_ == MaxWaitingLines)
            reportDroppedLines();
    }
}

// Hands the next batch of waiting lines to the handler when no call is pending; true when a
// batch went. With no handler the waiting lines are dropped, as the port's input is then.
bool TComPort::handOver() {
    std::lock_guard rx(rxMutex_);
    // Lines dropped since the last batch went are told before the next one goes (the
    // handler is taking lines again, so the stretch of dropping is over).
    if (droppingLines_ > 0 && waiting_.size() < MaxWaitingLines)
        reportDroppedLines();
    if (waiting_.isEmpty())
        return false;
    {
        std::lock_guard lk(s_->m);
        if (s_->callPending)
            return false;
        TPimpka* handler = s_->handler;
        if (!handler) {
            waiting_.clear();
            return false;
        }
        const qsizetype n = std::min<qsizetype>(waiting_.size(), MaxBatchLines);
        for (qsizetype i = 0; i < n; ++i) {
            qCDebug(lcLink) << "line" << waiting_.at(i);
            handler->Add(waiting_.at(i));
        }
        waiting_.remove(0, n);
        s_->callPending = true;
    }
    s_->cv.notify_all(); // WaitFor may be waiting to serve it
    QMetaObject::invokeMethod(server_, "Serve", Qt::QueuedConnection);
    return true;
}

void TComPort::run() {
    const auto s = s_;
    QSerialPort port;
    const QString error = OpenAndSetUp(port, devicePath_, baudRate_);
    {
        std::lock_guard lk(s->m);
        s->openError = error;
        s->open = error.isEmpty() ? Shared::OpenState::Open : Shared::OpenState::Failed;
        if (error.isEmpty()) {
            s->handle = port.handle();
            s->handleValid = true;
        }
    }
    s->cv.notify_all();
    if (!error.isEmpty())
        return;

    const auto stopAsked = [&] {
        std::lock_guard lk(s->m);
        return s->stop;
    };
    const auto commandQueued = [&] {
        std::lock_guard lk(queueMutex_);
        return !queue_.isEmpty();
    };
    // Something to hand over that can go now.
    const auto batchReady = [&] {
        std::lock_guard rx(rxMutex_);
        if (waiting_.isEmpty())
            return false;
        std::lock_guard lk(s->m);
        return !s->callPending;
    };
    QStringList lines;
    std::vector<int64_t> episodes;
    QElapsedTimer pass;
    // While the port is lost: since the last attempt to open it again.
    QElapsedTimer lostFor;
    const auto lose = [&] {
        const QString why = QFileInfo::exists(devicePath_) ? port.errorString()
                                                           : QStringLiteral("its device is gone");
        qCWarning(lcLink).noquote()
            << "port" << devicePath_ << "lost (" + why + "); opening it again every"
            << ReopenIntervalMs << "ms";
        {
            std::lock_guard lk(s->m);
            s->handleValid = false;
        }
        port.close();
        lostFor.start();
    };
    // Gone rather than failing once: the driver says the device went, or its name is no
    // longer there (a pseudo-terminal whose other end closed only hangs up).
    const auto gone = [&] {
        return port.error() == QSerialPort::ResourceError || !QFileInfo::exists(devicePath_);
    };
    while (!stopAsked()) {
        if (lostFor.isValid()) {
            // Lines read before the port went are still handed over.
            handOver();
            const auto left = ReopenIntervalMs - lostFor.elapsed();
            if (left > 0) {
                std::unique_lock lk(s->m);
                s->cv.wait_for(lk, std::chrono::milliseconds(std::min<qint64>(left, IdleWaitMs)),
                               [&] { return s->stop; });
                continue;
            }
            // Commands meant for the instrument while it could not hear them are stale now.
            {
                std::lock_guard lk(queueMutex_);
                queue_.clear();
            }
            if (!OpenAndSetUp(port, devicePath_, baudRate_).isEmpty()) {
                port.close();
                lostFor.start();
                continue;
            }
            {
                std::lock_guard rx(rxMutex_);
                splitter_.Clear(); // the part of a line read before the port went
            }
            {
                std::lock_guard lk(s->m);
                s->handle = port.handle();
                s->handleValid = true;
                if (s->dtrRaised)
                    SetModemLine(s->handle, TModemLine::Dtr, true);
                s->reopened = true;
            }
            lostFor.invalidate();
            qCInfo(lcLink).noquote() << "port" << devicePath_ << "open again";
            QMetaObject::invokeMethod(server_, "Serve", Qt::QueuedConnection);
            continue;
        }
        pass.start();
        // 1. With nothing to read, write or hand over, sleep until input comes or the thread is
        // woken (a command, the end of a call, a stop).
        bool gotInput = false;
        bool slept = true;
        if (port.bytesAvailable() == 0 && !commandQueued() && !batchReady())
            slept = WaitForInputOrWake(port, s->wakeFd);
        // 2. Read what has come, a bounded amount per pass so that commands and hand-overs
        // keep their turn. Taking the bytes and cutting them is one step under the receive
        // lock: ClearInput, and BytesReceived as seen by the GUI thread, never fall between
        // the two.
        for (int chunk = 0; chunk < 16; ++chunk) {
            if (port.bytesAvailable() == 0 && !port.waitForReadyRead(0))
                break;
            lines.clear();
            episodes.clear();
            {
                std::lock_guard lk(rxMutex_);
                const QByteArray data = port.read(ReadChunk);
                if (data.isEmpty())
                    break;
                gotInput = true;
                splitter_.Feed(data.constData(), data.size(), lines, episodes);
                if (!lines.isEmpty())
                    lastLine_ = lines.constLast();
                bytesReceived_ += data.size();
                keep(lines);
            }
            for (const int64_t dropped : episodes)
                report(LinkTexts::ReceiveOverflow.arg(dropped));
        }
        if (port.error() != QSerialPort::NoError) {
            if (gone()) {
                lose();
                continue;
            }
            port.clearError();
        }
        // 3. Hand the next batch over, unless the last one is still being handled.
        const bool handed = handOver();
        // 4. At most one command per pass; a failed write drops it.
        QByteArray command;
        {
            std::lock_guard lk(queueMutex_);
            if (!queue_.isEmpty())
                command = queue_.dequeue();
        }
        if (!command.isEmpty() && port.write(command) > 0)
            port.waitForBytesWritten(1000);
        if (!slept && !gotInput && !handed && command.isEmpty()) {
            if (!QFileInfo::exists(devicePath_)) {
                lose();
                continue;
            }
            // A failing port returns at once: keep the pass at its idle length.
            const auto left = IdleWaitMs - pass.elapsed();
            if (left > 0) {
                std::unique_lock lk(s->m);
                s->cv.wait_for(lk, std::chrono::milliseconds(left),
                               [&] { return s->stop || commandQueued(); });
            }
        }
    }
    {
        std::lock_guard lk(rxMutex_);
        if (droppingLines_ > 0)
            reportDroppedLines();
    }
    {
        std::lock_guard lk(s->m);
        s->handleValid = false;
    }
    port.close();
    {
        // A batch handed over and not yet taken is handled before the link counts as ended
        // (WaitFor serves it); one being handled when the stop came is left to finish.
        std::unique_lock lk(s->m);
        s->cv.wait(lk, [&] { return !s->callPending || s->callServing; });
        s->finished = true;
    }
    s->cv.notify_all();
}

#include "ComPort.moc"
