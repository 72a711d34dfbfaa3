#pragma once

#include "netport.h"
#include "portmap.h"
#include "sio.h"
#include "ttyusers.h"
#include "uucplock.h"

#include <QByteArray>
#include <QMap>
#include <QSet>

#include <map>

// Milliseconds left to a deadline as a poll(2) time-out: never negative (which would wait
// forever), at most INT_MAX.
int PollTimeoutMs(std::int64_t leftMs);

// The serial library on POSIX termios. Port n is the device the port map gives for COMn.
// A device held by another program (TIOCEXCL, flock, or a UUCP lock file of a live process
// under any name the device has) is refused before anything on it is touched; so is one that
// is the system console or that another program uses without a lock (a getty, a shell),
// unless setInUseAllowed says so.
// An open takes all three holds itself and its close releases exactly those, after putting
// back the line settings and modem lines it found. Opens are non-blocking and change no line
// setting until sio_ioctl. Listing asks only the file system. Pseudo-terminals work like
// serial ports.
class TermiosSerialLibrary final : public SerialLibrary
{
public:
    explicit TermiosSerialLibrary(PortMap map, QString lockDirectory = UucpLock::defaultDirectory(),
                                  TtyUsers users = TtyUsers());
    ~TermiosSerialLibrary() override;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int state) override;
    int sio_RTS(int port, int state) override;
    int sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t *timeoutMs) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) override;
    int sio_read(int port, char *buf, int len) override;
    int sio_write(int port, const char *buf, int len) override;
    // A character device exists at the port's path.
    bool isPortPresent(int port) override;
    OpenError lastOpenError(int port) const override { return m_openErrors.value(port); }
    PortInfo portInfo(int port) const override { return DescribePort(m_map.device(port)); }
    int lastSystemError(int port) const override { return m_ioErrors.value(port); }
    OpenError checkPort(int port) override;
    void setInUseAllowed(int port, bool allowed) override;
    // Waits up to usecs, or until a stop signal (stopsignals.h) has come.
    bool waitForReadyRead(int port, int usecs) override;
    int readDescriptor(int port) const override;

private:
    struct Open
    {
        int fd = -1;
        std::uint32_t writeTimeoutMs = 100; // until the port object sets its own
        bool lost = false;
        bool exclusiveSet = false; // TIOCEXCL is ours to clear
        QString lockFile;          // the UUCP lock file we made, if any
        int lockFd = -1;           // its flock
        QByteArray foundSettings;  // the termios2 found at open, put back at close
        int foundModemLines = -1;  // TIOCM_* found at open; -1: the device has none
        bool modemLinesChanged = false;
    };
    Open *find(int port);
    int setModemLine(int port, int bit, int state);
    int refuse(int port, int result, const OpenError &error);
    void restoreFoundState(const Open &open);
    // Every lock file that may name the device (UucpLock::lockFilePaths).
    QStringList lockFiles(const QString &device) const;

    PortMap m_map;
    QString m_lockDirectory;
    TtyUsers m_users;
    QSet<int> m_inUseAllowed;
    bool m_lockDirectoryWarned = false;
    bool m_othersHiddenTold = false;
    std::map<int, Open> m_open;
    QMap<int, OpenError> m_openErrors;
    QMap<int, int> m_ioErrors; // errno of the last failed write or setting, per port
};

// The serial library the programs use. Each port goes to the library its map entry names:
// a device to termios, a serial device server's address to the network library. The map
// does not change, so a port keeps its library.
class PosixSerialLibrary final : public SerialLibrary
{
public:
    explicit PosixSerialLibrary(PortMap map = PortMap::fromEnvironment(),
                                QString lockDirectory = UucpLock::defaultDirectory(),
                                TtyUsers users = TtyUsers())
        : m_map(map), m_termios(std::move(map), std::move(lockDirectory), std::move(users)),
          m_net(m_map)
    {
    }

    int sio_open(int port) override { return backend(port).sio_open(port); }
    int sio_close(int port) override { return backend(port).sio_close(port); }
    int sio_ioctl(int port, int baudCode, int mode) override
    {
        return backend(port).sio_ioctl(port, baudCode, mode);
    }
    int sio_flowctrl(int port, int mode) override { return backend(port).sio_flowctrl(port, mode); }
    int sio_DTR(int port, int state) override { return backend(port).sio_DTR(port, state); }
    int sio_RTS(int port, int state) override { return backend(port).sio_RTS(port, state); }
    int sio_getbaud(int port) override { return backend(port).sio_getbaud(port); }
    int sio_GetWriteTimeouts(int port, std::uint32_t *timeoutMs) override
    {
        return backend(port).sio_GetWriteTimeouts(port, timeoutMs);
    }
    int sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) override
    {
        return backend(port).sio_SetWriteTimeouts(port, timeoutMs);
    }
    int sio_read(int port, char *buf, int len) override
    {
        return backend(port).sio_read(port, buf, len);
    }
    int sio_write(int port, const char *buf, int len) override
    {
        return backend(port).sio_write(port, buf, len);
    }
    bool isPortPresent(int port) override { return backend(port).isPortPresent(port); }
    OpenError lastOpenError(int port) const override { return backend(port).lastOpenError(port); }
    PortInfo portInfo(int port) const override { return backend(port).portInfo(port); }
    PortKind portKind(int port) const override { return m_map.kind(port); }
    OpenError checkPort(int port) override { return backend(port).checkPort(port); }
    void setInUseAllowed(int port, bool allowed) override
    {
        backend(port).setInUseAllowed(port, allowed);
    }
    int lastSystemError(int port) const override { return backend(port).lastSystemError(port); }
    bool openWaits(int port) const override { return backend(port).openWaits(port); }
    int readDescriptor(int port) const override { return backend(port).readDescriptor(port); }
    bool waitForReadyRead(int port, int usecs) override
    {
        return backend(port).waitForReadyRead(port, usecs);
    }

    const PortMap &portMap() const { return m_map; }

private:
    // The one place that tells the two libraries apart.
    bool onNetwork(int port) const { return m_map.kind(port) != PortKind::Device; }
    SerialLibrary &backend(int port)
    {
        return onNetwork(port) ? static_cast<SerialLibrary &>(m_net) : m_termios;
    }
    const SerialLibrary &backend(int port) const
    {
        return onNetwork(port) ? static_cast<const SerialLibrary &>(m_net) : m_termios;
    }

    PortMap m_map;
    TermiosSerialLibrary m_termios;
    NetSerialLibrary m_net;
};
