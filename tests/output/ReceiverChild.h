// A receiver in a process of its own, for the cases that need a program start or a SIGKILL:
// the test program started again as the child "receiver", which loads the library copy in a
// given directory and runs the steps it is given, one line of output per step:
//   setup=<text>  Setup             start, stop, clear   the call of that name
//   send=<v>      Clear, Prepare(1, v), Prepare(2, v / 2), Send; prints "sent <v> <0|1>"
//   hold          prints "holding" and waits to be killed
//   lockqueue     takes the queue file's write lock from a connection of its own and keeps it
//                 to the end, as another program holding the file would
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Starts the child; the caller reads its output and ends it.
void StartReceiverChild(QProcess& child, const QString& libDir, const QStringList& steps);
// Runs the child to its end and gives its output lines. `lsanSuppressions`, when given,
// replaces the leak checker's suppression file for the child.
QStringList RunReceiverChild(const QString& libDir, const QStringList& steps,
                             const QString& lsanSuppressions = {});
