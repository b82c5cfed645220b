#include "storage/OutPutLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstring>

#include "output/OutPut.h"
#include "settings/ProgramDir.h"
#include "storage/Log.h"
#include "storage/Texts.h"

struct TOutPutLibrary::Fns {
    OutPutSetupFn setup = nullptr;
    OutPutVoidFn start = nullptr;
    OutPutVoidFn clear = nullptr;
    OutPutPrepareFn prepare = nullptr;
    OutPutVoidFn send = nullptr;
    OutPutVoidFn stop = nullptr;
    OutPutChoiceFn choice = nullptr;
    // Optional: null when the library does not export them.
    OutPutIntFn setKind = nullptr;
    OutPutDescribeFn describe = nullptr;
    OutPutIntFn setState = nullptr;
    OutPutIntFn setCycleTime = nullptr;
    OutPutPropertyFn prepareProperty = nullptr;
    OutPutIntFn prepareFlags = nullptr;
    OutPutOldQueuesFn oldQueues = nullptr;
    OutPutDropOldQueueFn dropOldQueue = nullptr;
    OutPutChoiceFn lastError = nullptr;
    OutPutRecordFn sendRecord = nullptr;
};

namespace {
// The interface's bytes of a text that fits: whole characters, so never cut inside one.
QByteArray interfaceText(const QString& text) {
    return TOutPutLibrary::TextLength(text) <= TOutPutLibrary::MaxText ? text.toUtf8()
                                                                       : QByteArray();
}
static_assert(TOutPutLibrary::MaxText == OUTPUT_TEXT_MAX);
// UTF-8 takes up to four bytes a character.
constexpr int kTextBytes = 4 * OUTPUT_TEXT_MAX;
} // namespace

int TOutPutLibrary::TextLength(const QString& text) {
    return static_cast<int>(text.toUcs4().size());
}

QString TOutPutLibrary::FileName() {
#if defined(_WIN32)
    return QStringLiteral("OutPut.dll");
#else
    return QStringLiteral("libOutPut.so");
#endif
}

TOutPutLibrary::TOutPutLibrary() : fns_(std::make_unique<Fns>()) {
    const QString path = ProgramFile(FileName());
    if (!QFileInfo::exists(path))
        throw TOutPutError(StorageTexts::ReceiverMissing.arg(QDir::toNativeSeparators(path)));
    // An absolute file name keeps the loader off the library search path.
    lib_ = std::make_unique<QLibrary>(QFileInfo(path).absoluteFilePath());
    if (!lib_->load())
        throw TOutPutError(StorageTexts::ReceiverLoadFailed.arg(QDir::toNativeSeparators(path),
                                                                lib_->errorString()));
    auto bind = [&](const char* name) {
        QFunctionPointer f = lib_->resolve(name);
        if (!f)
            throw TOutPutError(StorageTexts::ReceiverFunctionMissing.arg(
                QDir::toNativeSeparators(path), QLatin1String(name)));
        return f;
    };
    fns_->setup = reinterpret_cast<OutPutSetupFn>(bind("Setup"));
    fns_->start = reinterpret_cast<OutPutVoidFn>(bind("Start"));
    fns_->clear = reinterpret_cast<OutPutVoidFn>(bind("Clear"));
    fns_->prepare = reinterpret_cast<OutPutPrepareFn>(bind("Prepare"));
    fns_->send = reinterpret_cast<OutPutVoidFn>(bind("Send"));
    fns_->stop = reinterpret_cast<OutPutVoidFn>(bind("Stop"));
    fns_->choice = reinterpret_cast<OutPutChoiceFn>(bind("Choice"));
    fns_->setKind = reinterpret_cast<OutPutIntFn>(lib_->resolve("SetKind"));
    fns_->describe = reinterpret_cast<OutPutDescribeFn>(lib_->resolve("Describe"));
    fns_->setState = reinterpret_cast<OutPutIntFn>(lib_->resolve("SetState"));
    fns_->setCycleTime = reinterpret_cast<OutPutIntFn>(lib_->resolve("SetCycleTime"));
    fns_->prepareProperty = reinterpret_cast<OutPutPropertyFn>(lib_->resolve("PrepareProperty"));
    fns_->prepareFlags = reinterpret_cast<OutPutIntFn>(lib_->resolve("PrepareFlags"));
    fns_->oldQueues = reinterpret_cast<OutPutOldQueuesFn>(lib_->resolve("OldQueues"));
    fns_->dropOldQueue = reinterpret_cast<OutPutDropOldQueueFn>(lib_->resolve("DropOldQueue"));
    fns_->lastError = reinterpret_cast<OutPutChoiceFn>(lib_->resolve("LastError"));
    fns_->sendRecord = reinterpret_cast<OutPutRecordFn>(lib_->resolve("SendRecord"));
}

TOutPutLibrary::~TOutPutLibrary() = default;

void TOutPutLibrary::Setup(const QString& directory) {
    const QByteArray dir = interfaceText(directory);
    if (dir.isEmpty() && !directory.isEmpty())
        qCWarning(lcStorage).noquote()
            << StorageTexts::ReceiverTextTooLong.arg(TextLength(directory)).arg(MaxText);
    fns_->setup(dir.constData());
}

void TOutPutLibrary::Start() {
    fns_->start();
}
void TOutPutLibrary::Clear() {
    fns_->clear();
}
void TOutPutLibrary::Prepare(int number, double concentration) {
    fns_->prepare(number, concentration);
}
bool TOutPutLibrary::Send() {
    return fns_->send() != 0;
}
void TOutPutLibrary::Stop() {
    fns_->stop();
}

bool TOutPutLibrary::Choice(QString& text) {
    // Room for any text of MaxText characters.
    std::array<char, kTextBytes + 1> buf{};
    const QByteArray in = interfaceText(text);
    std::memcpy(buf.data(), in.constData(), static_cast<size_t>(in.size()));
    if (fns_->choice(buf.data(), static_cast<int>(buf.size())) == 0)
        return false;
    buf.back() = '\0';
    text = QString::fromUtf8(buf.data());
    return true;
}

void TOutPutLibrary::SetKind(int kind) {
    if (fns_->setKind)
        fns_->setKind(kind);
}

void TOutPutLibrary::Describe(int number, const QString& name, const QString& unit) {
    if (!fns_->describe)
        return;
    // A name or unit too long for the interface goes as an empty text, never cut.
    fns_->describe(number, interfaceText(name).constData(), interfaceText(unit).constData());
}

void TOutPutLibrary::SetState(int state) {
    if (fns_->setState)
        fns_->setState(state);
}

void TOutPutLibrary::SetCycleTime(int milliseconds) {
    if (fns_->setCycleTime)
        fns_->setCycleTime(milliseconds);
}

void TOutPutLibrary::PrepareProperty(const QString& key, double value) {
    if (fns_->prepareProperty)
        fns_->prepareProperty(interfaceText(key).constData(), value);
}

void TOutPutLibrary::PrepareFlags(int flags) {
    if (fns_->prepareFlags)
        fns_->prepareFlags(flags);
}

namespace {
// What stands between a scheme and a host ("mqtt://user:password@host") never reaches the
// screen, whatever a library hands over.
QString withoutCredentials(QString destination) {
    static const QRegularExpression userInfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)[^/]*@"));
    return destination.replace(userInfo, QStringLiteral("\\1"));
}
} // namespace

std::optional<std::vector<TOldQueue>> TOutPutLibrary::OldQueues(const QString& text) {
    if (!fns_->oldQueues)
        return std::nullopt;
    std::vector<TOldQueue> found;
    auto each = [](const char* destination, long long cycles, void* context) {
        auto* list = static_cast<std::vector<TOldQueue>*>(context);
        if (!destination || list->size() >= static_cast<size_t>(MaxOldQueues))
            return;
        list->push_back({withoutCredentials(QString::fromUtf8(
                             destination, static_cast<qsizetype>(strnlen(destination, kTextBytes)))),
                         std::max(0LL, cycles)});
    };
    if (fns_->oldQueues(interfaceText(text).constData(), each, &found) < 0)
        return std::nullopt;
    return found;
}

bool TOutPutLibrary::SendRecord(int kind, const QByteArray& json) {
    if (!fns_->sendRecord)
        return false;
    // A NUL would end the text early: such a record is not handed over cut.
    if (json.contains('\0'))
        return false;
    return fns_->sendRecord(kind, json.constData()) != 0;
}

long long TOutPutLibrary::DropOldQueue(const QString& text, const QString& destination) {
    if (!fns_->dropOldQueue)
        return -1;
    return fns_->dropOldQueue(interfaceText(text).constData(), destination.toUtf8().constData());
}

// A careless library's answer: read no further than the buffer, whatever it wrote or returned;
// no user name or password shown even when it hands one over.
QString TOutPutLibrary::LastError() {
    if (!fns_->lastError)
        return {};
    std::array<char, kTextBytes + 1> buf{};
    if (!fns_->lastError(buf.data(), static_cast<int>(buf.size())))
        return {};
    const QString text =
        QString::fromUtf8(buf.data(), static_cast<qsizetype>(strnlen(buf.data(), kTextBytes)));
    static const QRegularExpression userInfo(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/\\s@]*@"));
    return QString(text).replace(userInfo, QStringLiteral("\\1")).trimmed();
}
