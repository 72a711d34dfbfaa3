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
// serial ports. Ports whose map entry is a network address go to the network library instead.
class PosixSerialLibrary final : public SerialLibrary
{
public:
    explicit PosixSerialLibrary(PortMap map = PortMap::fromEnvironment(),
                                QString lockDirectory = UucpLock::defaultDirectory(),
                                TtyUsers users = TtyUsers());
    ~PosixSerialLibrary() override;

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
    OpenError lastOpenError(int port) const override
    {
        return m_net.handles(port) ? m_net.lastOpenError(port) : m_openErrors.value(port);
    }
    PortInfo portInfo(int port) const override
    {
        return m_net.handles(port) ? m_net.portInfo(port) : DescribePort(m_map.device(port));
    }
    int lastSystemError(int port) const override
    {
        return m_net.handles(port) ? m_net.lastSystemError(port) : m_ioErrors.value(port);
    }
    OpenError checkPort(int port) override;
    bool openWaits(int port) const override { return m_net.openWaits(port); }
    void setInUseAllowed(int port, bool allowed) override;
    // Waits up to usecs, or until a stop signal (stopsignals.h) has come.
    bool waitForReadyRead(int port, int usecs) override;
    int readDescriptor(int port) const override;

    const PortMap &portMap() const { return m_map; }
    NetSerialLibrary &network() { return m_net; }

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
    NetSerialLibrary m_net;
};
