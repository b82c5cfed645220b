#include "Broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool PortOpen(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool open = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return open;
}

QString TBroker::Program() {
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                           QStringLiteral("/usr/local/sbin")});
}

TBroker::TBroker(const QString& extraConfig) : extra_(extraConfig), port_(FreeLoopbackPort()) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test killed half way (a timeout) must not leave its broker behind.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

TBroker::~TBroker() {
    Stop();
}

bool TBroker::Start() {
    const passwd* pw = getpwuid(geteuid());
    QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Run as ourselves (a broker started as root would switch to the mosquitto user and then
    // could not write its sessions here).
    conf.write(QStringLiteral("listener %1 127.0.0.1\n"
                              "allow_anonymous %2\n"
                              "persistence true\n"
                              "persistence_location %3/\n"
                              "user %4\n"
                              "log_dest none\n"
                              "%5\n")
                   .arg(port_)
                   .arg(extra_.contains(QStringLiteral("password_file")) ? "false" : "true")
                   .arg(dir_.path())
                   .arg(QString::fromLocal8Bit(pw ? pw->pw_name : "root"))
                   .arg(extra_)
                   .toUtf8());
    conf.close();
    process_.start(Program(), {QStringLiteral("-c"), conf.fileName()});
    if (!process_.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(10000);
    while (!PortOpen(port_)) {
        if (deadline.hasExpired() || process_.state() != QProcess::Running)
            return false;
        QThread::msleep(20);
    }
    return true;
}

void TBroker::Stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

TSubscriber::TSubscriber(int port, const QString& filter, const QString& clientId)
    : filter_(filter.toUtf8()) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(clientId.toUtf8().constData(), false, this);
    mosquitto_connect_callback_set(mosq_, &TSubscriber::onConnect);
    mosquitto_subscribe_callback_set(mosq_, &TSubscriber::onSubscribe);
    mosquitto_message_callback_set(mosq_, &TSubscriber::onMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 30);
    mosquitto_loop_start(mosq_);
}

TSubscriber::~TSubscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void TSubscriber::onConnect(mosquitto* m, void* self, int rc) {
    auto* s = static_cast<TSubscriber*>(self);
    if (rc == 0)
        mosquitto_subscribe(m, nullptr, s->filter_.constData(), 1);
}

void TSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<TSubscriber*>(self);
    std::lock_guard l(s->lock_);
    s->subscribed_ = true;
}

void TSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* s = static_cast<TSubscriber*>(self);
    std::lock_guard l(s->lock_);
    s->messages_.push_back({QString::fromUtf8(m->topic),
                            QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
                            m->retain});
}

std::vector<TSubscriber::Message> TSubscriber::Messages() {
    std::lock_guard l(lock_);
    return messages_;
}

std::vector<QByteArray> TSubscriber::On(const QString& topic, bool retained) {
    std::vector<QByteArray> r;
    for (const Message& m : Messages())
        if (m.topic == topic && (retained || !m.retained))
            r.push_back(m.payload);
    return r;
}

bool TSubscriber::Subscribed() {
    std::lock_guard l(lock_);
    return subscribed_;
}
