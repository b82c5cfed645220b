// OutPut.conf with any bytes in it. Reading never fails outright: what cannot be understood is
// skipped, every limit stays within its range, and each allowed network is a well-formed one.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "output/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TOutPutConfig c = ParseConfig(text, QStringLiteral("OutPut.conf"));
    FUZZ_CHECK(c.queueMaxBytes > 0);
    FUZZ_CHECK(c.modbus.maxClients >= 1 && c.modbus.maxClients <= 1000);
    FUZZ_CHECK(c.modbus.perAddress >= 1 && c.modbus.perAddress <= 1000);
    const uint8_t peer[16] = {127, 0, 0, 1};
    for (const TNetwork& n : c.modbus.allow) {
        FUZZ_CHECK(n.prefix >= 0 && n.prefix <= (n.v6 ? 128 : 32));
        (void)n.Contains(false, peer);
        (void)n.Contains(true, peer);
    }
    for (const auto& [key, b] : c.brokers)
        FUZZ_CHECK(b.ackTimeout.count() >= 100);
    return 0;
}
