#include "FileDrop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Document.h"
#include "Log.h"
#include "Platform.h"
#include "Queue.h"
#include "Texts.h"

namespace {
// As the broker link: a cycle written this long after it was queued is marked historical.
constexpr long long HistoricalAfterMs = 2000;
constexpr auto RetryWait = std::chrono::seconds(1);
// A destination no longer named keeps its queued cycles and is tried less and less often, the
// wait doubling from RetryWait up to this.
constexpr auto OldRetryWaitMax = std::chrono::minutes(5);
// How long the thread still writes queued cycles at exit (within the exit wait).
constexpr auto DrainAtExit = std::chrono::milliseconds(1500);
// Cycles the queue refused that wait in memory for a share that hangs: past this many a new one
// is lost at once rather than kept without bound.
constexpr size_t MaxDirect = 64;

// Writes a new file at a name nobody can guess, in `dir`; its path, or empty.
QString writeTemporary(const QString& dir, const QString& stem, const QByteArray& bytes,
                       bool report = true) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = QDir(dir).filePath(
            QStringLiteral(".%1-%2.tmp")
                .arg(stem)
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        OutPutPlatform::BeforeCall("create", path);
        const int fd = OutPutPlatform::CreateExclusive(path);
        if (fd < 0) {
            if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
                continue; // taken (or planted): another name
            if (report)
                TWarning() << OutPutTexts::WriteFailed.arg(
                    QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno)));
            return {};
        }
        QFile f;
        if (!f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            OutPutPlatform::CloseDescriptor(fd);
            QFile::remove(path);
            return {};
        }
        OutPutPlatform::BeforeCall("write", path);
        if (f.write(bytes) != bytes.size() || !OutPutPlatform::SyncFile(f)) {
            if (report)
                TWarning()
                    << OutPutTexts::WriteFailed.arg(QDir::toNativeSeparators(path), f.errorString());
            f.close();
            QFile::remove(path);
            return {};
        }
        f.close();
        return path;
    }
    if (report)
        TWarning() << OutPutTexts::WriteFailed.arg(
            QDir::toNativeSeparators(dir), QStringLiteral("open"));
    return {};
}
} // namespace

bool DropFile(const QString& dir, const QByteArray& bytes, const QDateTime& now,
              unsigned long long& seq, bool report, const QString& prefix) {
    QDir d(dir);
    OutPutPlatform::BeforeCall("exists", dir);
    if (dir.isEmpty() || !d.exists()) {
        if (report)
            TWarning()
                << OutPutTexts::NoDirectory.arg(QDir::toNativeSeparators(dir));
        return false;
    }
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString tmpPath = writeTemporary(dir, QStringLiteral("kestrola"), bytes, report);
    if (tmpPath.isEmpty())
        return false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = QStringLiteral("%1-%2-%3.json").arg(prefix, stamp).arg(++seq);
        // QFile::rename never replaces: a name already there (a link planted, say) is skipped.
        OutPutPlatform::BeforeCall("rename", d.filePath(name));
        if (QFile::rename(tmpPath, d.filePath(name))) {
            // The rename is what a collector sees; without this a power cut may undo it.
            OutPutPlatform::BeforeCall("syncdir", d.absolutePath());
            if (OutPutPlatform::SyncDir(d.absolutePath()))
                return true;
            if (report)
                TWarning()
                    << OutPutTexts::WriteFailed.arg(d.filePath(name), QStringLiteral("fsync"));
            return false;
        }
        const QFileInfo there(d.filePath(name));
        if (!there.exists() && !there.isSymLink())
            break; // the rename failed for another reason than a name already taken
    }
    if (report)
        TWarning()
            << OutPutTexts::WriteFailed.arg(tmpPath, QStringLiteral("rename"));
    QFile::remove(tmpPath);
    return false;
}

bool ReplaceFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QString tmpPath = writeTemporary(info.absolutePath(), info.fileName(), bytes);
    if (tmpPath.isEmpty())
        return false;
    // QFile::rename refuses to replace; the system's rename replaces in one step (a link of
    // that name is replaced itself, never followed).
    if (!OutPutPlatform::ReplaceByRename(tmpPath, path)) {
        TWarning()
            << OutPutTexts::WriteFailed.arg(path, QStringLiteral("rename"));
        QFile::remove(tmpPath);
        return false;
    }
    return OutPutPlatform::SyncDir(info.absolutePath());
}

struct TFileLink::State {
    QString dir, key;
    std::shared_ptr<TQueue> queue;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false, finished = false;
    std::chrono::steady_clock::time_point drainUntil; // when stopping: how long it may still write
    bool away = false;
    bool old = false;  // no longer named in the receiver text: tried less and less often
    int failures = 0;  // writes failed in a row
    bool hanging = false; // a write outlasted a whole wait of Send's and has not returned yet
    unsigned long long kicks = 0, failedAt = 0; // failedAt: the kick an attempt failed after
    long long lastDone = 0;
    long long writtenRow = -1; // on the disk, not yet off the queue
    unsigned long long fileSeq = 0;
    // Cycles the queue could not take, in the order posted, and what became of the latest.
    struct Direct {
        long long ticket = 0;
        QByteArray payload;
        long long made = 0; // ms since 1970
    };
    std::deque<Direct> direct;
    long long tickets = 0;
    std::map<long long, bool> directDone; // ticket: written

    void run();
    bool drainQueue(std::unique_lock<std::mutex>& l, unsigned long long seen);
    void writeDirect(std::unique_lock<std::mutex>& l);
    void wrote(bool ok);
};

TFileLink::TFileLink(const QString& dir, const QString& key, std::shared_ptr<TQueue> queue)
    : s_(std::make_shared<State>()) {
    s_->dir = dir;
    s_->key = key;
    s_->queue = std::move(queue);
    auto state = s_;
    thread_ = std::thread([state] { state->run(); });
}

TFileLink::~TFileLink() {
    RequestStop();
    Finish(OutPutPlatform::Now() + ExitWait);
}

void TFileLink::Finish(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable())
        return;
    OutPutPlatform::BeforeCall("exit-wait", s_->key);
    std::unique_lock l(s_->lock);
    const bool ended =
        OutPutPlatform::WaitUntil(s_->changed, l, deadline, [&] { return s_->finished; });
    l.unlock();
    if (ended) {
        thread_.join();
        return;
    }
    TWarning() << OutPutTexts::DropSlowExit.arg(
        QDir::toNativeSeparators(s_->dir));
    thread_.detach();
}

void TFileLink::RequestStop() {
    {
        std::lock_guard l(s_->lock);
        if (!s_->stopping)
            s_->drainUntil = std::chrono::steady_clock::now() + DrainAtExit;
        s_->stopping = true;
    }
    s_->changed.notify_all();
}

void TFileLink::State::run() {
    std::unique_lock l(lock);
    unsigned long long seen = kicks;
    bool retry = false; // the last pass left cycles behind (the directory away, say)
    // The first pass comes at once: cycles an earlier run left queued go out without a Send.
    bool first = true;
    for (bool last = false; !last;) {
        // Woken by a Send; while cycles wait, also by a retry now and then. An idle link sleeps
        // until it is needed. At exit the cycles still queued for a directory that is there
        // are written first, for a bounded time; one that is away keeps them for the next start.
        const auto woken = [&] { return first || stopping || kicks != seen; };
        if (retry)
            changed.wait_for(
                l, old ? OldRetryWait(RetryWait, failures, OldRetryWaitMax) : RetryWait, woken);
        else
            changed.wait(l, woken);
        retry = first = false;
        last = stopping;
        if (last && away)
            break;
        seen = kicks;
        retry = drainQueue(l, seen);
        writeDirect(l);
    }
    finished = true;
    changed.notify_all();
}

// Writes the destination's queued cycles in order; true when some were left behind.
bool TFileLink::State::drainQueue(std::unique_lock<std::mutex>& l, unsigned long long seen) {
    if (!queue)
        return false;
    for (;;) {
        if (writtenRow >= 0) {
            // Written but not yet taken off the queue: never write it twice.
            if (!queue->Remove(writtenRow)) {
                failedAt = seen;
                changed.notify_all();
                return true;
            }
            // Records go after the cycles queued before them, so a record's row may be older
            // than a cycle already written: what is done only grows.
            lastDone = std::max(lastDone, writtenRow);
            writtenRow = -1;
            changed.notify_all();
        }
        if (stopping && std::chrono::steady_clock::now() >= drainUntil)
            return true;
        const auto head = queue->Head(key);
        if (!head)
            return false;
        l.unlock(); // a hung share holds up this thread only
        // An average record is a file of its own kind: kestrola-average-<stamp>-<n>.json.
        const bool cycle = head->kind == 0;
        const bool late = cycle && (head->made == 0 || QDateTime::currentMSecsSinceEpoch() -
                                                               head->made >
                                                           HistoricalAfterMs);
        const bool ok = DropFile(dir, late ? MarkHistorical(head->payload) : head->payload,
                                 QDateTime::currentDateTime(), fileSeq, !away,
                                 cycle ? QStringLiteral("kestrola")
                                       : QStringLiteral("kestrola-average"));
        l.lock();
        wrote(ok);
        if (!ok) {
            failedAt = seen;
            changed.notify_all();
            return true;
        }
        writtenRow = head->id;
    }
}

// The cycles the queue refused, each tried once.
void TFileLink::State::writeDirect(std::unique_lock<std::mutex>& l) {
    while (!direct.empty()) {
        Direct d = std::move(direct.front());
        direct.pop_front();
        bool ok = false;
        if (!stopping || std::chrono::steady_clock::now() < drainUntil) {
            l.unlock();
            const bool late = QDateTime::currentMSecsSinceEpoch() - d.made > HistoricalAfterMs;
            ok = DropFile(dir, late ? MarkHistorical(d.payload) : d.payload,
                          QDateTime::currentDateTime(), fileSeq, !away);
            l.lock();
            wrote(ok);
        }
        directDone[d.ticket] = ok;
        // Nobody asks after a ticket whose Send gave up long ago.
        while (directDone.size() > MaxDirect)
            directDone.erase(directDone.begin());
        changed.notify_all();
    }
}

void TFileLink::State::wrote(bool ok) {
    hanging = false;
    failures = ok ? 0 : failures + 1;
    if (!ok) {
        if (!away)
            TWarning() << OutPutTexts::DropAway.arg(QDir::toNativeSeparators(dir));
        away = true;
        return;
    }
    if (away)
        qCInfo(lcOutPut).noquote() << OutPutTexts::DropBack.arg(QDir::toNativeSeparators(dir));
    away = false;
}

long long TFileLink::Post(const QByteArray& payload) {
    std::lock_guard l(s_->lock);
    const long long ticket = ++s_->tickets;
    if (s_->direct.size() >= MaxDirect || s_->stopping) {
        s_->directDone[ticket] = false;
        return ticket;
    }
    s_->direct.push_back({ticket, payload, QDateTime::currentMSecsSinceEpoch()});
    ++s_->kicks;
    s_->changed.notify_all();
    return ticket;
}

bool TFileLink::DeliverDirect(long long ticket, std::chrono::milliseconds wait) {
    std::unique_lock l(s_->lock);
    auto done = [&] { return s_->directDone.count(ticket) > 0; };
    if (!done()) {
        if (s_->hanging)
            return false;
        if (!s_->changed.wait_for(l, wait, [&] { return done() || s_->stopping; })) {
            s_->hanging = true; // until the write under way returns
            return false;
        }
    }
    const auto it = s_->directDone.find(ticket);
    if (it == s_->directDone.end())
        return false;
    const bool ok = it->second;
    s_->directDone.erase(it);
    return ok;
}

bool TFileLink::Ended() const {
    std::lock_guard l(s_->lock);
    return s_->finished;
}

void TFileLink::SetOld(bool old) {
    std::lock_guard l(s_->lock);
    s_->old = old;
}

void TFileLink::AttachQueue(const std::shared_ptr<TQueue>& queue) {
    {
        std::lock_guard l(s_->lock);
        if (!s_->queue)
            s_->queue = queue;
        ++s_->kicks;
    }
    s_->changed.notify_all();
}

bool TFileLink::HasQueue() const {
    std::lock_guard l(s_->lock);
    return s_->queue != nullptr;
}

void TFileLink::Kick() {
    std::lock_guard l(s_->lock);
    ++s_->kicks;
    s_->changed.notify_all();
}

bool TFileLink::Deliver(long long id, std::chrono::milliseconds wait) {
    std::unique_lock l(s_->lock);
    const unsigned long long kick = ++s_->kicks;
    s_->changed.notify_all();
    if (s_->hanging)
        return false;
    const bool answered = s_->changed.wait_for(
        l, wait, [&] { return s_->lastDone >= id || s_->failedAt >= kick || s_->stopping; });
    if (!answered)
        s_->hanging = true; // until the write under way returns
    return s_->lastDone >= id;
}
