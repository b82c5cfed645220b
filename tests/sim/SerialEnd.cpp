// POSIX helper of the simulator tests.
#include "SerialEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

SerialEnd::SerialEnd(const std::string& path) {
    // Non-blocking, so Write and ReadSome wait only through poll; raw mode keeps CR, LF and other
    // bytes from being translated or echoed by the terminal layer.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path);
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
}

SerialEnd::~SerialEnd() {
    ::close(fd_);
}

void SerialEnd::Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

std::string SerialEnd::ReadSome(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return {};
    std::string out;
    char buf[65536];
    ssize_t n;
    // Drains everything already buffered; the loop ends when read returns 0 or fails for lack of
    // data.
    while ((n = ::read(fd_, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}
