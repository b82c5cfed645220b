#include "Journal.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <chrono>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

#include "Log.h"
#include "StorageError.h"
#include "Texts.h"

namespace T = StorageTexts;

namespace {
const QString CreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Journal(FId INTEGER PRIMARY KEY AUTOINCREMENT, "
    "FTime TEXT NOT NULL, FKind TEXT NOT NULL, FText TEXT NOT NULL, FUser TEXT NOT NULL, "
    "FObject TEXT, FOld TEXT, FNew TEXT)");
const QString CreateIndex =
    QStringLiteral("CREATE INDEX IF NOT EXISTS JournalTime ON Journal(FTime)");

// How many entries one transaction writes at most.
constexpr size_t Batch = 200;

QString nullable(const QString& s) {
    return s.isEmpty() ? QString() : s;
}
} // namespace

QString JournalKindName(TJournalKind kind) {
    switch (kind) {
    case TJournalKind::Alarm:
        return QStringLiteral("alarm");
    case TJournalKind::AlarmEnd:
        return QStringLiteral("alarm-end");
    case TJournalKind::Event:
        return QStringLiteral("event");
    case TJournalKind::Change:
        return QStringLiteral("change");
    }
    return QStringLiteral("event");
}

QString JournalKindTitle(TJournalKind kind) {
    return T::JournalKindTitles[static_cast<int>(kind)];
}

bool JournalKindFromName(const QString& name, TJournalKind& kind) {
    for (TJournalKind k : {TJournalKind::Alarm, TJournalKind::AlarmEnd, TJournalKind::Event,
                           TJournalKind::Change})
        if (JournalKindName(k) == name) {
            kind = k;
            return true;
        }
    return false;
}

QString JournalTimeText(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray JournalRecord(const TJournalEntry& e) {
    QJsonObject o;
    o.insert(QStringLiteral("time"), JournalTimeText(e.Time));
    o.insert(QStringLiteral("kind"), JournalKindName(e.Kind));
    o.insert(QStringLiteral("text"), e.Text);
    o.insert(QStringLiteral("user"), e.User);
    if (e.Kind == TJournalKind::Change) {
        o.insert(QStringLiteral("object"), e.Object);
        o.insert(QStringLiteral("old"), e.Old);
        o.insert(QStringLiteral("new"), e.New);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString JournalUser() {
#if !defined(_WIN32)
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
}

TJournal::TJournal() = default;

TJournal::~TJournal() {
    Close();
}

void TJournal::Alarm(const QString& text) {
    Add({QDateTime::currentDateTime(), TJournalKind::Alarm, text, {}, {}, {}, {}});
}

void TJournal::AlarmEnd(const QString& text) {
    Add({QDateTime::currentDateTime(), TJournalKind::AlarmEnd, text, {}, {}, {}, {}});
}

void TJournal::Event(const QString& text) {
    Add({QDateTime::currentDateTime(), TJournalKind::Event, text, {}, {}, {}, {}});
}

void TJournal::Change(const QString& object, const QString& oldValue, const QString& newValue,
                      const QString& text) {
    Add({QDateTime::currentDateTime(), TJournalKind::Change,
         text.isEmpty() ? TJournalReason::Current() : text, {}, object, oldValue, newValue});
}

namespace {
thread_local QString currentReason;
} // namespace

TJournalReason::TJournalReason(const QString& text) : previous_(currentReason) {
    currentReason = text;
}

TJournalReason::~TJournalReason() {
    currentReason = previous_;
}

QString TJournalReason::Current() {
    return currentReason;
}

void TJournal::Add(TJournalEntry entry) {
    if (!entry.Time.isValid())
        entry.Time = QDateTime::currentDateTime();
    if (entry.User.isEmpty()) {
        static const QString user = JournalUser();
        entry.User = user;
    }
    qCInfo(lcStorage).noquote() << "journal:" << JournalKindName(entry.Kind) << entry.Text
                                << entry.Object << entry.Old << entry.New;
    std::lock_guard l(lock_);
    if (waiting_.size() >= MaxWaiting) {
        waiting_.pop_front();
        if (!lossTold_)
            qCWarning(lcStorage).noquote() << T::JournalLost;
        lossTold_ = true;
    }
    waiting_.push_back(std::move(entry));
    changed_.notify_all();
}

void TJournal::SetDelivery(std::function<bool(const QByteArray&)> deliver) {
    std::lock_guard l(lock_);
    deliver_ = std::move(deliver);
}

void TJournal::SetOnFailure(std::function<void(const QString&)> told) {
    std::lock_guard l(lock_);
    told_ = std::move(told);
}

void TJournal::Open(const QString& file, int keepDays) {
    Close();
    static std::atomic<int> counter{0};
    std::lock_guard l(lock_);
    file_ = file;
    keepDays_ = keepDays;
    connection_ = QStringLiteral("kestrola-journal-%1").arg(++counter);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void TJournal::Close() {
    {
        std::lock_guard l(lock_);
        if (!thread_.joinable())
            return;
        stopping_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

bool TJournal::Flush(int ms) {
    std::unique_lock l(lock_);
    return changed_.wait_for(l, std::chrono::milliseconds(ms),
                             [&] { return !thread_.joinable() || (waiting_.empty() && busy_ == 0); });
}

void TJournal::run() {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(file_);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        bool ready = false;
        auto prepare = [&]() -> QString {
            if (!db.isOpen() && !db.open())
                return db.lastError().text();
            QSqlQuery q(db);
            for (const QString& sql :
                 {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL"),
                  CreateTable, CreateIndex})
                if (!q.exec(sql))
                    return q.lastError().text();
            if (keepDays_ > 0) {
                q.prepare(QStringLiteral("DELETE FROM Journal WHERE FTime < ?"));
                q.addBindValue(QDate::currentDate().addDays(-keepDays_).toString(Qt::ISODate));
                if (!q.exec())
                    return q.lastError().text();
            }
            return {};
        };
        std::unique_lock l(lock_);
        for (;;) {
            changed_.wait(l, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) {
                if (stopping_)
                    break;
                continue;
            }
            std::vector<TJournalEntry> batch;
            while (!waiting_.empty() && batch.size() < Batch) {
                batch.push_back(std::move(waiting_.front()));
                waiting_.pop_front();
            }
            busy_ = batch.size();
            auto told = told_;
            auto deliver = deliver_;
            l.unlock();
            QString error;
            if (!ready) {
                error = prepare();
                ready = error.isEmpty();
            }
            if (ready) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral(
                    "INSERT INTO Journal(FTime, FKind, FText, FUser, FObject, FOld, FNew) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?)"));
                bool ok = db.transaction();
                for (const TJournalEntry& e : batch) {
                    if (!ok)
                        break;
                    q.addBindValue(JournalTimeText(e.Time));
                    q.addBindValue(JournalKindName(e.Kind));
                    q.addBindValue(e.Text);
                    q.addBindValue(e.User);
                    q.addBindValue(nullable(e.Object));
                    q.addBindValue(nullable(e.Old));
                    q.addBindValue(nullable(e.New));
                    ok = q.exec();
                }
                if (ok)
                    ok = db.commit();
                if (!ok) {
                    error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
                    db.rollback();
                }
            }
            if (error.isEmpty()) {
                // Stored first, then delivered: the plant never gets what the log lacks.
                if (deliver)
                    for (const TJournalEntry& e : batch)
                        deliver(JournalRecord(e));
            }
            l.lock();
            busy_ = 0;
            if (!error.isEmpty()) {
                // Kept for the next try, in order; a stop gives up on them.
                if (!stopping_)
                    waiting_.insert(waiting_.begin(), std::make_move_iterator(batch.begin()),
                                    std::make_move_iterator(batch.end()));
                if (!failed_) {
                    const QString text = T::JournalFailed.arg(QDir::toNativeSeparators(file_), error);
                    qCWarning(lcStorage).noquote() << text;
                    if (told) {
                        l.unlock();
                        told(text);
                        l.lock();
                    }
                }
                failed_ = true;
                if (stopping_)
                    break;
                // Tried again a little later, not in a tight loop.
                changed_.wait_for(l, std::chrono::seconds(2), [&] { return stopping_; });
            } else {
                failed_ = false;
            }
            changed_.notify_all();
        }
        waiting_.clear();
        changed_.notify_all();
        l.unlock();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

TJournal& Journal() {
    static TJournal journal;
    return journal;
}

std::vector<TJournalEntry> ReadJournal(const QString& file, const TJournalQuery& query) {
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("kestrola-journal-read-%1").arg(++counter);
    std::vector<TJournalEntry> r;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            error = T::OpenFailed.arg(QDir::toNativeSeparators(file), db.lastError().text());
        } else if (QSqlQuery probe(db);
                   !probe.exec(QStringLiteral(
                       "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Journal'"))) {
            error = T::NotADatabase.arg(QDir::toNativeSeparators(file), probe.lastError().text());
        } else if (probe.next()) {
            QString sql = QStringLiteral(
                "SELECT FTime, FKind, FText, FUser, FObject, FOld, FNew FROM Journal WHERE 1");
            QVariantList binds;
            if (query.From.isValid()) {
                sql += QStringLiteral(" AND substr(FTime, 1, 10) >= ?");
                binds << query.From.toString(Qt::ISODate);
            }
            if (query.To.isValid()) {
                sql += QStringLiteral(" AND substr(FTime, 1, 10) <= ?");
                binds << query.To.toString(Qt::ISODate);
            }
            sql += query.NewestFirst ? QStringLiteral(" ORDER BY FId DESC")
                                     : QStringLiteral(" ORDER BY FId");
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(sql);
            for (const QVariant& v : binds)
                q.addBindValue(v);
            if (!q.exec()) {
                error = T::ReadFailed.arg(QDir::toNativeSeparators(file), q.lastError().text());
            } else {
                const QString needle = query.Search.trimmed();
                while (q.next()) {
                    TJournalEntry e;
                    e.Time = QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs);
                    if (!JournalKindFromName(q.value(1).toString(), e.Kind))
                        continue; // a kind of a later program: not ours to show as another
                    e.Text = q.value(2).toString();
                    e.User = q.value(3).toString();
                    e.Object = q.value(4).toString();
                    e.Old = q.value(5).toString();
                    e.New = q.value(6).toString();
                    if (!query.Kinds.empty() &&
                        std::find(query.Kinds.begin(), query.Kinds.end(), e.Kind) ==
                            query.Kinds.end())
                        continue;
                    if (!needle.isEmpty() &&
                        !(e.Text.contains(needle, Qt::CaseInsensitive) ||
                          e.Object.contains(needle, Qt::CaseInsensitive) ||
                          e.Old.contains(needle, Qt::CaseInsensitive) ||
                          e.New.contains(needle, Qt::CaseInsensitive) ||
                          e.User.contains(needle, Qt::CaseInsensitive)))
                        continue;
                    r.push_back(std::move(e));
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw TStorageError(error);
    return r;
}
