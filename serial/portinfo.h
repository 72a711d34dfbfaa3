#pragma once

#include <QString>

// What the system knows about the device behind a port, without opening it.
struct PortInfo
{
    QString device;      // the mapped path, e.g. /dev/ttyUSB0
    QString description; // a USB adapter's maker and product as sysfs gives them, else empty
    QString byId;        // its stable name under /dev/serial/by-id, else empty
};

// Reads sysfs (`ttyClassDir`, normally /sys/class/tty) and the udev links in `byIdDir`.
// Tests pass folders of their own.
PortInfo DescribePort(const QString &devicePath,
                      const QString &ttyClassDir = QStringLiteral("/sys/class/tty"),
                      const QString &byIdDir = QStringLiteral("/dev/serial/by-id"));
