// The program's command line: `--dir DIR` chooses the data directory as the tools' --dir does.
// Qt's own options (-platform, -style ...) are taken out by QApplication before this sees it.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
    QString Dir; // the data directory chosen with --dir; empty for the rule
    bool Help = false;
    QString Error; // what was wrong, for standard error; empty when the line was good
};

inline const char* const CommandLineUsage =
    "usage: kestrola [--dir DIR]\n"
    "DIR holds Lumeq.Ini, Lumeq.db and the data receiver's files. Without it they are beside\n"
    "the program when a file Kestrola.portable is there (a build from source), otherwise in\n"
    "$XDG_DATA_HOME/kestrola or ~/.local/share/kestrola, made at the first start.\n";

// Reads the arguments after the program name.
TCommandLine ParseCommandLine(const QStringList& args);

// Puts the data directory in force: the chosen one, which must exist, or the rule's, which is
// made when missing. `error` says why not.
enum class TDataDirUse { Ok, NoSuchDir, CannotMake };
TDataDirUse UseDataDir(const TCommandLine& line, QString& error);
