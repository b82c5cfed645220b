#include "PasswordCrypt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sodium.h>

#include "SettingsError.h"

namespace {
const QString kPrefix = QStringLiteral("sealed:");

QByteArray loadOrMakeKey() {
    if (sodium_init() < 0)
        throw TSettingsError(QStringLiteral("Ошибка инициализации шифрования"));
    const QString path = PasswordKeyFile();
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw TSettingsError(QStringLiteral("Невозможно прочитать ключ %1").arg(path));
        QByteArray key = f.readAll();
        if (key.size() != crypto_secretbox_KEYBYTES)
            throw TSettingsError(QStringLiteral("Ключ %1 повреждён").arg(path));
        // A key that others may read is no secret: keep it to its owner.
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if ((f.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
            f.setPermissions(ownerOnly);
        return key;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    // Created with owner-only rights from the start, never readable by others even briefly.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        f.write(key) != key.size() || !f.flush())
        throw TSettingsError(QStringLiteral("Невозможно записать ключ %1").arg(path));
    return key;
}
} // namespace

QString PasswordKeyFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Kestrola/password.key"));
}

QString SealPassword(const QString& plain) {
    if (plain.isEmpty())
        return QString();
    const QByteArray key = loadOrMakeKey();
    const QByteArray msg = plain.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(msg.constData()),
                          static_cast<unsigned long long>(msg.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString OpenPassword(const QString& stored, bool* ok) {
    if (ok)
        *ok = true;
    if (!stored.startsWith(kPrefix))
        return stored;
    const QByteArray box = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        if (ok)
            *ok = false;
        return QString();
    }
    QByteArray key;
    try {
        key = loadOrMakeKey();
    } catch (const TSettingsError&) {
        if (ok)
            *ok = false;
        return QString();
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype cipherLen = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherLen - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherLen), nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        if (ok)
            *ok = false;
        return QString();
    }
    return QString::fromUtf8(plain);
}
