#include "FileDrop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Log.h"
#include "Platform.h"
#include "Texts.h"

namespace {
bool writeSynced(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcOutPut).noquote() << OutPutTexts::WriteFailed.arg(path, f.errorString());
        return false;
    }
    if (f.write(bytes) != bytes.size() || !OutPutPlatform::SyncFile(f)) {
        qCWarning(lcOutPut).noquote() << OutPutTexts::WriteFailed.arg(path, f.errorString());
        f.close();
        f.remove();
        return false;
    }
    f.close();
    return true;
}
} // namespace

bool DropFile(const QString& dir, const QByteArray& bytes, const QDateTime& now,
              unsigned long long& seq) {
    QDir d(dir);
    if (dir.isEmpty() || !d.exists()) {
        qCWarning(lcOutPut).noquote()
            << OutPutTexts::NoDirectory.arg(QDir::toNativeSeparators(dir));
        return false;
    }
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString tmpPath = d.filePath(QStringLiteral(".kestrola-%1.tmp").arg(stamp));
    if (!writeSynced(tmpPath, bytes))
        return false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = QStringLiteral("kestrola-%1-%2.json").arg(stamp).arg(++seq);
        if (QFile::rename(tmpPath, d.filePath(name))) {
            // The rename is what a collector sees; without this a power cut may undo it.
            if (OutPutPlatform::SyncDir(d.absolutePath()))
                return true;
            qCWarning(lcOutPut).noquote()
                << OutPutTexts::WriteFailed.arg(d.filePath(name), QStringLiteral("fsync"));
            return false;
        }
        if (!QFileInfo::exists(d.filePath(name)))
            break; // the rename failed for another reason than a name already taken
    }
    qCWarning(lcOutPut).noquote() << OutPutTexts::WriteFailed.arg(tmpPath,
                                                                  QStringLiteral("rename"));
    QFile::remove(tmpPath);
    return false;
}

bool ReplaceFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    // The process number keeps two programs beside one library from sharing a temporary file.
    const QString tmpPath = info.dir().filePath(
        QStringLiteral(".%1.%2.tmp").arg(info.fileName()).arg(OutPutPlatform::ProcessId()));
    if (!writeSynced(tmpPath, bytes))
        return false;
    // QFile::rename refuses to replace; the system's rename replaces in one step.
    if (!OutPutPlatform::ReplaceByRename(tmpPath, path)) {
        qCWarning(lcOutPut).noquote()
            << OutPutTexts::WriteFailed.arg(path, QStringLiteral("rename"));
        QFile::remove(tmpPath);
        return false;
    }
    return OutPutPlatform::SyncDir(info.absolutePath());
}
