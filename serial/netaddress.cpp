#include "netaddress.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
constexpr int kLastTcpPort = 65535;

const QString kSchemeTcp = QStringLiteral("tcp");
const QString kSchemeRfc2217 = QStringLiteral("rfc2217");
const QString kSchemeModbusTcp = QStringLiteral("modbus-tcp");

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
} // namespace

bool NetAddress::looksLikeAddress(const QString &text)
{
    // A URL scheme: a letter, then letters, digits, '+', '.' or '-', then "://".
    const QStringView t = QStringView(text).trimmed();
    const qsizetype end = t.indexOf(u"://");
    // end is also the length of the scheme: -1 means no "://" and 0 nothing before it. Testing it
    // first keeps front() from running on empty text.
    if (end < 1 || !isAsciiLetter(t.front()))
        return false;
    return std::all_of(t.begin(), t.begin() + end, [](QChar c) {
        return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
    });
}

std::optional<NetAddress> NetAddress::parse(const QString &text)
{
    if (!looksLikeAddress(text)) // every device path of the map comes here
        return std::nullopt;
    static const QRegularExpression re(
        QStringLiteral("^(tcp|rfc2217|modbus-tcp)://(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s:/\\[\\]@?#]+))"
                       "(?::(\\d{1,5}))?/?$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    NetAddress a;
    const QString scheme = m.captured(1);
    a.kind = scheme.compare(kSchemeTcp, Qt::CaseInsensitive) == 0       ? PortKind::RawTcp
             : scheme.compare(kSchemeRfc2217, Qt::CaseInsensitive) == 0 ? PortKind::Rfc2217
                                                                        : PortKind::ModbusTcp;
    // Group 2 is a bracketed host and group 3 a plain one; just one of them matched, so "[::1]"
    // gives "::1".
    a.host = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
    // Only a gateway has a port of its own; a device server's is always given.
    if (m.captured(4).isEmpty() && a.kind != PortKind::ModbusTcp)
        return std::nullopt;
    // At most five digits matched, so toInt cannot overflow; 70000 gets this far and fails the
    // range check.
    a.port = m.captured(4).isEmpty() ? kModbusTcpPort : m.captured(4).toInt();
    if (a.port < 1 || a.port > kLastTcpPort)
        return std::nullopt;
    return a;
}

QString NetAddress::hostAndPort() const
{
    // The colons of an IPv6 host would run into the port's: "::1" and 502 give "[::1]:502".
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return h + u':' + QString::number(port);
}

QString NetAddress::toString() const
{
    const QString &scheme = kind == PortKind::Rfc2217     ? kSchemeRfc2217
                            : kind == PortKind::ModbusTcp ? kSchemeModbusTcp
                                                          : kSchemeTcp;
    return scheme + QStringLiteral("://") + hostAndPort();
}
