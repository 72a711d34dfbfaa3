/*
 * Builds the table from COM numbers to device paths or server addresses and answers lookups in it.
 * HT08_PORTS, when set, is the only source; otherwise the settings entries go in first and the
 * devices found under /dev fill the free numbers. Entries written by the user pass through
 * MapBuilder, so both sources are checked and warned about alike, while found devices are placed
 * directly. The PortMap constructor then parses the addresses once for later lookups.
 */
#include "portmap.h"

#include "devicename.h"
#include "seriallog.h"
#include "settings.h"
#include "sio.h"

#include <QFileInfo>

namespace {
// "COMn" with n in 1..100 -> n; 0 for anything else.
int comNumber(const QString &key)
{
    // 0 can stand for "no port" because numbers start at 1: " com7 " gives 7, while COM0 and
    // COM101 both give 0.
    const int n = NumberAfterPrefix(QStringView(key).trimmed(), u"COM", Qt::CaseInsensitive);
    return (n >= 1 && n <= kLastComPort) ? n : 0;
}

// Builds the map from key/path pairs in the order given; says on the serial layer's log why
// an entry is dropped or looks wrong. `where` names the source ("HT08_PORTS", ...).
class MapBuilder
{
public:
    explicit MapBuilder(QString where) : m_where(std::move(where)) {}

    void add(const QString &key, const QString &rawPath)
    {
        const QString path = rawPath.trimmed();
        const int n = comNumber(key);
        if (!n) {
            warn(QStringLiteral("\"%1\" is not a port COM1..COM100; dropped").arg(key.trimmed()));
            return;
        }
        if (path.isEmpty()) {
            warn(QStringLiteral("COM%1 has no device path; dropped").arg(n));
            return;
        }
        // Addresses are tested first, since they would fail the check for a leading '/'. A
        // malformed address is dropped, whereas an odd local path is only warned about and still
        // goes into the map.
        if (NetAddress::looksLikeAddress(path)) {
            if (!NetAddress::parse(path)) {
                warn(QStringLiteral("COM%1=%2: not tcp://HOST:PORT, rfc2217://HOST:PORT or "
                                    "modbus-tcp://HOST[:PORT]; dropped")
                         .arg(n)
                         .arg(path));
                return;
            }
        } else if (path.contains(u',') || path.contains(u'=') || path.contains(u';'))
            warn(QStringLiteral("COM%1=%2: a path with ',' or '=' in it; entries are separated "
                                "by ';'")
                     .arg(n)
                     .arg(path));
        else if (!path.startsWith(u'/'))
            warn(QStringLiteral("COM%1=%2: not an absolute path").arg(n).arg(path));
        if (m_map.contains(n))
            warn(QStringLiteral("COM%1 is given twice; %2 replaces %3")
                     .arg(n)
                     .arg(path, m_map.value(n)));
        // Runs before the insert, when the map may still hold the old path of n; that one is
        // skipped because it is about to be replaced. Two numbers for one path both stay in the
        // map.
        for (auto it = m_map.cbegin(); it != m_map.cend(); ++it)
            if (it.key() != n && it.value() == path)
                warn(QStringLiteral("%1 is both COM%2 and COM%3; only one of them opens at a time")
                         .arg(path)
                         .arg(it.key())
                         .arg(n));
        m_map.insert(n, path);
    }
    void warn(const QString &text) const
    {
        qCWarning(lcSerial, "%s: %s", qPrintable(m_where), qPrintable(text));
    }
    const QMap<int, QString> &map() const { return m_map; }

private:
    QString m_where;
    QMap<int, QString> m_map;
};
} // namespace

PortMap::PortMap(QMap<int, QString> devices) : m_devices(std::move(devices))
{
    // Walks m_devices, as the parameter has been moved from. Entries that do not parse as
    // addresses get no place in m_addresses, and kind() reads that absence as a local device.
    for (auto it = m_devices.cbegin(); it != m_devices.cend(); ++it)
        if (const auto a = NetAddress::parse(it.value()))
            m_addresses.insert(it.key(), *a);
}

std::optional<NetAddress> PortMap::address(int port) const
{
    const auto it = m_addresses.constFind(port);
    return it == m_addresses.cend() ? std::nullopt : std::optional<NetAddress>(*it);
}

QMap<int, QString> PortMap::parse(const QString &text)
{
    MapBuilder builder(QStringLiteral("HT08_PORTS"));
    for (const QString &entry : text.split(u';', Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty())
            continue;
        // Splits at the first '=' only: "COM1=/dev/a=b" gives the path "/dev/a=b", which add()
        // warns about and keeps.
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0) {
            builder.warn(QStringLiteral("\"%1\" has no '='; dropped").arg(entry.trimmed()));
            continue;
        }
        builder.add(entry.left(eq), entry.mid(eq + 1));
    }
    return builder.map();
}

QMap<int, QString> PortMap::defaults(const QString &devDir, const QMap<int, QString> &taken)
{
    QMap<int, QString> out = taken;
    // Shared by all three device families, so the numbering runs on from one to the next. With
    // COM2 taken, ttyS0, ttyS1 and ttyUSB0 become COM1, COM3 and COM4.
    int next = 1;
    auto place = [&](const QString &path) {
        while (out.contains(next))
            ++next;
        if (next <= kLastComPort)
            out.insert(next, path);
    };
    for (const char *stem : {"ttyS", "ttyUSB", "ttyACM"}) {
        for (int i = 0;; ++i) {
            const QString path = devDir + u'/' + QLatin1String(stem) + QString::number(i);
            if (!QFileInfo::exists(path))
                break;
            place(path);
        }
    }
    return out;
}

PortMap PortMap::fromEnvironment()
{
    // Tests for being set, not for having content: an empty HT08_PORTS gives an empty map and
    // keeps the settings and the default devices out.
    if (qEnvironmentVariableIsSet("HT08_PORTS"))
        return PortMap(parse(qEnvironmentVariable("HT08_PORTS")));

    auto settings = userSettings();
    MapBuilder builder(settings->fileName() + QStringLiteral(" [Ports]"));
    settings->beginGroup(QStringLiteral("Ports"));
    for (const QString &key : settings->childKeys())
        builder.add(key, settings->value(key).toString());
    settings->endGroup();
    return PortMap(defaults(QStringLiteral("/dev"), builder.map()));
}
