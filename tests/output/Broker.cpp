#include "Broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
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

TFakeBroker::TFakeBroker(Mode mode) : mode_(mode) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

TFakeBroker::~TFakeBroker() {
    stop_ = true;
    thread_.join();
    close(listener_);
}

void TFakeBroker::SwallowAcks(int n) {
    std::lock_guard l(lock_);
    swallow_ = n;
}

void TFakeBroker::HoldAcks(bool hold) {
    std::lock_guard l(lock_);
    hold_ = hold;
}

std::vector<QByteArray> TFakeBroker::Published(const QString& topic) {
    std::lock_guard l(lock_);
    std::vector<QByteArray> r;
    for (const auto& [t, p] : published_)
        if (t == topic)
            r.push_back(p);
    return r;
}

long long TFakeBroker::BytesReceived() {
    std::lock_guard l(lock_);
    return bytes_;
}

int TFakeBroker::Connections() {
    std::lock_guard l(lock_);
    return connections_;
}

void TFakeBroker::run() {
    struct Conn {
        int fd;
        QByteArray in;
        std::vector<QByteArray> held;
    };
    std::vector<Conn> conns;
    while (!stop_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Conn& c : conns)
            fds.push_back({c.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 20);
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                conns.push_back({fd, {}, {}});
                std::lock_guard l(lock_);
                ++connections_;
            }
        }
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn& c = conns[i];
            bool closed = false;
            if (i + 1 < fds.size() && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[4096];
                const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) {
                    closed = true;
                } else {
                    c.in.append(buf, n);
                    std::lock_guard l(lock_);
                    bytes_ += n;
                }
            }
            auto answer = [&](const QByteArray& bytes) {
                send(c.fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
            };
            // Whole packets: a type byte, the remaining length (7 bits a byte), the rest.
            while (mode_ == Mode::Answer && c.in.size() >= 2) {
                size_t length = 0, at = 1;
                int shift = 0;
                bool whole = false;
                while (at < static_cast<size_t>(c.in.size()) && at < 5) {
                    const auto b = static_cast<uint8_t>(c.in[static_cast<qsizetype>(at++)]);
                    length |= size_t(b & 0x7F) << shift;
                    shift += 7;
                    if (!(b & 0x80)) {
                        whole = true;
                        break;
                    }
                }
                if (!whole || static_cast<size_t>(c.in.size()) < at + length)
                    break;
                const auto type = static_cast<uint8_t>(c.in[0]);
                const QByteArray body =
                    c.in.mid(static_cast<qsizetype>(at), static_cast<qsizetype>(length));
                c.in.remove(0, static_cast<qsizetype>(at + length));
                if ((type >> 4) == 1) {
                    answer(QByteArray("\x20\x02\x00\x00", 4)); // CONNACK, accepted
                } else if ((type >> 4) == 3 && body.size() >= 2) {
                    const int qos = (type >> 1) & 3;
                    const int topicLen = (uint8_t(body[0]) << 8) | uint8_t(body[1]);
                    const QString topic = QString::fromUtf8(body.mid(2, topicLen));
                    const int idAt = 2 + topicLen;
                    const QByteArray id = qos > 0 ? body.mid(idAt, 2) : QByteArray();
                    const QByteArray payload = body.mid(idAt + (qos > 0 ? 2 : 0));
                    std::lock_guard l(lock_);
                    published_.emplace_back(topic, payload);
                    if (qos == 1) {
                        const QByteArray ack = QByteArray("\x40\x02", 2) + id;
                        if (topic.endsWith(QStringLiteral("/composition")) && swallow_ > 0)
                            --swallow_;
                        else if (hold_)
                            c.held.push_back(ack);
                        else
                            answer(ack);
                    }
                } else if ((type >> 4) == 12) {
                    answer(QByteArray("\xD0\x00", 2)); // PINGRESP
                } else if ((type >> 4) == 14) {
                    closed = true;
                    break;
                }
            }
            {
                std::lock_guard l(lock_);
                if (!hold_) {
                    for (const QByteArray& ack : c.held)
                        answer(ack);
                    c.held.clear();
                }
            }
            if (closed) {
                close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
    }
    for (const Conn& c : conns)
        close(c.fd);
}
