// The receiver behind the C functions: the current destinations, the cycle prepared for the
// next delivery and what the program told about it (kind, names, state, cycle time), the
// durable queue and the outputs. One per library, used from the program's GUI thread; the
// outputs' own threads never call back into it.
#pragma once

#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Config.h"
#include "Destination.h"
#include "Document.h"

class TQueue;
class TMqttLink;
class TFileLink;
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

    // A record (OUTPUT_RECORD_*) for every broker destination: true when each of them has it
    // safely queued; false for an unknown kind, a text that is not a JSON object, or when no
    // destination takes records (the file drop and Modbus do not).
    bool SendRecord(int kind, const QByteArray& json);

    bool SetKind(int kind);
    bool Describe(int number, const QString& name, const QString& unit);
    void SetState(int state);
    void SetCycleTime(int milliseconds);
    bool PrepareProperty(const QString& key, double value);
    void PrepareFlags(int flags);

    // Cycles waiting in the queue for destinations `text` (a receiver text; empty names none)
    // does not name, by destination as shown (ShownDestination: never a password), oldest
    // first; nullopt when `text` cannot be read or the queue cannot be opened.
    std::optional<std::vector<std::pair<QString, long long>>> OldQueues(const QString& text);
    // Drops the cycles waiting for the destination OldQueues showed as `shown`, unless `text`
    // names it (logged); how many, or -1 when `text` cannot be read or the queue written.
    long long DropOldQueue(const QString& text, const QString& shown);

    // Stops every output thread, all within one bounded wait; cycles not yet delivered stay
    // queued on the disk.
    void Shutdown();

private:
    TReceiver();
    void loadLocked();
    void applyLocked(const QString& text, bool remember);
    void retireUnusedLocked();
    bool namedLocked(const QString& key) const;
    TQueue* queueLocked();
    TMqttLink& mqttLocked(const TDestination& d);
    TFileLink& fileLocked(const TDestination& d);
    TModbusServer& modbusLocked(const TDestination& d);
    QByteArray birthLocked() const;
    void keepNumberLocked(const QString& key, uint32_t seq);

    std::recursive_mutex lock_;
    bool loaded_ = false;
    bool running_ = false;
    QString dir_;  // where the library lies: its own files go there
    QString text_; // the receiver text in use
    TDestinations dests_;
    TOutPutConfig config_;
    TComposition prepared_;
    int kind_ = 0;
    std::map<QString, double> properties_;
    int flags_ = 0;
    TComponentNames names_;
    bool namesChanged_ = false;
    int state_ = 0;
    int cycleMs_ = 0;
    // The last sequence number given to a destination's cycle that the queue could not store
    // (kept in SequenceFile, so that no later start gives it again), and a Modbus port's
    // numbers (from 1 at each start).
    std::map<QString, uint32_t> directSeq_;
    std::map<QString, uint32_t> modbusSeq_;
    std::shared_ptr<TQueue> queue_;
    bool queueFailed_ = false;
    std::map<QString, std::unique_ptr<TMqttLink>> mqtt_;
    std::map<QString, std::unique_ptr<TFileLink>> files_;
    // Links let go, ending on their own threads; joined once ended, or at exit.
    std::vector<std::unique_ptr<TMqttLink>> retiredMqtt_;
    std::vector<std::unique_ptr<TFileLink>> retiredFiles_;
    std::set<QString> oldTold_; // old destinations whose waiting cycles were logged
    std::map<QString, std::unique_ptr<TModbusServer>> modbus_;
};
