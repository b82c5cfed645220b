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
#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "archive/Export.h"
#include "settings/ProgramDir.h"
#include "settings/Settings.h"
#include "storage/Journal.h"
#include "storage/SignalArchive.h"
#include "storage/Texts.h"

namespace {
// Printed after the error line by every refused or unmatched command line, and alone when no
// command is given, all with status 2. For --help it goes to standard output with status 0.
const char* Usage =
    "usage: kestrola-export [--dir DIR] list DAY\n"
    "       kestrola-export [--dir DIR] signal START OUT.csv|OUT.cdf [--channel 1|2]\n"
    "       kestrola-export [--dir DIR] compositions FROM [TO] OUT.csv\n"
    "       kestrola-export [--dir DIR] events FROM [TO] OUT.csv\n"
    "       kestrola-export [--dir DIR] averages hour|day|month FROM TO OUT.csv\n"
    "DIR holds Lumeq.db and Lumeq.Ini (default: the program's data directory, as kestrola\n"
    "chooses it: beside this program in a build from source, otherwise $XDG_DATA_HOME/kestrola\n"
    "or ~/.local/share/kestrola). DAY, FROM and TO are yyyy-MM-dd (averages: the periods\n"
    "that start on those days); START is a cycle's start as listed. CSV follows the locale\n"
    "(LC_ALL, LANG): ';' between fields where the decimal separator is a comma. A .cdf file is\n"
    "an ANDI/AIA chromatography netCDF file of one channel.\n";

// Reports the failure of a command that was accepted: one prefixed line on standard error, no
// usage, and status 1. Scripts can tell this apart from the status 2 of a refused command line.
int fail(const QString& text) {
    std::fprintf(stderr, "kestrola-export: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// A command line it cannot take: what was wrong, then the usage; status 2.
int refuse(const QString& text) {
    std::fprintf(stderr, "kestrola-export: %s\n%s", text.toLocal8Bit().constData(), Usage);
    return 2;
}

// Standard output that takes nothing (a full disk, a closed pipe) is a failure like any other
// write: a script must not read an empty or cut listing as the whole answer.
int writeStdout(const QByteArray& bytes) {
    // errno is cleared first, so a nonzero value afterwards belongs to this write or flush and not
    // to an earlier call. When it stays 0, the message carries no reason.
    errno = 0;
    const auto size = static_cast<std::size_t>(bytes.size());
    // fwrite returning fewer than `size` bytes is a short write. The fflush and ferror checks
    // catch errors that show only when the buffered bytes really leave.
    const bool written = std::fwrite(bytes.constData(), 1, size, stdout) == size;
    if (written && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno;
    return fail(
        QStringLiteral("cannot write to standard output%1")
            .arg(error != 0 ? ": " + QString::fromLocal8Bit(std::strerror(error)) : QString()));
}

// Success only once every byte has left the buffer without an error and the file is closed
// (a full disk shows only at the flush): a script must never take a short file for whole.
bool writeFile(const QString& name, const QByteArray& bytes, QString& error) {
    QFile f(name);
    // Truncate drops older, longer content, so the file holds exactly these bytes. A short write
    // or a failed flush of Qt's buffer fails at once with Qt's error text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() ||
        !f.flush()) {
        error = name + ": " + f.errorString();
        return false;
    }
#if !defined(_WIN32)
    // Only a regular file is synced, since a device or pipe given as the output name has nothing
    // to sync. fsync makes a full or failing disk show here instead of after the tool has reported
    // success.
    if (QFileInfo(name).isFile() && fsync(f.handle()) != 0) {
        error = name + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    // close() is checked on its own because whatever is still pending can fail here.
    f.close();
    if (f.error() != QFileDevice::NoError) {
        error = name + ": " + f.errorString();
        return false;
    }
    return true;
}

// Position i is component i, which is the order TAndiInfo and the CSV columns expect. The count is
// clamped to 0..MaxComponents, so an out-of-range count never indexes past TimeWindow.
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
    // The whole command line is read before anything is opened, so that a mistyped option is
    // named instead of hiding behind a missing database.
    QStringList args;
    // Only the .cdf form of the signal command reads the channel; every other command ignores it.
    int channel = 1;
    const QStringList given = app.arguments().mid(1);
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString& a = given[i];
        // --help wins wherever it stands, even after other arguments.
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h"))
            return writeStdout(Usage);
        if (a == QStringLiteral("--dir") || a == QStringLiteral("--channel")) {
            // An option given as the last argument has no value. For example, "signal START
            // out.cdf --channel" is refused with "--channel needs 1 or 2".
            if (i + 1 >= given.size())
                return refuse(QStringLiteral("%1 needs %2")
                                  .arg(a, a == QStringLiteral("--dir")
                                              ? QStringLiteral("a directory")
                                              : QStringLiteral("1 or 2")));
            // ++i consumes the value, so the loop does not also take it as a positional argument.
            const QString& value = given[++i];
            if (a == QStringLiteral("--dir")) {
                // The program's own --dir: the same data directory, chosen the same way.
                SetDataDir(value);
            } else if (value == QStringLiteral("1") || value == QStringLiteral("2")) {
                channel = value.toInt();
            } else {
                // Any other text would quietly have become channel I.
                return refuse(QStringLiteral("--channel '%1': the channel is 1 or 2").arg(value));
            }
            continue;
        }
        // A lone "-" stays positional. Any other text starting with "-" is refused, wherever it
        // appears among the positionals.
        if (a.size() > 1 && a.startsWith(QLatin1Char('-')))
            return refuse(QStringLiteral("unknown option '%1'").arg(a));
        args << a;
    }
    if (args.isEmpty()) {
        std::fputs(Usage, stderr);
        return 2;
    }

    // The path depends on the data directory, which a --dir anywhere on the line has already set
    // by now.
    const QString file = ProgramFile(StorageTexts::DatabaseFile);
    // A missing database is reported by its path rather than through the driver's error text.
    if (!QFile::exists(file))
        return fail(QStringLiteral("%1: no such file").arg(file));
    // CompositionsCsv and AveragesCsv look the database up by this connection name.
    const QString connection = QStringLiteral("kestrola-export");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // Read-only, so no command can change the archive. The busy timeout waits up to 5000 ms
        // for a lock held by the writing program instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            return fail(file + ": " + db.lastError().text());
    }
    // The system locale decides the CSV separator and the number format.
    const QLocale locale = QLocale::system();
    // TStorageError and any other std::exception from the archive or the CSV builders ends as
    // status 1 with its message.
    try {
        TSignalArchive archive(connection, file, true);
        const QString cmd = args[0];
        // Each command checks its own argument count. A known command with the wrong count falls
        // through to the usage and status 2 at the end.
        if (cmd == QStringLiteral("list") && args.size() == 2) {
            const QDate day = QDate::fromString(args[1], Qt::ISODate);
            if (!day.isValid())
                return fail(QStringLiteral("not a day: %1").arg(args[1]));
            QByteArray listing;
            // One start per line, in UTF-8. A day with no cycles gives an empty listing and status
            // 0.
            for (const QString& s : archive.DayStarts(day))
                listing += s.toUtf8() + '\n';
            return writeStdout(listing);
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
            // ".cdf" or ".nc", in any case, selects netCDF. Any other name gets the CSV.
            if (out.endsWith(QStringLiteral(".cdf"), Qt::CaseInsensitive) ||
                out.endsWith(QStringLiteral(".nc"), Qt::CaseInsensitive)) {
                // The empty window list makes WriteAndiCdf use the windows stored with the cycle.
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
            // With no TO, the range is the single day FROM.
            const QDate to = args.size() == 4 ? QDate::fromString(args[2], Qt::ISODate) : from;
            // TO before FROM is refused like an unparsable date. The message echoes every argument
            // between the command and the output name.
            if (!from.isValid() || !to.isValid() || to < from)
                return fail(QStringLiteral("not a date range: %1")
                                .arg(args.mid(1, args.size() - 2).join(' ')));
            QString error;
            // args.last() is the output name in both the three- and the four-argument forms.
            if (!writeFile(args.last(),
                           CompositionsCsv(connection, from, to, componentNames(), locale), error))
                return fail(error);
            return 0;
        }
        if (cmd == QStringLiteral("events") && (args.size() == 3 || args.size() == 4)) {
            const QDate from = QDate::fromString(args[1], Qt::ISODate);
            const QDate to = args.size() == 4 ? QDate::fromString(args[2], Qt::ISODate) : from;
            if (!from.isValid() || !to.isValid() || to < from)
                return fail(QStringLiteral("not a date range: %1")
                                .arg(args.mid(1, args.size() - 2).join(' ')));
            TJournalQuery query;
            query.From = from;
            query.To = to;
            // Oldest first, so the CSV reads in time order. ReadJournal takes the database path,
            // not the connection.
            query.NewestFirst = false;
            QString error;
            if (!writeFile(args.last(), EventsCsv(ReadJournal(file, query), locale), error))
                return fail(error);
            return 0;
        }
        // Unlike compositions and events, averages takes no one-day form: kind, FROM, TO and the
        // output name are all required.
        if (cmd == QStringLiteral("averages") && args.size() == 5) {
            const QString kind = args[1];
            if (kind != QStringLiteral("hour") && kind != QStringLiteral("day") &&
                kind != QStringLiteral("month"))
                return fail(QStringLiteral("not a period: %1 (hour, day or month)").arg(kind));
            const QDate from = QDate::fromString(args[2], Qt::ISODate);
            const QDate to = QDate::fromString(args[3], Qt::ISODate);
            if (!from.isValid() || !to.isValid() || to < from)
                return fail(QStringLiteral("not a date range: %1 %2").arg(args[2], args[3]));
            QString error;
            if (!writeFile(args[4],
                           AveragesCsv(connection, kind, from, to, componentNames(), locale),
                           error))
                return fail(error);
            return 0;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // Reached by an unknown command or a known one with the wrong number of arguments.
    std::fputs(Usage, stderr);
    return 2;
}
