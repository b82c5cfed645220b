// The data-receiver library shipped with Kestrola. The receiver text names where each cycle
// goes: a directory gets one JSON file per cycle, a broker one MQTT message, a Modbus TCP port
// the latest composition; the README describes them. Plain C outside, the receiver inside.
#include "OutPut.h"

#include <QApplication>
#include <QString>
#include <cstring>

#include "Log.h"
#include "Receiver.h"

namespace {
// A text of the interface: UTF-8, at most OUTPUT_TEXT_BYTES bytes. Reading one byte more lets
// a longer text be seen as too long instead of being cut.
QString fromInterface(const char* text, size_t max) {
    if (!text)
        return {};
    return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, max)));
}
} // namespace

extern "C" {

int Setup(const char* directory) {
    return TReceiver::Instance().Setup(fromInterface(directory, OUTPUT_TEXT_BYTES + 1)) ? 1 : 0;
}

int Start(void) {
    TReceiver::Instance().Start();
    return 1;
}

int Clear(void) {
    TReceiver::Instance().Clear();
    return 1;
}

int Prepare(int number, double concentration) {
    TReceiver::Instance().Prepare(number, concentration);
    return 1;
}

int Send(void) {
    return TReceiver::Instance().Send() ? 1 : 0;
}

int Stop(void) {
    TReceiver::Instance().Stop();
    return 1;
}

int Choice(char* text, int capacity) {
    if (!text || capacity <= 1 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    QString value = fromInterface(text, static_cast<size_t>(capacity));
    if (!TReceiver::Instance().Choice(value, capacity - 1))
        return 0;
    const QByteArray bytes = value.toUtf8(); // fits: Choice refused anything longer
    std::memcpy(text, bytes.constData(), static_cast<size_t>(bytes.size()));
    text[bytes.size()] = '\0';
    return 1;
}

} // extern "C"

extern "C" {

int SetKind(int kind) {
    return TReceiver::Instance().SetKind(kind) ? 1 : 0;
}

int Describe(int number, const char* name, const char* unit) {
    return TReceiver::Instance().Describe(number, fromInterface(name, OUTPUT_TEXT_BYTES),
                                          fromInterface(unit, OUTPUT_TEXT_BYTES))
               ? 1
               : 0;
}

int SetState(int state) {
    TReceiver::Instance().SetState(state);
    return 1;
}

int SetCycleTime(int milliseconds) {
    if (milliseconds < 0)
        return 0;
    TReceiver::Instance().SetCycleTime(milliseconds);
    return 1;
}

int PrepareProperty(const char* key, double value) {
    return TReceiver::Instance().PrepareProperty(fromInterface(key, OUTPUT_TEXT_BYTES), value) ? 1
                                                                                               : 0;
}

int PrepareFlags(int flags) {
    TReceiver::Instance().PrepareFlags(flags);
    return 1;
}

int OldQueues(const char* text, OutPutQueueFn each, void* context) {
    const auto queues =
        TReceiver::Instance().OldQueues(fromInterface(text, OUTPUT_TEXT_BYTES + 1));
    if (!queues)
        return -1;
    if (each)
        for (const auto& [destination, cycles] : *queues)
            each(destination.toUtf8().constData(), cycles, context);
    return static_cast<int>(queues->size());
}

int LastError(char* text, int capacity) {
    if (!text || capacity <= 1)
        return 0;
    const QString reason = LastWarning();
    if (reason.isEmpty())
        return 0;
    QByteArray bytes = reason.toUtf8();
    if (bytes.size() > capacity - 1) {
        qsizetype n = capacity - 1;
        // Back to the first byte of a character (continuation bytes are 10xxxxxx).
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
        bytes.truncate(n);
    }
    std::memcpy(text, bytes.constData(), static_cast<size_t>(bytes.size()));
    text[bytes.size()] = '\0';
    return 1;
}

int SendRecord(int kind, const char* json) {
    if (!json)
        return 0;
    return TReceiver::Instance().SendRecord(kind, QByteArray(json)) ? 1 : 0;
}

long long DropOldQueue(const char* text, const char* destination) {
    if (!destination)
        return -1;
    return TReceiver::Instance().DropOldQueue(fromInterface(text, OUTPUT_TEXT_BYTES + 1),
                                              QString::fromUtf8(destination));
}

} // extern "C"
