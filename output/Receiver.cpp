#include "Receiver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <openssl/crypto.h>
#include <optional>
#include <vector>

#include "FileDrop.h"
#include "Log.h"
#include "ModbusServer.h"
#include "MqttLink.h"
#include "OutPut.h"
#include "Platform.h"
#include "Queue.h"
#include "Texts.h"

Q_LOGGING_CATEGORY(lcOutPut, "kestrola.output", QtInfoMsg)

namespace {
// How long Send waits for the file drop's write, and a link test for a broker's
// acknowledgement, while they are there. One known to be away or hanging costs nothing.
constexpr std::chrono::milliseconds AckWait{2000};
// How long the exit waits for the outputs' threads, all of them together.
constexpr std::chrono::milliseconds ExitWait{2000};

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}
} // namespace

TReceiver& TReceiver::Instance() {
    // Never destroyed: the output threads are stopped by Shutdown at exit instead, before the
    // logging category they use is gone.
    static TReceiver* r = [] {
        auto* p = new TReceiver;
        std::atexit([] { Instance().Shutdown(); });
        return p;
    }();
    return *r;
}

TReceiver::TReceiver() {
    // Both are set up before our exit handler is registered, so theirs run after it, once the
    // output threads are stopped: the logging category they use, and OpenSSL (under the MQTT
    // client), which frees a thread's state when the thread ends only until its own exit
    // handler ran.
    lcOutPut();
    OPENSSL_init_crypto(0, nullptr);
}

void TReceiver::loadLocked() {
    if (loaded_)
        return;
    loaded_ = true;
    dir_ = dataDir_.isEmpty() ? OutPutPlatform::LibraryDir() : dataDir_;
    config_ = LoadConfig(QDir(dir_).filePath(OutPutTexts::ConfigFile));
    // The reference-gas test delivers without Setup: it goes where the last accepted Setup or
    // Choice pointed, even in an earlier run of the program.
    // Numbers an earlier run gave to cycles the queue could not store are not given again.
    {
        QFile f(QDir(dir_).filePath(OutPutTexts::SequenceFile));
        if (f.open(QIODevice::ReadOnly)) {
            const QJsonObject numbers = QJsonDocument::fromJson(f.read(1 << 20)).object();
            for (auto it = numbers.begin(); it != numbers.end(); ++it) {
                const double n = it.value().toDouble();
                if (n >= 1 && n <= UINT32_MAX)
                    directSeq_[it.key()] = static_cast<uint32_t>(n);
            }
        }
    }
    const QString last = readText(QDir(dir_).filePath(OutPutTexts::LastFile));
    if (!last.isEmpty())
        applyLocked(last, false);
    // Cycles a crash or a power cut left in the queue go out to their brokers now.
    if (QFileInfo::exists(QDir(dir_).filePath(OutPutTexts::QueueFile)))
        if (TQueue* q = queueLocked())
            for (const QString& key : q->Pending()) {
                const TDestinations d = ParseDestinations(key);
                if (d.Ok() && d.list[0].kind == TDestination::Kind::Mqtt)
                    mqttLocked(d.list[0]);
                else if (d.Ok() && d.list[0].kind == TDestination::Kind::Directory)
                    fileLocked(d.list[0]);
            }
    retireUnusedLocked(); // those the remembered text no longer names are tried less often
}

bool TReceiver::SetDataDir(const QString& dir) {
    std::lock_guard lock(lock_);
    const QString path = QDir::cleanPath(QDir(dir).absolutePath());
    if (loaded_)
        return path == dir_;
    dataDir_ = path;
    return true;
}

TQueue* TReceiver::queueLocked() {
    if (!queue_ && !queueFailed_) {
        queue_ = TQueue::Open(QDir(dir_).filePath(OutPutTexts::QueueFile), config_.queueMaxBytes);
        queueFailed_ = !queue_;
    }
    return queue_.get();
}

TMqttLink& TReceiver::mqttLocked(const TDestination& d) {
    auto& link = mqtt_[d.Key()];
    const TBrokerSettings settings = config_.Broker(d.BrokerKey());
    // Credentials mended in OutPut.conf count from the next Setup (the settings dialog's test).
    if (link && !(link->Settings() == settings))
        link.reset();
    if (!link) {
        queueLocked();
        link = std::make_unique<TMqttLink>(d, queue_, settings, birthLocked());
    }
    return *link;
}

TFileLink& TReceiver::fileLocked(const TDestination& d) {
    auto& link = files_[d.Key()];
    queueLocked();
    if (!link)
        link = std::make_unique<TFileLink>(d.directory, d.Key(), queue_);
    else if (queue_ && !link->HasQueue())
        link->AttachQueue(queue_); // made while the queue could not be opened
    return *link;
}

TModbusServer& TReceiver::modbusLocked(const TDestination& d) {
    auto& server = modbus_[d.Key()];
    if (!server) {
        server = std::make_unique<TModbusServer>(d, config_.modbus);
        server->SetRunning(running_);
        server->SetState(state_);
        server->SetCycleTime(cycleMs_);
    }
    return *server;
}

QByteArray TReceiver::birthLocked() const {
    return BirthDocument(QCoreApplication::applicationName(),
                         QCoreApplication::applicationVersion(), names_);
}

// A number given to a cycle the queue could not store: the queue's own record of it is not
// there, so it is kept beside it, before the cycle goes anywhere.
void TReceiver::keepNumberLocked(const QString& key, uint32_t seq) {
    uint32_t& last = directSeq_[key];
    last = std::max(last, seq);
    QJsonObject numbers;
    for (const auto& [k, n] : directSeq_)
        if (n > 0)
            numbers.insert(k, static_cast<qint64>(n));
    if (!ReplaceFile(QDir(dir_).filePath(OutPutTexts::SequenceFile),
                     QJsonDocument(numbers).toJson(QJsonDocument::Compact)))
        TWarning() << OutPutTexts::NumberNotKept.arg(key).arg(seq);
}

void TReceiver::applyLocked(const QString& text, bool remember) {
    text_ = text;
    dests_ = ParseDestinations(text);
    if (!dests_.Ok()) {
        TWarning() << dests_.error;
        retireUnusedLocked();
        return;
    }
    if (remember && readText(QDir(dir_).filePath(OutPutTexts::LastFile)) != text)
        ReplaceFile(QDir(dir_).filePath(OutPutTexts::LastFile), text.toUtf8() + '\n');
    for (const TDestination& d : dests_.list) {
        if (d.kind == TDestination::Kind::Mqtt && queueLocked())
            mqttLocked(d);
        if (d.kind == TDestination::Kind::Directory && queueLocked())
            fileLocked(d);
        if (d.kind == TDestination::Kind::Modbus)
            modbusLocked(d).SetLimits(config_.modbus);
    }
    retireUnusedLocked();
}

bool TReceiver::namedLocked(const QString& key) const {
    for (const TDestination& d : dests_.list)
        if (d.Key() == key)
            return true;
    return false;
}

// A Modbus port no longer named is closed; a broker or directory no longer named is kept while
// cycles wait for it, tried less and less often, and let go once none do. A link let go ends on
// its own thread, never waited for here (a share may hang).
void TReceiver::retireUnusedLocked() {
    for (auto it = modbus_.begin(); it != modbus_.end();)
        it = namedLocked(it->first) ? std::next(it) : modbus_.erase(it);
    auto keep = [&](const QString& key) {
        return namedLocked(key) || (queue_ && queue_->Count(key) > 0);
    };
    auto markOld = [&](const QString& key, auto& link) {
        if (!dests_.Ok())
            return; // a text that cannot be read names nothing, and retires nothing either
        const bool old = !namedLocked(key);
        if (old && !oldTold_.count(key))
            TWarning()
                << OutPutTexts::OldQueueWaiting.arg(ShownDestination(key))
                       .arg(queue_ ? queue_->Count(key) : 0);
        if (old)
            oldTold_.insert(key);
        else
            oldTold_.erase(key);
        link->SetOld(old);
    };
    // Links still named stay (marked old or not); the others are asked to stop and retired.
    const auto prune = [&](auto& links, auto& retired) {
        for (auto it = links.begin(); it != links.end();) {
            if (keep(it->first)) {
                markOld(it->first, it->second);
                ++it;
                continue;
            }
            it->second->RequestStop();
            retired.push_back(std::move(it->second));
            it = links.erase(it);
        }
    };
    prune(mqtt_, retiredMqtt_);
    prune(files_, retiredFiles_);
    // Those that have ended by now are joined at once.
    std::erase_if(retiredMqtt_, [](const auto& link) { return link->Ended(); });
    std::erase_if(retiredFiles_, [](const auto& link) { return link->Ended(); });
}

std::optional<std::vector<std::pair<QString, long long>>>
TReceiver::OldQueues(const QString& text) {
    std::lock_guard l(lock_);
    loadLocked();
    const TDestinations named = ParseDestinations(text);
    if (!named.Ok() && !text.trimmed().isEmpty())
        return std::nullopt;
    std::vector<std::pair<QString, long long>> r;
    if (!QFileInfo::exists(QDir(dir_).filePath(OutPutTexts::QueueFile)))
        return r;
    TQueue* q = queueLocked();
    if (!q)
        return std::nullopt;
    for (const auto& [key, count] : q->Waiting()) {
        if (std::any_of(named.list.begin(), named.list.end(),
                        [&](const TDestination& d) { return d.Key() == key; }))
            continue;
        const QString shown = ShownDestination(key);
        auto same = std::find_if(r.begin(), r.end(), [&](const auto& e) { return e.first == shown; });
        if (same == r.end())
            r.emplace_back(shown, count);
        else
            same->second += count;
    }
    return r;
}

long long TReceiver::DropOldQueue(const QString& text, const QString& shown) {
    std::lock_guard l(lock_);
    loadLocked();
    const TDestinations named = ParseDestinations(text);
    if (!named.Ok() && !text.trimmed().isEmpty())
        return -1;
    TQueue* q = queueLocked();
    if (!q)
        return -1;
    long long dropped = 0;
    for (const auto& [key, count] : q->Waiting()) {
        if (ShownDestination(key) != shown ||
            std::any_of(named.list.begin(), named.list.end(),
                        [&](const TDestination& d) { return d.Key() == key; }))
            continue;
        const long long n = q->Drop(key);
        if (n < 0)
            return -1;
        qCInfo(lcOutPut).noquote() << OutPutTexts::OldQueueDropped.arg(shown).arg(n);
        dropped += n;
    }
    retireUnusedLocked();
    return dropped;
}

bool TReceiver::Setup(const QString& text) {
    std::lock_guard l(lock_);
    loadLocked();
    config_ = LoadConfig(QDir(dir_).filePath(OutPutTexts::ConfigFile)); // edited since?
    if (queue_)
        queue_->SetMaxBytes(config_.queueMaxBytes);
    queueFailed_ = false; // a queue that could not be opened gets another try
    applyLocked(text, true);
    return dests_.Ok();
}

void TReceiver::Start() {
    std::lock_guard l(lock_);
    ForgetLastWarning();
    loadLocked();
    running_ = true;
    for (auto& [key, server] : modbus_)
        server->SetRunning(true);
}

void TReceiver::Stop() {
    std::lock_guard l(lock_);
    loadLocked();
    running_ = false;
    for (auto& [key, server] : modbus_)
        server->SetRunning(false);
}

void TReceiver::Clear() {
    std::lock_guard l(lock_);
    loadLocked();
    prepared_.clear();
    properties_.clear();
    flags_ = 0;
    kind_ = OUTPUT_KIND_PROCESS;
}

bool TReceiver::SetKind(int kind) {
    if (kind != OUTPUT_KIND_PROCESS && kind != OUTPUT_KIND_REFERENCE &&
        kind != OUTPUT_KIND_LINKTEST)
        return false;
    std::lock_guard l(lock_);
    kind_ = kind;
    return true;
}

bool TReceiver::Describe(int number, const QString& name, const QString& unit) {
    if (number < 1 || number > ModbusMap::MaxComponents)
        return false;
    std::lock_guard l(lock_);
    const TComponentName n{name, unit};
    auto it = names_.find(number);
    if (it == names_.end() || !(it->second == n)) {
        names_[number] = n;
        namesChanged_ = true; // the brokers hear of it with the next delivery
    }
    return true;
}

void TReceiver::SetState(int state) {
    std::lock_guard l(lock_);
    state_ = state & (OUTPUT_STATE_WARNING | OUTPUT_STATE_LINK_LOST | OUTPUT_STATE_DRIFT);
    for (auto& [key, server] : modbus_)
        server->SetState(state_);
}

void TReceiver::SetCycleTime(int milliseconds) {
    std::lock_guard l(lock_);
    cycleMs_ = std::max(0, milliseconds);
    for (auto& [key, server] : modbus_)
        server->SetCycleTime(cycleMs_);
}

bool TReceiver::PrepareProperty(const QString& key, double value) {
    if (std::find(PropertyKeys.begin(), PropertyKeys.end(), key) == PropertyKeys.end())
        return false;
    std::lock_guard l(lock_);
    properties_[key] = value;
    return true;
}

void TReceiver::PrepareFlags(int flags) {
    std::lock_guard l(lock_);
    flags_ = flags & (OUTPUT_FLAG_TOTAL_OUT | OUTPUT_FLAG_Z_LOW | OUTPUT_FLAG_UNKNOWN_SHARE |
                      OUTPUT_FLAG_Z_INVALID);
}

bool TReceiver::SendRecord(int kind, const QByteArray& json) {
    if (kind != OUTPUT_RECORD_EVENT && kind != OUTPUT_RECORD_AVERAGE)
        return false;
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return false;
    const QJsonObject record = parsed.object();
    std::lock_guard l(lock_);
    loadLocked();
    if (!dests_.Ok())
        return false;
    auto document = [&](uint32_t seq) {
        QJsonObject o = record;
        o.insert(QStringLiteral("seq"), static_cast<qint64>(seq));
        return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    };
    int takers = 0;
    bool ok = true;
    const bool average = kind == OUTPUT_RECORD_AVERAGE;
    for (const TDestination& d : dests_.list) {
        if (d.kind == TDestination::Kind::Modbus) {
            // The last complete hour and gas day stay in registers of their own; a month has
            // none.
            if (!average)
                continue;
            ++takers;
            bool day = false;
            qint64 start = 0;
            auto block = ModbusMap::AverageImage(json, d.layout, day, start);
            if (!block.empty())
                modbusLocked(d).PublishAverage(day, std::move(block), start);
            continue;
        }
        // A directory gets averages as files of their own, written by its thread in order
        // after the cycles queued before them; it never waits for them.
        if (d.kind == TDestination::Kind::Directory && !average)
            continue;
        ++takers;
        TQueue* q = queueLocked();
        const long long id = q ? q->AppendRecord(d.Key(), kind, document) : -1;
        if (id < 0) {
            ok = false;
            continue;
        }
        if (d.kind == TDestination::Kind::Mqtt)
            mqttLocked(d).Post();
        else
            fileLocked(d).Kick();
    }
    return takers > 0 && ok;
}

void TReceiver::Prepare(int number, double concentration) {
    std::lock_guard l(lock_);
    loadLocked();
    prepared_.emplace_back(number, concentration);
}

bool TReceiver::Send() {
    std::lock_guard l(lock_);
    loadLocked();
    if (!dests_.Ok()) {
        TWarning() << dests_.error;
        return false;
    }
    if (namesChanged_) {
        namesChanged_ = false;
        const QByteArray birth = birthLocked();
        for (auto& [key, link] : mqtt_)
            link->SetBirth(birth);
    }
    TCycle cycle;
    cycle.time = QDateTime::currentDateTime();
    // A subscriber that gets a cycle twice (a broker's acknowledgement lost on the way) knows
    // the repeat by this.
    cycle.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    cycle.kind = kind_;
    cycle.state = state_;
    cycle.values = prepared_;
    cycle.properties = properties_;
    cycle.flags = flags_;
    auto document = [&](uint32_t seq) {
        TCycle c = cycle;
        c.sequence = seq;
        return CycleDocument(c, names_);
    };
    // A cycle never waits for a broker: once it is safe in the queue, Send says whether the
    // broker's link is working. Only the settings dialog's link test waits (a bounded time) for
    // the acknowledgement, which is what it asks for. The file drop waits for its own file,
    // unless its directory is known to hang (see TFileLink::Deliver).
    const bool linkTest = kind_ == OUTPUT_KIND_LINKTEST;
    bool ok = true;
    std::vector<std::function<bool(std::chrono::milliseconds)>> waiting;
    for (const TDestination& d : dests_.list) {
        const QString key = d.Key();
        switch (d.kind) {
        case TDestination::Kind::Directory: {
            TQueue* q = queueLocked();
            const uint32_t next = directSeq_[key] + 1;
            uint32_t seq = 0;
            bool kept = false;
            const long long id = q ? q->Append(key, document, &seq, next, &kept) : -1;
            TFileLink* link = &fileLocked(d);
            if (id < 0) {
                // The queue cannot take it (full, or its file refused by a full disk, say): the
                // directory may still take a small file, which beats losing the cycle there. Its
                // number is never given again. The link's thread writes it, so a share that
                // hangs holds up that thread only.
                seq = std::max(seq, next);
                if (!kept)
                    keepNumberLocked(key, seq);
                const long long ticket = link->Post(document(seq));
                waiting.emplace_back(
                    [link, ticket](auto wait) { return link->DeliverDirect(ticket, wait); });
                break;
            }
            waiting.emplace_back([link, id](auto wait) { return link->Deliver(id, wait); });
            break;
        }
        case TDestination::Kind::Mqtt: {
            TQueue* q = queueLocked();
            const uint32_t next = directSeq_[key] + 1;
            uint32_t seq = 0;
            bool kept = false;
            const long long id = q ? q->Append(key, document, &seq, next, &kept) : -1;
            if (id < 0) {
                // The cycle is lost, and its number with it: the subscriber sees the gap.
                if (!kept)
                    keepNumberLocked(key, std::max(seq, next));
                ok = false;
                break;
            }
            TMqttLink* link = &mqttLocked(d);
            if (linkTest)
                waiting.emplace_back([link, id](auto wait) { return link->Deliver(id, wait); });
            else
                ok = link->Post() && ok;
            break;
        }
        case TDestination::Kind::Modbus: {
            TModbusServer* server = &modbusLocked(d);
            // A link test must not wipe the composition a control system reads.
            if (linkTest) {
                server->LinkTest();
            } else {
                TCycle c = cycle;
                c.sequence = ++modbusSeq_[key];
                server->Publish(c);
            }
            // A port named a moment ago may still be being opened on the server's thread.
            waiting.emplace_back([server, key, linkTest](auto wait) {
                if (server->WaitListening(wait))
                    return true;
                if (linkTest) {
                    const QString why = server->ListenError();
                    TWarning() << OutPutTexts::ModbusNotListening.arg(
                        key, why.isEmpty() ? OutPutTexts::ModbusStillOpening : why);
                }
                return false;
            });
            break;
        }
        }
    }
    // Every cycle is on the disk by now; the outputs that wait get one shared wait.
    OutPutPlatform::BeforeCall("send-wait", text_);
    const auto deadline = std::chrono::steady_clock::now() + AckWait;
    for (auto& deliver : waiting) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ok = deliver(std::max(left, std::chrono::milliseconds(0))) && ok;
    }
    qCDebug(lcOutPut).noquote() << "cycle" << cycle.id << KindName(kind_) << "with"
                                << prepared_.size() << "components to" << text_
                                << (ok ? "delivered" : "not delivered");
    return ok;
}

bool TReceiver::Choice(QString& text, int maxBytes) {
    std::lock_guard l(lock_);
    loadLocked();
    // The chooser starts at the text's directory part, or at the remembered one.
    QStringList parts;
    for (const QString& p : text.split(QLatin1Char(';')))
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    qsizetype dirPart = -1;
    for (qsizetype i = 0; i < parts.size() && dirPart < 0; ++i) {
        const TDestinations d = ParseDestinations(parts[i]);
        if (d.Ok() && d.list[0].kind == TDestination::Kind::Directory)
            dirPart = i;
    }
    QString start = dirPart >= 0 ? parts[dirPart] : QString();
    if (start.isEmpty())
        for (const TDestination& d : dests_.list)
            if (d.kind == TDestination::Kind::Directory && start.isEmpty())
                start = d.directory;
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                             OutPutTexts::ChoiceCaption, start);
    if (chosen.isEmpty())
        return false;
    const QString dir = QDir::toNativeSeparators(chosen);
    if (dirPart >= 0)
        parts[dirPart] = dir;
    else
        parts << dir;
    const QString result = parts.join(QStringLiteral(";"));
    if (CharacterCount(result) > OUTPUT_TEXT_MAX || result.toUtf8().size() > maxBytes) {
        const QString message = OutPutTexts::ChoiceTooLong.arg(CharacterCount(result));
        TWarning() << message;
        QMessageBox::warning(QApplication::activeWindow(), OutPutTexts::ChoiceCaption, message);
        return false;
    }
    text = result;
    applyLocked(result, true);
    return true;
}

void TReceiver::Shutdown() {
    std::lock_guard l(lock_);
    // All asked at once, and all given up at one deadline: several stuck links never add up
    // their waits.
    for (auto& [key, link] : mqtt_)
        link->RequestStop();
    for (auto& [key, link] : files_)
        link->RequestStop();
    for (auto& link : retiredMqtt_)
        link->RequestStop();
    for (auto& link : retiredFiles_)
        link->RequestStop();
    const auto deadline = OutPutPlatform::Now() + ExitWait;
    for (auto& [key, link] : mqtt_)
        link->Finish(deadline);
    for (auto& [key, link] : files_)
        link->Finish(deadline);
    for (auto& link : retiredMqtt_)
        link->Finish(deadline);
    for (auto& link : retiredFiles_)
        link->Finish(deadline);
    mqtt_.clear();
    files_.clear();
    retiredMqtt_.clear();
    retiredFiles_.clear();
    modbus_.clear();
    queue_.reset();
}
