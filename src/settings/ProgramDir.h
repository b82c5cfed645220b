// The program's directory: where Lumeq.Ini, Lumeq.db and the data-receiver library live.
#pragma once

#include <QString>

// The directory of the running program file, unless a test has redirected it.
QString ProgramDir();
// Redirects ProgramDir() (tests only); an empty path restores the default.
void SetProgramDirForTests(const QString& dir);
// ProgramDir() joined with a file name.
QString ProgramFile(const QString& name);
