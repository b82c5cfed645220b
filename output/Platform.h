// The few operating-system calls the library needs, behind one small interface: where the
// library itself lies, flushing a file and a directory to the disk, and whether a file is
// private to its owner.
#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>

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

// A seam for tests, unused in the shipped library: when set, called before each call of the
// library that may block or take long (the file drop's file calls, a broker's name resolution
// and connection, opening a Modbus port, the bounded waits), with the call's name and what it
// concerns (a path, a destination). It may block, as a hung share or a silent name server would.
using TCallHook = void (*)(const char* call, const char* subject);
void SetCallHook(TCallHook hook);
void BeforeCall(const char* call, const QString& subject);

// The clock of the exit wait: the steady clock, which a test may stop and move on by hand.
std::chrono::steady_clock::time_point Now();
void StopClock();
void AdvanceClock(std::chrono::milliseconds by);
// Waits on `cv` until `done` holds or Now() reaches `deadline`; whether `done` holds.
template <class Done>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& l,
               std::chrono::steady_clock::time_point deadline, Done done) {
    // In slices, so that a clock moved by hand is seen too.
    constexpr std::chrono::milliseconds slice{20};
    while (!done()) {
        const auto now = Now();
        if (now >= deadline)
            return false;
        cv.wait_for(l, std::min<std::chrono::steady_clock::duration>(deadline - now, slice));
    }
    return true;
}
} // namespace OutPutPlatform
