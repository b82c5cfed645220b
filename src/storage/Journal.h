// The program's log: alarms with their start and end, events, and every change with its old
// and new value, kept in the table Journal of Lumeq.db and handed to the data receiver as
// records. Any part of the program adds an entry in one line:
//     Journal().Alarm(text);  Journal().Event(text);  Journal().Change(object, old, new);
// Adding never blocks and never fails: entries wait in memory and a thread of the log's own
// writes them (WAL, synchronous=FULL, like Gass) and then delivers them, so the log never
// costs a composition row. Until Open, entries wait in memory too (at most MaxWaiting).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

enum class TJournalKind { Alarm, AlarmEnd, Event, Change };

struct TJournalEntry {
    QDateTime Time; // local, written with its offset
    TJournalKind Kind = TJournalKind::Event;
    QString Text;
    QString User; // the operating-system user
    QString Object, Old, New; // changes only
    bool operator==(const TJournalEntry&) const = default;
};

// The stored name of a kind ("alarm", "alarm-end", "event", "change") and back; false for an
// unknown name.
QString JournalKindName(TJournalKind kind);
bool JournalKindFromName(const QString& name, TJournalKind& kind);
// The kind as the operator reads it: "Авария", "Конец аварии", "Событие", "Изменение".
QString JournalKindTitle(TJournalKind kind);
// The time as the log stores it: "2026-12-17T10:15:02.120+03:00".
QString JournalTimeText(const QDateTime& time);
// The record the receiver gets: time, kind, text, user, and object/old/new for changes.
QByteArray JournalRecord(const TJournalEntry& e);
// The user the program runs as.
QString JournalUser();

class TJournal {
public:
    // Entries that wait for the writer at most; beyond that the oldest waiting is dropped and
    // the loss told once (a disk that hangs must not eat the memory).
    static constexpr size_t MaxWaiting = 10000;

    TJournal();
    ~TJournal();
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    void Alarm(const QString& text);
    void AlarmEnd(const QString& text);
    void Event(const QString& text);
    // `text` says what changed as a whole (a dialog's name, say); `object` the key.
    void Change(const QString& object, const QString& oldValue, const QString& newValue,
                const QString& text = {});
    void Add(TJournalEntry entry);

    // Starts writing into the database file `file` (the table made when missing), removing
    // entries older than `keepDays` days unless it is 0. Called once the storage is open.
    void Open(const QString& file, int keepDays = 0);
    // Writes what waits, then stops the writer; entries added later wait for the next Open.
    void Close();
    // Waits until everything added so far is written and delivered (tests, the window's
    // refresh); false when it is not within `ms`.
    bool Flush(int ms = 10000);

    // Called on the writer's thread with each entry's record once it is stored; may be empty.
    void SetDelivery(std::function<bool(const QByteArray&)> deliver);
    // Told once (on the writer's thread) when the log cannot be written, and again only after
    // it was written once more.
    void SetOnFailure(std::function<void(const QString&)> told);

private:
    void run();
    bool writeBatch(std::vector<TJournalEntry>& batch);

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TJournalEntry> waiting_;
    size_t busy_ = 0; // taken by the writer, not yet written
    bool stopping_ = false;
    bool failed_ = false;
    bool lossTold_ = false;
    QString file_;
    QString connection_;
    int keepDays_ = 0;
    std::function<bool(const QByteArray&)> deliver_;
    std::function<void(const QString&)> told_;
    std::thread thread_;
};

// The program's log.
TJournal& Journal();

// What the changes made on this thread while it lives are about ("Настройки", "Интервалы"):
// a Change without a text of its own takes it. The innermost one counts.
class TJournalReason {
public:
    explicit TJournalReason(const QString& text);
    ~TJournalReason();
    TJournalReason(const TJournalReason&) = delete;
    TJournalReason& operator=(const TJournalReason&) = delete;
    static QString Current();

private:
    QString previous_;
};

// Reading the log of a database file, read-only (the program may be writing it meanwhile).
struct TJournalQuery {
    QDate From{}, To{};                // days, both included; invalid: no bound
    std::vector<TJournalKind> Kinds{}; // empty: all
    QString Search{}; // in text, object, old, new or user, any case; empty: all
    bool NewestFirst = true;
};
// Throws TStorageError naming the file when it cannot be read; no table yet reads as empty.
std::vector<TJournalEntry> ReadJournal(const QString& file, const TJournalQuery& query);
