#pragma once

#include <QMap>
#include <QString>

// Port numbers -> device paths, or serial device servers as tcp://HOST:PORT or
// rfc2217://HOST:PORT. First match wins:
// 1. HT08_PORTS="COM1=/dev/pts/5;COM3=/dev/ttyUSB0" -- when set, it is the whole map;
// 2. the settings store, section "Ports", key "COMn" = device path;
// 3. existing /dev/ttyS0, ttyS1 ... up to the first missing one, then /dev/ttyUSB0 ...,
//    then /dev/ttyACM0 ..., numbered from COM1, skipping numbers that (2) takes.
class PortMap
{
public:
    PortMap() = default;
    explicit PortMap(QMap<int, QString> devices) : m_devices(std::move(devices)) {}

    static PortMap fromEnvironment();
    // Parses the HT08_PORTS form. Entries that do not parse are dropped and ones that look
    // wrong kept; each gets one warning on the ht08.serial log.
    static QMap<int, QString> parse(const QString &text);
    // The default scheme over a device folder (tests pass their own folder).
    static QMap<int, QString> defaults(const QString &devDir, const QMap<int, QString> &taken);

    QString device(int port) const { return m_devices.value(port); }
    const QMap<int, QString> &devices() const { return m_devices; }

private:
    QMap<int, QString> m_devices;
};
