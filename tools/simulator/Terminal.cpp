// POSIX side of the simulator: pseudo-terminal, device set-up, polling, signals.
#include "Terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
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
    // Raw before anyone opens it: no echo, no line editing, no CR/LF translation. The
    // settings stay with the terminal after this first open is closed, and from then on the
    // controlling end reports a hang-up whenever nobody has the device open.
    MakeRaw(master, false);
    const int device = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (device < 0)
        throw std::runtime_error("cannot open the pseudo-terminal " + path);
    MakeRaw(device, false);
    ::close(device);
    return Terminal(master, true, path);
}

Terminal Terminal::OpenDevice(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    MakeRaw(fd, true);
    return Terminal(fd, false, path);
}

Terminal::Terminal(Terminal&& o) noexcept : fd_(o.fd_), pty_(o.pty_), path_(std::move(o.path_)) {
    o.fd_ = -1;
}

Terminal::~Terminal() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Terminal::PeerPresent() const {
    if (!pty_)
        return true;
    pollfd p{fd_, POLLIN, 0};
    return !(::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP));
}

void Terminal::DiscardUnread() {
    if (!pty_)
        return;
    // Only the device end can drop what waits to be read there. Should a program open it
    // in between, it merely starts without the old bytes.
    const int device = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (device < 0)
        return;
    ::tcflush(device, TCIFLUSH);
    ::close(device);
}

bool Terminal::Wait(long long timeoutNs, bool wantWrite) {
    pollfd p{fd_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    timespec ts{static_cast<time_t>(timeoutNs / 1000000000LL),
                static_cast<long>(timeoutNs % 1000000000LL)};
    if (::ppoll(&p, 1, &ts, nullptr) <= 0)
        return false;
    if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) {
        // Nobody has the device open: the hang-up stays reported, so poll would return at
        // once for ever. Sleep instead, briefly, to notice the next program soon.
        constexpr long long MaxNap = 20'000'000;
        const long long nap = std::min(timeoutNs, MaxNap);
        timespec n{static_cast<time_t>(nap / 1000000000LL), static_cast<long>(nap % 1000000000LL)};
        ::nanosleep(&n, nullptr);
        return false;
    }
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

size_t Terminal::Write(const std::string& bytes, size_t from, size_t max) {
    const size_t end = from + std::min(max, bytes.size() - from);
    size_t done = from;
    while (done < end) {
        const ssize_t n = ::write(fd_, bytes.data() + done, end - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done - from;
}

void MakeSymlink(const std::string& target, const std::string& linkPath) {
    struct stat st {};
    if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        throw std::runtime_error(linkPath + " exists and is not a symbolic link; not replaced");
    // Made beside it and renamed over it, so the path never points nowhere.
    const std::string temporary = linkPath + ".kestrola-sim-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throw std::runtime_error("cannot make the link " + linkPath + ": " + std::strerror(errno));
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot make the link " + linkPath + ": " + std::strerror(error));
    }
}

void RemoveOwnSymlink(const std::string& target, const std::string& linkPath) {
    struct stat st {};
    if (::lstat(linkPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return;
    std::string points(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(linkPath.c_str(), points.data(), points.size());
    if (n < 0 || static_cast<size_t>(n) >= points.size())
        return;
    points.resize(static_cast<size_t>(n));
    if (points == target)
        ::unlink(linkPath.c_str());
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
