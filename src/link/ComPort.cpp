// The serial link thread.
//
// Hand-over between the threads: the link thread appends a batch of lines to the handler's
// list, marks a call pending and posts a wake-up to a small server object on the GUI thread;
// the GUI thread runs the handler's ProcessLines there (or from inside WaitFor) and clears
// the mark; the link thread waits for that. All state the two threads share sits in one
// shared block guarded by a standard mutex, so a late wake-up that arrives after the link
// object is gone touches nothing that has been freed.
#include "ComPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <chrono>
#include <condition_variable>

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
    QStringList reports;      // messages for the handler's LinkError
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
    if (handler)
        for (const QString& r : reports)
            SafeLinkError(handler, r);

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
}

TComPort::TComPort(const QString& portName, TPimpka* handler, int baudRate)
    : s_(std::make_shared<Shared>()), server_(new TLinkServer(s_)),
      devicePath_(ResolveDevicePath(portName)), baudRate_(baudRate) {
    if (handler)
        handler->Clear();
    s_->handler = handler;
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
    std::lock_guard lk(queueMutex_);
    queue_.enqueue(framed);
}

void TComPort::ClearInput() {
    std::lock_guard lk(rxMutex_);
    splitter_.Clear();
}

void TComPort::SetHandler(TPimpka* handler) {
    std::lock_guard lk(s_->m);
    s_->handler = handler;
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

QString TComPort::LastLine() const {
    std::lock_guard lk(rxMutex_);
    return lastLine_;
}

int64_t TComPort::DroppedBytes() const {
    std::lock_guard lk(rxMutex_);
    return splitter_.DroppedTotal();
}

void TComPort::report(const QString& message) {
    {
        std::lock_guard lk(s_->m);
        s_->reports.append(message);
    }
    s_->cv.notify_all();
    QMetaObject::invokeMethod(server_, "Serve", Qt::QueuedConnection);
}

void TComPort::deliver(const QStringList& lines) {
    std::unique_lock lk(s_->m);
    TPimpka* handler = s_->handler;
    if (!handler)
        return; // no receiver: the lines are dropped
    for (const QString& line : lines) {
        qCDebug(lcLink) << "line" << line;
        handler->Add(line);
    }
    s_->callPending = true;
    lk.unlock();
    s_->cv.notify_all(); // WaitFor may be waiting to serve it
    QMetaObject::invokeMethod(server_, "Serve", Qt::QueuedConnection);
    lk.lock();
    // Termination from inside the call itself (a nested event loop) must not deadlock: the
    // thread then stops waiting and leaves the call to finish on its own.
    s_->cv.wait(lk, [&] { return !s_->callPending || (s_->stop && s_->callServing); });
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
    QStringList lines;
    std::vector<int64_t> episodes;
    QElapsedTimer pass;
    while (!stopAsked()) {
        pass.start();
        // 1. Read whatever is there, waiting at most one idle pass for it.
        if (port.bytesAvailable() == 0)
            port.waitForReadyRead(IdleWaitMs);
        // 2. Cut lines. Taking the bytes and cutting them is one step under the receive lock:
        // ClearInput, and BytesReceived as seen by the GUI thread, never fall between the two.
        lines.clear();
        episodes.clear();
        QByteArray data;
        {
            std::lock_guard lk(rxMutex_);
            data = port.read(ReadChunk);
            if (!data.isEmpty()) {
                splitter_.Feed(data.constData(), data.size(), lines, episodes);
                if (!lines.isEmpty())
                    lastLine_ = lines.constLast();
                bytesReceived_ += data.size();
            }
        }
        if (port.error() != QSerialPort::NoError)
            port.clearError();
        if (data.isEmpty()) {
            // A failing read returns at once: keep the pass at its idle length.
            const auto left = IdleWaitMs - pass.elapsed();
            if (left > 0) {
                std::unique_lock lk(s->m);
                s->cv.wait_for(lk, std::chrono::milliseconds(left), [&] { return s->stop; });
            }
        } else {
            // 3. Hand the lines over as one batch.
            for (const int64_t dropped : episodes)
                report(LinkTexts::ReceiveOverflow.arg(dropped));
            if (!lines.isEmpty())
                deliver(lines);
        }
        // 4. At most one command per pass; a failed write drops it.
        QByteArray command;
        {
            std::lock_guard lk(queueMutex_);
            if (!queue_.isEmpty())
                command = queue_.dequeue();
        }
        if (!command.isEmpty() && port.write(command) > 0)
            port.waitForBytesWritten(1000);
    }
    {
        std::lock_guard lk(s->m);
        s->handleValid = false;
    }
    port.close();
    {
        std::lock_guard lk(s->m);
        s->finished = true;
    }
    s->cv.notify_all();
}

#include "ComPort.moc"
