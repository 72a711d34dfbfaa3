#pragma once

#include "netaddress.h"
#include "portinfo.h"

#include <QMap>
#include <QString>

#include <optional>

// Port numbers -> device paths, serial device servers as tcp://HOST:PORT or
// rfc2217://HOST:PORT, or Modbus TCP gateways as modbus-tcp://HOST[:PORT]. First match wins:
// 1. HT08_PORTS="COM1=/dev/pts/5;COM3=/dev/ttyUSB0" -- when set, it is the whole map;
// 2. the settings store, section "Ports", key "COMn" = device path;
// 3. existing /dev/ttyS0, ttyS1 ... up to the first missing one, then /dev/ttyUSB0 ...,
//    then /dev/ttyACM0 ..., numbered from COM1, skipping numbers that (2) takes.
class PortMap
{
public:
    PortMap() = default;
    explicit PortMap(QMap<int, QString> devices);

    static PortMap fromEnvironment();
    // Parses the HT08_PORTS form. Entries that do not parse are dropped and ones that look
    // wrong kept; each gets one warning on the ht08.serial log.
    static QMap<int, QString> parse(const QString &text);
    // The default scheme over a device folder (tests pass their own folder).
    static QMap<int, QString> defaults(const QString &devDir, const QMap<int, QString> &taken);

    QString device(int port) const { return m_devices.value(port); }
    const QMap<int, QString> &devices() const { return m_devices; }
    // What the entry names: a device (also when there is none), a serial device server or a
    // Modbus TCP gateway.
    PortKind kind(int port) const
    {
        const auto it = m_addresses.constFind(port);
        return it == m_addresses.cend() ? PortKind::Device : it->kind;
    }
    // The server's address when the entry is one.
    std::optional<NetAddress> address(int port) const;

private:
    QMap<int, QString> m_devices;
    QMap<int, NetAddress> m_addresses; // the entries that parse as addresses, parsed once
};
