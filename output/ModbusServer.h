// A Modbus TCP server inside the library, on the address given in the receiver text only. It
// serves the latest delivered composition in input registers (function 4) and the same image
// in holding registers (function 3, read-only). The register map is a table in the README.
#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Destination.h"
#include "Document.h"

struct _modbus_mapping_t;

namespace ModbusMap {
constexpr int Status = 0;      // bit 0: a cycle has been delivered; bit 1: a run is open
constexpr int Components = 1;  // how many components the latest cycle delivered
constexpr int Counter = 2;     // 32 bits: cycles delivered since the program started
constexpr int UnixTime = 4;    // 32 bits: the cycle's delivery, seconds since 1970 UTC
constexpr int LocalTime = 6;   // year, month, day, hour, minute, second of that, local time
constexpr int WordOrder = 12;  // 0: high word first, 1: low word first
constexpr int FirstValue = 16; // component n at FirstValue + 2 (n - 1): 32-bit IEEE float
constexpr int MaxComponents = 16;
constexpr int Size = FirstValue + 2 * MaxComponents;
constexpr uint16_t StatusValid = 0x0001;
constexpr uint16_t StatusRunning = 0x0002;

// The whole image for one cycle; components not delivered read as NaN.
std::vector<uint16_t> Image(uint16_t status, const TComposition& values, uint32_t counter,
                            const QDateTime& time, bool lowWordFirst);
} // namespace ModbusMap

class TModbusServer {
public:
    explicit TModbusServer(const TDestination& dest);
    ~TModbusServer();
    TModbusServer(const TModbusServer&) = delete;
    TModbusServer& operator=(const TModbusServer&) = delete;

    // Replaces the whole image at once: a reply is built under the same lock, so no client
    // ever reads half of one cycle and half of another in one request.
    void Publish(const TComposition& values, const QDateTime& time);
    void SetRunning(bool running);
    bool Listening() const { return listening_; }

private:
    void serve();
    void writeImageLocked();

    TDestination dest_;
    std::mutex lock_;
    _modbus_mapping_t* map_ = nullptr;
    TComposition values_;
    QDateTime time_;
    uint32_t counter_ = 0;
    bool valid_ = false;
    bool running_ = false;
    std::atomic<bool> listening_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
