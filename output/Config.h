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
#pragma once

#include <QString>
#include <map>

struct TBrokerSettings {
    QString user, password;
    QString caFile, certFile, keyFile; // mqtts: the broker's CA and an optional client certificate
    QString clientId;
    bool operator==(const TBrokerSettings&) const = default;
};

struct TOutPutConfig {
    static constexpr long long DefaultQueueBytes = 64LL * 1024 * 1024;
    long long queueMaxBytes = DefaultQueueBytes;
    std::map<QString, TBrokerSettings> brokers; // by TDestination::BrokerKey()

    TBrokerSettings Broker(const QString& key) const;
};

// Reads `path`; a missing file gives the defaults. Problems are logged (never a secret).
TOutPutConfig LoadConfig(const QString& path);
