// kestrola-export: the archive's exports from the command line, for scripts at the plant.
// Reads Lumeq.db read-only (WAL lets it read while the program writes) and the component
// names from Lumeq.Ini; writes only the file it is asked for.
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "archive/Export.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"
#include "storage/SignalArchive.h"
#include "storage/Texts.h"

namespace {
const char* Usage =
    "usage: kestrola-export [--dir DIR] list DAY\n"
    "       kestrola-export [--dir DIR] signal START OUT.csv|OUT.cdf [--channel 1|2]\n"
    "       kestrola-export [--dir DIR] compositions FROM [TO] OUT.csv\n"
    "DIR holds Lumeq.db and Lumeq.Ini (default: this program's directory); DAY, FROM and TO\n"
    "are yyyy-MM-dd; START is a cycle's start as listed. CSV follows the locale (LC_ALL,\n"
    "LANG): ';' between fields where the decimal separator is a comma. A .cdf file is an\n"
    "ANDI/AIA chromatography netCDF file of one channel.\n";

int fail(const QString& text) {
    std::fprintf(stderr, "kestrola-export: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// Success only once every byte has left the buffer without an error and the file is closed
// (a full disk shows only at the flush): a script must never take a short file for whole.
bool writeFile(const QString& name, const QByteArray& bytes, QString& error) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() ||
        !f.flush()) {
        error = name + ": " + f.errorString();
        return false;
    }
#if !defined(_WIN32)
    if (QFileInfo(name).isFile() && fsync(f.handle()) != 0) {
        error = name + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    f.close();
    if (f.error() != QFileDevice::NoError) {
        error = name + ": " + f.errorString();
        return false;
    }
    return true;
}

QStringList componentNames() {
    THromoData d;
    LoadSettings(d);
    QStringList names;
    for (int i = 0; i < std::clamp(d.Count, 0, MaxComponents); ++i)
        names << d.TimeWindow[static_cast<size_t>(i)].Name;
    return names;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int dirAt = static_cast<int>(args.indexOf(QStringLiteral("--dir")));
    if (dirAt >= 0 && dirAt + 1 < args.size()) {
        // Another program directory, through the same seam the program's own files use.
        SetProgramDirForTests(args[dirAt + 1]);
        args.remove(dirAt, 2);
    }
    int channel = 1;
    const int chAt = static_cast<int>(args.indexOf(QStringLiteral("--channel")));
    if (chAt >= 0 && chAt + 1 < args.size()) {
        channel = args[chAt + 1] == QStringLiteral("2") ? 2 : 1;
        args.remove(chAt, 2);
    }
    if (args.isEmpty() || args[0] == QStringLiteral("--help")) {
        std::fputs(Usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }

    const QString file = ProgramFile(StorageTexts::DatabaseFile);
    if (!QFile::exists(file))
        return fail(QStringLiteral("%1: no such file").arg(file));
    const QString connection = QStringLiteral("kestrola-export");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            return fail(file + ": " + db.lastError().text());
    }
    const QLocale locale = QLocale::system();
    try {
        TSignalArchive archive(connection, file, true);
        const QString cmd = args[0];
        if (cmd == QStringLiteral("list") && args.size() == 2) {
            const QDate day = QDate::fromString(args[1], Qt::ISODate);
            if (!day.isValid())
                return fail(QStringLiteral("not a day: %1").arg(args[1]));
            QTextStream out(stdout);
            for (const QString& s : archive.DayStarts(day))
                out << s << '\n';
            return 0;
        }
        if (cmd == QStringLiteral("signal") && args.size() == 3) {
            const auto bytes = archive.ReadSignal(args[1]);
            if (!bytes)
                return fail(QStringLiteral("no stored signal for %1").arg(args[1]));
            TStoredSignal sig;
            QString error;
            if (!DecodeSignal(*bytes, sig, error))
                return fail(error);
            const QString out = args[2];
            if (out.endsWith(QStringLiteral(".cdf"), Qt::CaseInsensitive) ||
                out.endsWith(QStringLiteral(".nc"), Qt::CaseInsensitive)) {
                TAndiInfo info{args[1], componentNames(), Remeasure(sig), {}};
                if (!WriteAndiCdf(out, sig, channel, info, error))
                    return fail(out + ": " + error);
                return 0;
            }
            if (!writeFile(out, SignalCsv(sig, locale), error))
                return fail(error);
            return 0;
        }
        if (cmd == QStringLiteral("compositions") && (args.size() == 3 || args.size() == 4)) {
            const QDate from = QDate::fromString(args[1], Qt::ISODate);
            const QDate to = args.size() == 4 ? QDate::fromString(args[2], Qt::ISODate) : from;
            if (!from.isValid() || !to.isValid() || to < from)
                return fail(QStringLiteral("not a date range: %1")
                                .arg(args.mid(1, args.size() - 2).join(' ')));
            QString error;
            if (!writeFile(args.last(),
                           CompositionsCsv(connection, from, to, componentNames(), locale), error))
                return fail(error);
            return 0;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    std::fputs(Usage, stderr);
    return 2;
}
