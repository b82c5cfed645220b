// A test that must see a process die (killed half way through a save, a crash after a write)
// starts its own test program again as a child that runs one registered function instead of
// the tests. A fresh process, never a fork of the running one: a fork inside a multi-threaded
// application copies locks that other threads hold.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The child's body: gets the arguments given after its name and returns the exit code (or
// dies). Runs inside the test program's application object.
using TChildMain = int (*)(const QStringList& args);

// Registers a child under a name; meant for a static object in the test's source file.
class TTestChild {
public:
    TTestChild(const char* name, TChildMain body);
};

// Starts this test program as the child `name` with `args`; the process is started, not
// waited for.
void StartTestChild(QProcess& process, const QString& name, const QStringList& args = {});

// Runs the child that argv asks for; false when argv asks for none. Used by the test main.
bool RunTestChildIfAsked(int argc, char** argv, int& exitCode);
