#include "OutPutLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <array>
#include <cstring>

#include "output/OutPut.h"
#include "settings/ProgramDir.h"

struct TOutPutLibrary::Fns {
    OutPutSetupFn setup = nullptr;
    OutPutVoidFn start = nullptr;
    OutPutVoidFn clear = nullptr;
    OutPutPrepareFn prepare = nullptr;
    OutPutVoidFn send = nullptr;
    OutPutVoidFn stop = nullptr;
    OutPutChoiceFn choice = nullptr;
};

namespace {
// The UTF-8 bytes of `text`, cut to at most `max` bytes without splitting a character.
QByteArray cutUtf8(const QString& text, int max) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= max)
        return bytes;
    int n = max;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
    bytes.truncate(n);
    return bytes;
}
} // namespace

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
        throw TOutPutError(
            QStringLiteral("Не найдена библиотека связи с внешним приемником данных: %1")
                .arg(QDir::toNativeSeparators(path)));
    // An absolute file name keeps the loader off the library search path.
    lib_ = std::make_unique<QLibrary>(QFileInfo(path).absoluteFilePath());
    if (!lib_->load())
        throw TOutPutError(QStringLiteral("Невозможно загрузить библиотеку %1: %2")
                               .arg(QDir::toNativeSeparators(path), lib_->errorString()));
    auto bind = [&](const char* name) {
        QFunctionPointer f = lib_->resolve(name);
        if (!f)
            throw TOutPutError(QStringLiteral("В библиотеке %1 нет функции %2")
                                   .arg(QDir::toNativeSeparators(path), QLatin1String(name)));
        return f;
    };
    fns_->setup = reinterpret_cast<OutPutSetupFn>(bind("Setup"));
    fns_->start = reinterpret_cast<OutPutVoidFn>(bind("Start"));
    fns_->clear = reinterpret_cast<OutPutVoidFn>(bind("Clear"));
    fns_->prepare = reinterpret_cast<OutPutPrepareFn>(bind("Prepare"));
    fns_->send = reinterpret_cast<OutPutVoidFn>(bind("Send"));
    fns_->stop = reinterpret_cast<OutPutVoidFn>(bind("Stop"));
    fns_->choice = reinterpret_cast<OutPutChoiceFn>(bind("Choice"));
}

TOutPutLibrary::~TOutPutLibrary() = default;

void TOutPutLibrary::Setup(const QString& directory) {
    const QByteArray dir = cutUtf8(directory, OUTPUT_TEXT_MAX);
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
    std::array<char, OUTPUT_TEXT_MAX + 1> buf{};
    const QByteArray in = cutUtf8(text, OUTPUT_TEXT_MAX);
    std::memcpy(buf.data(), in.constData(), static_cast<size_t>(in.size()));
    if (fns_->choice(buf.data(), static_cast<int>(buf.size())) == 0)
        return false;
    buf.back() = '\0';
    text = QString::fromUtf8(buf.data());
    return true;
}
