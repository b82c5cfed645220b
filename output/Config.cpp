#include "Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Destination.h"
#include "Log.h"
#include "Platform.h"
#include "Texts.h"

TBrokerSettings TOutPutConfig::Broker(const QString& key) const {
    const auto it = brokers.find(key);
    return it == brokers.end() ? TBrokerSettings{} : it->second;
}

TOutPutConfig LoadConfig(const QString& path) {
    TOutPutConfig c;
    if (!QFileInfo::exists(path))
        return c;
    const QString shownPath = QDir::toNativeSeparators(path);
    if (!OutPutPlatform::PrivateFile(path)) {
        TWarning() << OutPutTexts::ConfigNotPrivate.arg(shownPath);
        return c;
    }
    QFile f(path);
    // Far beyond any honest settings file; a bigger one is not read into memory.
    constexpr qint64 MaxBytes = 1024 * 1024;
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxBytes) {
        TWarning() << OutPutTexts::ConfigUnreadable.arg(shownPath);
        return c;
    }
    return ParseConfig(f.read(MaxBytes), shownPath);
}

TOutPutConfig ParseConfig(const QByteArray& text, const QString& shownPath) {
    TOutPutConfig c;
    QString section;
    int lineNo = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++lineNo;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            // A broker's section is matched the way the receiver text names it.
            const TDestinations d = ParseDestinations(section);
            if (d.Ok() && d.list.size() == 1 && d.list[0].kind == TDestination::Kind::Mqtt)
                section = d.list[0].BrokerKey();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            TWarning() << OutPutTexts::ConfigBadLine.arg(shownPath).arg(lineNo);
            continue;
        }
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (section.compare(QLatin1String("queue"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const long long v = value.toLongLong(&ok);
            if (key == QLatin1String("maxbytes") && ok && v > 0)
                c.queueMaxBytes = v;
            else
                TWarning()
                    << OutPutTexts::ConfigBadLine.arg(shownPath).arg(lineNo);
            continue;
        }
        if (section.compare(QLatin1String("modbus"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int v = value.toInt(&ok);
            if (key == QLatin1String("maxclients") && ok && v >= 1 && v <= 1000) {
                c.modbus.maxClients = v;
            } else if (key == QLatin1String("maxperaddress") && ok && v >= 1 && v <= 1000) {
                c.modbus.perAddress = v;
            } else if (key == QLatin1String("allow")) {
                // Several networks on a line, several lines add up. A wrong one is reported and
                // left out: the list only ever narrows who may connect.
                for (const QString& part : value.split(
                         QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
                    TNetwork n;
                    if (ParseNetwork(part, n))
                        c.modbus.allow.push_back(n);
                    else
                        TWarning()
                            << OutPutTexts::ConfigBadLine.arg(shownPath).arg(lineNo);
                }
                if (c.modbus.allow.empty()) // nothing usable: nobody, rather than everybody
                    c.modbus.allow.push_back(TNetwork{false, {}, 32});
            } else {
                TWarning()
                    << OutPutTexts::ConfigBadLine.arg(shownPath).arg(lineNo);
            }
            continue;
        }
        TBrokerSettings& b = c.brokers[section];
        if (key == QLatin1String("user"))
            b.user = value;
        else if (key == QLatin1String("password"))
            b.password = value;
        else if (key == QLatin1String("cafile"))
            b.caFile = value;
        else if (key == QLatin1String("certfile"))
            b.certFile = value;
        else if (key == QLatin1String("keyfile"))
            b.keyFile = value;
        else if (key == QLatin1String("clientid"))
            b.clientId = value;
        else if (key == QLatin1String("acktimeout") && value.toDouble() >= 0.1 &&
                 value.toDouble() <= 3600)
            b.ackTimeout = std::chrono::milliseconds(qRound64(value.toDouble() * 1000));
        else // the line number only: the line may hold a secret
            TWarning() << OutPutTexts::ConfigBadLine.arg(shownPath).arg(lineNo);
    }
    return c;
}
