// The data-receiver library shipped with Kestrola: a file-drop receiver. Every successful Send
// leaves one JSON file in the mail directory for a collector to pick up.
#include "OutPut.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMutex>
#include <QString>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {
struct Receiver {
    QMutex lock;
    QString directory;
    bool session = false;
    std::vector<std::pair<int, double>> prepared;
    unsigned long long sequence = 0;
};

Receiver& receiver() {
    static Receiver r;
    return r;
}

QString number(double v) {
    if (!std::isfinite(v))
        return QStringLiteral("null"); // JSON has no NaN or infinity
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

QByteArray document(const QDateTime& now, const std::vector<std::pair<int, double>>& values) {
    QString json = QStringLiteral("{\"time\": \"%1\", \"components\": [")
                       .arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs));
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            json += QStringLiteral(", ");
        json += QStringLiteral("{\"number\": %1, \"concentration\": %2}")
                    .arg(values[i].first)
                    .arg(number(values[i].second));
    }
    json += QStringLiteral("]}\n");
    return json.toUtf8();
}

// Writes the file under a hidden temporary name and renames it into place, so a collector
// never picks up half a file. Never replaces a file already there.
bool drop(const QString& dir, const QByteArray& bytes, const QDateTime& now,
          unsigned long long& seq) {
    QDir d(dir);
    if (dir.isEmpty() || !d.exists())
        return false;
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString tmpPath = d.filePath(QStringLiteral(".kestrola-%1.tmp").arg(stamp));
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = tmp.write(bytes) == bytes.size() && tmp.flush();
    tmp.close();
    if (!written) {
        tmp.remove();
        return false;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = QStringLiteral("kestrola-%1-%2.json").arg(stamp).arg(++seq);
        if (QFile::rename(tmpPath, d.filePath(name)))
            return true;
        if (!QFileInfo::exists(d.filePath(name)))
            break; // the rename failed for another reason than a name already taken
    }
    QFile::remove(tmpPath);
    return false;
}
} // namespace

extern "C" {

int Setup(const char* directory) {
    Receiver& r = receiver();
    QMutexLocker l(&r.lock);
    r.directory =
        directory
            ? QString::fromUtf8(directory, static_cast<int>(strnlen(directory, OUTPUT_TEXT_MAX)))
            : QString();
    return 1;
}

int Start(void) {
    Receiver& r = receiver();
    QMutexLocker l(&r.lock);
    r.session = true;
    return 1;
}

int Clear(void) {
    Receiver& r = receiver();
    QMutexLocker l(&r.lock);
    r.prepared.clear();
    return 1;
}

int Prepare(int number, double concentration) {
    Receiver& r = receiver();
    QMutexLocker l(&r.lock);
    r.prepared.emplace_back(number, concentration);
    return 1;
}

int Send(void) {
    Receiver& r = receiver();
    QMutexLocker l(&r.lock);
    const QDateTime now = QDateTime::currentDateTime();
    return drop(r.directory, document(now, r.prepared), now, r.sequence) ? 1 : 0;
}

int Stop(void) {
    Receiver& r = receiver();
    QMutexLocker l(&r.lock);
    r.session = false;
    return 1;
}

int Choice(char* text, int capacity) {
    if (!text || capacity <= 1 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    const QString start =
        QString::fromUtf8(text, static_cast<int>(strnlen(text, static_cast<size_t>(capacity))));
    const QString chosen = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), QStringLiteral("Почтовый каталог"), start);
    if (chosen.isEmpty())
        return 0;
    QByteArray bytes = QDir::toNativeSeparators(chosen).toUtf8();
    if (bytes.size() > capacity - 1)
        return 0; // a path that does not fit would be a wrong path
    std::memcpy(text, bytes.constData(), static_cast<size_t>(bytes.size()));
    text[bytes.size()] = '\0';
    return 1;
}

} // extern "C"
