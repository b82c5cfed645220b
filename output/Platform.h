// The few operating-system calls the library needs, behind one small interface: where the
// library itself lies, flushing a file and a directory to the disk, and whether a file is
// private to its owner.
#pragma once

#include <QString>

class QFileDevice;

namespace OutPutPlatform {
// The directory that holds this library file.
QString LibraryDir();
// Flushes the file's data to the disk; false when the system says it could not.
bool SyncFile(QFileDevice& file);
// Flushes a directory's entries (a rename into it) to the disk.
bool SyncDir(const QString& dir);
// Renames `from` over `to` in one step, replacing what is there.
bool ReplaceByRename(const QString& from, const QString& to);
// True when `path` is a file of the current user that nobody else may read or write.
bool PrivateFile(const QString& path);
// Creates `path` for writing, only if nothing of that name is there, never through a symbolic
// link; the open descriptor, or -1.
int CreateExclusive(const QString& path);
void CloseDescriptor(int fd);
// A process-unique number for client names.
long long ProcessId();
} // namespace OutPutPlatform
