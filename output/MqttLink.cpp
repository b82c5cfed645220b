#include "MqttLink.h"

#include <QSysInfo>
#include <atomic>
#include <mosquitto.h>
#include <mutex>

#include "Log.h"
#include "Platform.h"
#include "Queue.h"
#include "Texts.h"

namespace {
constexpr int KeepAliveSeconds = 30;
const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QByteArray nullOrUtf8(const QString& s) {
    return s.toUtf8();
}
const char* cstr(const QByteArray& b) {
    return b.isEmpty() ? nullptr : b.constData();
}
} // namespace

TMqttLink::TMqttLink(const TDestination& dest, TQueue& queue, const TBrokerSettings& settings)
    : dest_(dest), key_(dest.Key()), shown_(dest.Key()), queue_(queue), settings_(settings) {
    initLibrary();
    topic_ = (dest.prefix + QStringLiteral("/composition")).toUtf8();
    statusTopic_ = (dest.prefix + QStringLiteral("/status")).toUtf8();
    static std::atomic<int> instance{0};
    const QByteArray clientId = settings.clientId.isEmpty() ? QStringLiteral("kestrola-%1-%2-%3")
                                                                  .arg(QSysInfo::machineHostName())
                                                                  .arg(OutPutPlatform::ProcessId())
                                                                  .arg(++instance)
                                                                  .toUtf8()
                                                                  .left(64)
                                                            : settings.clientId.toUtf8();
    // A clean session: what is not yet acknowledged lives in our own queue, not the broker's.
    mosq_ = mosquitto_new(clientId.constData(), true, this);
    if (!mosq_) {
        qCWarning(lcOutPut).noquote()
            << OutPutTexts::BrokerFailed.arg(shown_, QStringLiteral("mosquitto_new"));
        return;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &TMqttLink::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &TMqttLink::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &TMqttLink::onPublish);
    mosquitto_reconnect_delay_set(mosq_, 1, 2, false);
    mosquitto_will_set(mosq_, statusTopic_.constData(), static_cast<int>(Offline.size()),
                       Offline.constData(), 1, true);
    if (!settings.user.isEmpty()) {
        const QByteArray user = settings.user.toUtf8(), password = settings.password.toUtf8();
        mosquitto_username_pw_set(mosq_, user.constData(), cstr(password));
    }
    if (dest.tls) {
        const QByteArray ca = nullOrUtf8(settings.caFile), cert = nullOrUtf8(settings.certFile),
                         key = nullOrUtf8(settings.keyFile);
        const int rc = mosquitto_tls_set(mosq_, cstr(ca), ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                         cstr(cert), cstr(key), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            qCWarning(lcOutPut).noquote()
                << OutPutTexts::BrokerFailed.arg(shown_, QString::fromUtf8(mosquitto_strerror(rc)));
    }
    mosquitto_threaded_set(mosq_, true);
    const QByteArray host = dest.host.toUtf8();
    const int rc = mosquitto_connect_async(mosq_, host.constData(), dest.port, KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Not fatal: the loop below keeps trying to reconnect.
        qCWarning(lcOutPut).noquote() << OutPutTexts::BrokerAway.arg(shown_);
        away_ = true;
    }
    // Our own thread rather than mosquitto_loop_start: that one gives up for good when the
    // very first connection attempt was refused.
    thread_ = std::thread([this] { run(); });
}

void TMqttLink::run() {
    for (;;) {
        mosquitto_loop_forever(mosq_, 1000, 1);
        // It returns on a disconnect we asked for, or on an error it will not retry itself
        // (a refused login, say): the broker's side may be mended, so try again.
        std::unique_lock l(lock_);
        if (changed_.wait_for(l, std::chrono::seconds(2), [&] { return stopping_; }))
            return;
        // Under the lock: a stop that comes now finds the new attempt and ends it.
        mosquitto_reconnect_async(mosq_);
    }
}

TMqttLink::~TMqttLink() {
    if (!mosq_)
        return;
    bool wasConnected;
    {
        std::lock_guard l(lock_);
        stopping_ = true;
        wasConnected = connected_;
    }
    changed_.notify_all();
    // A clean goodbye sends no last will, so say it ourselves.
    if (wasConnected)
        mosquitto_publish(mosq_, nullptr, statusTopic_.constData(),
                          static_cast<int>(Offline.size()), Offline.constData(), 1, true);
    mosquitto_disconnect(mosq_);
    if (thread_.joinable())
        thread_.join();
    mosquitto_destroy(mosq_);
}

void TMqttLink::onConnect(mosquitto*, void* self, int rc) {
    auto* l = static_cast<TMqttLink*>(self);
    std::lock_guard g(l->lock_);
    if (rc != 0) {
        if (!l->away_)
            qCWarning(lcOutPut).noquote() << OutPutTexts::BrokerFailed.arg(
                l->shown_, QString::fromUtf8(mosquitto_connack_string(rc)));
        l->away_ = true;
        l->changed_.notify_all();
        return;
    }
    l->connected_ = true;
    if (l->away_)
        qCInfo(lcOutPut).noquote() << OutPutTexts::BrokerBack.arg(l->shown_);
    l->away_ = false;
    mosquitto_publish(l->mosq_, nullptr, l->statusTopic_.constData(),
                      static_cast<int>(Online.size()), Online.constData(), 1, true);
    // A cycle that was in flight when the link broke is sent again by the client itself.
    l->pumpLocked();
    l->changed_.notify_all();
}

void TMqttLink::onDisconnect(mosquitto*, void* self, int) {
    auto* l = static_cast<TMqttLink*>(self);
    std::lock_guard g(l->lock_);
    l->connected_ = false;
    if (!l->stopping_ && !l->away_)
        qCWarning(lcOutPut).noquote() << OutPutTexts::BrokerAway.arg(l->shown_);
    l->away_ = true;
    l->changed_.notify_all();
}

void TMqttLink::onPublish(mosquitto*, void* self, int mid) {
    auto* l = static_cast<TMqttLink*>(self);
    std::lock_guard g(l->lock_);
    if (mid != l->inflightMid_ || l->inflightRow_ < 0)
        return; // the status message
    qCDebug(lcOutPut).noquote() << l->shown_ << "broker acknowledged cycle" << l->inflightRow_;
    if (!l->queue_.Remove(l->inflightRow_))
        l->stalled_ = true; // sending it again and again would flood the broker with repeats
    l->lastAcked_ = l->inflightRow_;
    l->inflightRow_ = -1;
    l->inflightMid_ = -1;
    l->pumpLocked();
    l->changed_.notify_all();
}

void TMqttLink::pumpLocked() {
    if (!connected_ || stopping_ || stalled_ || inflightRow_ >= 0)
        return;
    const auto head = queue_.Head(key_);
    if (!head)
        return;
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, topic_.constData(), static_cast<int>(head->payload.size()),
                          head->payload.constData(), 1, false);
    if (rc == MOSQ_ERR_SUCCESS) {
        qCDebug(lcOutPut).noquote() << shown_ << "publishing queued cycle" << head->id;
        inflightRow_ = head->id;
        inflightMid_ = mid;
    } else if (rc != MOSQ_ERR_NO_CONN && rc != MOSQ_ERR_CONN_LOST) {
        qCWarning(lcOutPut).noquote()
            << OutPutTexts::BrokerFailed.arg(shown_, QString::fromUtf8(mosquitto_strerror(rc)));
    }
}

bool TMqttLink::Deliver(long long id, std::chrono::milliseconds wait) {
    if (!mosq_)
        return false;
    std::unique_lock l(lock_);
    pumpLocked();
    // A first connection still under way is worth the wait (the settings dialog's link test
    // sends right after Setup); a broker known to be away is not.
    if (away_)
        return false;
    changed_.wait_for(l, wait, [&] { return lastAcked_ >= id || away_ || stopping_; });
    return lastAcked_ >= id;
}
