// Client networks for the Modbus server's allow-list: an address with an optional prefix
// length ("10.1.0.0/16", "127.0.0.1", "fd00::/8"), matched against a peer's address bytes.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

struct TNetwork {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};
    int prefix = 0; // leading bits that must match

    // IPv4 peers reached over an IPv6 socket come as ::ffff:a.b.c.d and match IPv4 networks.
    bool Contains(bool peerV6, const uint8_t* peer) const;
    bool operator==(const TNetwork&) const = default;
};

// Reads one network; false when the text is not one.
bool ParseNetwork(const QString& text, TNetwork& out);
