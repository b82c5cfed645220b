// The shipped receiver library, copied into a directory of the test's own and loaded from
// there: each copy is a separate library with its own remembered text, queue and settings
// file beside it, as if it were installed beside its own program.
#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TReceiverCopy {
public:
    // Copies `library` (the shipped libOutPut.so unless told) from beside the test program into
    // `dir` (if not there yet) and loads it.
    explicit TReceiverCopy(const QString& dir,
                           const QString& library = QStringLiteral("libOutPut.so"));
    // Another function the copy exports; null when it exports none of that name.
    QFunctionPointer Resolve(const char* name);

    bool Setup(const QString& text);
    void Start();
    void Clear();
    void Prepare(int number, double concentration);
    bool Send();
    void Stop();
    // The interface's Choice on a buffer of `capacity` bytes holding `text`; the text after it.
    bool Choice(QString& text, int capacity = 4 * 255 + 1);
    // Clear, Prepare(n, v) for each value, Send.
    bool Deliver(const std::vector<std::pair<int, double>>& values);
    // Clear, SetKind(kind), Prepare(n, v) for each value, Send.
    bool DeliverKind(int kind, const std::vector<std::pair<int, double>>& values);

    // The optional entry points; the shipped library exports them all.
    bool SetKind(int kind);
    bool Describe(int number, const QString& name, const QString& unit);
    bool SetState(int state);
    bool SetCycleTime(int milliseconds);
    bool PrepareProperty(const QString& key, double value);
    bool PrepareFlags(int flags);
    // OldQueues as destination and cycles; nullopt when the library says -1.
    std::optional<std::vector<std::pair<QString, long long>>> OldQueues(const QString& text);
    long long DropOldQueue(const QString& text, const QString& destination);
    // SendRecord; `json` handed over as it stands (a null pointer when null).
    bool SendRecord(int kind, const QByteArray& json);

private:
    QLibrary lib_;
    int (*setup_)(const char*) = nullptr;
    int (*start_)() = nullptr;
    int (*clear_)() = nullptr;
    int (*prepare_)(int, double) = nullptr;
    int (*send_)() = nullptr;
    int (*stop_)() = nullptr;
    int (*choice_)(char*, int) = nullptr;
    int (*setKind_)(int) = nullptr;
    int (*describe_)(int, const char*, const char*) = nullptr;
    int (*setState_)(int) = nullptr;
    int (*setCycleTime_)(int) = nullptr;
    int (*prepareProperty_)(const char*, double) = nullptr;
    int (*prepareFlags_)(int) = nullptr;
    int (*oldQueues_)(const char*, void (*)(const char*, long long, void*), void*) = nullptr;
    long long (*dropOldQueue_)(const char*, const char*) = nullptr;
    int (*sendRecord_)(int, const char*) = nullptr;
};

// Collects what the receiver logs (category kestrola.output) while it lives.
class TLogCapture {
public:
    TLogCapture();
    ~TLogCapture();
    QStringList Lines();
    bool Contains(const QString& part);

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString&);
};

// Waits until `done` holds or `ms` milliseconds pass, serving the event loop meanwhile.
bool WaitFor(const std::function<bool()>& done, int ms = 10000);
