// Where the program lies and where it keeps its files (Lumeq.Ini, Lumeq.db, the data
// receiver's own files). A tree built from source keeps them beside the program; an installed
// program, whose directory belongs to the system, keeps them in the user's data directory.
#pragma once

#include <QString>

// The file in a program directory that says "keep the files beside the program". Every build
// writes one into its bin/; the package does not install it.
inline const QString PortableMarker = QStringLiteral("Kestrola.portable");

// The directory of the running program file with links resolved: the program and the
// data-receiver library are installed there, and code is loaded from there only.
QString InstallDir();
// The data directory: the one chosen with SetDataDir (--dir), else DefaultDataDir() for this
// program. A test's redirection wins over both.
QString ProgramDir();
// The rule for the data directory when none is chosen: `installDir` when it holds the
// portable marker; else `xdgDataHome`/kestrola when that is an absolute path (the XDG base
// directory rule ignores a relative one), else `home`/.local/share/kestrola.
QString DefaultDataDir(const QString& installDir, const QString& xdgDataHome, const QString& home);
// Chooses the data directory (the program's and the tools' --dir); an empty path restores the
// rule. A relative path is taken from the current directory.
void SetDataDir(const QString& dir);
// Redirects both InstallDir() and ProgramDir() (tests only); an empty path restores them.
void SetProgramDirForTests(const QString& dir);
// ProgramDir() joined with a file name.
QString ProgramFile(const QString& name);
