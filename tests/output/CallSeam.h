// The seamed copy of the receiver library driven from a test: each call it makes through its
// seam (a file call of the file drop, a broker's connection, opening a Modbus port, a bounded
// wait) is counted here, and the test may hold chosen ones as a hung share or a silent name
// server would, or act when one begins.
#pragma once

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class TReceiverCopy;

class TCallSeam {
public:
    // The library file the seamed copy is loaded from (see TReceiverCopy).
    static const QString Library;

    // Hooks into `lib`, a copy of Library. One seam at a time in a process.
    explicit TCallSeam(TReceiverCopy& lib);
    // Lets every held call go on and unhooks.
    ~TCallSeam();
    TCallSeam(const TCallSeam&) = delete;
    TCallSeam& operator=(const TCallSeam&) = delete;

    // Calls named `call` whose subject starts with `prefix` wait from now on until Release (at
    // most 20 s, so that a fault cannot hang the test program).
    void Hold(const QString& call, const QString& prefix);
    void Release(const QString& call, const QString& prefix);
    // Runs `action` on the library's thread that makes the next such call, before it goes on.
    void OnNext(const QString& call, const QString& prefix, std::function<void()> action);
    // How many such calls began, and how many of them are being held now.
    int Began(const QString& call, const QString& prefix);
    int Held(const QString& call, const QString& prefix);

    // Stops the library's exit clock, then moves it on.
    void AdvanceClock(long long milliseconds);
    // The library's exit handler, called now.
    void Shutdown();

private:
    struct Rule {
        QString call, prefix;
        bool hold = false;
        std::function<void()> action;
    };
    struct Call {
        QString call, subject;
        bool held = false;
    };
    static void hook(const char* call, const char* subject);
    void onCall(const QString& call, const QString& subject);

    std::mutex lock_;
    std::condition_variable released_;
    std::vector<Rule> rules_;
    std::vector<Call> calls_;
    void (*setHook_)(void (*)(const char*, const char*)) = nullptr;
    void (*advanceClock_)(long long) = nullptr;
    void (*shutdown_)() = nullptr;
};
