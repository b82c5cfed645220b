// The program's log on a real database file: what is written and read back, the filters, the
// record the receiver gets, a file that cannot be written and the retention.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <mutex>

#include "storage/Journal.h"
#include "storage/StorageError.h"

namespace {
// A text with no offset is read as local time, so every entry carries the machine's offset.
QDateTime at(const QString& iso) {
    return QDateTime::fromString(iso, Qt::ISODate);
}

// Every entry has the user "oper"; object, old and new values stay empty unless given.
TJournalEntry entry(const QString& time, TJournalKind kind, const QString& text,
                    const QString& object = {}, const QString& old = {}, const QString& now = {}) {
    return {at(time), kind, text, QStringLiteral("oper"), object, old, now};
}

std::vector<QString> texts(const std::vector<TJournalEntry>& entries) {
    std::vector<QString> r;
    for (const auto& e : entries)
        r.push_back(e.Text);
    return r;
}

// Entries over three days, one of each kind, with texts a careless writer may produce.
std::vector<TJournalEntry> fixture() {
    // The last text mixes a quote, a backslash, a line break and SQL, so the round trip and the
    // search below show it is stored and matched as plain text.
    return {
        entry("2026-12-15T23:59:59", TJournalKind::Event, "Запуск программы"),
        entry("2026-12-16T08:00:00", TJournalKind::Alarm, "Нет связи с прибором"),
        entry("2026-12-16T08:05:00", TJournalKind::AlarmEnd, "Связь с прибором восстановлена"),
        entry("2026-12-16T09:00:00", TJournalKind::Change, "Настройки", "Длительность цикла",
              "600", "900"),
        entry("2026-12-17T00:00:00", TJournalKind::Event,
              "quote \" back\\slash\nnew line '; DROP TABLE Journal; --"),
    };
}
} // namespace

TEST(Journal, EntriesAreStoredWholeAndReadBackByDayKindAndText) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Lumeq.db"));
    TJournal j;
    std::mutex lock;
    std::vector<QByteArray> delivered;
    // The lock guards the list this callback fills, which the test reads only after Close; the
    // callback returns true for each record.
    j.SetDelivery([&](const QByteArray& r) {
        std::lock_guard l(lock);
        delivered.push_back(r);
        return true;
    });
    // Added before the file is open: they wait, nothing is lost.
    const auto all = fixture();
    j.Add(all[0]);
    j.Open(file);
    for (size_t i = 1; i < all.size(); ++i)
        j.Add(all[i]);
    // Flush returns true once every added entry is in the file; the reads below rely on that.
    ASSERT_TRUE(j.Flush());

    // Read while the writer still has the file open.
    const auto back = ReadJournal(file, {.NewestFirst = false});
    ASSERT_EQ(back.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(back[i], all[i]) << i;
        // A time read back carries the offset local time had at that instant, not one fixed
        // offset.
        EXPECT_EQ(back[i].Time.offsetFromUtc(), all[i].Time.toLocalTime().offsetFromUtc());
    }

    struct Case {
        const char* name;
        TJournalQuery query;
        std::vector<QString> expected;
    };
    // With an empty query the newest entry comes first; From and To are whole days, both included.
    // The search looks at old values too and ignores case in Cyrillic: "СВЯЗЬ" finds "Связь с
    // прибором восстановлена" but not "Нет связи с прибором", whose word ends differently.
    const Case cases[] = {
        {"newest first", {}, {all[4].Text, all[3].Text, all[2].Text, all[1].Text, all[0].Text}},
        {"one day", {.From = QDate(2026, 12, 16), .To = QDate(2026, 12, 16)},
         {all[3].Text, all[2].Text, all[1].Text}},
        {"from a day on", {.From = QDate(2026, 12, 17)}, {all[4].Text}},
        {"alarms with their ends",
         {.Kinds = {TJournalKind::Alarm, TJournalKind::AlarmEnd}},
         {all[2].Text, all[1].Text}},
        {"search in the old value", {.Search = QStringLiteral("600")}, {all[3].Text}},
        {"search ignores case", {.Search = QStringLiteral("СВЯЗЬ")}, {all[2].Text}},
        {"search with SQL in it", {.Search = QStringLiteral("'; DROP")}, {all[4].Text}},
        {"nothing found", {.Search = QStringLiteral("xyz")}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(ReadJournal(file, c.query)), c.expected) << c.name;

    // Close comes before the count, which expects one record per entry in the order added: record
    // 3 is the change, record 4 the last event.
    j.Close();
    std::lock_guard l(lock);
    ASSERT_EQ(delivered.size(), all.size());
    const QJsonObject change = QJsonDocument::fromJson(delivered[3]).object();
    EXPECT_EQ(change[QStringLiteral("kind")].toString(), QStringLiteral("change"));
    EXPECT_EQ(change[QStringLiteral("object")].toString(), QStringLiteral("Длительность цикла"));
    EXPECT_EQ(change[QStringLiteral("old")].toString(), QStringLiteral("600"));
    EXPECT_EQ(change[QStringLiteral("new")].toString(), QStringLiteral("900"));
    EXPECT_EQ(change[QStringLiteral("user")].toString(), QStringLiteral("oper"));
    EXPECT_EQ(change[QStringLiteral("time")].toString(), JournalTimeText(all[3].Time));
    const QJsonObject event = QJsonDocument::fromJson(delivered[4]).object();
    EXPECT_EQ(event[QStringLiteral("text")].toString(), all[4].Text);
    // An entry with no object carries no "object" key in its record.
    EXPECT_FALSE(event.contains(QStringLiteral("object")));
}

// The time text has milliseconds and a ±hh:mm offset, here 2026-12-17T10:15:02.120+03:00, and
// reads back to the same instant.
TEST(Journal, TheTimeCarriesItsOffsetAndAnEntryItsUser) {
    const QDateTime t = QDateTime(QDate(2026, 12, 17), QTime(10, 15, 2, 120),
                                  QTimeZone(3 * 3600));
    const QString text = JournalTimeText(t);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                       "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_EQ(QDateTime::fromString(text, Qt::ISODateWithMs), t);
    EXPECT_FALSE(JournalUser().isEmpty());
}

// The file sits in a directory that does not exist yet, so every write fails until the test makes
// it.
TEST(Journal, AFileThatCannotBeWrittenIsToldOnceAndTheEntriesWaitForIt) {
    QTemporaryDir dir;
    const QString sub = dir.filePath(QStringLiteral("later"));
    const QString file = sub + QStringLiteral("/Lumeq.db"); // its directory is not there yet
    TJournal j;
    std::mutex lock;
    QStringList told;
    j.SetOnFailure([&](const QString& text) {
        std::lock_guard l(lock);
        told << text;
    });
    j.Open(file);
    j.Event(QStringLiteral("первое"));
    j.Event(QStringLiteral("второе"));
    // Flush with a wait returns false while entries are still unwritten; they stay queued.
    EXPECT_FALSE(j.Flush(3000));
    j.Event(QStringLiteral("третье"));
    EXPECT_FALSE(j.Flush(3000));
    {
        std::lock_guard l(lock);
        // Two failed flushes and three events still give one failure message, and it names the
        // file's native path.
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(file)));
    }
    ASSERT_TRUE(QDir().mkpath(sub));
    // Once the directory exists, a flush writes all three, in the order they were added.
    ASSERT_TRUE(j.Flush(10000));
    EXPECT_EQ(texts(ReadJournal(file, {.NewestFirst = false})),
              (std::vector<QString>{"первое", "второе", "третье"}));
}

// Each journal goes out of scope before the next opens the same file. A keep of 0 days removes
// nothing, so three entries remain; 30 days removes the entry 40 days old and keeps the one 10
// days old.
TEST(Journal, KeepDaysRemovesOnlyOlderEntriesAndZeroKeepsAll) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Lumeq.db"));
    const QDateTime now = QDateTime::currentDateTime();
    {
        TJournal j;
        j.Open(file);
        j.Add({now.addDays(-40), TJournalKind::Event, QStringLiteral("old"), {}, {}, {}, {}});
        j.Add({now.addDays(-10), TJournalKind::Event, QStringLiteral("recent"), {}, {}, {}, {}});
        ASSERT_TRUE(j.Flush());
    }
    {
        TJournal j;
        j.Open(file, 0);
        j.Event(QStringLiteral("now"));
        ASSERT_TRUE(j.Flush());
    }
    EXPECT_EQ(ReadJournal(file, {}).size(), 3u);
    {
        TJournal j;
        j.Open(file, 30);
        j.Event(QStringLiteral("now again"));
        ASSERT_TRUE(j.Flush());
    }
    EXPECT_EQ(texts(ReadJournal(file, {.NewestFirst = false})),
              (std::vector<QString>{"recent", "now", "now again"}));
}

// Both a missing file and 4096 bytes of 'x' make ReadJournal throw TStorageError naming the native
// path.
TEST(Journal, ReadingAMissingFileOrOneThatIsNoDatabaseFailsWithItsName) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("Lumeq.db"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    for (const QString& file : {dir.filePath(QStringLiteral("none.db")), garbage}) {
        try {
            ReadJournal(file, {});
            ADD_FAILURE() << "read " << file.toStdString();
        } catch (const TStorageError& e) {
            EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(file))) << e.what();
        }
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.db")))); // never made by a reader
}
