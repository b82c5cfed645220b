// The receiver behind the seven C functions: the current destinations, the values prepared
// for the next delivery, the durable queue and the plant outputs. One per library, used from
// the program's GUI thread; the outputs' own threads never call back into it.
#pragma once

#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

#include "Config.h"
#include "Destination.h"
#include "Document.h"

class TQueue;
class TMqttLink;
class TModbusServer;

class TReceiver {
public:
    static TReceiver& Instance();

    bool Setup(const QString& text);
    void Start();
    void Stop();
    void Clear();
    void Prepare(int number, double concentration);
    bool Send();
    // The directory chooser: `text` in, the new receiver text out; a text longer than the
    // interface's 255 characters or `maxBytes` of UTF-8 is refused with a message.
    bool Choice(QString& text, int maxBytes);

    // Stops every output thread; cycles not yet acknowledged stay queued on the disk.
    void Shutdown();

private:
    TReceiver();
    void loadLocked();
    void applyLocked(const QString& text, bool remember);
    void retireUnusedLocked();
    TQueue* queueLocked();
    TMqttLink& mqttLocked(const TDestination& d);

    std::recursive_mutex lock_;
    bool loaded_ = false;
    bool running_ = false;
    QString dir_;  // where the library lies: its own files go there
    QString text_; // the receiver text in use
    TDestinations dests_;
    TOutPutConfig config_;
    TComposition prepared_;
    unsigned long long fileSeq_ = 0;
    std::unique_ptr<TQueue> queue_;
    bool queueFailed_ = false;
    std::map<QString, std::unique_ptr<TMqttLink>> mqtt_;
    std::map<QString, std::unique_ptr<TModbusServer>> modbus_;
};
