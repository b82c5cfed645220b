#include "ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace {
QMutex gLock;
QString gOverride;
} // namespace

QString ProgramDir() {
    {
        QMutexLocker lock(&gLock);
        if (!gOverride.isEmpty())
            return gOverride;
    }
    return QCoreApplication::applicationDirPath();
}

void SetProgramDirForTests(const QString& dir) {
    QMutexLocker lock(&gLock);
    gOverride = dir;
}

QString ProgramFile(const QString& name) {
    return QDir(ProgramDir()).filePath(name);
}
