#include "ModbusServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "Log.h"
#include "OutPut.h"
#include "Platform.h"
#include "Texts.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
// Modbus Application Protocol v1.1b3, section 7 (exception codes) and 6.3/6.4 (functions 3
// and 4: 1..125 registers).
constexpr uint8_t IllegalFunction = 0x01;
constexpr uint8_t IllegalAddress = 0x02;
constexpr uint8_t IllegalValue = 0x03;
// A client that asks and never reads gets this much queued before it is dropped: far more
// than any honest poller ever has outstanding.
constexpr size_t MaxPendingOut = 16 * 1024;
constexpr int ListenBacklog = 128;

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
} // namespace

void ModbusMap::Put32(uint16_t* at, uint32_t v, TDestination::Layout layout) {
    const uint8_t a = static_cast<uint8_t>(v >> 24), b = static_cast<uint8_t>(v >> 16),
                  c = static_cast<uint8_t>(v >> 8), d = static_cast<uint8_t>(v);
    auto reg = [](uint8_t hi, uint8_t lo) { return static_cast<uint16_t>(hi << 8 | lo); };
    switch (layout) {
    case TDestination::Layout::ABCD:
        at[0] = reg(a, b), at[1] = reg(c, d);
        break;
    case TDestination::Layout::CDAB:
        at[0] = reg(c, d), at[1] = reg(a, b);
        break;
    case TDestination::Layout::BADC:
        at[0] = reg(b, a), at[1] = reg(d, c);
        break;
    case TDestination::Layout::DCBA:
        at[0] = reg(d, c), at[1] = reg(b, a);
        break;
    }
}

std::vector<uint16_t> ModbusMap::Image(const TCycle& cycle, TDestination::Layout layout) {
    std::vector<uint16_t> r(Size, 0);
    auto putFloat = [&](int at, double value) {
        const float f = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        Put32(&r[static_cast<size_t>(at)], bits, layout);
    };
    for (int i = 0; i < MaxComponents; ++i)
        putFloat(FirstValue + 2 * i, std::numeric_limits<double>::quiet_NaN());
    // No average yet: status 0 and every value NaN.
    for (const int block : {HourAverage, DayAverage})
        for (int at = AvgCoverage; at < AverageSize; at += 2)
            putFloat(block + at, std::numeric_limits<double>::quiet_NaN());
    int n = 0;
    for (const auto& [number, concentration] : cycle.values)
        if (number >= 1 && number <= MaxComponents) {
            putFloat(FirstValue + 2 * (number - 1), concentration);
            ++n;
        }
    r[Components] = static_cast<uint16_t>(n);
    Put32(&r[Sequence], cycle.sequence, layout);
    if (cycle.time.isValid()) {
        const qint64 secs = cycle.time.toSecsSinceEpoch();
        Put32(&r[UnixTime], secs < 0 ? 0u : static_cast<uint32_t>(secs), layout);
        const QDateTime local = cycle.time.toLocalTime();
        r[LocalTime + 0] = static_cast<uint16_t>(local.date().year());
        r[LocalTime + 1] = static_cast<uint16_t>(local.date().month());
        r[LocalTime + 2] = static_cast<uint16_t>(local.date().day());
        r[LocalTime + 3] = static_cast<uint16_t>(local.time().hour());
        r[LocalTime + 4] = static_cast<uint16_t>(local.time().minute());
        r[LocalTime + 5] = static_cast<uint16_t>(local.time().second());
    }
    r[Layout] = static_cast<uint16_t>(layout);
    r[Flags] = static_cast<uint16_t>(cycle.flags);
    for (size_t i = 0; i < PropertyKeys.size(); ++i) {
        const auto it = cycle.properties.find(PropertyKeys[i]);
        putFloat(FirstProperty + 2 * static_cast<int>(i),
                 it == cycle.properties.end() ? std::numeric_limits<double>::quiet_NaN()
                                              : it->second);
    }
    return r;
}

std::vector<uint16_t> ModbusMap::AverageImage(const QByteArray& record,
                                              TDestination::Layout layout, bool& day,
                                              qint64& start) {
    const QJsonObject o = QJsonDocument::fromJson(record).object();
    const QString period = o.value(QStringLiteral("period")).toString();
    if (o.value(QStringLiteral("kind")).toString() != QStringLiteral("average") ||
        (period != QStringLiteral("hour") && period != QStringLiteral("day")))
        return {};
    const QDateTime from = QDateTime::fromString(o.value(QStringLiteral("start")).toString(),
                                                 Qt::ISODate);
    const QDateTime to =
        QDateTime::fromString(o.value(QStringLiteral("end")).toString(), Qt::ISODate);
    if (!from.isValid() || !to.isValid())
        return {};
    day = period == QStringLiteral("day");
    start = from.toSecsSinceEpoch();
    std::vector<uint16_t> r(AverageSize, 0);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    auto putFloat = [&](int at, double value) {
        const float f = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        Put32(&r[static_cast<size_t>(at)], bits, layout);
    };
    auto seconds = [](const QDateTime& t) {
        const qint64 s = t.toSecsSinceEpoch();
        return s < 0 ? 0u : static_cast<uint32_t>(s);
    };
    r[AvgStatus] = AvgStatusValid;
    if (o.value(QStringLiteral("incomplete")).toBool())
        r[AvgStatus] |= AvgStatusIncomplete;
    r[AvgCycles] =
        static_cast<uint16_t>(std::clamp(o.value(QStringLiteral("cycles")).toInt(), 0, 65535));
    Put32(&r[AvgStart], seconds(from), layout);
    Put32(&r[AvgEnd], seconds(to), layout);
    putFloat(AvgCoverage, o.value(QStringLiteral("coverage")).toDouble(nan));
    for (int i = 0; i < MaxComponents; ++i)
        putFloat(AvgFirstValue + 2 * i, nan);
    for (const QJsonValue c : o.value(QStringLiteral("components")).toArray()) {
        const int number = c.toObject().value(QStringLiteral("number")).toInt();
        if (number >= 1 && number <= MaxComponents)
            putFloat(AvgFirstValue + 2 * (number - 1),
                     c.toObject().value(QStringLiteral("concentration")).toDouble(nan));
    }
    const QJsonObject props = o.value(QStringLiteral("properties")).toObject();
    for (size_t i = 0; i < PropertyKeys.size(); ++i)
        putFloat(AvgFirstProperty + 2 * static_cast<int>(i), props.value(PropertyKeys[i]).toDouble(nan));
    return r;
}

int ModbusProtocol::FrameLength(const uint8_t* buf, size_t n) {
    if (n >= 4 && be16(buf + 2) != 0)
        return -1; // not Modbus
    if (n < 6)
        return 0;
    const int length = be16(buf + 4); // unit and PDU
    if (length < 2 || 6 + length > MaxFrame)
        return -1;
    return n >= static_cast<size_t>(6 + length) ? 6 + length : 0;
}

std::vector<uint8_t> ModbusProtocol::Reply(const uint8_t* frame, size_t n, const uint16_t* image,
                                           size_t count) {
    const uint8_t function = frame[7];
    std::vector<uint8_t> r(frame, frame + HeaderBytes);
    auto finish = [&] {
        const size_t length = r.size() - 6;
        r[4] = static_cast<uint8_t>(length >> 8);
        r[5] = static_cast<uint8_t>(length);
        return r;
    };
    auto exception = [&](uint8_t code) {
        r.push_back(static_cast<uint8_t>(function | 0x80));
        r.push_back(code);
        return finish();
    };
    if (function != 0x03 && function != 0x04)
        return exception(IllegalFunction); // writes included: the image is the analyser's
    if (n != HeaderBytes + 5)
        return exception(IllegalValue);
    const size_t start = be16(frame + 8), quantity = be16(frame + 10);
    if (quantity < 1 || quantity > MaxRegisters)
        return exception(IllegalValue);
    if (start + quantity > count)
        return exception(IllegalAddress);
    r.push_back(function);
    r.push_back(static_cast<uint8_t>(2 * quantity));
    for (size_t i = 0; i < quantity; ++i) {
        r.push_back(static_cast<uint8_t>(image[start + i] >> 8));
        r.push_back(static_cast<uint8_t>(image[start + i]));
    }
    return finish();
}

TModbusServer::TModbusServer(const TDestination& dest, const TModbusLimits& limits)
    : dest_(dest), limits_(limits) {
    image_ = ModbusMap::Image(TCycle{}, dest_.layout);
    lastCycle_ = std::chrono::steady_clock::now();
#if !defined(_WIN32)
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
#endif
    thread_ = std::thread([this] { serve(); });
}

TModbusServer::~TModbusServer() {
    stop_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
#if !defined(_WIN32)
    if (wakeRead_ >= 0)
        close(wakeRead_);
    if (wakeWrite_ >= 0)
        close(wakeWrite_);
#endif
}

void TModbusServer::wake() {
#if !defined(_WIN32)
    if (wakeWrite_ >= 0) {
        const char c = 1;
        [[maybe_unused]] const auto n = write(wakeWrite_, &c, 1); // a full pipe is awake anyway
    }
#endif
}

void TModbusServer::Publish(const TCycle& cycle) {
    auto image = ModbusMap::Image(cycle, dest_.layout);
    std::lock_guard l(lock_);
    image_.swap(image);
    valid_ = true;
    linkTest_ = false;
    reference_ = cycle.kind == OUTPUT_KIND_REFERENCE;
    lastCycle_ = std::chrono::steady_clock::now();
}

void TModbusServer::PublishAverage(bool day, std::vector<uint16_t> block, qint64 start) {
    if (block.size() != static_cast<size_t>(ModbusMap::AverageSize))
        return;
    std::lock_guard l(lock_);
    // A period stored again (a late cycle) never takes the place of a newer one.
    std::vector<uint16_t>& held = day ? day_ : hour_;
    qint64& heldStart = day ? dayStart_ : hourStart_;
    if (!held.empty() && start < heldStart)
        return;
    held = std::move(block);
    heldStart = start;
}

void TModbusServer::LinkTest() {
    std::lock_guard l(lock_);
    linkTest_ = true;
}

void TModbusServer::SetRunning(bool running) {
    std::lock_guard l(lock_);
    running_ = running;
}

void TModbusServer::SetState(int state) {
    std::lock_guard l(lock_);
    state_ = state;
}

void TModbusServer::SetCycleTime(int milliseconds) {
    std::lock_guard l(lock_);
    if (milliseconds != cycleMs_)
        lastCycle_ = std::chrono::steady_clock::now(); // the wait starts when it was told
    cycleMs_ = std::max(0, milliseconds);
}

void TModbusServer::SetLimits(const TModbusLimits& limits) {
    std::lock_guard l(lock_);
    limits_ = limits;
}

bool TModbusServer::WaitListening(std::chrono::milliseconds wait) {
    std::unique_lock l(lock_);
    listenTried_.wait_for(l, wait, [&] { return tried_; });
    return listening_;
}

QString TModbusServer::ListenError() {
    std::lock_guard l(lock_);
    return listenError_;
}

std::vector<uint16_t> TModbusServer::Snapshot() {
    std::lock_guard l(lock_);
    std::vector<uint16_t> r = image_;
    for (const auto& [block, at] : {std::pair{&hour_, ModbusMap::HourAverage},
                                    std::pair{&day_, ModbusMap::DayAverage}})
        if (!block->empty())
            std::copy(block->begin(), block->end(), r.begin() + at);
    uint16_t status = 0;
    if (valid_)
        status |= ModbusMap::StatusValid;
    if (running_)
        status |= ModbusMap::StatusRunning;
    if (state_ & OUTPUT_STATE_WARNING)
        status |= ModbusMap::StatusWarning;
    if (state_ & OUTPUT_STATE_LINK_LOST)
        status |= ModbusMap::StatusLinkLost;
    if (state_ & OUTPUT_STATE_DRIFT)
        status |= ModbusMap::StatusDrift;
    if (reference_)
        status |= ModbusMap::StatusReference;
    if (linkTest_)
        status |= ModbusMap::StatusLinkTest;
    // Stale: a cyclic run expects a cycle every cycleMs_; twice that without one is past any
    // honest delay of a single cycle.
    if (cycleMs_ > 0 &&
        std::chrono::steady_clock::now() - lastCycle_ > std::chrono::milliseconds(2LL * cycleMs_))
        status |= ModbusMap::StatusStale;
    r[ModbusMap::Status] = status;
    return r;
}

#if defined(_WIN32)
void TModbusServer::serve() {
    // The poll loop below is written for POSIX sockets; a Windows build serves nothing yet.
}
#else
namespace {
using Clock = std::chrono::steady_clock;

struct Peer {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};
    bool operator==(const Peer&) const = default;
};

Peer peerOf(const sockaddr_storage& a) {
    Peer p;
    if (a.ss_family == AF_INET6) {
        const auto& s6 = reinterpret_cast<const sockaddr_in6&>(a);
        std::memcpy(p.bytes.data(), &s6.sin6_addr, 16);
        p.v6 = true;
        // An IPv4 client on a dual-stack socket is the same client as on an IPv4 socket.
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(p.bytes.data(), mapped, 12) == 0) {
            std::memmove(p.bytes.data(), p.bytes.data() + 12, 4);
            std::memset(p.bytes.data() + 4, 0, 12);
            p.v6 = false;
        }
    } else if (a.ss_family == AF_INET) {
        const auto& s4 = reinterpret_cast<const sockaddr_in&>(a);
        std::memcpy(p.bytes.data(), &s4.sin_addr, 4);
    }
    return p;
}

struct Conn {
    int fd = -1;
    Peer peer;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outSent = 0;
    Clock::time_point accepted;
    Clock::time_point frameStarted; // first byte of a request not yet whole
    Clock::time_point writeStarted; // a reply waiting to leave
    bool asked = false;             // has sent a whole request
    Clock::time_point lastRequest;
    bool drop = false;
};

// Who makes room: a connection that never asked before one that did, then the one that asked
// longest ago. A burst of new connections thus pushes out only its own kind.
bool idler(const Conn& a, const Conn& b) {
    if (a.asked != b.asked)
        return !a.asked;
    return a.asked ? a.lastRequest < b.lastRequest : a.accepted < b.accepted;
}

int openListener(const QByteArray& node, const QByteArray& service, QString& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(node.isEmpty() ? nullptr : node.constData(), service.constData(),
                               &hints, &found);
    if (rc != 0) {
        error = QString::fromLocal8Bit(gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, ListenBacklog) != 0) {
            error = QString::fromLocal8Bit(strerror(errno));
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}
} // namespace

void TModbusServer::serve() {
    const QByteArray node = dest_.host.toUtf8();
    const QByteArray service = QByteArray::number(dest_.port);
    const QString shown = dest_.Key();
    int server = -1;
    bool failureReported = false;
    std::vector<Conn> conns;
    std::vector<pollfd> fds;

    auto closeConn = [](Conn& c) {
        if (c.fd >= 0)
            close(c.fd);
        c.fd = -1;
        c.drop = true;
    };

    while (!stop_) {
        if (server < 0) {
            QString error;
            OutPutPlatform::BeforeCall("listen", shown);
            server = openListener(node, service, error);
            {
                std::lock_guard l(lock_);
                tried_ = true;
                listenError_ = server < 0 ? error : QString();
                listening_ = server >= 0;
            }
            listenTried_.notify_all();
            if (server < 0) {
                // Another program may hold the port; try again, reporting it once.
                if (!failureReported)
                    TWarning()
                        << OutPutTexts::ModbusListenFailed.arg(shown, error);
                failureReported = true;
                pollfd w{wakeRead_, POLLIN, 0};
                poll(&w, wakeRead_ >= 0 ? 1 : 0, 1000);
                char drain[64];
                while (wakeRead_ >= 0 && read(wakeRead_, drain, sizeof drain) > 0) {
                }
                continue;
            }
            qCInfo(lcOutPut).noquote() << OutPutTexts::ModbusListening.arg(shown);
        }
        TModbusLimits limits;
        {
            std::lock_guard l(lock_);
            limits = limits_;
        }
        fds.clear();
        fds.push_back({wakeRead_, POLLIN, 0});
        fds.push_back({server, POLLIN, 0});
        for (const Conn& c : conns)
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        // A short timeout only for the deadlines; a stop or new data wakes it at once.
        if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char drain[64];
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        const auto now = Clock::now();
        // Requests and replies first, on the connections polled; new ones after.
        std::vector<uint16_t> image;
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn& c = conns[i];
            const short ev = fds[i + 2].revents;
            if (ev & (POLLERR | POLLNVAL)) {
                closeConn(c);
                continue;
            }
            if (ev & (POLLIN | POLLHUP)) {
                uint8_t buf[2 * ModbusProtocol::MaxFrame];
                const ssize_t got = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got == 0 ||
                    (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    closeConn(c);
                    continue;
                }
                if (got > 0) {
                    if (c.in.empty())
                        c.frameStarted = now;
                    c.in.insert(c.in.end(), buf, buf + got);
                }
                size_t used = 0;
                for (;;) {
                    const int len =
                        ModbusProtocol::FrameLength(c.in.data() + used, c.in.size() - used);
                    if (len < 0) {
                        closeConn(c);
                        break;
                    }
                    if (len == 0)
                        break;
                    if (image.empty())
                        image = Snapshot(); // once per wake-up, never held while writing
                    const auto reply = ModbusProtocol::Reply(
                        c.in.data() + used, static_cast<size_t>(len), image.data(), image.size());
                    if (c.out.empty())
                        c.writeStarted = now;
                    c.out.insert(c.out.end(), reply.begin(), reply.end());
                    used += static_cast<size_t>(len);
                    c.asked = true;
                    c.lastRequest = now;
                }
                if (c.drop)
                    continue;
                c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(used));
                if (used > 0 && !c.in.empty())
                    c.frameStarted = now;
                if (c.out.size() - c.outSent > MaxPendingOut) {
                    closeConn(c); // asks and never reads
                    continue;
                }
            }
            if (!c.out.empty()) {
                const ssize_t sent = send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent,
                                          MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    closeConn(c);
                    continue;
                }
                if (sent > 0) {
                    c.outSent += static_cast<size_t>(sent);
                    c.writeStarted = now;
                }
                if (c.outSent == c.out.size()) {
                    c.out.clear();
                    c.outSent = 0;
                }
            }
            // A client that drips a request or stops reading loses its connection; the
            // others never wait for it.
            if ((!c.in.empty() && now - c.frameStarted > limits.frameDeadline) ||
                (!c.out.empty() && now - c.writeStarted > limits.writeDeadline))
                closeConn(c);
        }
        std::erase_if(conns, [](const Conn& c) { return c.drop; });

        if (fds[1].revents & POLLIN) {
            // A bounded number per wake-up, so a flood of connections cannot starve replies.
            for (int k = 0; k < 64; ++k) {
                sockaddr_storage addr{};
                socklen_t len = sizeof addr;
                const int fd = accept4(server, reinterpret_cast<sockaddr*>(&addr), &len,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                Conn c;
                c.fd = fd;
                c.peer = peerOf(addr);
                c.accepted = now;
                if (!limits.allow.empty() &&
                    std::none_of(limits.allow.begin(), limits.allow.end(), [&](const TNetwork& n) {
                        return n.Contains(c.peer.v6, c.peer.bytes.data());
                    })) {
                    close(fd);
                    continue;
                }
                auto same = [&](const Peer& p) {
                    return static_cast<int>(std::count_if(
                        conns.begin(), conns.end(), [&](const Conn& o) { return o.peer == p; }));
                };
                // Room is made at the address that holds the most, so a flood from one
                // address only ever pushes out its own connections.
                const Peer* crowded = nullptr;
                if (same(c.peer) >= std::max(1, limits.perAddress)) {
                    crowded = &c.peer;
                } else if (static_cast<int>(conns.size()) >= std::max(1, limits.maxClients)) {
                    int most = 0;
                    for (const Conn& o : conns)
                        if (same(o.peer) > most) {
                            most = same(o.peer);
                            crowded = &o.peer;
                        }
                }
                if (crowded) {
                    const Peer p = *crowded;
                    auto victim = conns.end();
                    for (auto it = conns.begin(); it != conns.end(); ++it)
                        if (it->peer == p && (victim == conns.end() || idler(*it, *victim)))
                            victim = it;
                    if (victim != conns.end()) {
                        close(victim->fd);
                        conns.erase(victim);
                    }
                }
                conns.push_back(std::move(c));
            }
        }
    }
    for (Conn& c : conns)
        closeConn(c);
    if (server >= 0)
        close(server);
    listening_ = false;
}
#endif
