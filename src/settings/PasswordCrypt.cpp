#include "settings/PasswordCrypt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <sodium.h>

#include "settings/SettingsError.h"
#include "settings/Texts.h"

namespace {
const QString kPrefix = QStringLiteral("sealed:");

QMutex gKeyLock;
QString gKeyOverride;

// The key, made first when `make` and there is none; empty when there is none to read.
QByteArray loadKey(bool make) {
    if (sodium_init() < 0)
        throw TSettingsError(SettingsTexts::CryptInitFailed);
    const QString path = PasswordKeyFile();
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw TSettingsError(SettingsTexts::KeyReadFailed.arg(path));
        QByteArray key = f.readAll();
        if (key.size() != crypto_secretbox_KEYBYTES)
            throw TSettingsError(SettingsTexts::KeyDamaged.arg(path));
        // A key that others may read is no secret: keep it to its owner.
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if ((f.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
            f.setPermissions(ownerOnly);
        return key;
    }
    if (!make)
        return {};
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    // Written as the settings file is: beside it, synced, then renamed into place, so a crash
    // never leaves an empty key that would lock the sealed password away for good. Owner-only
    // before the first byte is written.
    QSaveFile out(path);
    const bool written = out.open(QIODevice::WriteOnly) &&
                         out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         out.write(key) == key.size() && out.commit();
    if (!written)
        throw TSettingsError(SettingsTexts::KeyWriteFailed.arg(path));
    return key;
}
} // namespace

QString PasswordKeyFile() {
    {
        QMutexLocker lock(&gKeyLock);
        if (!gKeyOverride.isEmpty())
            return gKeyOverride;
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Kestrola/password.key"));
}

void SetPasswordKeyFileForTests(const QString& path) {
    QMutexLocker lock(&gKeyLock);
    gKeyOverride = path;
}

QString SealPassword(const QString& plain) {
    if (plain.isEmpty())
        return QString();
    const QByteArray key = loadKey(true);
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
        key = loadKey(false);
    } catch (const TSettingsError&) {
    }
    if (key.isEmpty()) {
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

QString StoredPassword(const QString& plain, const QString& stored) {
    bool opened = false;
    const QString old = OpenPassword(stored, &opened);
    if (opened && old == plain) {
        if (plain.isEmpty() || stored.startsWith(kPrefix))
            return stored;
        // An older plain entry: sealed now when the key allows, otherwise kept as it was.
        try {
            return SealPassword(plain);
        } catch (const TSettingsError&) {
            return stored;
        }
    }
    if (!opened && plain.isEmpty())
        return stored; // may open again once its key is back
    return SealPassword(plain);
}
