#include "MqttLink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <atomic>
#include <condition_variable>
#include <mosquitto.h>
#include <mutex>
#include <thread>

#include "Document.h"
#include "Log.h"
#include "OutPut.h"
#include "Platform.h"
#include "Queue.h"
#include "Texts.h"

namespace {
constexpr int KeepAliveSeconds = 30;
// A connection attempt that has not been answered by then is given up and tried again.
constexpr auto ConnectDeadline = std::chrono::seconds(10);
constexpr auto RetryWait = std::chrono::seconds(2);
// A destination no longer named keeps its queued cycles and is tried less and less often, the
// wait doubling from RetryWait up to this.
constexpr auto OldRetryWaitMax = std::chrono::minutes(5);
// At exit, a live connection still takes the cycles queued for it this long (the goodbye and
// the exit wait come on top of it), so that the run's last cycle does not wait for the next
// start.
constexpr auto DrainAtExit = std::chrono::milliseconds(1200);
// A cycle published this long after it was queued reached the broker later than its own Send
// could report: it goes out marked historical.
constexpr long long HistoricalAfterMs = 2000;
const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

const char* cstr(const QByteArray& b) {
    return b.isEmpty() ? nullptr : b.constData();
}

using Clock = std::chrono::steady_clock;
} // namespace

struct TMqttLink::State {
    TDestination dest;
    QString key, shown; // shown: no secret ever stands in it
    std::shared_ptr<TQueue> queue;
    TBrokerSettings settings;
    QByteArray topic, statusTopic, birthTopic, host;
    QByteArray eventTopic, averageTopic;
    mosquitto* mosq = nullptr;
    QString refused;

    std::mutex lock;
    std::condition_variable changed;
    QByteArray birth;
    bool connected = false;
    bool stopping = false;
    Clock::time_point drainUntil; // when stopping: how long the queue may still go out
    bool started = false;         // the thread runs, and owns the client until it has finished
    bool finished = false;
    bool away = false; // the last attempt to reach the broker failed, or it went away
    bool old = false;  // no longer named in the receiver text: tried less and less often
    int failures = 0;  // attempts failed in a row
    bool stalled = false;
    long long stalledRow = -1;
    Clock::time_point retryAt;
    long long inflightRow = -1;
    int inflightMid = -1;
    bool inflightCycle = true; // a cycle, not a record
    bool stalledCycle = true;
    Clock::time_point inflightSince;
    long long lastAcked = 0;

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    void pumpLocked();
    bool postLocked();
    void publishBirthLocked();
    void markAwayLocked();
    std::chrono::milliseconds retryWaitLocked() const;
    void run();
};

TMqttLink::TMqttLink(const TDestination& dest, std::shared_ptr<TQueue> queue,
                     const TBrokerSettings& settings, const QByteArray& birth)
    : s_(std::make_shared<State>()) {
    initLibrary();
    State& s = *s_;
    s.dest = dest;
    s.key = s.shown = dest.Key();
    s.queue = std::move(queue);
    s.settings = settings;
    s.birth = birth;
    s.topic = (dest.prefix + QStringLiteral("/composition")).toUtf8();
    s.statusTopic = (dest.prefix + QStringLiteral("/status")).toUtf8();
    s.birthTopic = (dest.prefix + QStringLiteral("/birth")).toUtf8();
    s.eventTopic = (dest.prefix + QStringLiteral("/event")).toUtf8();
    s.averageTopic = (dest.prefix + QStringLiteral("/average")).toUtf8();
    s.host = dest.host.toUtf8();
    // Unique among every link of every copy of the library in this process: a broker drops
    // the older of two connections with one client id.
    const QByteArray clientId = settings.clientId.isEmpty()
                                    ? QStringLiteral("kestrola-%1-%2-%3")
                                          .arg(QSysInfo::machineHostName())
                                          .arg(OutPutPlatform::ProcessId())
                                          .arg(reinterpret_cast<quintptr>(&s), 0, 16)
                                          .toUtf8()
                                          .left(64)
                                    : settings.clientId.toUtf8();
    // A clean session: what is not yet acknowledged lives in our own queue, not the broker's.
    s.mosq = mosquitto_new(clientId.constData(), true, &s);
    if (!s.mosq) {
        s.refused = OutPutTexts::BrokerFailed.arg(s.shown, QStringLiteral("mosquitto_new"));
        TWarning() << s.refused;
        return;
    }
    if (dest.tls) {
        // Every file is checked here, so that the refusal names the one at fault; a TLS set-up
        // that fails never falls back to plain text.
        auto unreadable = [](const QString& path) {
            QFile f(path);
            return !path.isEmpty() && !f.open(QIODevice::ReadOnly);
        };
        const std::pair<const char*, QString> files[] = {{"CaFile", settings.caFile},
                                                         {"CertFile", settings.certFile},
                                                         {"KeyFile", settings.keyFile}};
        for (const auto& [name, path] : files)
            if (s.refused.isEmpty() && unreadable(path))
                s.refused = OutPutTexts::TlsFileUnreadable.arg(s.shown, QLatin1String(name),
                                                               QDir::toNativeSeparators(path));
        if (s.refused.isEmpty() && settings.certFile.isEmpty() != settings.keyFile.isEmpty())
            s.refused = OutPutTexts::TlsPairIncomplete.arg(
                s.shown, settings.certFile.isEmpty() ? QStringLiteral("CertFile")
                                                     : QStringLiteral("KeyFile"));
        if (s.refused.isEmpty()) {
            const QByteArray ca = QFile::encodeName(settings.caFile),
                             cert = QFile::encodeName(settings.certFile),
                             key = QFile::encodeName(settings.keyFile);
            int rc = mosquitto_tls_set(s.mosq, cstr(ca), ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                       cstr(cert), cstr(key), nullptr);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_tls_opts_set(s.mosq, 1 /* verify the broker */, nullptr, nullptr);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_tls_insecure_set(s.mosq, false); // its name must match
            if (rc != MOSQ_ERR_SUCCESS)
                s.refused = OutPutTexts::TlsSetupFailed.arg(
                    s.shown, QString::fromUtf8(mosquitto_strerror(rc)),
                    QDir::toNativeSeparators(settings.caFile + QLatin1Char(' ') +
                                             settings.certFile + QLatin1Char(' ') +
                                             settings.keyFile)
                        .simplified());
        }
        if (!s.refused.isEmpty()) {
            TWarning() << s.refused;
            return;
        }
    }
    mosquitto_int_option(s.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(s.mosq, &State::onConnect);
    mosquitto_disconnect_callback_set(s.mosq, &State::onDisconnect);
    mosquitto_publish_callback_set(s.mosq, &State::onPublish);
    mosquitto_will_set(s.mosq, s.statusTopic.constData(), static_cast<int>(Offline.size()),
                       Offline.constData(), 1, true);
    if (!settings.user.isEmpty()) {
        const QByteArray user = settings.user.toUtf8(), password = settings.password.toUtf8();
        mosquitto_username_pw_set(s.mosq, user.constData(), cstr(password));
    }
    mosquitto_threaded_set(s.mosq, true);
    auto state = s_;
    s.started = true;
    thread_ = std::thread([state] { state->run(); });
}

TMqttLink::~TMqttLink() {
    RequestStop();
    Finish(OutPutPlatform::Now() + ExitWait);
    State& s = *s_;
    if (!s.started && s.mosq) // refused: no thread, nothing connected
        mosquitto_destroy(s.mosq);
}

void TMqttLink::Finish(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable())
        return;
    State& s = *s_;
    OutPutPlatform::BeforeCall("exit-wait", s.key);
    std::unique_lock l(s.lock);
    const bool ended = OutPutPlatform::WaitUntil(s.changed, l, deadline, [&] { return s.finished; });
    l.unlock();
    if (ended) {
        thread_.join();
        return;
    }
    TWarning() << OutPutTexts::BrokerSlowExit.arg(s.shown);
    thread_.detach();
}

void TMqttLink::RequestStop() {
    {
        std::lock_guard l(s_->lock);
        if (!s_->stopping)
            s_->drainUntil = Clock::now() + DrainAtExit;
        s_->stopping = true;
    }
    s_->changed.notify_all();
}

bool TMqttLink::Ended() const {
    std::lock_guard l(s_->lock);
    return !s_->started || s_->finished;
}

void TMqttLink::SetOld(bool old) {
    std::lock_guard l(s_->lock);
    s_->old = old;
}

const TBrokerSettings& TMqttLink::Settings() const {
    return s_->settings;
}

QString TMqttLink::Refused() const {
    return s_->refused;
}

void TMqttLink::SetBirth(const QByteArray& birth) {
    std::lock_guard l(s_->lock);
    if (birth == s_->birth)
        return;
    s_->birth = birth;
    if (s_->connected && !s_->stopping)
        s_->publishBirthLocked();
}

void TMqttLink::State::publishBirthLocked() {
    if (!mosq)
        return;
    mosquitto_publish(mosq, nullptr, birthTopic.constData(), static_cast<int>(birth.size()),
                      birth.constData(), 1, true);
}

std::chrono::milliseconds TMqttLink::State::retryWaitLocked() const {
    return old ? OldRetryWait(RetryWait, failures, OldRetryWaitMax) : RetryWait;
}

void TMqttLink::State::markAwayLocked() {
    ++failures;
    connected = false;
    if (!stopping && !away)
        TWarning() << OutPutTexts::BrokerAway.arg(shown);
    away = true;
    changed.notify_all();
}

void TMqttLink::State::run() {
    Clock::time_point attemptStarted;
    bool attempting = false;
    for (;;) {
        {
            std::unique_lock l(lock);
            if (stopping && !(connected && !stalled && Clock::now() < drainUntil &&
                              (inflightRow >= 0 || queue->Head(key))))
                break;
            if (stalled && Clock::now() >= retryAt) {
                // The acknowledged cycle could not be taken off the queue (disk full, the
                // file busy): try again until it can, then carry on.
                if (queue->Remove(stalledRow)) {
                    stalled = false;
                    if (stalledCycle)
                        lastAcked = stalledRow;
                    qCInfo(lcOutPut).noquote() << OutPutTexts::QueueMovesAgain.arg(shown);
                    pumpLocked();
                    changed.notify_all();
                } else {
                    retryAt = Clock::now() + std::chrono::seconds(1);
                }
            }
            if (connected && inflightRow >= 0 &&
                Clock::now() - inflightSince > settings.ackTimeout) {
                // A lost acknowledgement on a live connection: a new connection sends the cycle
                // again (a subscriber drops the repeat by its cycle id).
                TWarning() << OutPutTexts::BrokerNoAck.arg(shown);
                inflightRow = -1;
                inflightMid = -1;
                connected = false;
                attempting = false;
                mosquitto_disconnect(mosq);
            }
        }
        if (!attempting) {
            // The name is resolved here, on this thread, never on the caller's.
            OutPutPlatform::BeforeCall("connect", key);
            const int rc =
                mosquitto_connect_async(mosq, host.constData(), dest.port, KeepAliveSeconds);
            attempting = rc == MOSQ_ERR_SUCCESS;
            attemptStarted = Clock::now();
            if (!attempting) {
                std::unique_lock l(lock);
                markAwayLocked();
                changed.wait_for(l, retryWaitLocked(), [&] { return stopping; });
                continue;
            }
        }
        const int rc = mosquitto_loop(mosq, 100, 1);
        std::unique_lock l(lock);
        const bool timedOut = !connected && Clock::now() - attemptStarted > ConnectDeadline;
        if (rc != MOSQ_ERR_SUCCESS || timedOut) {
            // Lost, refused or never answered: a fresh attempt after a pause that a stop cuts
            // short.
            markAwayLocked();
            attempting = false;
            changed.wait_for(l, retryWaitLocked(), [&] { return stopping; });
        }
    }
    // From here on only this thread touches the client: the caller's side sees it gone.
    bool wasConnected;
    mosquitto* m;
    {
        std::lock_guard l(lock);
        wasConnected = connected;
        connected = false;
        m = mosq;
        mosq = nullptr;
    }
    if (wasConnected) {
        // A clean goodbye sends no last will, so say it ourselves, and give it a moment out.
        mosquitto_publish(m, nullptr, statusTopic.constData(), static_cast<int>(Offline.size()),
                          Offline.constData(), 1, true);
        mosquitto_disconnect(m);
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < until && mosquitto_loop(m, 50, 1) == MOSQ_ERR_SUCCESS) {
        }
    }
    mosquitto_destroy(m);
    std::lock_guard l(lock);
    finished = true;
    changed.notify_all();
}

void TMqttLink::State::onConnect(mosquitto*, void* self, int rc) {
    auto* s = static_cast<State*>(self);
    std::lock_guard g(s->lock);
    if (rc != 0) {
        if (!s->away)
            TWarning() << OutPutTexts::BrokerFailed.arg(
                s->shown, QString::fromUtf8(mosquitto_connack_string(rc)));
        s->away = true;
        s->changed.notify_all();
        return;
    }
    if (!s->mosq || s->stopping)
        return; // the goodbye is under way
    s->connected = true;
    s->failures = 0;
    if (s->away)
        qCInfo(lcOutPut).noquote() << OutPutTexts::BrokerBack.arg(s->shown);
    s->away = false;
    mosquitto_publish(s->mosq, nullptr, s->statusTopic.constData(), static_cast<int>(Online.size()),
                      Online.constData(), 1, true);
    s->publishBirthLocked();
    // A cycle in flight when the link broke is sent again by the client itself; its deadline
    // starts anew.
    s->inflightSince = Clock::now();
    s->pumpLocked();
    s->changed.notify_all();
}

void TMqttLink::State::onDisconnect(mosquitto*, void* self, int) {
    auto* s = static_cast<State*>(self);
    std::lock_guard g(s->lock);
    s->markAwayLocked();
}

void TMqttLink::State::onPublish(mosquitto*, void* self, int mid) {
    auto* s = static_cast<State*>(self);
    std::lock_guard g(s->lock);
    if (mid != s->inflightMid || s->inflightRow < 0)
        return; // the status or birth message, or a repeat from before a reconnect
    qCDebug(lcOutPut).noquote() << s->shown << "broker acknowledged cycle" << s->inflightRow;
    // Only cycles count for a link test's wait: a record's row says nothing about them.
    if (s->queue->Remove(s->inflightRow)) {
        if (s->inflightCycle)
            s->lastAcked = s->inflightRow;
    } else {
        // Sending it again and again would flood the broker with repeats: hold the queue
        // and retry the removal.
        s->stalled = true;
        s->stalledRow = s->inflightRow;
        s->stalledCycle = s->inflightCycle;
        s->retryAt = Clock::now() + std::chrono::seconds(1);
    }
    s->inflightRow = -1;
    s->inflightMid = -1;
    s->pumpLocked();
    s->changed.notify_all();
}

void TMqttLink::State::pumpLocked() {
    if (!mosq || !connected || stalled || inflightRow >= 0)
        return;
    if (stopping && Clock::now() >= drainUntil)
        return;
    const auto head = queue->Head(key);
    if (!head)
        return;
    const bool cycle = head->kind == 0;
    const bool late = cycle && (head->made == 0 ||
                                QDateTime::currentMSecsSinceEpoch() - head->made > HistoricalAfterMs);
    const QByteArray payload = late ? MarkHistorical(head->payload) : head->payload;
    const QByteArray& to = cycle                      ? topic
                           : head->kind == OUTPUT_RECORD_EVENT ? eventTopic
                                                              : averageTopic;
    int mid = 0;
    // A composition is retained: a subscriber that starts sees the latest one at once (the
    // queue goes out in order, so the last one kept is the newest). Records are a stream, each
    // one of its own, and are not.
    const int rc = mosquitto_publish(mosq, &mid, to.constData(), static_cast<int>(payload.size()),
                                     payload.constData(), 1, cycle);
    if (rc == MOSQ_ERR_SUCCESS) {
        qCDebug(lcOutPut).noquote() << shown << "publishing queued cycle" << head->id;
        inflightRow = head->id;
        inflightCycle = cycle;
        inflightMid = mid;
        inflightSince = Clock::now();
    } else if (rc != MOSQ_ERR_NO_CONN && rc != MOSQ_ERR_CONN_LOST) {
        TWarning()
            << OutPutTexts::BrokerFailed.arg(shown, QString::fromUtf8(mosquitto_strerror(rc)));
    }
}

bool TMqttLink::Post() {
    std::lock_guard l(s_->lock);
    return s_->postLocked();
}

bool TMqttLink::Deliver(long long id, std::chrono::milliseconds wait) {
    State& s = *s_;
    std::unique_lock l(s.lock);
    if (!s.postLocked())
        return false;
    s.changed.wait_for(l, wait, [&] { return s.lastAcked >= id || s.away || s.stopping; });
    return s.lastAcked >= id;
}

bool TMqttLink::State::postLocked() {
    if (!refused.isEmpty() || !mosq) {
        if (!refused.isEmpty())
            TWarning() << refused;
        return false;
    }
    if (stalled)
        return false;
    pumpLocked();
    return !away;
}
