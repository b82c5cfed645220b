// OutPut.conf beside the library: the operator's settings for the plant outputs and the
// brokers' credentials, which never stand in the receiver text. The file must be private to
// its owner (mode 600); otherwise it is not read at all.
//
//   [queue]
//   MaxBytes = 67108864
//   [mqtts://broker.plant.local:8883]
//   User = analyser7
//   Password = ...
//   CaFile = /etc/ssl/certs/plant-ca.pem
//   AckTimeout = 10
//   [modbus]
//   MaxClients = 16
//   MaxPerAddress = 4
//   Allow = 10.1.0.0/16 127.0.0.1
#pragma once

#include <QString>
#include <chrono>
#include <map>

#include "ModbusServer.h"

struct TBrokerSettings {
    QString user, password;
    QString caFile, certFile, keyFile; // mqtts: the broker's CA and an optional client certificate
    QString clientId;
    // A cycle the broker has not acknowledged by then is sent again on a new connection.
    std::chrono::milliseconds ackTimeout{10000};
    bool operator==(const TBrokerSettings&) const = default;
};

struct TOutPutConfig {
    static constexpr long long DefaultQueueBytes = 64LL * 1024 * 1024;
    long long queueMaxBytes = DefaultQueueBytes;
    std::map<QString, TBrokerSettings> brokers; // by TDestination::BrokerKey()
    TModbusLimits modbus;

    TBrokerSettings Broker(const QString& key) const;
};

// Reads OutPut.conf's text; `shownPath` names it in messages.
TOutPutConfig ParseConfig(const QByteArray& text, const QString& shownPath);
// Reads `path`; a missing file gives the defaults. Problems are logged (never a secret).
TOutPutConfig LoadConfig(const QString& path);
