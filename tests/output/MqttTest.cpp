// The receiver publishing to a real Mosquitto broker on a loopback port: values and order,
// the retained status and its last will, the broker going away and coming back, a program
// killed with cycles still queued, a full queue, and credentials from the library's own file.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <sqlite3.h>

#include "output/OutPut.h"

#include "Broker.h"
#include "CallSeam.h"
#include "ReceiverChild.h"
#include "ReceiverCopy.h"

namespace {
QString mqttText(int port, const QString& prefix = QStringLiteral("plant/gc1")) {
    return QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(port).arg(prefix);
}

struct Cycle {
    QString id;
    std::vector<double> values;
};

Cycle parse(const QByteArray& payload) {
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    Cycle c;
    c.id = o[QStringLiteral("cycle")].toString();
    for (const QJsonValue& v : o[QStringLiteral("components")].toArray())
        c.values.push_back(v.toObject()[QStringLiteral("concentration")].toDouble());
    return c;
}

// The first component's value of each cycle, in arrival order, repeats dropped by cycle id
// as a subscriber is told to; `repeats` counts what was dropped.
std::vector<double> firstValues(const std::vector<QByteArray>& payloads, int* repeats = nullptr) {
    std::set<QString> seen;
    std::vector<double> r;
    for (const QByteArray& p : payloads) {
        const Cycle c = parse(p);
        if (!seen.insert(c.id).second) {
            if (repeats)
                ++*repeats;
            continue;
        }
        r.push_back(c.values.empty() ? -1 : c.values[0]);
    }
    return r;
}

std::vector<double> range(int from, int to) {
    std::vector<double> r;
    for (int i = from; i <= to; ++i)
        r.push_back(i);
    return r;
}

// A self-signed certificate and its key in `dir` for `subject` and `altName`.
bool makeCertificate(const QString& dir, const QString& subject, const QString& altName,
                     QString& cert, QString& key) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return false;
    cert = QDir(dir).filePath(QStringLiteral("broker.pem"));
    key = QDir(dir).filePath(QStringLiteral("broker.key"));
    QProcess req;
    req.start(openssl,
              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
               QStringLiteral("2"), QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
               QStringLiteral("subjectAltName=") + altName, QStringLiteral("-keyout"), key,
               QStringLiteral("-out"), cert});
    return req.waitForFinished(60000) && req.exitCode() == 0;
}

void writePrivate(const QString& path, const QByteArray& text, QFileDevice::Permissions perms) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    ASSERT_TRUE(f.setPermissions(perms));
}
// A broker with a TLS listener on a port of its own, its certificate made for `subject` and
// `altName`, and a subscriber to plant/# on its plain port.
struct TTlsBroker {
    QTemporaryDir certs;
    QString cert, key;
    const int port = FreeLoopbackPort();
    std::unique_ptr<TBroker> broker;
    std::unique_ptr<TSubscriber> sub;
    void Start(const QString& subject, const QString& altName) {
        ASSERT_TRUE(makeCertificate(certs.path(), subject, altName, cert, key));
        broker = std::make_unique<TBroker>(
            QStringLiteral("listener %1 127.0.0.1\ncafile %2\ncertfile %2\nkeyfile %3")
                .arg(port)
                .arg(cert, key));
        ASSERT_TRUE(broker->Start());
        ASSERT_TRUE(WaitFor([&] { return PortOpen(port); }));
        sub = std::make_unique<TSubscriber>(broker->Port(), QStringLiteral("plant/#"));
        ASSERT_TRUE(WaitFor([&] { return sub->Subscribed(); }));
    }
};
} // namespace

TEST(Mqtt, EachCycleArrivesWithItsValuesInOrderAsTheFileDropDocument) {
    TBroker broker;
    ASSERT_TRUE(broker.Start());
    TSubscriber sub(broker.Port(), QStringLiteral("plant/gc1/#"));
    ASSERT_TRUE(WaitFor([&] { return sub.Subscribed(); }));
    QTemporaryDir lib, mail;
    TReceiverCopy r(lib.path());
    // Two destinations at once: the same document lands in both.
    ASSERT_TRUE(r.Setup(mail.path() + QStringLiteral(" ; ") + mqttText(broker.Port())));
    r.Start();
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(r.Deliver({{1, i}, {3, i * 0.25}})) << i;
    ASSERT_TRUE(
        WaitFor([&] { return sub.On(QStringLiteral("plant/gc1/composition")).size() >= 5; }));
    const auto got = sub.On(QStringLiteral("plant/gc1/composition"));
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const Cycle c = parse(got[static_cast<size_t>(i)]);
        EXPECT_EQ(c.values, (std::vector<double>{i + 1.0, (i + 1) * 0.25}));
    }
    const auto dropped = [&] {
        return QDir(mail.path()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    };
    ASSERT_TRUE(WaitFor([&] { return dropped().size() >= 5; }));
    const QStringList files = dropped();
    ASSERT_EQ(files.size(), 5);
    QFile first(QDir(mail.path()).filePath(files[0]));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), got[0]);
    const auto status = sub.On(QStringLiteral("plant/gc1/status"));
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "online");
}

TEST(Mqtt, BrokerAwayMidSeries_SendFalseThenEveryCycleOnceInOrder) {
    TBroker broker;
    ASSERT_TRUE(broker.Start());
    auto sub =
        std::make_unique<TSubscriber>(broker.Port(), QStringLiteral("plant/gc1/composition"));
    ASSERT_TRUE(WaitFor([&] { return sub->Subscribed(); }));
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mqttText(broker.Port())));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(r.Deliver({{1, i}})) << i;
    ASSERT_TRUE(WaitFor(
        [&] { return firstValues(sub->On(QStringLiteral("plant/gc1/composition"))).size() >= 3; }));
    TLogCapture log;
    broker.Stop();
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("Нет связи с брокером")); }));
    for (int i = 4; i <= 6; ++i)
        EXPECT_FALSE(r.Deliver({{1, i}})) << i; // queued, and the operator sees the warning
    ASSERT_TRUE(broker.Start());
    // The queue drains by itself; deliveries made meanwhile go after it.
    for (int i = 7; i <= 8; ++i)
        r.Deliver({{1, i}});
    ASSERT_TRUE(WaitFor(
        [&] { return firstValues(sub->On(QStringLiteral("plant/gc1/composition"))).size() >= 8; },
        20000));
    int repeats = 0;
    EXPECT_EQ(firstValues(sub->On(QStringLiteral("plant/gc1/composition")), &repeats), range(1, 8));
    // At most the cycle whose acknowledgement the stopping broker did not send comes twice.
    EXPECT_LE(repeats, 1);
    EXPECT_TRUE(r.Deliver({{1, 9}})); // and the link is back to normal
}

TEST(Mqtt, ProgramKilledWithQueuedCycles_TheNextStartDrainsThem) {
    TBroker broker; // not started yet: the program delivers into the void
    QTemporaryDir lib;
    QProcess first;
    StartReceiverChild(first, lib.path(),
                       {QStringLiteral("setup=") + mqttText(broker.Port()), QStringLiteral("start"),
                        QStringLiteral("send=1"), QStringLiteral("send=2"),
                        QStringLiteral("send=3"), QStringLiteral("hold")});
    ASSERT_TRUE(WaitFor([&] {
        first.waitForReadyRead(50);
        return first.peek(4096).contains("holding");
    }));
    // Whether the first Send saw the first connection fail yet is a matter of timing.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^sent 1 [01]\nsent 2 [01]\nsent 3 [01]\nholding\n$"))
            .match(QString::fromUtf8(first.readAll()))
            .hasMatch());
    kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished(10000);

    ASSERT_TRUE(broker.Start());
    TSubscriber sub(broker.Port(), QStringLiteral("plant/gc1/#"));
    ASSERT_TRUE(WaitFor([&] { return sub.Subscribed(); }));
    // The next program start calls Clear only.
    QProcess second;
    StartReceiverChild(second, lib.path(), {QStringLiteral("clear"), QStringLiteral("hold")});
    ASSERT_TRUE(WaitFor(
        [&] { return firstValues(sub.On(QStringLiteral("plant/gc1/composition"))).size() >= 3; },
        20000));
    EXPECT_EQ(firstValues(sub.On(QStringLiteral("plant/gc1/composition"))), range(1, 3));
    // Killed while connected: the broker tells the historian through the last will.
    kill(static_cast<pid_t>(second.processId()), SIGKILL);
    second.waitForFinished(10000);
    ASSERT_TRUE(WaitFor([&] {
        const auto s = sub.On(QStringLiteral("plant/gc1/status"));
        return !s.empty() && s.back() == "offline";
    }));
}

TEST(Mqtt, FullQueueRefusesTheCycleWithAMessageAndKeepsWhatItHolds) {
    TBroker broker; // away
    QTemporaryDir lib;
    // Room for about two cycles.
    writePrivate(QDir(lib.path()).filePath(QStringLiteral("OutPut.conf")),
                 "[queue]\nMaxBytes = 450\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TReceiverCopy r(lib.path());
    TLogCapture log;
    ASSERT_TRUE(r.Setup(mqttText(broker.Port())));
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("Нет связи с брокером")); }));
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(r.Deliver({{1, i}}));
    EXPECT_TRUE(log.Contains(QStringLiteral("заполнена"))) << log.Lines().join('\n').toStdString();
    ASSERT_TRUE(broker.Start());
    TSubscriber sub(broker.Port(), QStringLiteral("plant/gc1/composition"));
    ASSERT_TRUE(WaitFor([&] { return sub.Subscribed(); }));
    ASSERT_TRUE(WaitFor([&] { return r.Deliver({{1, 5}}); }, 20000));
    ASSERT_TRUE(WaitFor(
        [&] { return firstValues(sub.On(QStringLiteral("plant/gc1/composition"))).size() >= 3; }));
    EXPECT_EQ(firstValues(sub.On(QStringLiteral("plant/gc1/composition"))),
              (std::vector<double>{1, 2, 5}));
    // The refused cycles used up their numbers: the subscriber sees the gap where they were lost
    // (cycles 3 and 4, and every try of cycle 5 that the queue still refused).
    std::vector<int> seqs;
    for (const QByteArray& p : sub.On(QStringLiteral("plant/gc1/composition")))
        seqs.push_back(QJsonDocument::fromJson(p).object()[QStringLiteral("seq")].toInt());
    ASSERT_EQ(seqs.size(), 3u);
    EXPECT_EQ(seqs[0], 1);
    EXPECT_EQ(seqs[1], 2);
    EXPECT_GE(seqs[2], 5);
}

TEST(Mqtt, CredentialsComeFromAnOwnerOnlyFileAndNeverFromOneOthersMayRead) {
    const QString passwd =
        QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"),
                                       {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
    ASSERT_FALSE(passwd.isEmpty()) << "mosquitto_passwd not installed";
    QTemporaryDir pwDir;
    const QString pwFile = pwDir.filePath(QStringLiteral("passwd"));
    ASSERT_EQ(QProcess::execute(passwd, {QStringLiteral("-c"), QStringLiteral("-b"), pwFile,
                                         QStringLiteral("analyser7"), QStringLiteral("pa55-word")}),
              0);
    TBroker broker(QStringLiteral("password_file ") + pwFile);
    ASSERT_TRUE(broker.Start());

    QTemporaryDir lib;
    const QString conf = QDir(lib.path()).filePath(QStringLiteral("OutPut.conf"));
    const QByteArray section = QStringLiteral("[mqtt://127.0.0.1:%1]\nUser = analyser7\n"
                                              "Password = pa55-word\n")
                                   .arg(broker.Port())
                                   .toUtf8();
    writePrivate(conf, section,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::ReadOther);
    TReceiverCopy r(lib.path());
    {
        TLogCapture log;
        EXPECT_TRUE(r.Setup(mqttText(broker.Port())));
        // The broker turns the login without credentials away: the link test says so.
        EXPECT_FALSE(r.DeliverKind(OUTPUT_KIND_LINKTEST, {}));
        EXPECT_TRUE(log.Contains(QStringLiteral("доступен не только владельцу")))
            << log.Lines().join('\n').toStdString();
        EXPECT_FALSE(log.Lines().join('\n').contains(QStringLiteral("pa55")));
    }
    ASSERT_TRUE(QFile::setPermissions(conf, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    TLogCapture log;
    // The settings dialog's link test: Setup again reads the file again.
    r.Setup(mqttText(broker.Port()));
    EXPECT_TRUE(WaitFor([&] { return r.Deliver({}); }, 20000));
    EXPECT_FALSE(log.Lines().join('\n').contains(QStringLiteral("pa55")));
}

TEST(Mqtt, TlsBrokerIsTrustedOnlyThroughTheCaOfTheSettingsFile) {
    // The subscriber listens in plain text, the receiver publishes over TLS.
    TTlsBroker tls;
    ASSERT_NO_FATAL_FAILURE(
        tls.Start(QStringLiteral("/CN=127.0.0.1"), QStringLiteral("IP:127.0.0.1")));

    // The sender runs in a child: OpenSSL keeps one per-thread error state past the end of the
    // link's thread, which the leak checker would otherwise blame on the test.
    const QString text = QStringLiteral("mqtts://127.0.0.1:%1/plant/").arg(tls.port);
    QTemporaryDir untrusting, trusting;
    // A certificate that no known authority signed is refused (the settings dialog's link test
    // says so; its cycle stays queued).
    EXPECT_EQ(RunReceiverChild(untrusting.path(),
                               {QStringLiteral("setup=") + text + QStringLiteral("untrusted"),
                                QStringLiteral("test")},
                               QStringLiteral(KESTROLA_OPENSSL_LSAN_SUPP)),
              QStringList{QStringLiteral("tested 0")});
    writePrivate(QDir(trusting.path()).filePath(QStringLiteral("OutPut.conf")),
                 QStringLiteral("[mqtts://127.0.0.1:%1]\nCaFile = %2\n")
                     .arg(tls.port)
                     .arg(tls.cert)
                     .toUtf8(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(RunReceiverChild(trusting.path(),
                               {QStringLiteral("setup=") + text + QStringLiteral("gc1"),
                                QStringLiteral("test"), QStringLiteral("send=2")},
                               QStringLiteral(KESTROLA_OPENSSL_LSAN_SUPP)),
              (QStringList{QStringLiteral("tested 1"), QStringLiteral("sent 2 1")}));
    ASSERT_TRUE(WaitFor([&] {
        return firstValues(tls.sub->On(QStringLiteral("plant/gc1/composition"))).size() >= 2;
    }));
    const auto got = firstValues(tls.sub->On(QStringLiteral("plant/gc1/composition")));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], -1); // the link test's cycle, which carries no values
    EXPECT_EQ(got[1], 2);
    EXPECT_TRUE(tls.sub->On(QStringLiteral("plant/untrusted/composition")).empty());
}

// Any TLS set-up failure refuses the destination, naming what is wrong: the plain listener on
// the TLS port never hears a byte (no password in the clear), and Send says no.
TEST(Mqtt, ABrokenTlsSetUpRefusesTheBrokerAndNeverFallsBackToPlainText) {
    QTemporaryDir certs;
    QString cert, key;
    ASSERT_TRUE(makeCertificate(certs.path(), QStringLiteral("/CN=127.0.0.1"),
                                QStringLiteral("IP:127.0.0.1"), cert, key));
    const QString missing = certs.filePath(QStringLiteral("nowhere.pem"));
    struct Case {
        const char* what;
        QString settings;
        QString named; // what the message must name
    };
    const std::vector<Case> cases = {
        {"unreadable CA", QStringLiteral("CaFile = %1\n").arg(missing), missing},
        {"certificate without key", QStringLiteral("CaFile = %1\nCertFile = %1\n").arg(cert),
         QStringLiteral("KeyFile")},
        {"key without certificate", QStringLiteral("CaFile = %1\nKeyFile = %2\n").arg(cert, key),
         QStringLiteral("CertFile")},
        {"unreadable client key",
         QStringLiteral("CaFile = %1\nCertFile = %1\nKeyFile = %2\n").arg(cert, missing), missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFakeBroker plain(TFakeBroker::Mode::Silent);
        QTemporaryDir lib;
        writePrivate(QDir(lib.path()).filePath(QStringLiteral("OutPut.conf")),
                     QStringLiteral("[mqtts://127.0.0.1:%1]\nUser = analyser7\nPassword = "
                                    "pa55-word\n%2")
                         .arg(plain.Port())
                         .arg(c.settings)
                         .toUtf8(),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        TReceiverCopy r(lib.path());
        TLogCapture log;
        ASSERT_TRUE(r.Setup(QStringLiteral("mqtts://127.0.0.1:%1/plant/gc1").arg(plain.Port())));
        EXPECT_FALSE(r.Deliver({{1, 1}}));
        EXPECT_TRUE(log.Contains(QDir::toNativeSeparators(c.named)))
            << log.Lines().join('\n').toStdString();
        EXPECT_FALSE(log.Lines().join('\n').contains(QStringLiteral("pa55")));
        // Give a plain-text attempt every chance to show.
        EXPECT_FALSE(WaitFor([&] { return plain.Connections() > 0; }, 1000));
        EXPECT_EQ(plain.BytesReceived(), 0);
    }
}

TEST(Mqtt, ABrokerCertificateForAnotherHostNameIsRefused) {
    TTlsBroker tls;
    ASSERT_NO_FATAL_FAILURE(tls.Start(QStringLiteral("/CN=historian.invalid"),
                                      QStringLiteral("DNS:historian.invalid")));
    QTemporaryDir lib;
    // Signed by the very CA the receiver trusts, but for another name than the one dialled.
    writePrivate(QDir(lib.path()).filePath(QStringLiteral("OutPut.conf")),
                 QStringLiteral("[mqtts://127.0.0.1:%1]\nCaFile = %2\n")
                     .arg(tls.port)
                     .arg(tls.cert)
                     .toUtf8(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(
        RunReceiverChild(lib.path(),
                         {QStringLiteral("setup=mqtts://127.0.0.1:%1/plant/gc1").arg(tls.port),
                          QStringLiteral("test")},
                         QStringLiteral(KESTROLA_OPENSSL_LSAN_SUPP)),
        QStringList{QStringLiteral("tested 0")});
    EXPECT_TRUE(tls.sub->On(QStringLiteral("plant/gc1/composition")).empty());
}

// A broker that loses one acknowledgement on a live connection: the cycle goes again on a new
// connection after the deadline, and the queue moves on.
TEST(Mqtt, ALostAcknowledgementIsResentAfterItsDeadline) {
    TFakeBroker broker;
    broker.SwallowAcks(1);
    QTemporaryDir lib;
    writePrivate(
        QDir(lib.path()).filePath(QStringLiteral("OutPut.conf")),
        QStringLiteral("[mqtt://127.0.0.1:%1]\nAckTimeout = 0.5\n").arg(broker.Port()).toUtf8(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mqttText(broker.Port())));
    EXPECT_TRUE(r.Deliver({{1, 1}}));
    EXPECT_TRUE(r.Deliver({{1, 2}}));
    ASSERT_TRUE(WaitFor(
        [&] {
            return firstValues(broker.Published(QStringLiteral("plant/gc1/composition"))).size() >=
                   2;
        },
        20000));
    const auto got = broker.Published(QStringLiteral("plant/gc1/composition"));
    int repeats = 0;
    const auto values = firstValues(got, &repeats);
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_GE(repeats, 1); // cycle 1 went twice
    EXPECT_GE(broker.Connections(), 2);
}

// An acknowledged cycle that cannot be taken off the queue (the queue's file locked by another
// hand) stalls the link without repeats, and the link moves again once the file is free.
TEST(Mqtt, AStalledQueueRetriesAndMovesAgainWhenTheFileIsFree) {
    TFakeBroker broker;
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mqttText(broker.Port())));
    ASSERT_TRUE(r.Deliver({{1, 1}}));
    ASSERT_TRUE(WaitFor(
        [&] { return !broker.Published(QStringLiteral("plant/gc1/composition")).empty(); }));
    broker.HoldAcks(true);
    EXPECT_TRUE(r.Deliver({{1, 2}})); // queued; its acknowledgement is held
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(lib.path()).filePath("OutPutQueue.db").toUtf8().constData(), &db),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    TLogCapture log;
    broker.HoldAcks(false); // the acknowledgement arrives; the removal cannot be done
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("Ошибка записи в очередь")); }));
    EXPECT_FALSE(r.Deliver({{1, 3}})); // cannot even be queued now
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("снова движется")); }));
    EXPECT_TRUE(r.Deliver({{1, 4}}));
    ASSERT_TRUE(WaitFor([&] {
        return firstValues(broker.Published(QStringLiteral("plant/gc1/composition"))).size() >= 3;
    }));
    int repeats = 0;
    EXPECT_EQ(firstValues(broker.Published(QStringLiteral("plant/gc1/composition")), &repeats),
              (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(repeats, 0);
}

// What a subscriber that starts late sees at once: the birth message with the components'
// names and units and the latest cycle, retained; cycles queued while the broker was away
// arrive marked historical, the sequence numbers without a gap.
TEST(Mqtt, ALateSubscriberSeesBirthAndTheLatestCycleAndQueuedOnesAreHistorical) {
    TBroker broker;
    ASSERT_TRUE(broker.Start());
    TSubscriber stay(broker.Port(), QStringLiteral("plant/gc1/#"));
    ASSERT_TRUE(WaitFor([&] { return stay.Subscribed(); }));
    QTemporaryDir lib;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mqttText(broker.Port())));
    ASSERT_TRUE(r.Describe(1, QStringLiteral("Метан"), QStringLiteral("%")));
    ASSERT_TRUE(r.Describe(2, QStringLiteral("Этан"), QStringLiteral("%")));
    // Connected first: a cycle that waited for a slow first connection would be late already.
    ASSERT_TRUE(WaitFor([&] {
        const auto s = stay.On(QStringLiteral("plant/gc1/status"));
        return !s.empty() && s.back() == "online";
    }));
    ASSERT_TRUE(r.Deliver({{1, 1}}));
    ASSERT_TRUE(
        WaitFor([&] { return stay.On(QStringLiteral("plant/gc1/composition")).size() >= 1; }));
    TLogCapture log;
    broker.Stop();
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("Нет связи с брокером")); }));
    EXPECT_FALSE(r.Deliver({{1, 2}}));
    EXPECT_FALSE(r.DeliverKind(OUTPUT_KIND_REFERENCE, {{1, 3}}));
    // Late is later than a Send could wait for its cycle.
    const auto queued = std::chrono::steady_clock::now();
    WaitFor([&] { return std::chrono::steady_clock::now() - queued > std::chrono::seconds(3); });
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitFor(
        [&] { return stay.On(QStringLiteral("plant/gc1/composition")).size() >= 3; }, 20000));
    ASSERT_TRUE(r.Deliver({{1, 4}}));
    ASSERT_TRUE(
        WaitFor([&] { return stay.On(QStringLiteral("plant/gc1/composition")).size() >= 4; }));
    std::vector<QJsonObject> got;
    for (const QByteArray& p : stay.On(QStringLiteral("plant/gc1/composition")))
        got.push_back(QJsonDocument::fromJson(p).object());
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(QJsonDocument(got[i]).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(got[i]["seq"].toInt(), i + 1);
        EXPECT_EQ(got[i]["historical"].toBool(), i == 1 || i == 2);
        EXPECT_EQ(got[i]["kind"].toString(), i == 2 ? "reference" : "process");
    }

    TSubscriber late(broker.Port(), QStringLiteral("plant/gc1/#"), QStringLiteral("late"));
    ASSERT_TRUE(WaitFor([&] {
        return !late.On(QStringLiteral("plant/gc1/composition"), true).empty() &&
               !late.On(QStringLiteral("plant/gc1/birth"), true).empty();
    }));
    const QJsonObject latest =
        QJsonDocument::fromJson(late.On(QStringLiteral("plant/gc1/composition"), true).back())
            .object();
    EXPECT_EQ(latest["seq"].toInt(), 4);
    EXPECT_EQ(latest["components"].toArray()[0].toObject()["name"].toString(),
              QStringLiteral("Метан"));
    const QJsonObject birth =
        QJsonDocument::fromJson(late.On(QStringLiteral("plant/gc1/birth"), true).back()).object();
    const QJsonArray names = birth["components"].toArray();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[1].toObject()["name"].toString(), QStringLiteral("Этан"));
    EXPECT_EQ(names[1].toObject()["unit"].toString(), QStringLiteral("%"));
    EXPECT_TRUE(birth.contains("version"));
}

// Two brokers stuck in name resolution and a hung share at exit: the library gives up on all of
// them at one deadline, 2 s after the exit began, not on each 2 s after the one before. The exit
// clock is stopped and moved on by hand, so the test sees what the library waits for, not how
// long a busy machine takes.
TEST(Mqtt, StuckLinksAtExitShareOneDeadline) {
    QTemporaryDir lib, mail;
    TReceiverCopy r(lib.path(), TCallSeam::Library);
    TCallSeam seam(r);
    const QString brokers = QStringLiteral("mqtt://127.0.0.1:");
    seam.Hold(QStringLiteral("connect"), brokers);
    seam.Hold(QStringLiteral("create"), mail.path());
    ASSERT_TRUE(r.Setup(mail.path() + QLatin1Char(';') + mqttText(FreeLoopbackPort()) +
                        QLatin1Char(';') + mqttText(FreeLoopbackPort(), QStringLiteral("b"))));
    EXPECT_FALSE(r.Deliver({{1, 1}}));
    ASSERT_TRUE(WaitFor([&] {
        return seam.Held(QStringLiteral("connect"), brokers) == 2 &&
               seam.Held(QStringLiteral("create"), mail.path()) == 1;
    }));
    TLogCapture log;
    seam.AdvanceClock(0); // stopped: the exit's deadline is 2 s from here
    // Once the exit waits for its first link, the whole 2 s pass.
    seam.OnNext(QStringLiteral("exit-wait"), {}, [&] { seam.AdvanceClock(2001); });
    std::atomic<bool> ended{false};
    std::thread exit([&] {
        seam.Shutdown();
        ended = true;
    });
    const bool endedInTime = WaitFor([&] { return ended.load(); });
    if (!endedInTime)
        seam.AdvanceClock(60000); // let the exit end, so that the thread can be joined
    exit.join();
    EXPECT_TRUE(endedInTime);
    const QString lines = log.Lines().join(QLatin1Char('\n'));
    EXPECT_EQ(lines.count(QStringLiteral("не закрылась вовремя")), 2) << lines.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("не закончилась вовремя")), 1) << lines.toStdString();
}

namespace {
QByteArray eventJson(const QString& text) {
    QJsonObject o;
    o.insert(QStringLiteral("time"), QStringLiteral("2026-12-17T10:00:00+03:00"));
    o.insert(QStringLiteral("kind"), QStringLiteral("event"));
    o.insert(QStringLiteral("text"), text);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::vector<std::pair<QString, int>> textsAndNumbers(const std::vector<QByteArray>& payloads) {
    std::vector<std::pair<QString, int>> r;
    for (const QByteArray& p : payloads) {
        const QJsonObject o = QJsonDocument::fromJson(p).object();
        r.emplace_back(o[QStringLiteral("text")].toString(), o[QStringLiteral("seq")].toInt());
    }
    return r;
}
} // namespace

TEST(MqttRecord, RecordsGoToTheirOwnTopicsNumberedPerKindAndTheFileDropTakesOnlyAverages) {
    TBroker broker;
    ASSERT_TRUE(broker.Start());
    TSubscriber sub(broker.Port(), QStringLiteral("plant/gc1/#"));
    ASSERT_TRUE(WaitFor([&] { return sub.Subscribed(); }));
    QTemporaryDir lib, mail;
    TReceiverCopy r(lib.path());
    ASSERT_TRUE(r.Setup(mail.path() + QStringLiteral(";") + mqttText(broker.Port())));
    r.Start();
    EXPECT_TRUE(r.SendRecord(OUTPUT_RECORD_EVENT, eventJson(QStringLiteral("Пуск программы"))));
    EXPECT_TRUE(r.SendRecord(OUTPUT_RECORD_AVERAGE, eventJson(QStringLiteral("час"))));
    EXPECT_TRUE(r.Deliver({{1, 2.5}}));
    EXPECT_TRUE(r.SendRecord(OUTPUT_RECORD_EVENT, eventJson(QStringLiteral("Останов"))));
    // What a careless caller may hand over is refused, and uses up no number.
    const std::pair<int, QByteArray> refused[] = {
        {0, eventJson(QStringLiteral("x"))},      {3, eventJson(QStringLiteral("x"))},
        {-1, eventJson(QStringLiteral("x"))},     {OUTPUT_RECORD_EVENT, "not json"},
        {OUTPUT_RECORD_EVENT, "[1, 2]"},          {OUTPUT_RECORD_EVENT, "{\"text\": "},
        {OUTPUT_RECORD_EVENT, QByteArray()},
    };
    for (const auto& [kind, json] : refused)
        EXPECT_FALSE(r.SendRecord(kind, json)) << kind << " " << json.toStdString();
    ASSERT_TRUE(WaitFor([&] { return sub.On(QStringLiteral("plant/gc1/event")).size() >= 2; }));
    ASSERT_TRUE(WaitFor([&] { return sub.On(QStringLiteral("plant/gc1/average")).size() >= 1; }));
    EXPECT_EQ(textsAndNumbers(sub.On(QStringLiteral("plant/gc1/event"))),
              (std::vector<std::pair<QString, int>>{{QStringLiteral("Пуск программы"), 1},
                                                    {QStringLiteral("Останов"), 2}}));
    EXPECT_EQ(textsAndNumbers(sub.On(QStringLiteral("plant/gc1/average"))),
              (std::vector<std::pair<QString, int>>{{QStringLiteral("час"), 1}}));
    // The record's own fields go out as they were given.
    const QJsonObject first =
        QJsonDocument::fromJson(sub.On(QStringLiteral("plant/gc1/event"))[0]).object();
    EXPECT_EQ(first[QStringLiteral("time")].toString(), QStringLiteral("2026-12-17T10:00:00+03:00"));
    EXPECT_EQ(first[QStringLiteral("kind")].toString(), QStringLiteral("event"));
    // Cycles keep their own numbers.
    const auto cycles = sub.On(QStringLiteral("plant/gc1/composition"));
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(cycles[0]).object()[QStringLiteral("seq")].toInt(), 1);
    // Records are a stream: a subscriber that comes later is not handed an old one.
    TSubscriber late(broker.Port(), QStringLiteral("plant/gc1/#"), QStringLiteral("late-sub"));
    ASSERT_TRUE(WaitFor([&] { return late.Subscribed(); }));
    ASSERT_TRUE(WaitFor(
        [&] { return !late.On(QStringLiteral("plant/gc1/composition"), true).empty(); }));
    EXPECT_TRUE(late.On(QStringLiteral("plant/gc1/event"), true).empty());
    // The file drop has the cycle and the average, as a file of its own, but no event.
    ASSERT_TRUE(WaitFor([&] {
        return QDir(mail.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size() >= 2;
    }));
    EXPECT_EQ(QDir(mail.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(QDir(mail.path()).entryList({QStringLiteral("kestrola-average-*.json")}).size(), 1);
    // A receiver that names no broker takes no record.
    QTemporaryDir lib2, mail2;
    TReceiverCopy files(lib2.path());
    ASSERT_TRUE(files.Setup(mail2.path()));
    EXPECT_FALSE(files.SendRecord(OUTPUT_RECORD_EVENT, eventJson(QStringLiteral("x"))));
}

TEST(MqttRecord, RecordsNeverTakeACyclesRoomNorGoAheadOfOneWhileTheBrokerIsAway) {
    TBroker broker;
    ASSERT_TRUE(broker.Start());
    // A persistent session: what is published while it is cut off reaches it in order.
    TSubscriber sub(broker.Port(), QStringLiteral("plant/gc1/#"));
    ASSERT_TRUE(WaitFor([&] { return sub.Subscribed(); }));
    broker.Stop();
    QTemporaryDir lib;
    writePrivate(QDir(lib.path()).filePath(QStringLiteral("OutPut.conf")),
                 "[queue]\nMaxBytes = 1000\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TReceiverCopy r(lib.path());
    TLogCapture log;
    ASSERT_TRUE(r.Setup(mqttText(broker.Port())));
    ASSERT_TRUE(WaitFor([&] { return log.Contains(QStringLiteral("Нет связи с брокером")); }));
    EXPECT_TRUE(r.SendRecord(OUTPUT_RECORD_EVENT, eventJson(QStringLiteral("small"))));
    // Beyond half the queue a record is refused, its number used up; cycles still fit.
    EXPECT_FALSE(r.SendRecord(OUTPUT_RECORD_EVENT, eventJson(QString(600, QLatin1Char('x')))));
    EXPECT_FALSE(r.Deliver({{1, 1}})); // queued, the broker away
    EXPECT_FALSE(r.Deliver({{1, 2}}));
    EXPECT_TRUE(r.SendRecord(OUTPUT_RECORD_EVENT, eventJson(QStringLiteral("after"))));
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitFor([&] { return sub.On(QStringLiteral("plant/gc1/event")).size() >= 2; },
                        20000));
    EXPECT_EQ(textsAndNumbers(sub.On(QStringLiteral("plant/gc1/event"))),
              (std::vector<std::pair<QString, int>>{{QStringLiteral("small"), 1},
                                                    {QStringLiteral("after"), 3}}));
    // Both cycles went out, and before the records queued ahead of them.
    std::vector<QString> order;
    for (const auto& m : sub.Messages())
        if (!m.retained && (m.topic.endsWith(QStringLiteral("/composition")) ||
                            m.topic.endsWith(QStringLiteral("/event"))))
            order.push_back(m.topic.section(QLatin1Char('/'), -1));
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("composition"),
                                           QStringLiteral("composition"), QStringLiteral("event"),
                                           QStringLiteral("event")}));
}
