// Writing files so that a reader never sees half of one, a power cut never loses one that was
// reported written, and nothing planted in the directory (a symbolic link, a file of that name)
// is ever followed or replaced. And the file drop's own thread, which writes a destination's
// queued cycles in order, so that a share that is away or hangs never holds up the caller and
// no cycle is lost while it is away.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <memory>
#include <thread>

class TQueue;

// Writes `bytes` under a new hidden temporary name in `dir` (created exclusively, never through
// a link), syncs it, renames it to kestrola-<yyyyMMdd-HHmmss-zzz>-<n>.json (never over anything
// already there) and syncs the directory; `prefix` stands in place of "kestrola" in the name.
// `seq` numbers the files of one process. False on failure, with the reason logged when
// `report`.
bool DropFile(const QString& dir, const QByteArray& bytes, const QDateTime& now,
              unsigned long long& seq, bool report = true,
              const QString& prefix = QStringLiteral("kestrola"));

// Replaces `path` whole with `bytes` (temporary file, sync, rename, sync of the directory).
bool ReplaceFile(const QString& path, const QByteArray& bytes);

class TFileLink {
public:
    TFileLink(const QString& dir, const QString& key, std::shared_ptr<TQueue> queue);
    // Waits at most ExitWait for a write under way; cycles not yet written stay queued.
    ~TFileLink();
    TFileLink(const TFileLink&) = delete;
    TFileLink& operator=(const TFileLink&) = delete;

    static constexpr std::chrono::milliseconds ExitWait{2000};

    void RequestStop();
    // A destination no longer named in the receiver text, kept for its queued cycles: its
    // directory is tried less and less often, up to once in 5 minutes.
    void SetOld(bool old);
    // Waits until the thread has ended or `deadline` (OutPutPlatform::Now's clock) has come, so
    // that several links stopped together share one deadline; a thread still busy then is let
    // go with a message. Once is enough: the destructor then waits no more.
    void Finish(std::chrono::steady_clock::time_point deadline);
    // The thread has ended (or never ran): destroying the link waits for nothing.
    bool Ended() const;
    // Starts the queue moving and waits at most `wait` until cycle `id` is on the disk; false
    // as soon as an attempt made for it failed (the directory is away). A directory whose last
    // write outlasted a whole wait (a hung share) is not waited for again until that write
    // returns: Send says false at once meanwhile.
    bool Deliver(long long id, std::chrono::milliseconds wait);
    // Starts the queue moving without waiting for anything.
    void Kick();
    // A cycle the queue could not take: the thread writes it once, after the cycles queued
    // before it, and it is lost if that fails or the program ends first. Its ticket for
    // DeliverDirect.
    long long Post(const QByteArray& payload);
    // Waits for cycle `ticket` of Post as Deliver does for a queued one.
    bool DeliverDirect(long long ticket, std::chrono::milliseconds wait);
    // The queue, once it could be opened, for a link made without one.
    void AttachQueue(const std::shared_ptr<TQueue>& queue);
    bool HasQueue() const;

    struct State;

private:
    std::shared_ptr<State> s_;
    // Joined when it ends within ExitWait, so no thread outlives the library needlessly;
    // otherwise let go (it holds its own share of the state).
    std::thread thread_;
};
