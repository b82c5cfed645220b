// A real Mosquitto broker for the tests and benchmarks, started on a free loopback port with a
// configuration file of its own in a temporary directory, and a subscriber that records what
// arrives. Nothing here ever uses an address but 127.0.0.1.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

struct mosquitto;

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool PortOpen(int port);

class TBroker {
public:
    // `extraConfig` lines go into the configuration file (a password file, say).
    explicit TBroker(const QString& extraConfig = {});
    ~TBroker();
    // Starts the broker and waits until it accepts connections. The same port every time, and
    // the broker keeps its sessions across a Stop and Start.
    bool Start();
    // SIGTERM and wait: the broker saves its sessions on the way out.
    void Stop();
    int Port() const { return port_; }
    QString Dir() const { return dir_.path(); }
    static QString Program();

private:
    QTemporaryDir dir_;
    QString extra_;
    int port_;
    QProcess process_;
};

class TSubscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };
    // A persistent session (clean session off) at QoS 1 on `filter`, so messages published
    // while the subscriber is cut off from a restarted broker still reach it.
    TSubscriber(int port, const QString& filter, const QString& clientId = "kestrola-test-sub");
    ~TSubscriber();
    std::vector<Message> Messages();
    // The payloads on `topic`, in arrival order; without the retained copies a broker hands
    // out on each subscription unless `retained`.
    std::vector<QByteArray> On(const QString& topic, bool retained = false);
    bool Subscribed();

private:
    static void onConnect(mosquitto*, void*, int);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onMessage(mosquitto*, void*, const struct mosquitto_message*);
    mosquitto* mosq_ = nullptr;
    QByteArray filter_;
    std::mutex lock_;
    std::vector<Message> messages_;
    bool subscribed_ = false;
};

// A broker of our own making on a loopback port, for what a real one never does: it swallows
// or holds the acknowledgements of cycles, or says nothing at all (a plain listener on a port
// where TLS was meant). It speaks just enough MQTT 3.1.1 for the receiver.
class TFakeBroker {
public:
    enum class Mode { Answer, Silent };
    explicit TFakeBroker(Mode mode = Mode::Answer);
    ~TFakeBroker();
    TFakeBroker(const TFakeBroker&) = delete;
    TFakeBroker& operator=(const TFakeBroker&) = delete;
    int Port() const { return port_; }
    // The next `n` cycles (…/composition) get no acknowledgement at all.
    void SwallowAcks(int n);
    // While held, acknowledgements are kept back; released, they all go out.
    void HoldAcks(bool hold);
    std::vector<QByteArray> Published(const QString& topic);
    long long BytesReceived();
    int Connections();

private:
    void run();
    int port_ = 0;
    int listener_ = -1;
    Mode mode_;
    std::mutex lock_;
    int swallow_ = 0;
    bool hold_ = false;
    long long bytes_ = 0;
    int connections_ = 0;
    std::vector<std::pair<QString, QByteArray>> published_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
