// POSIX side of the test pseudo-terminal.
#include "PtyEnd.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
// cfmakeraw turns off echo, line editing and character translation. The results of tcgetattr and
// tcsetattr are not checked.
void makeRaw(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}
} // namespace

TPtyEnd::TPtyEnd() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt must succeed before the device named by ptsname can be opened. Any
    // failure closes the descriptor and throws.
    if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("no pseudo-terminal");
    }
    devicePath_ = QString::fromLocal8Bit(::ptsname(fd_));
    // Raw from the start, so that nothing is echoed or translated before the link sets it up.
    makeRaw(fd_);
}

TPtyEnd::TPtyEnd(const QString& path) {
    // With O_NONBLOCK, reads and writes on this end return EAGAIN instead of blocking, and Write
    // and Read handle that case.
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path.toStdString());
    makeRaw(fd_);
}

TPtyEnd::~TPtyEnd() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TPtyEnd::Write(QByteArrayView bytes) {
    qsizetype done = 0;
    // write may take only part of the bytes, so this loops until all are written. On EINTR or
    // EAGAIN it waits up to 100 ms for room and tries again; any other error throws.
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            throw std::runtime_error("pty write failed");
        }
        done += n;
    }
}

QByteArray TPtyEnd::Read(qsizetype size, int timeoutMs) {
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Stops early at end of file or on a read error other than EAGAIN or EINTR. Each read takes up
    // to 4096 bytes, so the result can exceed size. For example, with size 10 and 500 ms, if 6
    // bytes come and then nothing, it returns those 6 after about 500 ms.
    while (out.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout or interruption loops back, and recomputing left ends the loop once the
        // time is used up.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray TPtyEnd::Drain(int timeoutMs) {
    // 2^30 bytes is never reached, so this reads until the timeout or end of file.
    return Read(qsizetype(1) << 30, timeoutMs);
}

QByteArray TPtyEnd::ReadSome(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return {};
    QByteArray out;
    // Non-blocking for the sweep, so that it ends when nothing more is there.
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0)
        out.append(buf, n);
    ::fcntl(fd_, F_SETFL, flags);
    return out;
}

bool TPtyEnd::OtherEndClosed() const {
    pollfd p{fd_, POLLIN, 0};
    // A zero timeout checks without waiting.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}
