// Uses the kernel's termios2 (for rates without a Bxxxx constant); <termios.h> must not be
// included in this file, since it clashes with <asm/termbits.h>.
#include "posixserial.h"

#include "seriallog.h"

#include <algorithm>
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {
// Unix98 pseudo-terminal slaves use majors 136..143.
constexpr unsigned kPtyFirstMajor = 136;
constexpr unsigned kPtyLastMajor = 143;

bool isPseudoTerminal(int fd)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    return maj >= kPtyFirstMajor && maj <= kPtyLastMajor;
}

int setTermios(int fd, const termios2 &t)
{
    return ioctl(fd, TCSETS2, &t);
}

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

int PollTimeoutMs(std::int64_t leftMs)
{
    return int(std::clamp<std::int64_t>(leftMs, 0, std::numeric_limits<int>::max()));
}

PosixSerialLibrary::PosixSerialLibrary(PortMap map, QString lockDirectory)
    : m_map(std::move(map)), m_lockDirectory(std::move(lockDirectory)), m_net(m_map)
{
}

PosixSerialLibrary::~PosixSerialLibrary()
{
    while (!m_open.empty())
        sio_close(m_open.begin()->first);
}

PosixSerialLibrary::Open *PosixSerialLibrary::find(int port)
{
    auto it = m_open.find(port);
    return it == m_open.end() ? nullptr : &it->second;
}

bool PosixSerialLibrary::isPortPresent(int port)
{
    if (m_net.handles(port))
        return m_net.isPortPresent(port);
    const QByteArray path = m_map.device(port).toLocal8Bit();
    struct stat st
    {
    };
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

int PosixSerialLibrary::refuse(int port, int result, const OpenError &error)
{
    m_openErrors.insert(port, error);
    qCDebug(lcSerial, "COM%d not opened: %s (%s)", port, qPrintable(OpenCauseText(error)),
            qPrintable(error.detail));
    return result;
}

int PosixSerialLibrary::sio_open(int port)
{
    if (m_net.handles(port))
        return m_net.sio_open(port);
    m_openErrors.remove(port);
    const QString device = m_map.device(port);
    if (find(port))
        return refuse(port, SIO_BUSY,
                      {OpenCause::Busy, EBUSY, device + QStringLiteral(": open here")});
    if (device.isEmpty())
        return refuse(port, SIO_BADPORT,
                      {OpenCause::Gone, ENOENT, QStringLiteral("not in the port map")});
    const QByteArray path = device.toLocal8Bit();

    // Every check that needs no descriptor comes first: opening raises DTR and RTS.
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0)
        return refuse(port, SIO_BADPORT, OpenErrorFromErrno(errno, device));
    if (!S_ISCHR(st.st_mode))
        return refuse(port, SIO_OPENFAIL, OpenErrorFromErrno(ENOTTY, device));
    const QString lockPath = UucpLock::lockFilePath(m_lockDirectory, device);
    if (const pid_t holder = UucpLock::liveHolder(lockPath))
        return refuse(port, SIO_BUSY,
                      {OpenCause::Busy, 0,
                       QStringLiteral("%1 held by process %2").arg(lockPath).arg(holder)});

    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const OpenError e = OpenErrorFromErrno(errno, device);
        return refuse(port,
                      e.cause == OpenCause::Gone   ? SIO_BADPORT
                      : e.cause == OpenCause::Busy ? SIO_BUSY
                                                   : SIO_OPENFAIL,
                      e);
    }
    // From here a refusal only closes the descriptor again: no flush, no flag cleared.
    auto refuseOpen = [&](int result, const OpenError &e) {
        ::close(fd);
        return refuse(port, result, e);
    };
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) // not a terminal
        return refuseOpen(SIO_OPENFAIL, OpenErrorFromErrno(errno, device));
    // TIOCEXCL keeps other programs out, but not root: root must look for it.
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return refuseOpen(SIO_BUSY,
                          {OpenCause::Busy, 0, device + QStringLiteral(": TIOCEXCL set")});
    // The lock also catches a second open of the same device from this process.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuseOpen(SIO_BUSY, {OpenCause::Busy, 0, device + QStringLiteral(": flock held")});
    QString ownLock;
    pid_t holder = 0;
    switch (UucpLock::acquire(lockPath, &holder)) {
    case UucpLock::Result::Taken:
        ownLock = lockPath;
        break;
    case UucpLock::Result::HeldByOther:
        return refuseOpen(SIO_BUSY,
                          {OpenCause::Busy, 0,
                           QStringLiteral("%1 held by process %2").arg(lockPath).arg(holder)});
    case UucpLock::Result::NoLockDirectory:
        // Said once: a scan opens ports many times.
        if (!std::exchange(m_lockDirectoryWarned, true))
            qCWarning(lcSerial, "cannot write lock files in %s; ports are opened without them",
                      qPrintable(m_lockDirectory));
        break;
    }
    const bool exclusiveSet = ioctl(fd, TIOCEXCL) == 0;
    // Bytes left in the device from before this open belong to somebody else's exchange.
    ioctl(fd, TCFLSH, TCIOFLUSH);
    Open opened;
    opened.fd = fd;
    opened.exclusiveSet = exclusiveSet;
    opened.lockFile = ownLock;
    m_open[port] = opened;
    return SIO_OK;
}

int PosixSerialLibrary::sio_close(int port)
{
    if (m_net.handles(port))
        return m_net.sio_close(port);
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    if (p->exclusiveSet)
        ioctl(p->fd, TIOCNXCL);
    ::close(p->fd); // releases the flock
    if (!p->lockFile.isEmpty())
        UucpLock::release(p->lockFile);
    m_open.erase(port);
    return SIO_OK;
}

int PosixSerialLibrary::sio_ioctl(int port, int baudCode, int mode)
{
    if (m_net.handles(port))
        return m_net.sio_ioctl(port, baudCode, mode);
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    const int rate = sioBaudFromCode(baudCode);
    const int parity = mode & MODE_PARITY;
    if (rate == 0 || (mode & MODE_DATA_BITS) != BIT_8 ||
        (parity != P_NONE && parity != P_ODD && parity != P_EVEN) || (mode & ~MODE_ALL) != 0)
        return SIO_BADPARM;

    termios2 t{};
    if (ioctl(p->fd, TCGETS2, &t) != 0)
        return SIO_FAIL;
    // Raw 8-bit line: no echo, no line editing, no character translation, reads never wait.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                           IXOFF | IXANY | INPCK);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    if (mode & STOP_2)
        t.c_cflag |= CSTOPB;
    if (parity == P_ODD)
        t.c_cflag |= PARENB | PARODD;
    else if (parity == P_EVEN)
        t.c_cflag |= PARENB;
    t.c_ispeed = t.c_ospeed = speed_t(rate);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    if (setTermios(p->fd, t) == 0)
        return SIO_OK;
    // A pseudo-terminal carries no parity bits, and the kernel refuses some parity-only
    // changes there; the rest of the settings still apply.
    if (errno == EINVAL && parity != P_NONE && isPseudoTerminal(p->fd)) {
        t.c_cflag &= ~tcflag_t(PARENB | PARODD);
        if (setTermios(p->fd, t) == 0)
            return SIO_OK;
    }
    return SIO_FAIL;
}

int PosixSerialLibrary::sio_flowctrl(int port, int mode)
{
    if (m_net.handles(port))
        return m_net.sio_flowctrl(port, mode);
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    termios2 t{};
    if (ioctl(p->fd, TCGETS2, &t) != 0)
        return SIO_FAIL;
    const termios2 before = t;
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF);
    if (mode & FLOW_HW)
        t.c_cflag |= CRTSCTS;
    if (mode & FLOW_SW)
        t.c_iflag |= IXON | IXOFF;
    if (t.c_cflag == before.c_cflag && t.c_iflag == before.c_iflag)
        return SIO_OK;
    return setTermios(p->fd, t) == 0 ? SIO_OK : SIO_FAIL;
}

int PosixSerialLibrary::setModemLine(int port, int bit, int state)
{
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    if (state != 0 && state != 1)
        return SIO_BADPARM;
    int bits = bit;
    if (ioctl(p->fd, state ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return SIO_OK;
    // Pseudo-terminals and some adapters have no modem-control lines.
    return (errno == ENOTTY || errno == EINVAL) ? SIO_OK : SIO_FAIL;
}

int PosixSerialLibrary::sio_DTR(int port, int state)
{
    if (m_net.handles(port))
        return m_net.sio_DTR(port, state);
    return setModemLine(port, TIOCM_DTR, state);
}
int PosixSerialLibrary::sio_RTS(int port, int state)
{
    if (m_net.handles(port))
        return m_net.sio_RTS(port, state);
    return setModemLine(port, TIOCM_RTS, state);
}

int PosixSerialLibrary::sio_getbaud(int port)
{
    if (m_net.handles(port))
        return m_net.sio_getbaud(port);
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    termios2 t{};
    if (ioctl(p->fd, TCGETS2, &t) != 0)
        return SIO_FAIL;
    return int(t.c_ospeed);
}

int PosixSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t *timeoutMs)
{
    if (m_net.handles(port))
        return m_net.sio_GetWriteTimeouts(port, timeoutMs);
    Open *p = find(port);
    if (!p || !timeoutMs)
        return SIO_BADPORT;
    *timeoutMs = p->writeTimeoutMs;
    return SIO_OK;
}

int PosixSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs)
{
    if (m_net.handles(port))
        return m_net.sio_SetWriteTimeouts(port, timeoutMs);
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    p->writeTimeoutMs = timeoutMs;
    return SIO_OK;
}

int PosixSerialLibrary::sio_read(int port, char *buf, int len)
{
    if (m_net.handles(port))
        return m_net.sio_read(port, buf, len);
    Open *p = find(port);
    if (!p || len < 0)
        return SIO_BADPORT;
    if (p->lost)
        return SIO_HANGUP;
    pollfd pfd{p->fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) < 0)
        return errno == EINTR ? 0 : SIO_FAIL;
    if (pfd.revents & POLLIN) {
        const ssize_t n = ::read(p->fd, buf, size_t(len));
        if (n > 0)
            return int(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        if (n < 0 && errno != EIO)
            return SIO_FAIL;
        // EIO, or end of file: gone only when poll says so too (raw reads may return 0).
        if (n == 0 && !(pfd.revents & (POLLHUP | POLLERR)))
            return 0;
    } else if (!(pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        return 0;
    }
    p->lost = true;
    return SIO_HANGUP;
}

int PosixSerialLibrary::sio_write(int port, const char *buf, int len)
{
    if (m_net.handles(port))
        return m_net.sio_write(port, buf, len);
    Open *p = find(port);
    if (!p || len < 0)
        return SIO_BADPORT;
    const std::int64_t deadline = nowMs() + p->writeTimeoutMs;
    int done = 0;
    while (done < len) {
        const ssize_t n = ::write(p->fd, buf + done, size_t(len - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return done ? done : SIO_FAIL;
        const std::int64_t left = deadline - nowMs();
        if (left <= 0)
            return done ? done : SIO_WRITETIMEOUT;
        pollfd pfd{p->fd, POLLOUT, 0};
        const int r = poll(&pfd, 1, PollTimeoutMs(left));
        if (r == 0)
            return done ? done : SIO_WRITETIMEOUT;
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return done ? done : SIO_FAIL;
    }
    return done;
}

bool PosixSerialLibrary::waitForReadyRead(int port, int usecs)
{
    if (m_net.handles(port))
        return m_net.waitForReadyRead(port, usecs);
    Open *p = find(port);
    if (!p)
        return false;
    if (p->lost)
        return true; // the next read reports the loss
    pollfd pfd{p->fd, POLLIN, 0};
    const timespec wait{usecs / 1000000, long(usecs % 1000000) * 1000};
    return ppoll(&pfd, 1, &wait, nullptr) > 0;
}

int PosixSerialLibrary::readDescriptor(int port) const
{
    if (m_net.handles(port))
        return m_net.readDescriptor(port);
    const auto it = m_open.find(port);
    return it == m_open.end() || it->second.lost ? -1 : it->second.fd;
}
