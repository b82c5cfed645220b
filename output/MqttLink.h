// One broker destination: a Mosquitto client that keeps a connection to the broker, holds a
// retained <prefix>/status ("online", with "offline" as its last will) and publishes the
// destination's queued cycles to <prefix>/composition at QoS 1, oldest first, one at a time,
// removing each from the queue only when the broker acknowledged it. The link's own thread
// runs the client and reconnects; nothing here ever blocks on the network in the caller's
// thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Config.h"
#include "Destination.h"

struct mosquitto;
class TQueue;

class TMqttLink {
public:
    TMqttLink(const TDestination& dest, TQueue& queue, const TBrokerSettings& settings);
    // Says "offline" on the status topic and disconnects; cycles not yet acknowledged stay
    // in the queue for the next start.
    ~TMqttLink();
    TMqttLink(const TMqttLink&) = delete;
    TMqttLink& operator=(const TMqttLink&) = delete;

    // Starts the queue moving (after an Append) and waits at most `wait` for the broker to
    // acknowledge cycle `id`. False at once while the broker is known to be away.
    bool Deliver(long long id, std::chrono::milliseconds wait);
    const TBrokerSettings& Settings() const { return settings_; }

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    void pumpLocked();
    void run();

    TDestination dest_;
    QString key_;
    QString shown_; // the destination as logged: no secret ever stands in it
    TQueue& queue_;
    TBrokerSettings settings_;
    QByteArray topic_, statusTopic_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool connected_ = false;
    bool stopping_ = false;
    bool away_ = false; // the last attempt to reach the broker failed, or it went away
    bool stalled_ = false;
    long long inflightRow_ = -1;
    int inflightMid_ = -1;
    long long lastAcked_ = 0;
};
