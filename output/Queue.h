// The durable store-and-forward queue beside the library: every cycle bound for a broker is
// appended here first (SQLite, WAL, synchronous=FULL: an appended cycle survives a crash or a
// power cut) and removed only once the broker acknowledged it. Bounded by a size in bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

// How long a link of a destination no longer named waits before its next attempt after
// `failures` attempts failed in a row: `first`, doubling with each failure, at most `most`.
inline std::chrono::milliseconds OldRetryWait(std::chrono::milliseconds first, int failures,
                                              std::chrono::milliseconds most) {
    std::chrono::milliseconds wait = first;
    for (int i = 1; i < failures && wait < most; ++i)
        wait *= 2;
    return std::min(wait, most);
}

class TQueue {
public:
    struct Row {
        long long id = 0;
        QByteArray payload;
        long long made = 0; // when it was queued, ms since 1970 (0: before that was kept)
        int kind = 0;       // 0 a cycle, otherwise the OUTPUT_RECORD_* it is
    };

    // Opens or creates the queue file; nullptr, with a logged reason, when it cannot.
    static std::unique_ptr<TQueue> Open(const QString& path, long long maxBytes);
    ~TQueue();
    TQueue(const TQueue&) = delete;
    TQueue& operator=(const TQueue&) = delete;

    // Appends a cycle for `dest`; its id, or -1 when the queue is full or cannot be written
    // (logged). Ids grow, so a destination's cycles leave in the order they came.
    long long Append(const QString& dest, const QByteArray& payload);
    // The same, with the document made from the destination's next sequence number (at least
    // `atLeast`: numbers given out while the queue could not be written are not given again);
    // the number and the cycle are stored in one transaction, so a number is never used twice.
    // `seq` gets the number given. A cycle refused because the queue is full still uses up its
    // number, so a subscriber sees a gap where it was lost; `kept` says whether the number is
    // stored, false when the queue could not be written at all (the caller must then keep it).
    long long Append(const QString& dest, const std::function<QByteArray(uint32_t)>& make,
                     uint32_t* seq, uint32_t atLeast = 0, bool* kept = nullptr);
    // A record (OUTPUT_RECORD_*, not 0) for `dest`, numbered on its own per destination and
    // kind. Records may hold at most half the queue, so that they never take the room cycles
    // need; one beyond that is refused (-1), its number used up, like a cycle in a full queue.
    long long AppendRecord(const QString& dest, int kind,
                           const std::function<QByteArray(uint32_t)>& make);
    // The oldest cycle waiting for `dest`, or when none waits its oldest record: a record
    // never holds up a cycle.
    std::optional<Row> Head(const QString& dest);
    bool Remove(long long id);
    // Destinations with cycles waiting, oldest first.
    QStringList Pending();
    // The same, each with how many cycles wait for it.
    std::vector<std::pair<QString, long long>> Waiting();
    // Drops every cycle waiting for `dest` (its sequence number stays used); how many, or -1
    // when the queue could not be written (logged).
    long long Drop(const QString& dest);
    long long Count(const QString& dest);
    void SetMaxBytes(long long maxBytes);
    QString Path() const { return path_; }

private:
    TQueue(sqlite3* db, const QString& path, long long maxBytes);
    QString lastError() const;
    uint32_t lastSequenceLocked(const QString& dest);
    bool storeSequenceLocked(const QString& dest, uint32_t seq);
    long long appendLocked(const QString& dest, int kind,
                           const std::function<QByteArray(uint32_t)>& make, uint32_t* seq,
                           uint32_t atLeast, bool* kept);

    std::mutex lock_;
    sqlite3* db_;
    QString path_;
    long long maxBytes_;
    long long bytes_ = 0;       // payload bytes stored
    long long recordBytes_ = 0; // of which records
    bool fullReported_ = false;
};
