#include "Queue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <sqlite3.h>

#include "Log.h"
#include "Texts.h"

namespace {
// One prepared statement, finalized on every path.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    sqlite3_stmt* s_ = nullptr;
};

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void bindText(sqlite3_stmt* s, int i, const QString& text) {
    const QByteArray u = text.toUtf8();
    sqlite3_bind_text(s, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}
} // namespace

std::unique_ptr<TQueue> TQueue::Open(const QString& path, long long maxBytes) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    auto fail = [&](const char* what) {
        TWarning() << OutPutTexts::QueueOpenFailed.arg(
            QDir::toNativeSeparators(path), QString::fromUtf8(db ? sqlite3_errmsg(db) : what));
        sqlite3_close(db);
        return nullptr;
    };
    if (rc != SQLITE_OK)
        return fail("open");
    sqlite3_busy_timeout(db, 2000);
    // synchronous=FULL: a cycle reported queued is on the disk before Send returns.
    if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=FULL") ||
        !exec(db, "CREATE TABLE IF NOT EXISTS queue(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                  "dest TEXT NOT NULL, payload BLOB NOT NULL)") ||
        !exec(db, "CREATE INDEX IF NOT EXISTS queue_dest ON queue(dest, id)") ||
        !exec(db, "CREATE TABLE IF NOT EXISTS sequence(dest TEXT PRIMARY KEY, last INTEGER NOT "
                  "NULL)"))
        return fail("schema");
    // Queues written before cycles carried the time they were queued get the column now.
    exec(db, "ALTER TABLE queue ADD COLUMN made INTEGER NOT NULL DEFAULT 0");
    // And the kind of row, now that records travel beside cycles (0: a cycle).
    exec(db, "ALTER TABLE queue ADD COLUMN kind INTEGER NOT NULL DEFAULT 0");
    std::unique_ptr<TQueue> q(new TQueue(db, path, maxBytes));
    Stmt s(db, "SELECT COALESCE(SUM(LENGTH(payload)), 0), "
               "COALESCE(SUM(CASE WHEN kind <> 0 THEN LENGTH(payload) END), 0) FROM queue");
    if (s && sqlite3_step(s.get()) == SQLITE_ROW) {
        q->bytes_ = sqlite3_column_int64(s.get(), 0);
        q->recordBytes_ = sqlite3_column_int64(s.get(), 1);
    }
    return q;
}

TQueue::TQueue(sqlite3* db, const QString& path, long long maxBytes)
    : db_(db), path_(path), maxBytes_(maxBytes) {}

TQueue::~TQueue() {
    sqlite3_close(db_);
}

QString TQueue::lastError() const {
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

long long TQueue::Append(const QString& dest, const QByteArray& payload) {
    return Append(
        dest, [&](uint32_t) { return payload; }, nullptr);
}

uint32_t TQueue::lastSequenceLocked(const QString& dest) {
    Stmt s(db_, "SELECT last FROM sequence WHERE dest = ?");
    if (!s)
        return 0;
    bindText(s.get(), 1, dest);
    return sqlite3_step(s.get()) == SQLITE_ROW
               ? static_cast<uint32_t>(sqlite3_column_int64(s.get(), 0))
               : 0;
}

bool TQueue::storeSequenceLocked(const QString& dest, uint32_t seq) {
    Stmt q(db_, "INSERT INTO sequence(dest, last) VALUES(?, ?) "
                "ON CONFLICT(dest) DO UPDATE SET last = excluded.last");
    if (!q)
        return false;
    bindText(q.get(), 1, dest);
    sqlite3_bind_int64(q.get(), 2, seq);
    return sqlite3_step(q.get()) == SQLITE_DONE;
}

long long TQueue::Append(const QString& dest, const std::function<QByteArray(uint32_t)>& make,
                         uint32_t* seqOut, uint32_t atLeast, bool* kept) {
    std::lock_guard l(lock_);
    return appendLocked(dest, 0, make, seqOut, atLeast, kept);
}

long long TQueue::AppendRecord(const QString& dest, int kind,
                               const std::function<QByteArray(uint32_t)>& make) {
    if (kind == 0)
        return -1;
    std::lock_guard l(lock_);
    return appendLocked(dest, kind, make, nullptr, 0, nullptr);
}

// Cycles number under the destination's key, each kind of record under a key of its own.
long long TQueue::appendLocked(const QString& dest, int kind,
                               const std::function<QByteArray(uint32_t)>& make, uint32_t* seqOut,
                               uint32_t atLeast, bool* kept) {
    const QString seqKey = kind == 0 ? dest : dest + QStringLiteral("\nrecord") + QString::number(kind);

    if (kept)
        *kept = false;
    if (!exec(db_, "BEGIN IMMEDIATE")) {
        TWarning()
            << OutPutTexts::QueueWriteFailed.arg(QDir::toNativeSeparators(path_), lastError());
        if (seqOut)
            *seqOut = std::max(lastSequenceLocked(seqKey) + 1, atLeast);
        return -1;
    }
    const uint32_t seq = std::max(lastSequenceLocked(seqKey) + 1, atLeast);
    if (seqOut)
        *seqOut = seq;
    const QByteArray payload = make(seq);
    auto failed = [&] {
        TWarning()
            << OutPutTexts::QueueWriteFailed.arg(QDir::toNativeSeparators(path_), lastError());
        exec(db_, "ROLLBACK");
        return -1LL;
    };
    const bool full = bytes_ + payload.size() > maxBytes_ ||
                      (kind != 0 && recordBytes_ + payload.size() > maxBytes_ / 2);
    if (full) {
        // Once per filling, not once per cycle: the log should show when it began.
        if (!fullReported_ && kind == 0)
            TWarning()
                << OutPutTexts::QueueFull.arg(QDir::toNativeSeparators(path_)).arg(maxBytes_);
        if (kind == 0)
            fullReported_ = true;
        // The cycle is refused, its number used all the same.
        if (!storeSequenceLocked(seqKey, seq) || !exec(db_, "COMMIT"))
            return failed();
        if (kept)
            *kept = true;
        return -1;
    }
    long long id = -1;
    {
        Stmt s(db_, "INSERT INTO queue(dest, payload, made, kind) VALUES(?, ?, ?, ?)");
        if (s) {
            bindText(s.get(), 1, dest);
            sqlite3_bind_blob(s.get(), 2, payload.constData(), static_cast<int>(payload.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(s.get(), 3, QDateTime::currentMSecsSinceEpoch());
            sqlite3_bind_int(s.get(), 4, kind);
            if (sqlite3_step(s.get()) == SQLITE_DONE)
                id = sqlite3_last_insert_rowid(db_);
        }
    }
    if (id < 0 || !storeSequenceLocked(seqKey, seq) || !exec(db_, "COMMIT"))
        return failed();
    if (kept)
        *kept = true;
    bytes_ += payload.size();
    if (kind != 0)
        recordBytes_ += payload.size();
    return id;
}

std::optional<TQueue::Row> TQueue::Head(const QString& dest) {
    std::lock_guard l(lock_);
    Stmt s(db_, "SELECT id, payload, made, kind FROM queue WHERE dest = ? "
                "ORDER BY kind <> 0, id LIMIT 1");
    if (!s)
        return std::nullopt;
    bindText(s.get(), 1, dest);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    Row r;
    r.id = sqlite3_column_int64(s.get(), 0);
    r.payload = QByteArray(static_cast<const char*>(sqlite3_column_blob(s.get(), 1)),
                           sqlite3_column_bytes(s.get(), 1));
    r.made = sqlite3_column_int64(s.get(), 2);
    r.kind = sqlite3_column_int(s.get(), 3);
    return r;
}

bool TQueue::Remove(long long id) {
    std::lock_guard l(lock_);
    Stmt size(db_, "SELECT LENGTH(payload), kind FROM queue WHERE id = ?");
    long long n = 0;
    bool record = false;
    if (size) {
        sqlite3_bind_int64(size.get(), 1, id);
        if (sqlite3_step(size.get()) == SQLITE_ROW) {
            n = sqlite3_column_int64(size.get(), 0);
            record = sqlite3_column_int(size.get(), 1) != 0;
        }
    }
    Stmt s(db_, "DELETE FROM queue WHERE id = ?");
    if (!s)
        return false;
    sqlite3_bind_int64(s.get(), 1, id);
    // A removal need not reach the disk before we go on: one that a power cut takes back only
    // sends its cycle once more, which a subscriber drops by the cycle's id; the next append
    // syncs it anyway. Without its own sync it never holds up a Send waiting for this lock.
    exec(db_, "PRAGMA synchronous=NORMAL");
    const int rc = sqlite3_step(s.get());
    exec(db_, "PRAGMA synchronous=FULL");
    if (rc != SQLITE_DONE) {
        TWarning()
            << OutPutTexts::QueueWriteFailed.arg(QDir::toNativeSeparators(path_), lastError());
        return false;
    }
    bytes_ -= n;
    if (record)
        recordBytes_ -= n;
    if (bytes_ < maxBytes_ / 2)
        fullReported_ = false;
    return true;
}

QStringList TQueue::Pending() {
    std::lock_guard l(lock_);
    QStringList r;
    Stmt s(db_, "SELECT dest, MIN(id) AS first FROM queue GROUP BY dest ORDER BY first");
    while (s && sqlite3_step(s.get()) == SQLITE_ROW)
        r << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    return r;
}

std::vector<std::pair<QString, long long>> TQueue::Waiting() {
    std::lock_guard l(lock_);
    std::vector<std::pair<QString, long long>> r;
    Stmt s(db_, "SELECT dest, COUNT(*), MIN(id) AS first FROM queue GROUP BY dest ORDER BY first");
    while (s && sqlite3_step(s.get()) == SQLITE_ROW)
        r.emplace_back(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))),
            sqlite3_column_int64(s.get(), 1));
    return r;
}

long long TQueue::Drop(const QString& dest) {
    std::lock_guard l(lock_);
    Stmt size(db_, "SELECT COALESCE(SUM(LENGTH(payload)), 0), "
                   "COALESCE(SUM(CASE WHEN kind <> 0 THEN LENGTH(payload) END), 0) "
                   "FROM queue WHERE dest = ?");
    Stmt s(db_, "DELETE FROM queue WHERE dest = ?");
    if (!size || !s || !exec(db_, "BEGIN IMMEDIATE")) {
        TWarning()
            << OutPutTexts::QueueWriteFailed.arg(QDir::toNativeSeparators(path_), lastError());
        return -1;
    }
    bindText(size.get(), 1, dest);
    const bool sized = sqlite3_step(size.get()) == SQLITE_ROW;
    const long long n = sized ? sqlite3_column_int64(size.get(), 0) : 0;
    const long long records = sized ? sqlite3_column_int64(size.get(), 1) : 0;
    bindText(s.get(), 1, dest);
    const bool deleted = sqlite3_step(s.get()) == SQLITE_DONE;
    const long long dropped = sqlite3_changes(db_);
    if (!deleted || !exec(db_, "COMMIT")) {
        TWarning()
            << OutPutTexts::QueueWriteFailed.arg(QDir::toNativeSeparators(path_), lastError());
        exec(db_, "ROLLBACK");
        return -1;
    }
    bytes_ -= n;
    recordBytes_ -= records;
    if (bytes_ < maxBytes_ / 2)
        fullReported_ = false;
    return dropped;
}

long long TQueue::Count(const QString& dest) {
    std::lock_guard l(lock_);
    Stmt s(db_, "SELECT COUNT(*) FROM queue WHERE dest = ?");
    if (!s)
        return 0;
    bindText(s.get(), 1, dest);
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

void TQueue::SetMaxBytes(long long maxBytes) {
    std::lock_guard l(lock_);
    maxBytes_ = maxBytes;
}
