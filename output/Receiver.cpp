#include "Receiver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUuid>
#include <chrono>
#include <cstdlib>
#include <openssl/crypto.h>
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
// How long Send waits for a broker's acknowledgement while the broker is there. A broker that
// is away costs nothing: Send returns at once.
constexpr std::chrono::milliseconds AckWait{2000};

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
    dir_ = OutPutPlatform::LibraryDir();
    config_ = LoadConfig(QDir(dir_).filePath(OutPutTexts::ConfigFile));
    // The reference-gas test delivers without Setup: it goes where the last accepted Setup or
    // Choice pointed, even in an earlier run of the program.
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
            }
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
    if (!link)
        link = std::make_unique<TMqttLink>(d, *queueLocked(), settings);
    return *link;
}

void TReceiver::applyLocked(const QString& text, bool remember) {
    text_ = text;
    dests_ = ParseDestinations(text);
    if (!dests_.Ok()) {
        qCWarning(lcOutPut).noquote() << dests_.error;
        retireUnusedLocked();
        return;
    }
    if (remember && readText(QDir(dir_).filePath(OutPutTexts::LastFile)) != text)
        ReplaceFile(QDir(dir_).filePath(OutPutTexts::LastFile), text.toUtf8() + '\n');
    for (const TDestination& d : dests_.list) {
        if (d.kind == TDestination::Kind::Mqtt && queueLocked())
            mqttLocked(d);
        if (d.kind == TDestination::Kind::Modbus) {
            auto& server = modbus_[d.Key()];
            if (!server) {
                server = std::make_unique<TModbusServer>(d);
                server->SetRunning(running_);
            }
        }
    }
    retireUnusedLocked();
}

// A Modbus port no longer named is closed; a broker no longer named is left at a Setup that
// finds none of its cycles queued.
void TReceiver::retireUnusedLocked() {
    auto named = [&](const QString& key) {
        for (const TDestination& d : dests_.list)
            if (d.Key() == key)
                return true;
        return false;
    };
    for (auto it = modbus_.begin(); it != modbus_.end();)
        it = named(it->first) ? std::next(it) : modbus_.erase(it);
    for (auto it = mqtt_.begin(); it != mqtt_.end();)
        it = named(it->first) || (queue_ && queue_->Count(it->first) > 0) ? std::next(it)
                                                                          : mqtt_.erase(it);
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
        qCWarning(lcOutPut).noquote() << dests_.error;
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // A subscriber that gets a cycle twice (a broker's acknowledgement lost on the way) knows
    // the repeat by this.
    const QString cycle = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray doc = CycleDocument(now, cycle, prepared_);
    bool ok = true;
    std::vector<std::pair<TMqttLink*, long long>> waiting;
    for (const TDestination& d : dests_.list) {
        switch (d.kind) {
        case TDestination::Kind::Directory:
            ok = DropFile(d.directory, doc, now, fileSeq_) && ok;
            break;
        case TDestination::Kind::Mqtt: {
            TQueue* q = queueLocked();
            const long long id = q ? q->Append(d.Key(), doc) : -1;
            if (id < 0)
                ok = false;
            else
                waiting.emplace_back(&mqttLocked(d), id);
            break;
        }
        case TDestination::Kind::Modbus: {
            TModbusServer& server = *modbus_.at(d.Key());
            // An empty delivery is the settings dialog's link test: it must not wipe the
            // composition a control system reads.
            if (!prepared_.empty())
                server.Publish(prepared_, now);
            ok = server.Listening() && ok;
            break;
        }
        }
    }
    // Every cycle is on the disk by now; the brokers get one shared wait.
    const auto deadline = std::chrono::steady_clock::now() + AckWait;
    for (auto& [link, id] : waiting) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ok = link->Deliver(id, std::max(left, std::chrono::milliseconds(0))) && ok;
    }
    qCDebug(lcOutPut).noquote() << "cycle" << cycle << "with" << prepared_.size() << "components to"
                                << text_ << (ok ? "delivered" : "not delivered");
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
        qCWarning(lcOutPut).noquote() << message;
        QMessageBox::warning(QApplication::activeWindow(), OutPutTexts::ChoiceCaption, message);
        return false;
    }
    text = result;
    applyLocked(result, true);
    return true;
}

void TReceiver::Shutdown() {
    std::lock_guard l(lock_);
    mqtt_.clear();
    modbus_.clear();
    queue_.reset();
}
