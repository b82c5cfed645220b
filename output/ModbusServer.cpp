#include "ModbusServer.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <modbus/modbus.h>

#include "Log.h"
#include "Texts.h"

#if !defined(_WIN32)
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
constexpr int MaxClients = 16;
// Connections the system holds until the server takes them: with a backlog of only MaxClients
// a client beyond them was seen to hang in its connect instead of pushing out an idle one.
constexpr int ListenBacklog = 64;

void put32(uint16_t* at, uint32_t v, bool lowWordFirst) {
    const uint16_t hi = static_cast<uint16_t>(v >> 16), lo = static_cast<uint16_t>(v & 0xFFFF);
    at[0] = lowWordFirst ? lo : hi;
    at[1] = lowWordFirst ? hi : lo;
}

bool isWrite(int function) {
    switch (function) {
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
    case 0x16:
    case 0x17:
        return true;
    default:
        return false;
    }
}
} // namespace

std::vector<uint16_t> ModbusMap::Image(uint16_t status, const TComposition& values,
                                       uint32_t counter, const QDateTime& time, bool lowWordFirst) {
    std::vector<uint16_t> r(Size, 0);
    std::vector<float> v(MaxComponents, std::numeric_limits<float>::quiet_NaN());
    int n = 0;
    for (const auto& [number, concentration] : values)
        if (number >= 1 && number <= MaxComponents) {
            v[static_cast<size_t>(number - 1)] = static_cast<float>(concentration);
            ++n;
        }
    r[Status] = status;
    r[Components] = static_cast<uint16_t>(n);
    put32(&r[Counter], counter, lowWordFirst);
    if (time.isValid()) {
        const qint64 secs = time.toSecsSinceEpoch();
        put32(&r[UnixTime], secs < 0 ? 0u : static_cast<uint32_t>(secs), lowWordFirst);
        const QDateTime local = time.toLocalTime();
        r[LocalTime + 0] = static_cast<uint16_t>(local.date().year());
        r[LocalTime + 1] = static_cast<uint16_t>(local.date().month());
        r[LocalTime + 2] = static_cast<uint16_t>(local.date().day());
        r[LocalTime + 3] = static_cast<uint16_t>(local.time().hour());
        r[LocalTime + 4] = static_cast<uint16_t>(local.time().minute());
        r[LocalTime + 5] = static_cast<uint16_t>(local.time().second());
    }
    r[WordOrder] = lowWordFirst ? 1 : 0;
    for (int i = 0; i < MaxComponents; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &v[static_cast<size_t>(i)], sizeof bits);
        put32(&r[static_cast<size_t>(FirstValue + 2 * i)], bits, lowWordFirst);
    }
    return r;
}

TModbusServer::TModbusServer(const TDestination& dest) : dest_(dest) {
    map_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, ModbusMap::Size, 0, ModbusMap::Size);
    if (map_)
        writeImageLocked();
    thread_ = std::thread([this] { serve(); });
}

TModbusServer::~TModbusServer() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    modbus_mapping_free(map_);
}

void TModbusServer::Publish(const TComposition& values, const QDateTime& time) {
    std::lock_guard l(lock_);
    values_ = values;
    time_ = time;
    ++counter_;
    valid_ = true;
    writeImageLocked();
}

void TModbusServer::SetRunning(bool running) {
    std::lock_guard l(lock_);
    running_ = running;
    writeImageLocked();
}

void TModbusServer::writeImageLocked() {
    if (!map_)
        return;
    const uint16_t status = static_cast<uint16_t>((valid_ ? ModbusMap::StatusValid : 0) |
                                                  (running_ ? ModbusMap::StatusRunning : 0));
    const auto image = ModbusMap::Image(status, values_, counter_, time_, dest_.lowWordFirst);
    std::memcpy(map_->tab_input_registers, image.data(), image.size() * sizeof(uint16_t));
    std::memcpy(map_->tab_registers, image.data(), image.size() * sizeof(uint16_t));
}

void TModbusServer::serve() {
#if defined(_WIN32)
    // The select loop below is written for POSIX sockets; a Windows build serves nothing yet.
    return;
#else
    const QByteArray node = dest_.host.toUtf8();
    const QByteArray service = QByteArray::number(dest_.port);
    const QString shown = dest_.Key();
    modbus_t* ctx = nullptr;
    int server = -1;
    bool failureReported = false;
    struct Client {
        int fd;
        std::chrono::steady_clock::time_point lastRequest;
    };
    std::vector<Client> clients;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];

    while (!stop_) {
        if (server < 0) {
            if (!ctx)
                ctx = modbus_new_tcp_pi(node.constData(), service.constData());
            if (ctx)
                server = modbus_tcp_pi_listen(ctx, ListenBacklog);
            if (server < 0) {
                // Another program may hold the port; try again, reporting it once.
                if (!failureReported)
                    qCWarning(lcOutPut).noquote() << OutPutTexts::ModbusListenFailed.arg(
                        shown, QString::fromLocal8Bit(modbus_strerror(errno)));
                failureReported = true;
                for (int i = 0; i < 10 && !stop_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            modbus_set_indication_timeout(ctx, 1, 0);
            listening_ = true;
            qCInfo(lcOutPut).noquote() << OutPutTexts::ModbusListening.arg(shown);
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(server, &readable);
        int top = server;
        for (const Client& c : clients) {
            FD_SET(c.fd, &readable);
            top = std::max(top, c.fd);
        }
        timeval tv{0, 100 * 1000}; // how soon a stop is noticed
        const int n = select(top + 1, &readable, nullptr, nullptr, &tv);
        if (n <= 0)
            continue;
        if (FD_ISSET(server, &readable)) {
            const int c = accept(server, nullptr, nullptr);
            if (c >= 0 && c >= FD_SETSIZE) {
                close(c);
            } else if (c >= 0) {
                // Full: the client that asked longest ago makes room, so connections left open
                // and idle can never lock a control system out.
                if (static_cast<int>(clients.size()) >= MaxClients) {
                    auto oldest = std::min_element(clients.begin(), clients.end(),
                                                   [](const Client& a, const Client& b) {
                                                       return a.lastRequest < b.lastRequest;
                                                   });
                    close(oldest->fd);
                    clients.erase(oldest);
                }
                clients.push_back({c, std::chrono::steady_clock::now()});
            }
        }
        for (auto it = clients.begin(); it != clients.end();) {
            if (!FD_ISSET(it->fd, &readable)) {
                ++it;
                continue;
            }
            modbus_set_socket(ctx, it->fd);
            const int len = modbus_receive(ctx, query);
            if (len > 0) {
                it->lastRequest = std::chrono::steady_clock::now();
                const int header = modbus_get_header_length(ctx);
                std::lock_guard l(lock_);
                if (isWrite(query[header]))
                    modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
                else
                    modbus_reply(ctx, query, len, map_);
                ++it;
            } else if (len == -1) {
                close(it->fd);
                it = clients.erase(it);
            } else {
                ++it; // a request for another unit: nothing to answer
            }
        }
    }
    for (const Client& c : clients)
        close(c.fd);
    if (server >= 0)
        close(server);
    if (ctx)
        modbus_free(ctx);
    listening_ = false;
#endif
}
