#include "ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {
QMutex gLock;
QString gOverride;
QString gDataDir;
} // namespace

QString InstallDir() {
    {
        QMutexLocker lock(&gLock);
        if (!gOverride.isEmpty())
            return gOverride;
    }
    // Qt reads the running file from the system (/proc/self/exe), so a /usr/bin link to the
    // installed program already leads to the program's own directory; canonical all the same,
    // in case the directory itself was reached through a link.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return canonical.isEmpty() ? dir : canonical;
}

QString DefaultDataDir(const QString& installDir, const QString& xdgDataHome, const QString& home) {
    if (!installDir.isEmpty() && QFileInfo(QDir(installDir).filePath(PortableMarker)).isFile())
        return installDir;
    if (!xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome))
        return QDir::cleanPath(QDir(xdgDataHome).filePath(QStringLiteral("kestrola")));
    return QDir::cleanPath(QDir(home).filePath(QStringLiteral(".local/share/kestrola")));
}

QString ProgramDir() {
    {
        QMutexLocker lock(&gLock);
        if (!gOverride.isEmpty())
            return gOverride;
        if (!gDataDir.isEmpty())
            return gDataDir;
    }
    return DefaultDataDir(InstallDir(), qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}

void SetDataDir(const QString& dir) {
    QMutexLocker lock(&gLock);
    gDataDir = dir.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(dir));
}

void SetProgramDirForTests(const QString& dir) {
    QMutexLocker lock(&gLock);
    gOverride = dir;
}

QString ProgramFile(const QString& name) {
    return QDir(ProgramDir()).filePath(name);
}
