#include "Platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <iterator>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace OutPutPlatform {

QString LibraryDir() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LibraryDir), &self);
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(self, path, static_cast<DWORD>(std::size(path)));
    return QFileInfo(QString::fromWCharArray(path, static_cast<int>(n))).absolutePath();
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryDir), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
#endif
}

bool SyncFile(QFileDevice& file) {
    if (!file.flush())
        return false;
#if defined(_WIN32)
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
#else
    return fsync(file.handle()) == 0;
#endif
}

bool SyncDir(const QString& dir) {
#if defined(_WIN32)
    Q_UNUSED(dir);
    return true; // NTFS journals the rename itself
#else
    const int fd = open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
#endif
}

bool ReplaceByRename(const QString& from, const QString& to) {
#if defined(_WIN32)
    return MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()),
                       reinterpret_cast<LPCWSTR>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool PrivateFile(const QString& path) {
#if defined(_WIN32)
    Q_UNUSED(path);
    return true; // the profile's ACL keeps a user's files private
#else
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
#endif
}

int CreateExclusive(const QString& path) {
#if defined(_WIN32)
    return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    return open(QFile::encodeName(path).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
}

void CloseDescriptor(int fd) {
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
}

long long ProcessId() {
    return QCoreApplication::applicationPid();
}

namespace {
std::atomic<TCallHook> callHook{nullptr};
// Nanoseconds of the steady clock where a test stopped it; -1 while it runs.
std::atomic<long long> stoppedAt{-1};
} // namespace

void SetCallHook(TCallHook hook) {
    callHook = hook;
}

void BeforeCall(const char* call, const QString& subject) {
    if (const TCallHook hook = callHook.load())
        hook(call, subject.toUtf8().constData());
}

std::chrono::steady_clock::time_point Now() {
    const long long at = stoppedAt.load();
    return at < 0 ? std::chrono::steady_clock::now()
                  : std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at));
}

void StopClock() {
    long long expected = -1;
    stoppedAt.compare_exchange_strong(
        expected, std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void AdvanceClock(std::chrono::milliseconds by) {
    StopClock();
    stoppedAt += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
}

} // namespace OutPutPlatform
