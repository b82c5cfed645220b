#include "Destination.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <iterator>

#include "OutPut.h"
#include "Texts.h"

namespace {
const QRegularExpression& schemeRe() {
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://(.*)$"));
    return re;
}

// host, optional :port, optional /path, optional ?query. An IPv6 address stands in brackets.
const QRegularExpression& authorityRe() {
    static const QRegularExpression re(
        QStringLiteral(R"(^(\[[^\]]*\]|[^/:?#\[\]]*)(?::([^/?#]*))?(/[^?#]*)?(?:\?([^#]*))?$)"));
    return re;
}

// Scheme and host only, for messages: a text with a user name may also hold a password.
QString shown(const QString& scheme, const QString& rest) {
    QString host = rest.section(QLatin1Char('@'), -1);
    host = host.section(QLatin1Char('/'), 0, 0);
    return scheme + QStringLiteral("://") + host;
}

bool parsePort(const QString& text, int defaultPort, int& port) {
    if (text.isEmpty()) {
        port = defaultPort;
        return true;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return false;
    port = text.toInt();
    return port >= 1 && port <= 65535;
}

QString parseOne(const QString& part, TDestination& d) {
    const auto m = schemeRe().match(part);
    if (!m.hasMatch()) {
        d.kind = TDestination::Kind::Directory;
        d.directory = part;
        return {};
    }
    const QString scheme = m.captured(1).toLower();
    const QString rest = m.captured(2);
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts") &&
        scheme != QLatin1String("modbus-tcp"))
        return OutPutTexts::UnknownScheme.arg(shown(m.captured(1), rest));
    if (rest.contains(QLatin1Char('@')))
        return OutPutTexts::CredentialsInText.arg(shown(scheme, rest));
    const auto a = authorityRe().match(rest);
    if (!a.hasMatch())
        return OutPutTexts::BadAddress.arg(part);
    QString host = a.captured(1);
    if (host.startsWith(QLatin1Char('['))) {
        // Only an IPv6 address stands in brackets; anything else there ("[[1]") would not
        // read back from the destination's key.
        static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
        host = host.mid(1, host.size() - 2);
        if (!v6.match(host).hasMatch())
            return OutPutTexts::BadAddress.arg(part);
    }
    if (host.isEmpty())
        return OutPutTexts::NoHost.arg(part);
    d.host = host;
    const QString path = a.captured(3);
    const QString query = a.captured(4);
    if (scheme == QLatin1String("modbus-tcp")) {
        d.kind = TDestination::Kind::Modbus;
        if (!parsePort(a.captured(2), 502, d.port))
            return OutPutTexts::BadPort.arg(part);
        if (!path.isEmpty() && path != QLatin1String("/"))
            return OutPutTexts::BadAddress.arg(part);
        for (const QString& opt : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            // word-order= is the older spelling of the first two layouts.
            static const std::pair<const char*, TDestination::Layout> names[] = {
                {"float=ABCD", TDestination::Layout::ABCD},
                {"float=CDAB", TDestination::Layout::CDAB},
                {"float=BADC", TDestination::Layout::BADC},
                {"float=DCBA", TDestination::Layout::DCBA},
                {"word-order=big", TDestination::Layout::ABCD},
                {"word-order=little", TDestination::Layout::CDAB}};
            const auto it = std::find_if(std::begin(names), std::end(names), [&](const auto& n) {
                return opt.compare(QLatin1String(n.first), Qt::CaseInsensitive) == 0;
            });
            if (it == std::end(names))
                return OutPutTexts::BadOption.arg(opt);
            d.layout = it->second;
        }
        return {};
    }
    d.kind = TDestination::Kind::Mqtt;
    d.tls = scheme == QLatin1String("mqtts");
    if (!parsePort(a.captured(2), d.tls ? 8883 : 1883, d.port))
        return OutPutTexts::BadPort.arg(part);
    if (!query.isEmpty())
        return OutPutTexts::BadOption.arg(query);
    // Slashes and white space at either end mean nothing in a topic prefix. Stripped until none
    // is left, so that a destination's key reads back to the very same destination.
    QString prefix = path;
    for (QString before; before != prefix;) {
        before = prefix;
        prefix = prefix.trimmed();
        while (prefix.startsWith(QLatin1Char('/')))
            prefix.remove(0, 1);
        while (prefix.endsWith(QLatin1Char('/')))
            prefix.chop(1);
    }
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
        return OutPutTexts::BadTopic.arg(prefix);
    d.prefix = prefix.isEmpty() ? QStringLiteral("kestrola") : prefix;
    return {};
}

QString hostText(const QString& host) {
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}
} // namespace

QString TDestination::Key() const {
    switch (kind) {
    case Kind::Directory:
        return directory;
    case Kind::Mqtt:
        return BrokerKey() + QLatin1Char('/') + prefix;
    case Kind::Modbus:
        // Joined, not filled in with arg(): a host may hold "%2", which a later arg() would fill.
        return QStringLiteral("modbus-tcp://") + hostText(host) + QLatin1Char(':') +
               QString::number(port) +
               (layout == Layout::ABCD
                    ? QString()
                    : QStringLiteral("?float=") +
                          QStringList{"ABCD", "CDAB", "BADC", "DCBA"}[static_cast<int>(layout)]);
    }
    return {};
}

QString TDestination::BrokerKey() const {
    return (tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + hostText(host) +
           QLatin1Char(':') + QString::number(port);
}

TDestinations ParseDestinations(const QString& text) {
    TDestinations r;
    if (CharacterCount(text) > OUTPUT_TEXT_MAX) {
        r.error = OutPutTexts::TextTooLong.arg(CharacterCount(text));
        return r;
    }
    for (const QString& raw : text.split(QLatin1Char(';'))) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        TDestination d;
        r.error = parseOne(part, d);
        if (!r.error.isEmpty()) {
            r.list.clear();
            return r;
        }
        r.list.push_back(d);
    }
    if (r.list.empty())
        r.error = OutPutTexts::NoDestination;
    return r;
}

QString ShownDestination(const QString& key) {
    const TDestinations d = ParseDestinations(key);
    if (d.Ok() && d.list.size() == 1)
        return d.list[0].kind == TDestination::Kind::Directory
                   ? QDir::toNativeSeparators(d.list[0].directory)
                   : d.list[0].Key();
    const auto m = schemeRe().match(key.trimmed());
    if (m.hasMatch())
        return shown(m.captured(1), m.captured(2));
    // Neither a destination nor a scheme: whatever stands before an '@' goes.
    return key.section(QLatin1Char('@'), -1);
}

int CharacterCount(const QString& text) {
    return static_cast<int>(text.toUcs4().size());
}
