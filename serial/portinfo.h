#pragma once

#include <QString>

// What stands behind a port: a local device, or a serial device server on the network.
enum class PortKind {
    Device,
    RawTcp,    // tcp://HOST:PORT: the line's settings are fixed at the server
    Rfc2217,   // rfc2217://HOST:PORT: the tool sets them at the server
    ModbusTcp, // modbus-tcp://HOST[:PORT]: a Modbus TCP gateway, its line settings its own
};

// The line's rate and format are set at the server, out of the tool's reach.
inline bool LineFixedAtServer(PortKind kind)
{
    return kind == PortKind::RawTcp || kind == PortKind::ModbusTcp;
}

// What the system knows about the device behind a port, without opening it.
struct PortInfo
{
    QString device;      // the mapped path, e.g. /dev/ttyUSB0, or the server's address
    QString description; // a USB adapter's maker and product as sysfs gives them, else empty
    QString byId;        // its stable name under /dev/serial/by-id, else empty
    PortKind kind = PortKind::Device;
};

// Reads sysfs (`ttyClassDir`, normally /sys/class/tty) and the udev links in `byIdDir`.
// Tests pass folders of their own.
PortInfo DescribePort(const QString &devicePath,
                      const QString &ttyClassDir = QStringLiteral("/sys/class/tty"),
                      const QString &byIdDir = QStringLiteral("/dev/serial/by-id"));
