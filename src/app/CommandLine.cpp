#include "CommandLine.h"

#include <QDir>
#include <QFileInfo>

#include "Texts.h"
#include "settings/ProgramDir.h"

TCommandLine ParseCommandLine(const QStringList& args) {
    TCommandLine line;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            line.Help = true;
        } else if (a == QStringLiteral("--dir")) {
            // An empty value would quietly mean "the rule", which is not what was typed.
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                line.Error = QStringLiteral("--dir needs a directory");
                return line;
            }
            line.Dir = args[++i];
        } else {
            line.Error = a.startsWith(QLatin1Char('-'))
                             ? QStringLiteral("unknown option '%1'").arg(a)
                             : QStringLiteral("unexpected argument '%1'").arg(a);
            return line;
        }
    }
    return line;
}

TDataDirUse UseDataDir(const TCommandLine& line, QString& error) {
    if (!line.Dir.isEmpty()) {
        // A mistyped directory must not start the program on empty settings.
        if (!QFileInfo(line.Dir).isDir()) {
            error = QStringLiteral("--dir '%1': no such directory").arg(line.Dir);
            return TDataDirUse::NoSuchDir;
        }
        SetDataDir(line.Dir);
        return TDataDirUse::Ok;
    }
    const QString dir = ProgramDir();
    if (!QDir().mkpath(dir)) {
        error = AppTexts::DataDirNotMade.arg(QDir::toNativeSeparators(dir));
        return TDataDirUse::CannotMake;
    }
    return TDataDirUse::Ok;
}
