// A temporary program directory for as long as the object lives: the settings file, the
// database and the receiver library that the code under test looks for land there, never
// beside the test program.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "settings/ProgramDir.h"

class TTempProgramDir {
public:
    TTempProgramDir() : previous_(ProgramDir()) {
        if (dir_.isValid())
            SetProgramDirForTests(dir_.path());
    }
    // Puts back the directory that was in force before, so that one can be nested in another.
    ~TTempProgramDir() { SetProgramDirForTests(previous_); }
    TTempProgramDir(const TTempProgramDir&) = delete;
    TTempProgramDir& operator=(const TTempProgramDir&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QString previous_;
    QTemporaryDir dir_;
};
