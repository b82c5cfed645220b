// POSIX side of the simulator: pseudo-terminal, device set-up, polling, signals.
#include "Terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopFlag = 0;

void OnSignal(int) {
    stopFlag = 1;
}

void MakeRaw(int fd, bool setSpeed) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (setSpeed) {
        ::cfsetispeed(&t, B19200);
        ::cfsetospeed(&t, B19200);
    }
    ::tcsetattr(fd, TCSANOW, &t);
}

} // namespace

Terminal Terminal::CreatePty() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    const char* name = ::ptsname(master);
    if (!name)
        throw std::runtime_error("cannot name the pseudo-terminal");
    std::string path = name;
    // Raw before anyone opens it: no echo, no line editing, no CR/LF translation.
    MakeRaw(master, false);
    const int keep = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (keep >= 0)
        MakeRaw(keep, false);
    return Terminal(master, keep, path);
}

Terminal Terminal::OpenDevice(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    MakeRaw(fd, true);
    return Terminal(fd, -1, path);
}

Terminal::Terminal(Terminal&& o) noexcept : fd_(o.fd_), keep_(o.keep_), path_(std::move(o.path_)) {
    o.fd_ = -1;
    o.keep_ = -1;
}

Terminal::~Terminal() {
    if (keep_ >= 0)
        ::close(keep_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool Terminal::Wait(long long timeoutNs, bool wantWrite) {
    pollfd p{fd_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    timespec ts{static_cast<time_t>(timeoutNs / 1000000000LL),
                static_cast<long>(timeoutNs % 1000000000LL)};
    if (::ppoll(&p, 1, &ts, nullptr) <= 0)
        return false;
    return (p.revents & POLLIN) != 0;
}

std::string Terminal::Read() {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

size_t Terminal::Write(const std::string& bytes, size_t from) {
    size_t done = from;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done - from;
}

bool MakeSymlink(const std::string& target, const std::string& linkPath) {
    ::unlink(linkPath.c_str());
    return ::symlink(target.c_str(), linkPath.c_str()) == 0;
}

void RemoveFile(const std::string& path) {
    ::unlink(path.c_str());
}

void InstallStopSignals() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() {
    return stopFlag != 0;
}
