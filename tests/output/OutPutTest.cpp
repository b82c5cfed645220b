// The shipped data receiver as a file drop through a copy of its own: the document, the
// remembered receiver text, the directory chooser, the receiver texts it refuses, and the file
// drop's queue.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Broker.h"
#include "CallSeam.h"
#include "ReceiverChild.h"
#include "ReceiverCopy.h"
#include "output/OutPut.h"
#include "support/Printers.h"

namespace {
QStringList drops(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

QJsonObject readDrop(const QString& dir, const QString& name) {
    QFile f(QDir(dir).filePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The files hold cycles 1, 2, ... in order: each its sequence number and, as its first value,
// that same number.
void expectCountedInOrder(const QString& dir, const QStringList& files) {
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject o = readDrop(dir, files[i]);
        EXPECT_EQ(o[QStringLiteral("seq")].toInt(), i + 1);
        EXPECT_EQ(o[QStringLiteral("components")]
                      .toArray()[0]
                      .toObject()[QStringLiteral("concentration")]
                      .toDouble(),
                  i + 1);
    }
}

// OutPut.conf beside the library, readable by its owner only (as the library demands).
void writeConfig(const QString& libDir, const QByteArray& text) {
    QFile f(QDir(libDir).filePath(QStringLiteral("OutPut.conf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}
} // namespace

TEST(OutPutDocument, ConcentrationsKeepEveryDigitAndNonNumbersBecomeNull) {
    QTemporaryDir lib, mail;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mail.path()));
    const std::vector<std::pair<int, double>> values = {
        {1, 0.1}, {2, 1e-300}, {3, 123456789.123456789}, {4, 0}, {5, qQNaN()}, {6, qInf()}};
    ASSERT_TRUE(r.Deliver(values));
    ASSERT_TRUE(WaitFor([&] { return !drops(mail.path()).isEmpty(); }));
    const QStringList files = drops(mail.path());
    ASSERT_EQ(files.size(), 1);
    const QJsonArray c = readDrop(mail.path(), files[0])[QStringLiteral("components")].toArray();
    ASSERT_EQ(c.size(), 6);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c[i].toObject()[QStringLiteral("concentration")].toDouble(), values[i].second);
    EXPECT_TRUE(c[4].toObject()[QStringLiteral("concentration")].isNull());
    EXPECT_TRUE(c[5].toObject()[QStringLiteral("concentration")].isNull());
}

// A program start is a new process: the library must find its way from its own file.
TEST(OutPutRemembered, SendWithoutSetupGoesWhereTheLastAcceptedSetupPointed) {
    QTemporaryDir lib, mail, other;
    EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("send=1")}),
              QStringList{QStringLiteral("sent 1 0")}); // nothing was ever set
    EXPECT_EQ(RunReceiverChild(lib.path(),
                               {QStringLiteral("setup=") + mail.path(), QStringLiteral("send=2")}),
              QStringList{QStringLiteral("sent 2 1")});
    // The reference-gas test after the next start: no Setup, no Start.
    EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("clear"), QStringLiteral("send=3")}),
              QStringList{QStringLiteral("sent 3 1")});
    // A text it cannot read is refused and not remembered.
    EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("setup=ftp://127.0.0.1/x"),
                                            QStringLiteral("send=4")}),
              QStringList{QStringLiteral("sent 4 0")});
    EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("send=5")}),
              QStringList{QStringLiteral("sent 5 1")});
    const QStringList files = drops(mail.path());
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(readDrop(mail.path(), files[2])[QStringLiteral("components")]
                  .toArray()[0]
                  .toObject()[QStringLiteral("concentration")]
                  .toDouble(),
              5);
    // Another accepted Setup moves it; the remembered file is replaced whole, never left as a
    // temporary beside it.
    EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("setup=") + other.path()}),
              QStringList{});
    EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("send=6")}),
              QStringList{QStringLiteral("sent 6 1")});
    EXPECT_EQ(drops(other.path()).size(), 1);
    EXPECT_EQ(QDir(lib.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden),
              QStringList{});
}

// An installed library cannot write beside itself: the program names a data directory first,
// and the library's own files (its remembered text, its queue) go there. Once they are open,
// another directory is refused rather than splitting them between two places.
TEST(OutPutDataDir, OwnFilesGoToTheNamedDirectoryChosenOnceBeforeUse) {
    QTemporaryDir lib, data, other, mail;
    TReceiverCopy receiver(lib.path());
    auto setDataDir = reinterpret_cast<int (*)(const char*)>(receiver.Resolve("SetDataDir"));
    ASSERT_NE(setDataDir, nullptr);
    EXPECT_EQ(setDataDir(nullptr), 0);
    EXPECT_EQ(setDataDir(""), 0);
    EXPECT_EQ(setDataDir(data.path().toUtf8().constData()), 1);
    ASSERT_TRUE(receiver.Setup(mail.path()));
    ASSERT_TRUE(receiver.Deliver({{1, 2.5}}));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("OutPutLast.txt"))));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("OutPutQueue.db"))));
    EXPECT_EQ(QDir(lib.path()).entryList(QDir::Files), QStringList{QStringLiteral("libOutPut.so")});

    EXPECT_EQ(setDataDir(other.path().toUtf8().constData()), 0);
    EXPECT_EQ(setDataDir((data.path() + QStringLiteral("/.")).toUtf8().constData()), 1);
    ASSERT_TRUE(receiver.Deliver({{1, 3.5}}));
    EXPECT_TRUE(QDir(other.path()).isEmpty());
    EXPECT_EQ(drops(mail.path()).size(), 2);
}

struct BadText {
    const char* name;
    QString text;
    const char* message;
};

namespace {
// The library's LastError as text; empty when it has none.
QString lastError(TReceiverCopy& r, int capacity = 4 * 255 + 1) {
    auto f = reinterpret_cast<int (*)(char*, int)>(r.Resolve("LastError"));
    EXPECT_NE(f, nullptr);
    if (!f)
        return {};
    QByteArray buffer(capacity, 'x');
    if (!f(buffer.data(), capacity))
        return {};
    EXPECT_LT(buffer.indexOf('\0'), capacity);
    return QString::fromUtf8(buffer.constData());
}
} // namespace

// A session starts with no reason; a buffer too small takes the start of the reason, whole
// characters only; no buffer is refused.
TEST(OutPutDestination, LastErrorIsForgottenAtStartAndFitsTheBuffer) {
    QTemporaryDir lib, mail;
    TReceiverCopy r(lib.path());
    r.Setup(QStringLiteral("ftp://127.0.0.1/x"));
    EXPECT_FALSE(r.Deliver({{1, 1.0}}));
    const QString reason = lastError(r);
    EXPECT_TRUE(reason.contains(QStringLiteral("Неизвестный вид"))) << reason.toStdString();
    const QString start = lastError(r, 4); // "Н" and half an "е" fit: only "Н" is given
    EXPECT_TRUE(reason.startsWith(start)) << start.toStdString();
    EXPECT_FALSE(start.contains(QChar::ReplacementCharacter));
    auto f = reinterpret_cast<int (*)(char*, int)>(r.Resolve("LastError"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(nullptr, 10), 0);
    char one[1] = {'x'};
    EXPECT_EQ(f(one, 1), 0);
    ASSERT_TRUE(r.Setup(mail.path()));
    r.Start();
    EXPECT_EQ(lastError(r), QString());
    EXPECT_TRUE(r.Deliver({{1, 1.0}}));
    EXPECT_EQ(lastError(r), QString());
    r.Stop();
}

TEST(OutPutDestination, BadTextsFailSendWithAClearMessage) {
    QTemporaryDir lib, mail;
    const QString missing = mail.filePath(QStringLiteral("missing"));
    const BadText cases[] = {
        {"unknown scheme", QStringLiteral("ftp://127.0.0.1/x"), "Неизвестный вид"},
        {"no host", QStringLiteral("mqtt:///plant/gc1"), "нет узла"},
        {"port zero", QStringLiteral("mqtt://127.0.0.1:0/p"), "вне диапазона"},
        {"port too big", QStringLiteral("modbus-tcp://127.0.0.1:65536"), "вне диапазона"},
        {"port not a number", QStringLiteral("modbus-tcp://127.0.0.1:15o2"), "вне диапазона"},
        {"wildcard topic", QStringLiteral("mqtt://127.0.0.1/a/+/b"), "+ и #"},
        {"unknown option", QStringLiteral("modbus-tcp://127.0.0.1:1502?word-order=up"),
         "Неизвестный параметр"},
        {"credentials", QStringLiteral("mqtt://op:s3cret@127.0.0.1/p"), "Имя и пароль"},
        {"nothing", QStringLiteral(" ; "), "не задан"},
        {"too long", QString(256, QLatin1Char('d')), "длиннее 255"},
        // One bad part spoils the whole text: no delivery to fewer places than meant.
        {"one of two", mail.path() + QStringLiteral(";ftp://127.0.0.1"), "Неизвестный вид"},
        {"missing directory", missing, "не существует"},
    };
    TReceiverCopy r(lib.path());
    for (const BadText& c : cases) {
        SCOPED_TRACE(c.name);
        TLogCapture log;
        r.Start(); // a session of its own, as the settings dialog's test opens
        r.Setup(c.text);
        if (c.text == missing) {
            // Only the file drop's own thread can find out, without holding up Send: the
            // cycle is queued, and from then on Send says no.
            r.Deliver({{1, 1.0}});
            EXPECT_TRUE(WaitFor([&] { return log.Contains(QString::fromUtf8(c.message)); }));
        }
        EXPECT_FALSE(r.Deliver({{1, 1.0}}));
        EXPECT_TRUE(log.Contains(QString::fromUtf8(c.message)))
            << log.Lines().join('\n').toStdString();
        EXPECT_FALSE(log.Lines().join('\n').contains(QStringLiteral("s3cret")));
        // The same reason for the program to show, never the password either.
        const QString reason = lastError(r);
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.message))) << reason.toStdString();
        EXPECT_FALSE(reason.contains(QStringLiteral("s3cret")));
    }
    EXPECT_TRUE(drops(mail.path()).isEmpty());
}

namespace {
// Answers the windows Choice opens: picks `dir` in the directory chooser, and records and
// closes a message box.
class TChooser : public QObject {
public:
    explicit TChooser(const QString& dir) : dir_(dir) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(20);
    }
    QStringList messages;

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            fd->setDirectory(QFileInfo(dir_).absolutePath());
            fd->selectFile(dir_);
            QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            messages << box->text();
            box->accept();
        }
    }
    QString dir_;
    QTimer timer_;
};
} // namespace

TEST(OutPutChoice, TheChosenDirectoryTakesTheDirectoryPartAndIsRemembered) {
    QTemporaryDir lib, mail, first;
    TReceiverCopy r(lib.path());
    QString text = first.path() + QStringLiteral(";mqtt://127.0.0.1:1/plant/gc1");
    {
        TChooser chooser(mail.path());
        ASSERT_TRUE(r.Choice(text));
        EXPECT_TRUE(chooser.messages.isEmpty());
    }
    EXPECT_EQ(text, mail.path() + QStringLiteral(";mqtt://127.0.0.1:1/plant/gc1"));
    text = QString();
    {
        TChooser chooser(mail.path());
        ASSERT_TRUE(r.Choice(text));
    }
    EXPECT_EQ(text, mail.path());
    // The next program start delivers there without Setup.
    EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("send=1")}),
              QStringList{QStringLiteral("sent 1 1")});
    EXPECT_EQ(drops(mail.path()).size(), 1);
}

TEST(OutPutChoice, APathLongerThan255CharactersIsRefusedWithAMessage) {
    QTemporaryDir lib, root;
    // 2 x 120 Cyrillic letters: under 255 bytes per name, over 255 characters in all.
    const QString deep =
        root.filePath(QString(120, QChar(0x0434)) + QLatin1Char('/') + QString(120, QChar(0x0436)));
    ASSERT_TRUE(QDir().mkpath(deep));
    TReceiverCopy r(lib.path());
    QString text = QStringLiteral("/var/spool/gc");
    {
        TChooser chooser(deep);
        EXPECT_FALSE(r.Choice(text));
        EXPECT_EQ(text, QStringLiteral("/var/spool/gc"));
        ASSERT_EQ(chooser.messages.size(), 1);
        EXPECT_TRUE(chooser.messages[0].contains(QStringLiteral("255")))
            << chooser.messages[0].toStdString();
    }
    // Nor is a path that fits in characters but not in the caller's buffer cut.
    QString shortText;
    TChooser chooser(root.path());
    EXPECT_FALSE(r.Choice(shortText, 8));
    EXPECT_TRUE(shortText.isEmpty());
    EXPECT_EQ(chooser.messages.size(), 1);
}

// Links planted where the library writes: at every name its temporary file could have had in
// the next seconds (the old names were the time to the millisecond), and at the temporary name
// of the remembered text (the process number). Nothing is followed; the targets stay whole.
TEST(OutPutFileDrop, LinksPlantedInTheDirectoriesAreNeverFollowed) {
    QTemporaryDir lib, mail, elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep me");
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (int ms = 0; ms < 4000; ++ms) {
        const QString stamp = now.addMSecs(ms).toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        ASSERT_TRUE(
            QFile::link(victim, mail.filePath(QStringLiteral(".kestrola-%1.tmp").arg(stamp))));
        QFile::link(victim, mail.filePath(QStringLiteral("kestrola-%1-1.json").arg(stamp)));
    }
    ASSERT_TRUE(QFile::link(victim, lib.filePath(QStringLiteral(".OutPutLast.txt.%1.tmp")
                                                     .arg(QCoreApplication::applicationPid()))));
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mail.path()));
    ASSERT_TRUE(r.Deliver({{1, 7.5}}));
    // The file drop's thread writes it; wait until it is there, then look at everything.
    ASSERT_TRUE(WaitFor([&] {
        for (const QFileInfo& f :
             QDir(mail.path())
                 .entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::System))
            if (!f.isSymLink())
                return true;
        return false;
    }));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), "keep me");
    int regular = 0;
    for (const QFileInfo& f :
         QDir(mail.path()).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::System))
        if (!f.isSymLink()) {
            ++regular;
            EXPECT_EQ(readDrop(mail.path(), f.fileName())[QStringLiteral("components")]
                          .toArray()[0]
                          .toObject()[QStringLiteral("concentration")]
                          .toDouble(),
                      7.5);
        }
    EXPECT_EQ(regular, 1);
}

// A share that goes away keeps its cycles queued; when it is back they arrive in order, the
// sequence without a gap.
TEST(OutPutFileDrop, CyclesDuringAnOutageArriveInOrderWhenTheShareIsBack) {
    QTemporaryDir lib, base;
    const QString mail = base.filePath(QStringLiteral("share"));
    const QString away = base.filePath(QStringLiteral("share-away"));
    ASSERT_TRUE(QDir().mkpath(mail));
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mail));
    ASSERT_TRUE(r.Deliver({{1, 1}}));
    ASSERT_TRUE(WaitFor([&] { return drops(mail).size() == 1; }));
    ASSERT_TRUE(QDir().rename(mail, away));
    TLogCapture log;
    // Send never waits for the share: the first cycle after it went is queued while the thread
    // finds it away; from then on Send says so.
    r.Deliver({{1, 2}});
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("недоступен")); }));
    EXPECT_FALSE(r.Deliver({{1, 3}}));
    ASSERT_TRUE(QDir().rename(away, mail));
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("снова доступен")); }));
    ASSERT_TRUE(WaitFor([&] { return drops(mail).size() >= 3; }));
    ASSERT_TRUE(r.Deliver({{1, 4}}));
    ASSERT_TRUE(WaitFor([&] { return drops(mail).size() >= 4; }));
    const QStringList files = drops(mail);
    ASSERT_EQ(files.size(), 4);
    expectCountedInOrder(mail, files);
    // Those written in their own Send are not historical.
    EXPECT_FALSE(readDrop(mail, files[0]).contains(QStringLiteral("historical")));
    EXPECT_FALSE(readDrop(mail, files[3]).contains(QStringLiteral("historical")));
}

// Averages reach a directory as files of their own, numbered apart from the cycles; events do
// not go there at all.
TEST(OutPutFileDrop, AveragesAreFilesOfTheirOwn) {
    QTemporaryDir lib, mail;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mail.path()));
    ASSERT_TRUE(r.Deliver({{1, 1}}));
    ASSERT_TRUE(r.SendRecord(OUTPUT_RECORD_AVERAGE,
                             R"({"kind":"average","period":"hour","cycles":14})"));
    ASSERT_TRUE(r.SendRecord(OUTPUT_RECORD_AVERAGE,
                             R"({"kind":"average","period":"day","cycles":300})"));
    EXPECT_FALSE(r.SendRecord(OUTPUT_RECORD_EVENT, R"({"text":"x"})"));
    ASSERT_TRUE(r.Deliver({{1, 2}}));
    auto averages = [&] {
        return QDir(mail.path()).entryList({QStringLiteral("kestrola-average-*.json")},
                                           QDir::Files, QDir::Name);
    };
    ASSERT_TRUE(WaitFor([&] { return averages().size() == 2 && drops(mail.path()).size() == 4; }));
    const QStringList files = averages();
    QStringList periods;
    for (const QString& f : files) {
        const QJsonObject o = readDrop(mail.path(), f);
        periods << o[QStringLiteral("period")].toString();
        EXPECT_FALSE(o.contains(QStringLiteral("historical")));
        EXPECT_EQ(o[QStringLiteral("seq")].toInt(), periods.size()); // their own numbers
    }
    EXPECT_EQ(periods, (QStringList{"hour", "day"}));
}

// A cycle the queue cannot take (its file locked by another hand) still reaches the directory,
// as a file of its own; its sequence number is not given again once the queue takes cycles.
TEST(OutPutFileDrop, ACycleTheQueueRefusesGoesStraightToTheDirectoryWithoutARepeatedNumber) {
    QTemporaryDir lib, mail;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mail.path()));
    ASSERT_TRUE(r.Deliver({{1, 1}}));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(lib.path()).filePath("OutPutQueue.db").toUtf8().constData(), &db),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(r.Deliver({{1, 2}}));
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(r.Deliver({{1, 3}}));
    const QStringList files = drops(mail.path());
    ASSERT_EQ(files.size(), 3);
    expectCountedInOrder(mail.path(), files);
}

// Cycles a program left queued for a directory that was away go out at the next start once the
// directory is there, before any new cycle asks for it.
TEST(OutPutFileDrop, CyclesLeftQueuedGoOutAtTheNextStartWithoutASend) {
    QTemporaryDir lib, base;
    const QString mail = base.filePath(QStringLiteral("share"));
    EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("setup=") + mail,
                                            QStringLiteral("send=1"), QStringLiteral("send=2")}),
              (QStringList{QStringLiteral("sent 1 0"), QStringLiteral("sent 2 0")}));
    ASSERT_TRUE(QDir().mkpath(mail));
    QProcess next;
    StartReceiverChild(next, lib.path(), {QStringLiteral("clear"), QStringLiteral("hold")});
    const bool arrived = WaitFor([&] { return drops(mail).size() >= 2; });
    next.kill();
    next.waitForFinished(10000);
    ASSERT_TRUE(arrived);
    expectCountedInOrder(mail, drops(mail));
}

// Cycles the queue refuses go straight to the directory. Their numbers stay used across program
// starts, whether the queue refused them for being full (it still keeps the number), could not
// be written (another program holding its file) or not even opened (a damaged file).
TEST(OutPutFileDrop, NumbersOfCyclesTheQueueRefusedAreNotGivenAgainAfterARestart) {
    struct Case {
        const char* what;
        QByteArray config;
        QByteArray queueFile; // what OutPutQueue.db holds before the first start, if anything
        QStringList firstRun; // after Setup
    };
    const Case cases[] = {
        {"full", "[queue]\nMaxBytes = 1\n", {},
         {QStringLiteral("send=1"), QStringLiteral("send=2")}},
        {"locked", {}, {},
         {QStringLiteral("send=1"), QStringLiteral("lockqueue"), QStringLiteral("send=2")}},
        {"damaged", {}, QByteArray(4096, 'x'),
         {QStringLiteral("send=1"), QStringLiteral("send=2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir lib, mail;
        if (!c.config.isEmpty())
            writeConfig(lib.path(), c.config);
        if (!c.queueFile.isEmpty()) {
            QFile f(QDir(lib.path()).filePath(QStringLiteral("OutPutQueue.db")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.queueFile);
        }
        EXPECT_EQ(RunReceiverChild(lib.path(), QStringList{QStringLiteral("setup=") + mail.path()} +
                                                   c.firstRun),
                  (QStringList{QStringLiteral("sent 1 1"), QStringLiteral("sent 2 1")}));
        EXPECT_EQ(RunReceiverChild(lib.path(), {QStringLiteral("send=3")}),
                  QStringList{QStringLiteral("sent 3 1")});
        const QStringList files = drops(mail.path());
        ASSERT_EQ(files.size(), 3);
        expectCountedInOrder(mail.path(), files);
    }
}

// A cycle the queue refuses (here: full) is written by the file drop's own thread like any other:
// Send waits for it at most its 2 s and never for a share that hangs, and nothing is lost or
// numbered twice once the share answers again.
TEST(OutPutFileDrop, ACycleTheQueueRefusesNeverHoldsUpTheCallerOnAHungShare) {
    QTemporaryDir lib, mail;
    writeConfig(lib.path(), "[queue]\nMaxBytes = 1\n");
    TReceiverCopy r(lib.path(), TCallSeam::Library);
    TCallSeam seam(r);
    ASSERT_TRUE(r.Setup(mail.path()));
    ASSERT_TRUE(r.Deliver({{1, 1}}));
    ASSERT_EQ(drops(mail.path()).size(), 1);
    // The share hangs in the next file it creates.
    seam.Hold(QStringLiteral("create"), mail.path());
    EXPECT_FALSE(r.Deliver({{1, 2}}));
    EXPECT_EQ(seam.Held(QStringLiteral("create"), mail.path()), 1); // returned while it hangs
    // Known to hang: the next Send does not wait for it, nor try it a second time meanwhile.
    EXPECT_FALSE(r.Deliver({{1, 3}}));
    EXPECT_EQ(seam.Began(QStringLiteral("create"), mail.path()), 2); // cycles 1 and 2
    seam.Release(QStringLiteral("create"), mail.path());
    ASSERT_TRUE(WaitFor([&] { return drops(mail.path()).size() == 3; }));
    ASSERT_TRUE(r.Deliver({{1, 4}}));
    const QStringList files = drops(mail.path());
    ASSERT_EQ(files.size(), 4);
    expectCountedInOrder(mail.path(), files);
}

// Cycles queued for destinations the operator has since taken out of the receiver text: listed
// by destination as it may be shown (a password that stands in a queue's key never does), and
// dropped only on request and only for a destination the given text does not name.
TEST(OutPutOldQueue, OldQueuesAreListedWithoutPasswordsAndDroppedOnlyWhenNoLongerNamed) {
    QTemporaryDir lib, mail, base;
    const QString old = base.filePath(QStringLiteral("old")); // never there
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(old));
    r.Deliver({{1, 1}});
    r.Deliver({{1, 2}});
    ASSERT_TRUE(r.Setup(mail.path()));
    ASSERT_TRUE(r.Deliver({{1, 3}}));
    // A key an older program (or a hand) left with credentials in it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(lib.path()).filePath("OutPutQueue.db").toUtf8().constData(), &db),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO queue(dest, payload) VALUES"
                           "('mqtt://op:s3cret@127.0.0.1:1/x', '{}')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    using Queues = std::vector<std::pair<QString, long long>>;
    const QString leaky = QStringLiteral("mqtt://127.0.0.1:1");
    EXPECT_EQ(r.OldQueues(mail.path()), (Queues{{old, 2}, {leaky, 1}}));
    EXPECT_EQ(r.OldQueues(old + QLatin1Char(';') + mail.path()), (Queues{{leaky, 1}}));
    EXPECT_EQ(r.OldQueues(QString()), (Queues{{old, 2}, {leaky, 1}})); // names none
    EXPECT_EQ(r.OldQueues(QStringLiteral("ftp://127.0.0.1/x")), std::nullopt);

    TLogCapture log;
    EXPECT_EQ(r.DropOldQueue(old, old), 0); // named there: kept
    EXPECT_EQ(r.DropOldQueue(QStringLiteral("ftp://127.0.0.1/x"), old), -1);
    EXPECT_EQ(r.DropOldQueue(mail.path(), old), 2);
    EXPECT_EQ(r.DropOldQueue(mail.path(), leaky), 1);
    EXPECT_EQ(r.OldQueues(mail.path()), Queues{});
    const QString lines = log.Lines().join(QLatin1Char('\n'));
    EXPECT_EQ(lines.count(QStringLiteral("удалены")), 2) << lines.toStdString();
    EXPECT_TRUE(lines.contains(old)) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("s3cret")));
    // The dropped cycles used up their numbers: named again, the directory's next cycle shows
    // the gap.
    ASSERT_TRUE(QDir().mkpath(old));
    ASSERT_TRUE(r.Setup(old));
    ASSERT_TRUE(r.Deliver({{1, 4}}));
    const QStringList files = drops(old);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readDrop(old, files[0])[QStringLiteral("seq")].toInt(), 3);
}

// A destination no longer named keeps its cycles queued, but its link no longer tries every
// second for ever: the wait doubles after each failed try (from 1 s for a directory, 2 s for a
// broker), and the log tells it once instead of at every try.
TEST(OutPutOldQueue, ADestinationNoLongerNamedIsTriedLessAndLessOftenAndLoggedRarely) {
    QTemporaryDir lib, mail, base;
    const QString old = base.filePath(QStringLiteral("old")); // never there
    const QString broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(FreeLoopbackPort());
    TReceiverCopy r(lib.path(), TCallSeam::Library);
    TCallSeam seam(r);
    ASSERT_TRUE(r.Setup(old + QLatin1Char(';') + broker + QStringLiteral("/plant/gc1")));
    r.Deliver({{1, 1}});
    ASSERT_TRUE(r.Setup(mail.path()));
    TLogCapture log;
    struct Watched {
        QString call, subject;
        double firstWait; // seconds
        int before;
    };
    Watched watched[] = {{QStringLiteral("exists"), old, 1, 0},
                         {QStringLiteral("connect"), broker, 2, 0}};
    for (Watched& w : watched)
        w.before = seam.Began(w.call, w.subject);
    const auto start = std::chrono::steady_clock::now();
    WaitFor([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(9); },
            20000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const Watched& w : watched) {
        SCOPED_TRACE(w.call.toStdString());
        // Tries at most at 0, 1, 3, 7 ... first waits: never sooner, however slow the machine.
        const int most = static_cast<int>(std::floor(std::log2(seconds / w.firstWait + 1))) + 1;
        EXPECT_LE(seam.Began(w.call, w.subject) - w.before, most) << seconds << " s";
    }
    const QString lines = log.Lines().join(QLatin1Char('\n'));
    EXPECT_LE(lines.count(old), 1) << lines.toStdString();
    EXPECT_LE(lines.count(broker), 1) << lines.toStdString();
}

// OutPutSequence.json as a careless hand or a torn write may leave it: what is not a number
// from 1 up for a destination is ignored, a good number is never given again.
TEST(OutPutFileDrop, TheNumbersFileIsReadAsACarelessHandMayHaveLeftIt) {
    struct Case {
        const char* what;
        QByteArray text; // %1: the mail directory
        int seq;         // of the first cycle
    };
    const Case cases[] = {
        {"not JSON", "{\"%1\": 4", 1},
        {"an array", "[41]", 1},
        {"negative", "{\"%1\": -5}", 1},
        {"too big", "{\"%1\": 1e20}", 1},
        {"a text", "{\"%1\": \"41\"}", 1},
        {"another destination", "{\"/elsewhere\": 41}", 1},
        {"good", "{\"%1\": 41}", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir lib, mail;
        QFile f(QDir(lib.path()).filePath(QStringLiteral("OutPutSequence.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString::fromUtf8(c.text).arg(mail.path()).toUtf8());
        f.close();
        EXPECT_EQ(RunReceiverChild(lib.path(),
                                   {QStringLiteral("setup=") + mail.path(), QStringLiteral("send=1")}),
                  QStringList{QStringLiteral("sent 1 1")});
        const QStringList files = drops(mail.path());
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(readDrop(mail.path(), files[0])[QStringLiteral("seq")].toInt(), c.seq);
    }
}
