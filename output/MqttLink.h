// One broker destination: a Mosquitto client on a thread of its own that keeps a connection to
// the broker, holds a retained <prefix>/status ("online", with "offline" as its last will) and
// a retained <prefix>/birth (program, version, components), and publishes the destination's
// queued cycles to <prefix>/composition at QoS 1, retained, oldest first, one at a time,
// removing each from the queue only when the broker acknowledged it.
//
// Name resolution, connecting and reconnect waits all happen on the link's own thread; the
// caller only ever waits on a condition with a deadline. mqtts:// with any TLS set-up failure
// refuses the destination: it never connects without TLS.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <thread>

#include "Config.h"
#include "Destination.h"

class TQueue;

class TMqttLink {
public:
    TMqttLink(const TDestination& dest, std::shared_ptr<TQueue> queue,
              const TBrokerSettings& settings, const QByteArray& birth);
    // Waits at most ExitWait for the link's thread; a thread still resolving a name or
    // connecting is left to end by itself. Cycles not yet acknowledged stay queued.
    ~TMqttLink();
    TMqttLink(const TMqttLink&) = delete;
    TMqttLink& operator=(const TMqttLink&) = delete;

    static constexpr std::chrono::milliseconds ExitWait{2000};

    // Asks the thread to end without waiting for it (the destructor waits), so that several
    // links at exit end together.
    void RequestStop();
    // Waits until the thread has ended or `deadline` (OutPutPlatform::Now's clock) has come, so
    // that several links stopped together share one deadline; a thread still busy then is let
    // go with a message. Once is enough: the destructor then waits no more.
    void Finish(std::chrono::steady_clock::time_point deadline);
    // The thread has ended (or never ran): destroying the link waits for nothing.
    bool Ended() const;
    // Starts the queue moving after an Append, without waiting for anything: false while the
    // destination is refused, its queue stalled or its broker known to be away (the cycle
    // waits in the queue then). A first connection still under way counts as working.
    bool Post();
    // Post, then waits at most `wait` for the broker to acknowledge cycle `id`: the settings
    // dialog's link test, whose answer is the point of it. False at once when Post is.
    bool Deliver(long long id, std::chrono::milliseconds wait);
    // A destination no longer named in the receiver text, kept for its queued cycles: its
    // broker is tried less and less often, up to once in 5 minutes.
    void SetOld(bool old);
    // The retained birth message, published now if connected and on every connection.
    void SetBirth(const QByteArray& birth);
    const TBrokerSettings& Settings() const;
    // Why the destination is refused (a TLS set-up failure naming the file); empty when not.
    QString Refused() const;

    struct State;

private:
    std::shared_ptr<State> s_;
    // Joined when it ends within ExitWait; otherwise let go with its own share of the state.
    std::thread thread_;
};
