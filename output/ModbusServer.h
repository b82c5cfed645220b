// A Modbus TCP server inside the library, on the address given in the receiver text only. It
// serves the latest delivered cycle in input registers (function 4) and the same image in
// holding registers (function 3, read-only). The register map is a table in the README.
//
// No client can hold anything up: the server's one thread owns non-blocking sockets, each with
// its own buffers and deadlines; the image is copied under a short lock and replies are
// written without it, so Publish and the destructor never wait for a client.
#pragma once

#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Destination.h"
#include "Document.h"
#include "Network.h"

namespace ModbusMap {
constexpr int Status = 0;      // the Status* bits below
constexpr int Components = 1;  // how many components the latest cycle delivered
constexpr int Sequence = 2;    // 32 bits: the cycle's sequence number for this destination
constexpr int UnixTime = 4;    // 32 bits: the cycle's delivery, seconds since 1970 UTC
constexpr int LocalTime = 6;   // year, month, day, hour, minute, second of that, local time
constexpr int Layout = 12;     // the 32-bit layout: 0 ABCD, 1 CDAB, 2 BADC, 3 DCBA
constexpr int FirstValue = 16; // component n at FirstValue + 2 (n - 1): 32-bit IEEE float
constexpr int MaxComponents = 16;
constexpr int Flags = 48;         // the gas-quality flags of the cycle
constexpr int FirstProperty = 50; // property i (PropertyKeys order) at FirstProperty + 2 i
constexpr int CycleSize = FirstProperty + 2 * 13;
// The last complete hour's average and the last complete gas day's, one block each:
constexpr int HourAverage = CycleSize;
constexpr int AverageSize = 66;
constexpr int DayAverage = HourAverage + AverageSize;
constexpr int Size = DayAverage + AverageSize;
// Within a block:
constexpr int AvgStatus = 0;   // the AvgStatus* bits below
constexpr int AvgCycles = 1;   // cycles averaged
constexpr int AvgStart = 2;    // 32 bits: the period's start, seconds since 1970 UTC
constexpr int AvgEnd = 4;      // 32 bits: its end
constexpr int AvgCoverage = 6; // 32-bit float: cycles averaged of those expected, %
constexpr int AvgFirstValue = 8; // component n at AvgFirstValue + 2 (n - 1): 32-bit float
constexpr int AvgFirstProperty = AvgFirstValue + 2 * 16; // property i at + 2 i
constexpr uint16_t AvgStatusValid = 0x0001;      // the block holds an average
constexpr uint16_t AvgStatusIncomplete = 0x0002; // its coverage was below the setting
constexpr uint16_t StatusValid = 0x0001;     // a cycle has been delivered
constexpr uint16_t StatusRunning = 0x0002;   // a run is open
constexpr uint16_t StatusWarning = 0x0004;   // a warning is shown to the operator
constexpr uint16_t StatusLinkLost = 0x0008;  // the instrument is silent or being recovered
constexpr uint16_t StatusStale = 0x0010;     // no new cycle for longer than expected
constexpr uint16_t StatusReference = 0x0020; // the image holds a reference-gas test result
constexpr uint16_t StatusLinkTest = 0x0040;  // the latest delivery was a link test
constexpr uint16_t StatusDrift = 0x0080;     // a peak is drifting out of its window

// The whole image for one cycle without its status word; components not delivered read as NaN.
std::vector<uint16_t> Image(const TCycle& cycle, TDestination::Layout layout);
// One average block from an average record (the program's JSON object); empty when the record
// is no average of an hour or a day. `day` tells which.
std::vector<uint16_t> AverageImage(const QByteArray& record, TDestination::Layout layout,
                                   bool& day, qint64& start);
// A 32-bit value's two registers in `layout`.
void Put32(uint16_t* at, uint32_t v, TDestination::Layout layout);
} // namespace ModbusMap

namespace ModbusProtocol {
constexpr int HeaderBytes = 7; // transaction, protocol, length, unit
constexpr int MaxFrame = 260;  // the longest Modbus TCP frame
constexpr int MaxRegisters = 125;
// The length of the whole frame at the start of `buf`; 0 when more bytes are needed; -1 when
// the bytes can never start a frame (the connection is then closed).
int FrameLength(const uint8_t* buf, size_t n);
// The reply to one whole frame: the registers asked for, or an exception. Writes are refused.
std::vector<uint8_t> Reply(const uint8_t* frame, size_t n, const uint16_t* image, size_t count);
} // namespace ModbusProtocol

struct TModbusLimits {
    int maxClients = 16;         // connections served at once
    int perAddress = 4;          // connections one client address may hold
    std::vector<TNetwork> allow; // empty: any client; otherwise only these networks
    std::chrono::milliseconds frameDeadline{2000}; // a started request must be whole by then
    std::chrono::milliseconds writeDeadline{2000}; // a reply must have left by then
    bool operator==(const TModbusLimits&) const = default;
};

class TModbusServer {
public:
    TModbusServer(const TDestination& dest, const TModbusLimits& limits);
    // Bounded: the server's thread never blocks on a client.
    ~TModbusServer();
    TModbusServer(const TModbusServer&) = delete;
    TModbusServer& operator=(const TModbusServer&) = delete;

    // Replaces the whole image at once, so no client ever reads half of one cycle and half of
    // another in one request.
    void Publish(const TCycle& cycle);
    // Serves an average block (AverageImage) unless a newer period of its kind is served.
    void PublishAverage(bool day, std::vector<uint16_t> block, qint64 start);
    // A link test reached the server: the image stays, the status says so.
    void LinkTest();
    void SetRunning(bool running);
    void SetState(int state);
    // Expected time between cycles; 0 when none is expected (nothing is then stale).
    void SetCycleTime(int milliseconds);
    void SetLimits(const TModbusLimits& limits);
    bool Listening() const { return listening_; }
    // Waits at most `wait` until the server's first attempt to open its port has ended (the
    // address is resolved and bound on the server's thread); whether it listens.
    bool WaitListening(std::chrono::milliseconds wait);
    // Why the port is not open: the system's words, or empty while the first attempt goes on.
    QString ListenError();
    // The registers a client would read now (the status word with its stale bit).
    std::vector<uint16_t> Snapshot();

private:
    void serve();
    void wake();

    TDestination dest_;
    std::mutex lock_;
    std::vector<uint16_t> image_; // status word without the live bits
    std::vector<uint16_t> hour_, day_; // the average blocks served
    qint64 hourStart_ = 0, dayStart_ = 0;
    TModbusLimits limits_;
    bool valid_ = false, running_ = false, linkTest_ = false, reference_ = false;
    int state_ = 0;
    int cycleMs_ = 0;
    std::chrono::steady_clock::time_point lastCycle_; // or when the cycle time was set
    std::atomic<bool> listening_{false};
    bool tried_ = false;  // the first attempt to open the port has ended
    QString listenError_; // the last attempt's failure
    std::condition_variable listenTried_;
    std::atomic<bool> stop_{false};
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::thread thread_;
};
