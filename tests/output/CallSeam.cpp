#include "CallSeam.h"

#include <atomic>
#include <chrono>

#include "ReceiverCopy.h"

const QString TCallSeam::Library = QStringLiteral("libOutPutSeamed.so");

namespace {
std::atomic<TCallSeam*> current{nullptr};
}

TCallSeam::TCallSeam(TReceiverCopy& lib) {
    setHook_ = reinterpret_cast<decltype(setHook_)>(lib.Resolve("OutPutSeamSetHook"));
    advanceClock_ = reinterpret_cast<decltype(advanceClock_)>(lib.Resolve("OutPutSeamAdvanceClock"));
    shutdown_ = reinterpret_cast<decltype(shutdown_)>(lib.Resolve("OutPutSeamShutdown"));
    if (!setHook_ || !advanceClock_ || !shutdown_)
        qFatal("the receiver copy has no seam: load %s", qPrintable(Library));
    current = this;
    setHook_(&TCallSeam::hook);
}

TCallSeam::~TCallSeam() {
    {
        std::lock_guard l(lock_);
        rules_.clear();
    }
    released_.notify_all();
    // Calls still being let go finish on their own; new ones no longer come here.
    setHook_(nullptr);
    std::unique_lock l(lock_);
    released_.wait_for(l, std::chrono::seconds(10), [&] {
        for (const Call& c : calls_)
            if (c.held)
                return false;
        return true;
    });
    current = nullptr;
}

void TCallSeam::hook(const char* call, const char* subject) {
    if (TCallSeam* seam = current.load())
        seam->onCall(QString::fromUtf8(call), QString::fromUtf8(subject));
}

void TCallSeam::onCall(const QString& call, const QString& subject) {
    std::function<void()> action;
    size_t index;
    {
        std::lock_guard l(lock_);
        index = calls_.size();
        calls_.push_back({call, subject});
        for (Rule& r : rules_)
            if (r.action && r.call == call && subject.startsWith(r.prefix)) {
                action = std::move(r.action);
                r.action = nullptr;
                break;
            }
    }
    if (action)
        action();
    std::unique_lock l(lock_);
    auto holding = [&] {
        for (const Rule& r : rules_)
            if (r.hold && r.call == call && subject.startsWith(r.prefix))
                return true;
        return false;
    };
    calls_[index].held = holding();
    released_.notify_all();
    released_.wait_for(l, std::chrono::seconds(20), [&] { return !holding(); });
    calls_[index].held = false;
    released_.notify_all();
}

void TCallSeam::Hold(const QString& call, const QString& prefix) {
    std::lock_guard l(lock_);
    rules_.push_back({call, prefix, true, {}});
}

void TCallSeam::Release(const QString& call, const QString& prefix) {
    {
        std::lock_guard l(lock_);
        std::erase_if(rules_,
                      [&](const Rule& r) { return r.hold && r.call == call && r.prefix == prefix; });
    }
    released_.notify_all();
}

void TCallSeam::OnNext(const QString& call, const QString& prefix, std::function<void()> action) {
    std::lock_guard l(lock_);
    rules_.push_back({call, prefix, false, std::move(action)});
}

int TCallSeam::Began(const QString& call, const QString& prefix) {
    std::lock_guard l(lock_);
    int n = 0;
    for (const Call& c : calls_)
        n += c.call == call && c.subject.startsWith(prefix);
    return n;
}

int TCallSeam::Held(const QString& call, const QString& prefix) {
    std::lock_guard l(lock_);
    int n = 0;
    for (const Call& c : calls_)
        n += c.held && c.call == call && c.subject.startsWith(prefix);
    return n;
}

void TCallSeam::AdvanceClock(long long milliseconds) {
    advanceClock_(milliseconds);
}

void TCallSeam::Shutdown() {
    shutdown_();
}
