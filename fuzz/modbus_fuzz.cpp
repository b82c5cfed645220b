// What a Modbus TCP client may send, any bytes at all, cut into frames the way the server's
// connections do. Each frame gets one reply that names its transaction, carries a length that
// matches its bytes, and is either the registers asked for (from inside the map) or an
// exception; bytes that can never be Modbus end the connection, as they would on the server.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "output/ModbusServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint16_t> image(ModbusMap::Size);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint16_t>(0x1000 + i);
    size_t at = 0;
    while (at < size) {
        const int len = ModbusProtocol::FrameLength(data + at, size - at);
        if (len <= 0)
            break; // more bytes needed, or the connection is closed
        FUZZ_CHECK(len >= 8 && len <= ModbusProtocol::MaxFrame);
        FUZZ_CHECK(static_cast<size_t>(len) <= size - at);
        const uint8_t* frame = data + at;
        const auto reply =
            ModbusProtocol::Reply(frame, static_cast<size_t>(len), image.data(), image.size());
        FUZZ_CHECK(reply.size() >= 9);
        FUZZ_CHECK(reply[0] == frame[0] && reply[1] == frame[1] && reply[6] == frame[6]);
        FUZZ_CHECK(reply[2] == 0 && reply[3] == 0);
        FUZZ_CHECK(static_cast<size_t>(reply[4] << 8 | reply[5]) == reply.size() - 6);
        if (reply[7] & 0x80) {
            FUZZ_CHECK(reply.size() == 9);
            FUZZ_CHECK(reply[8] >= 1 && reply[8] <= 3);
        } else {
            FUZZ_CHECK(reply[7] == 3 || reply[7] == 4);
            const size_t start = static_cast<size_t>(frame[8] << 8 | frame[9]);
            const size_t count = reply[8] / 2u;
            FUZZ_CHECK(reply.size() == 9 + 2 * count);
            for (size_t i = 0; i < count; ++i)
                FUZZ_CHECK((reply[9 + 2 * i] << 8 | reply[10 + 2 * i]) == image[start + i]);
        }
        at += static_cast<size_t>(len);
    }
    return 0;
}
