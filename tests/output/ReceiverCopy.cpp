#include "ReceiverCopy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

TReceiverCopy::TReceiverCopy(const QString& dir, const QString& library) {
    const QString target = QDir(dir).filePath(library);
    if (!QFile::exists(target) &&
        !QFile::copy(QCoreApplication::applicationDirPath() + QLatin1Char('/') + library, target))
        qFatal("cannot copy %s into %s", qPrintable(library), qPrintable(dir));
    lib_.setFileName(target);
    if (!lib_.load())
        qFatal("cannot load %s: %s", qPrintable(target), qPrintable(lib_.errorString()));
    setup_ = reinterpret_cast<int (*)(const char*)>(lib_.resolve("Setup"));
    start_ = reinterpret_cast<int (*)()>(lib_.resolve("Start"));
    clear_ = reinterpret_cast<int (*)()>(lib_.resolve("Clear"));
    prepare_ = reinterpret_cast<int (*)(int, double)>(lib_.resolve("Prepare"));
    send_ = reinterpret_cast<int (*)()>(lib_.resolve("Send"));
    stop_ = reinterpret_cast<int (*)()>(lib_.resolve("Stop"));
    choice_ = reinterpret_cast<int (*)(char*, int)>(lib_.resolve("Choice"));
    if (!setup_ || !start_ || !clear_ || !prepare_ || !send_ || !stop_ || !choice_)
        qFatal("%s lacks one of the receiver's functions", qPrintable(target));
    setKind_ = reinterpret_cast<int (*)(int)>(lib_.resolve("SetKind"));
    describe_ = reinterpret_cast<int (*)(int, const char*, const char*)>(lib_.resolve("Describe"));
    setState_ = reinterpret_cast<int (*)(int)>(lib_.resolve("SetState"));
    setCycleTime_ = reinterpret_cast<int (*)(int)>(lib_.resolve("SetCycleTime"));
    prepareProperty_ =
        reinterpret_cast<int (*)(const char*, double)>(lib_.resolve("PrepareProperty"));
    prepareFlags_ = reinterpret_cast<int (*)(int)>(lib_.resolve("PrepareFlags"));
    oldQueues_ = reinterpret_cast<decltype(oldQueues_)>(lib_.resolve("OldQueues"));
    dropOldQueue_ = reinterpret_cast<decltype(dropOldQueue_)>(lib_.resolve("DropOldQueue"));
    sendRecord_ = reinterpret_cast<decltype(sendRecord_)>(lib_.resolve("SendRecord"));
}

std::optional<std::vector<std::pair<QString, long long>>>
TReceiverCopy::OldQueues(const QString& text) {
    std::vector<std::pair<QString, long long>> r;
    auto each = [](const char* destination, long long cycles, void* context) {
        static_cast<std::vector<std::pair<QString, long long>>*>(context)->emplace_back(
            QString::fromUtf8(destination), cycles);
    };
    if (!oldQueues_ || oldQueues_(text.toUtf8().constData(), each, &r) < 0)
        return std::nullopt;
    return r;
}

long long TReceiverCopy::DropOldQueue(const QString& text, const QString& destination) {
    return dropOldQueue_ ? dropOldQueue_(text.toUtf8().constData(), destination.toUtf8().constData())
                         : -1;
}

bool TReceiverCopy::SendRecord(int kind, const QByteArray& json) {
    return sendRecord_ && sendRecord_(kind, json.isNull() ? nullptr : json.constData()) != 0;
}

QFunctionPointer TReceiverCopy::Resolve(const char* name) {
    return lib_.resolve(name);
}

bool TReceiverCopy::SetKind(int kind) {
    return setKind_ && setKind_(kind) != 0;
}
bool TReceiverCopy::Describe(int number, const QString& name, const QString& unit) {
    return describe_ &&
           describe_(number, name.toUtf8().constData(), unit.toUtf8().constData()) != 0;
}
bool TReceiverCopy::SetState(int state) {
    return setState_ && setState_(state) != 0;
}
bool TReceiverCopy::SetCycleTime(int milliseconds) {
    return setCycleTime_ && setCycleTime_(milliseconds) != 0;
}
bool TReceiverCopy::PrepareProperty(const QString& key, double value) {
    return prepareProperty_ && prepareProperty_(key.toUtf8().constData(), value) != 0;
}
bool TReceiverCopy::PrepareFlags(int flags) {
    return prepareFlags_ && prepareFlags_(flags) != 0;
}

bool TReceiverCopy::DeliverKind(int kind, const std::vector<std::pair<int, double>>& values) {
    Clear();
    SetKind(kind);
    for (const auto& [n, v] : values)
        Prepare(n, v);
    return Send();
}

bool TReceiverCopy::Setup(const QString& text) {
    return setup_(text.toUtf8().constData()) != 0;
}
void TReceiverCopy::Start() {
    start_();
}
void TReceiverCopy::Clear() {
    clear_();
}
void TReceiverCopy::Prepare(int number, double concentration) {
    prepare_(number, concentration);
}
bool TReceiverCopy::Send() {
    return send_() != 0;
}
void TReceiverCopy::Stop() {
    stop_();
}

bool TReceiverCopy::Choice(QString& text, int capacity) {
    std::vector<char> buf(static_cast<size_t>(capacity), '\0');
    const QByteArray in = text.toUtf8().left(capacity - 1);
    std::copy(in.begin(), in.end(), buf.begin());
    if (!choice_(buf.data(), capacity))
        return false;
    text = QString::fromUtf8(buf.data());
    return true;
}

bool TReceiverCopy::Deliver(const std::vector<std::pair<int, double>>& values) {
    Clear();
    for (const auto& [n, v] : values)
        Prepare(n, v);
    return Send();
}

namespace {
std::mutex logLock;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;
} // namespace

TLogCapture::TLogCapture() {
    std::lock_guard l(logLock);
    logLines.clear();
    previousHandler = qInstallMessageHandler(&TLogCapture::handler);
}

TLogCapture::~TLogCapture() {
    qInstallMessageHandler(previousHandler);
}

void TLogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && QByteArray(context.category) == "kestrola.output") {
        std::lock_guard l(logLock);
        logLines << text;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

QStringList TLogCapture::Lines() {
    std::lock_guard l(logLock);
    return logLines;
}

bool TLogCapture::Contains(const QString& part) {
    for (const QString& line : Lines())
        if (line.contains(part))
            return true;
    return false;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}
