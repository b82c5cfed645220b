#include "Network.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstring>

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

bool ParseNetwork(const QString& text, TNetwork& out) {
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() > 2 || parts[0].isEmpty())
        return false;
    TNetwork n;
    const QByteArray address = parts[0].toLatin1();
    if (address.size() > 64 || address.contains('\0'))
        return false;
    if (inet_pton(AF_INET, address.constData(), n.bytes.data()) == 1) {
        n.v6 = false;
        n.prefix = 32;
    } else if (inet_pton(AF_INET6, address.constData(), n.bytes.data()) == 1) {
        n.v6 = true;
        n.prefix = 128;
    } else {
        return false;
    }
    if (parts.size() == 2) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        if (!digits.match(parts[1]).hasMatch())
            return false;
        const int p = parts[1].toInt();
        if (p > n.prefix)
            return false;
        n.prefix = p;
    }
    out = n;
    return true;
}

bool TNetwork::Contains(bool peerV6, const uint8_t* peer) const {
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (peerV6 && !v6 && std::memcmp(peer, mapped, sizeof mapped) == 0) {
        peer += 12;
        peerV6 = false;
    }
    if (peerV6 != v6)
        return false;
    const int whole = prefix / 8, rest = prefix % 8;
    if (std::memcmp(peer, bytes.data(), static_cast<size_t>(whole)) != 0)
        return false;
    if (rest == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (peer[whole] & mask) == (bytes[static_cast<size_t>(whole)] & mask);
}
