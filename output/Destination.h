// The receiver text read as destinations: a plain directory is a file drop,
// mqtt[s]://host[:port]/topic/prefix a broker, modbus-tcp://address[:port][?float=ABCD|CDAB|
// BADC|DCBA] a Modbus TCP server; several are separated by ';'.
#pragma once

#include <QString>
#include <vector>

struct TDestination {
    enum class Kind { Directory, Mqtt, Modbus };
    Kind kind = Kind::Directory;
    QString directory; // Directory
    QString host;      // Mqtt, Modbus: host name or address, without brackets
    int port = 0;      // Mqtt, Modbus
    bool tls = false;  // Mqtt: mqtts://
    QString prefix;    // Mqtt: topic prefix without a trailing '/'
    // Modbus: the byte order of 32-bit values, A the most significant byte.
    enum class Layout { ABCD, CDAB, BADC, DCBA };
    Layout layout = Layout::ABCD;

    // A text that names this destination and parses back to it; the queue files cycles under
    // it and the settings file finds a broker's credentials by BrokerKey().
    QString Key() const;
    QString BrokerKey() const;
    bool operator==(const TDestination&) const = default;
};

struct TDestinations {
    std::vector<TDestination> list;
    QString error; // empty when the whole text was understood
    bool Ok() const { return error.isEmpty() && !list.empty(); }
};

// Reads a receiver text. Any part that cannot be understood makes the whole text wrong, so a
// typing slip never delivers to fewer places than the operator meant.
TDestinations ParseDestinations(const QString& text);

// A destination's key (as the queue files cycles under it) as it may be shown and logged: a
// key that does not read as a destination (an older program's, a hand-edited queue) loses
// anything between its scheme and host, where a user name and password could stand.
QString ShownDestination(const QString& key);

// The number of characters (not UTF-16 units) of a text, as the interface counts them.
int CharacterCount(const QString& text);
