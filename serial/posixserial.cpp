// Uses the kernel's termios2 (for rates without a Bxxxx constant); <termios.h> must not be
// included in this file, since it clashes with <asm/termbits.h>.
#include "posixserial.h"

#include "seriallog.h"
#include "stopsignals.h"

#include <algorithm>
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <cstring>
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

// A failed fstat counts as "no", so the special treatment of pseudo-terminals is applied only
// where the device number proves one.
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

// The steady clock keeps the deadlines built on it right when the system time is changed.
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// TCSETS2 takes effect at once and does not wait for queued output, which is why restoreFoundState
// drains the port before it calls this.
int setTermios(int fd, const termios2 &t)
{
    return ioctl(fd, TCSETS2, &t);
}

// Works from the path, for the case where open() has failed and there is no descriptor to ask.
bool isPseudoTerminalPath(const QByteArray &path)
{
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    return maj >= kPtyFirstMajor && maj <= kPtyLastMajor;
}

// The sio_* result for an open refused for this cause.
int resultFor(OpenCause cause)
{
    // The sio codes are coarser than the causes. Permission, NotTerminal, NoUart and Other all end
    // as SIO_OPENFAIL; the exact cause is kept by refuse().
    switch (cause) {
    case OpenCause::Gone:
        return SIO_BADPORT;
    case OpenCause::Busy:
    case OpenCause::Console:
    case OpenCause::InUse:
    case OpenCause::StaleExclusive:
    case OpenCause::HiddenHolder:
    case OpenCause::StaleLock:
        return SIO_BUSY;
    default:
        return SIO_OPENFAIL;
    }
}

// A port in use, as the user is told it.
OpenError inUseError(const TtyUser &user, const QString &device)
{
    switch (user.kind) {
    case TtyUser::Kind::Console:
        return {OpenCause::Console, 0, device + QStringLiteral(": a system console")};
    case TtyUser::Kind::NoUart:
        return {OpenCause::NoUart, 0, device + QStringLiteral(": no UART (sysfs type 0)")};
    case TtyUser::Kind::ControllingTerminal:
    case TtyUser::Kind::Opener: {
        OpenError e(OpenCause::InUse, 0,
                    QStringLiteral("%1: %2 %3 (%4)")
                        .arg(device, user.kind == TtyUser::Kind::Opener
                                         ? QStringLiteral("open in process")
                                         : QStringLiteral("controlling terminal of process"))
                        .arg(user.pid)
                        .arg(user.program));
        // Set as fields besides being written into the detail: OpenCauseText builds the user's
        // text from the fields, while the detail goes to the log.
        e.pid = user.pid;
        e.program = user.program;
        return e;
    }
    case TtyUser::Kind::None:
        break;
    }
    return {};
}

// A lock file's live holder, named as far as it is known.
OpenError lockHeldError(const UucpLock::Holder &h)
{
    OpenError e(OpenCause::Busy, 0,
                QStringLiteral("%1 held by process %2").arg(h.lockPath).arg(h.pid));
    // check() takes any pid other than 0 as a held lock, but only a positive one names a process.
    // Otherwise the fields stay empty and the user reads just that the port is taken.
    if (h.pid > 0) {
        e.pid = h.pid;
        e.program = h.program;
    }
    return e;
}

OpenError staleLockError(const UucpLock::Holder &h)
{
    OpenError e(OpenCause::StaleLock, h.staleError,
                QStringLiteral("%1: stale, and cannot be removed: %2")
                    .arg(h.lockPath, QString::fromLocal8Bit(std::strerror(h.staleError))));
    e.lockFile = h.lockPath;
    return e;
}

// Output still queued in the driver gets this long to leave before the settings change.
constexpr int kDrainPollMs = 2;
void drainOutput(int fd, std::int64_t limitMs)
{
    // Polls the queue length instead of waiting in a drain call, which could block without end
    // while flow control holds the output back. The poll without descriptors is a 2 ms sleep. A
    // limit of 0 waits for nothing, and a failing TIOCOUTQ ends the wait.
    const std::int64_t deadline = nowMs() + limitMs;
    int queued = 0;
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && nowMs() < deadline)
        poll(nullptr, 0, kDrainPollMs);
}

} // namespace

int PollTimeoutMs(std::int64_t leftMs)
{
    // A negative timeout would make poll wait for ever, and write timeouts are 32-bit unsigned, so
    // they can exceed an int. -5 becomes 0 and 4294967295 becomes 2147483647.
    return int(std::clamp<std::int64_t>(leftMs, 0, std::numeric_limits<int>::max()));
}

TermiosSerialLibrary::TermiosSerialLibrary(PortMap map, QString lockDirectory, TtyUsers users)
    : m_map(std::move(map)), m_lockDirectory(std::move(lockDirectory)), m_users(std::move(users))
{
}

TermiosSerialLibrary::~TermiosSerialLibrary()
{
    // sio_close erases the entry, so the loop takes the first one afresh each time instead of
    // keeping an iterator. Going through sio_close also puts each port's settings back and
    // releases its locks.
    while (!m_open.empty())
        sio_close(m_open.begin()->first);
}

TermiosSerialLibrary::Open *TermiosSerialLibrary::find(int port)
{
    auto it = m_open.find(port);
    return it == m_open.end() ? nullptr : &it->second;
}

bool TermiosSerialLibrary::isPortPresent(int port)
{
    const QByteArray path = m_map.device(port).toLocal8Bit();
    struct stat st
    {
    };
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The way out for refused opens: it keeps the error under the port's number and passes the result
// through, so a caller can refuse in one return statement. The result is the coarse sio code, the
// error the full story.
int TermiosSerialLibrary::refuse(int port, int result, const OpenError &error)
{
    m_openErrors.insert(port, error);
    qCDebug(lcSerial, "COM%d not opened: %s (%s)", port, qPrintable(OpenCauseText(error)),
            qPrintable(error.detail));
    return result;
}

// Busy: the process holding an flock on the device, as the open's user reads it.
OpenError TermiosSerialLibrary::flockHeldError(const QString &device, qint64 holder) const
{
    OpenError e(OpenCause::Busy, 0,
                QStringLiteral("%1: flock held by process %2").arg(device).arg(holder));
    e.pid = holder;
    e.program = m_users.program(holder);
    return e;
}

OpenError TermiosSerialLibrary::checkPort(int port)
{
    // No open follows here that could run into an flock, so the null pointer makes check() look
    // for its holder now.
    return check(port, nullptr);
}

// The order of the tests decides what is reported when several things stand in the way: a missing
// device, a wrong kind of file, a lock file, an flock, missing access rights, then use without a
// lock. With flockAfterOpen given, the search for an flock holder may be put off; the flag then
// tells sio_open to make it if its own flock fails.
OpenError TermiosSerialLibrary::check(int port, bool *flockAfterOpen)
{
    const QString device = m_map.device(port);
    if (device.isEmpty())
        return {OpenCause::Gone, ENOENT, QStringLiteral("not in the port map")};
    const QByteArray path = device.toLocal8Bit();
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0)
        return OpenErrorFromErrno(errno, device);
    if (!S_ISCHR(st.st_mode) || m_users.isOtherDevice(device))
        return OpenErrorFromErrno(ENOTTY, device);
    const UucpLock::Holder lock = UucpLock::liveHolder(lockFiles(device));
    if (lock.pid)
        return lockHeldError(lock);
    if (lock.staleError)
        return staleLockError(lock);
    // Relies on holds() to set flockKnown whenever it is asked for the flock, because
    // flockAfterOpen is null in just that case and must not be written through below.
    TtyHolds holds = m_users.holds(device, flockAfterOpen == nullptr);
    const bool accessible = ::access(path.constData(), R_OK | W_OK) == 0;
    // Saved at once, as the calls that follow may overwrite errno. It has a meaning only when
    // access() failed.
    const int accessErrno = errno;
    const OpenError use = inUseError(holds.user, device);
    // Where something else refuses the open, the flock still comes first in what is said.
    if (!holds.flockKnown && (!accessible || use.cause != OpenCause::None))
        holds.flockHolder = m_users.flockHolder(device);
    else if (!holds.flockKnown)
        *flockAfterOpen = true;
    if (holds.flockHolder)
        return flockHeldError(device, holds.flockHolder);
    if (!accessible)
        return OpenErrorFromErrno(accessErrno, device);
    // Comes last, since it is a remark and not a refusal: it is given only when nothing else was
    // found, and letsOpen() accepts it.
    if (use.cause == OpenCause::None && holds.othersHidden)
        return {OpenCause::OthersHidden, 0,
                device + QStringLiteral(": /proc hides other users' processes")};
    return use;
}

QStringList TermiosSerialLibrary::lockFiles(const QString &device) const
{
    // Both check() and sio_open take their list from here, so the lock files looked at beforehand
    // are the ones acquired later.
    return UucpLock::lockFilePaths(m_lockDirectory, device, m_users.sources().devDir);
}

void TermiosSerialLibrary::setInUseAllowed(int port, bool allowed)
{
    // The permission stays until it is withdrawn; sio_open reads it without using it up. It covers
    // only the causes that mayBeForced() names, so a lock held by another program still refuses
    // the open.
    if (allowed)
        m_inUseAllowed.insert(port);
    else
        m_inUseAllowed.remove(port);
}

int TermiosSerialLibrary::sio_open(int port)
{
    // Drops the error of an earlier attempt, so that after a successful open none is left under
    // this number.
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
    bool flockAfterOpen = false;
    const OpenError seen = check(port, &flockAfterOpen);
    const bool forced = seen.mayBeForced() && m_inUseAllowed.contains(port);
    if (!seen.letsOpen() && !forced)
        return refuse(port, resultFor(seen.cause), seen);
    if (forced)
        qCWarning(lcSerial, "COM%d: opened as asked, though %s", port, qPrintable(seen.detail));
    // Said once: a scan opens ports many times.
    if (seen.cause == OpenCause::OthersHidden && !std::exchange(m_othersHiddenTold, true))
        qCInfo(lcSerial, "COM%d: %s; opened all the same", port, qPrintable(OpenCauseText(seen)));

    // O_NONBLOCK keeps the open from waiting for a carrier and makes later writes return EAGAIN,
    // which sio_write turns into a wait with a deadline. O_NOCTTY keeps the port from becoming
    // this process's controlling terminal. O_CLOEXEC keeps the descriptor, and the flock with it,
    // from passing to programs started later.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // The kernel refuses a pseudo-terminal whose TIOCEXCL outlived its program; only a
        // privileged open could clear it.
        bool othersHidden = false;
        if (err == EBUSY && isPseudoTerminalPath(path) &&
            m_users.openers(device, -1, &othersHidden).isEmpty())
            return refuse(
                port, SIO_BUSY,
                othersHidden
                    ? OpenError{OpenCause::HiddenHolder, err,
                                device + QStringLiteral(": TIOCEXCL set, by no process seen; "
                                                        "/proc hides other users' processes")}
                    : OpenError{OpenCause::StaleExclusive, err,
                                device +
                                    QStringLiteral(": TIOCEXCL set, and no process holds it")});
        return refuse(port, resultFor(OpenCauseFromErrno(err)), OpenErrorFromErrno(err, device));
    }
    // From here a refusal only closes the descriptor again: no flush, no flag cleared.
    auto refuseOpen = [&](int result, const OpenError &e) {
        ::close(fd);
        return refuse(port, result, e);
    };
    // Serves twice: the call proves that the device is a terminal, and its result, read before
    // this library changes anything, is what sio_close puts back.
    termios2 found{};
    if (ioctl(fd, TCGETS2, &found) != 0) // not a terminal
        return refuseOpen(SIO_OPENFAIL, OpenErrorFromErrno(errno, device));
    // TIOCEXCL keeps other programs out, but not root: root must look for it, and may clear
    // one that no process holds any more.
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        // On a real serial port the flag goes away with the last close, so a set flag means a live
        // holder and no search is needed. A pseudo-terminal can keep the flag while its master
        // stays open, so there the openers decide.
        if (!isPseudoTerminal(fd) || !m_users.openers(device, fd).isEmpty())
            return refuseOpen(SIO_BUSY,
                              {OpenCause::Busy, 0, device + QStringLiteral(": TIOCEXCL set")});
        ioctl(fd, TIOCNXCL);
        qCWarning(lcSerial, "%s: %s; cleared", qPrintable(device),
                  qPrintable(OpenCauseText({OpenCause::StaleExclusive})));
    }
    // The lock also catches a second open of the same device from this process.
    // A process the walk did not see may hold one: it has the device open, so this open moved
    // none of its lines; it is named as the check before the open would have.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Looked up only if check() put the search off; otherwise it has already looked and found
        // no holder.
        const qint64 holder = flockAfterOpen ? m_users.flockHolder(device) : 0;
        // This process is not named as the holder: that would mean the device is open here under
        // another COM number.
        if (holder && holder != ::getpid())
            return refuseOpen(SIO_BUSY, flockHeldError(device, holder));
        return refuseOpen(SIO_BUSY, {OpenCause::Busy, 0, device + QStringLiteral(": flock held")});
    }
    QString ownLock;
    int lockFd = -1;
    UucpLock::Holder holder;
    const QStringList lockPaths = lockFiles(device);
    // Comes after all the other checks, so a refusal further up leaves no lock file behind. Once
    // the lock is taken nothing below refuses, and the entry in m_open makes sure that sio_close
    // releases it.
    switch (UucpLock::acquire(lockPaths, &holder, &lockFd)) {
    case UucpLock::Result::Taken:
        ownLock = lockPaths.first();
        break;
    case UucpLock::Result::HeldByOther:
        return refuseOpen(SIO_BUSY, lockHeldError(holder));
    case UucpLock::Result::StaleKept:
        return refuseOpen(SIO_BUSY, staleLockError(holder));
    case UucpLock::Result::NoLockDirectory:
        // Said once: a scan opens ports many times.
        if (!std::exchange(m_lockDirectoryWarned, true))
            qCWarning(lcSerial, "cannot write lock files in %s; ports are opened without them",
                      qPrintable(m_lockDirectory));
        break;
    }
    Open opened;
    opened.fd = fd;
    opened.lockFile = ownLock;
    opened.lockFd = lockFd;
    opened.foundSettings = QByteArray(reinterpret_cast<const char *>(&found), sizeof found);
    // -1 marks lines that cannot be read, as on a pseudo-terminal; restoreFoundState then leaves
    // them alone.
    if (ioctl(fd, TIOCMGET, &opened.foundModemLines) != 0)
        opened.foundModemLines = -1;
    // Remembers whether the flag was really set, so that sio_close clears only what this open put
    // there.
    opened.exclusiveSet = ioctl(fd, TIOCEXCL) == 0;
    // Bytes left in the device from before this open belong to somebody else's exchange; when
    // the user took a port in use, they belong to its other user.
    if (!forced)
        ioctl(fd, TCFLSH, TCIOFLUSH);
    m_open[port] = opened;
    return SIO_OK;
}

void TermiosSerialLibrary::restoreFoundState(const Open &p)
{
    // Must come first: a change of rate or lines while bytes are still leaving would garble them.
    // The port's write timeout limits the wait.
    drainOutput(p.fd, p.writeTimeoutMs);
    if (p.modemLinesChanged && p.foundModemLines >= 0) {
        // Only the two output lines are put back. If DTR was found raised and RTS dropped, "on"
        // holds DTR and "off" holds RTS, so one call raises the first and the other drops the
        // second.
        int on = p.foundModemLines & (TIOCM_DTR | TIOCM_RTS);
        int off = ~p.foundModemLines & (TIOCM_DTR | TIOCM_RTS);
        if (on)
            ioctl(p.fd, TIOCMBIS, &on);
        if (off)
            ioctl(p.fd, TIOCMBIC, &off);
    }
    termios2 found{};
    if (p.foundSettings.size() == int(sizeof found)) {
        std::memcpy(&found, p.foundSettings.constData(), sizeof found);
        if (setTermios(p.fd, found) != 0)
            qCDebug(lcSerial, "settings not put back: %s", std::strerror(errno));
    }
}

int TermiosSerialLibrary::sio_close(int port)
{
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    // The order matters. Restoring the state and clearing TIOCEXCL need the open descriptor, and
    // the lock file goes only after the close, so a program that waits for it to vanish finds the
    // device free. The entry is erased last because p points into it.
    if (!p->lost) // a device that has gone keeps nothing
        restoreFoundState(*p);
    if (p->exclusiveSet)
        ioctl(p->fd, TIOCNXCL);
    ::close(p->fd); // releases the flock
    if (!p->lockFile.isEmpty())
        UucpLock::release(p->lockFile, p->lockFd);
    m_open.erase(port);
    return SIO_OK;
}

int TermiosSerialLibrary::sio_ioctl(int port, int baudCode, int mode)
{
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    const int rate = sioBaudFromCode(baudCode);
    const int parity = mode & MODE_PARITY;
    // Everything is checked before the line is touched, so a refused call leaves the settings as
    // they were. Only 8 data bits with no, odd or even parity pass; any bit outside MODE_ALL is
    // refused too.
    if (rate == 0 || (mode & MODE_DATA_BITS) != BIT_8 ||
        (parity != P_NONE && parity != P_ODD && parity != P_EVEN) || (mode & ~MODE_ALL) != 0)
        return SIO_BADPARM;

    // Starts from the current settings, so whatever is not named below survives, hardware flow
    // control (CRTSCTS) included. IXON and IXOFF are cleared, however, so software flow control
    // has to be set again with sio_flowctrl after this call.
    termios2 t{};
    if (ioctl(p->fd, TCGETS2, &t) != 0) {
        m_ioErrors.insert(port, errno);
        return SIO_FAIL;
    }
    // Raw 8-bit line: no echo, no line editing, no character translation, reads never wait.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                           IXOFF | IXANY | INPCK);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
    // BOTHER tells the kernel to take the speed fields as plain bits per second; shifted by
    // IBSHIFT it says the same for input. CLOCAL ignores the carrier line, so a device that does
    // not drive it still works.
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    if (mode & STOP_2)
        t.c_cflag |= CSTOPB;
    if (parity == P_ODD)
        t.c_cflag |= PARENB | PARODD;
    else if (parity == P_EVEN)
        t.c_cflag |= PARENB;
    t.c_ispeed = t.c_ospeed = speed_t(rate);
    // With both at 0 a read on an empty line returns 0, which looks like end of file; sio_read
    // uses poll to tell the two apart.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    m_ioErrors.remove(port);
    if (setTermios(p->fd, t) == 0)
        return SIO_OK;
    // A pseudo-terminal carries no parity bits, and the kernel refuses some parity-only
    // changes there; the rest of the settings still apply.
    if (errno == EINVAL && parity != P_NONE && isPseudoTerminal(p->fd)) {
        // Tried once more without parity. If this fails as well, the errno kept below is the one
        // from this second attempt.
        t.c_cflag &= ~tcflag_t(PARENB | PARODD);
        if (setTermios(p->fd, t) == 0)
            return SIO_OK;
    }
    m_ioErrors.insert(port, errno);
    return SIO_FAIL;
}

int TermiosSerialLibrary::sio_flowctrl(int port, int mode)
{
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    termios2 t{};
    if (ioctl(p->fd, TCGETS2, &t) != 0)
        return SIO_FAIL;
    const termios2 before = t;
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF);
    // The two bits are independent: a mode may ask for both, and one with neither turns all flow
    // control off.
    if (mode & FLOW_HW)
        t.c_cflag |= CRTSCTS;
    if (mode & FLOW_SW)
        t.c_iflag |= IXON | IXOFF;
    // Leaves the driver alone when nothing would change.
    if (t.c_cflag == before.c_cflag && t.c_iflag == before.c_iflag)
        return SIO_OK;
    return setTermios(p->fd, t) == 0 ? SIO_OK : SIO_FAIL;
}

int TermiosSerialLibrary::setModemLine(int port, int bit, int state)
{
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    if (state != 0 && state != 1)
        return SIO_BADPARM;
    int bits = bit;
    // Set before the call, whatever its outcome, so that sio_close puts the lines back even after
    // a failed attempt.
    p->modemLinesChanged = true;
    if (ioctl(p->fd, state ? TIOCMBIS : TIOCMBIC, &bits) == 0)
        return SIO_OK;
    // Pseudo-terminals and some adapters have no modem-control lines.
    return (errno == ENOTTY || errno == EINVAL) ? SIO_OK : SIO_FAIL;
}

int TermiosSerialLibrary::sio_DTR(int port, int state)
{
    return setModemLine(port, TIOCM_DTR, state);
}
int TermiosSerialLibrary::sio_RTS(int port, int state)
{
    return setModemLine(port, TIOCM_RTS, state);
}

int TermiosSerialLibrary::sio_getbaud(int port)
{
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    termios2 t{};
    if (ioctl(p->fd, TCGETS2, &t) != 0)
        return SIO_FAIL;
    // Asked of the driver and not remembered from sio_ioctl, so it shows the rate the driver
    // holds, which can differ from the one requested.
    return int(t.c_ospeed);
}

int TermiosSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t *timeoutMs)
{
    Open *p = find(port);
    if (!p || !timeoutMs)
        return SIO_BADPORT;
    *timeoutMs = p->writeTimeoutMs;
    return SIO_OK;
}

int TermiosSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs)
{
    Open *p = find(port);
    if (!p)
        return SIO_BADPORT;
    // Counts from the next sio_write on, and also limits the drain in sio_close. With 0 a write
    // still gets one attempt but never waits.
    p->writeTimeoutMs = timeoutMs;
    return SIO_OK;
}

int TermiosSerialLibrary::sio_read(int port, char *buf, int len)
{
    Open *p = find(port);
    if (!p || len < 0)
        return SIO_BADPORT;
    // The loss is final for this open: later reads give the same answer until the port is closed
    // and opened again.
    if (p->lost)
        return SIO_HANGUP;
    // Asks without waiting. The events are needed besides the read itself, because a read of 0
    // bytes alone does not tell an idle line from a closed one.
    pollfd pfd{p->fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) < 0)
        return errno == EINTR ? 0 : SIO_FAIL;
    // Tested before the hang-up bits, so bytes that arrived before the line went are still handed
    // out. A read of 0 bytes counts as nothing yet with POLLIN alone, but as a loss when POLLHUP
    // comes with it; EIO is a loss by itself.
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
    // From now on waitForReadyRead returns at once, readDescriptor gives -1, and sio_close does
    // not try to restore the settings.
    p->lost = true;
    return SIO_HANGUP;
}

int TermiosSerialLibrary::sio_write(int port, const char *buf, int len)
{
    Open *p = find(port);
    if (!p || len < 0)
        return SIO_BADPORT;
    // One deadline for the whole buffer, not for each piece, so a slow line cannot stretch the
    // call by taking a few bytes at a time.
    const std::int64_t deadline = nowMs() + p->writeTimeoutMs;
    m_ioErrors.remove(port);
    int done = 0;
    // Writes first and waits only when the driver takes nothing. If it takes 60 of 100 bytes and
    // then stays full until the deadline, the result is 60; SIO_WRITETIMEOUT is returned only when
    // not a single byte went out.
    while (done < len) {
        const ssize_t n = ::write(p->fd, buf + done, size_t(len - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            m_ioErrors.insert(port, errno);
            return done ? done : SIO_FAIL;
        }
        const std::int64_t left = deadline - nowMs();
        if (left <= 0)
            return done ? done : SIO_WRITETIMEOUT;
        pollfd pfd{p->fd, POLLOUT, 0};
        // A negative result, for instance after a signal, falls through to the next round, where
        // the write is tried again and the deadline still holds.
        const int r = poll(&pfd, 1, PollTimeoutMs(left));
        if (r == 0)
            return done ? done : SIO_WRITETIMEOUT;
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            // A hang-up is kept as EIO because WriteFailureText words that number as a
            // disconnected port.
            m_ioErrors.insert(port, pfd.revents & POLLHUP ? EIO : EBADF);
            return done ? done : SIO_FAIL;
        }
    }
    return done;
}

bool TermiosSerialLibrary::waitForReadyRead(int port, int usecs)
{
    Open *p = find(port);
    if (!p)
        return false;
    if (p->lost)
        return true; // the next read reports the loss
    pollfd pfd[2] = {{p->fd, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    // Splits the microseconds into seconds and nanoseconds: 1500000 becomes 1 s and 500000000 ns.
    const timespec wait{usecs / 1000000, long(usecs % 1000000) * 1000};
    // The stop signal's descriptor takes part only when there is one. True therefore means "look
    // again", not "bytes are there": after a stop signal the next sio_read may return 0. A timeout
    // or an interrupted wait gives false.
    return ppoll(pfd, pfd[1].fd >= 0 ? 2 : 1, &wait, nullptr) > 0;
}

int TermiosSerialLibrary::readDescriptor(int port) const
{
    const auto it = m_open.find(port);
    // A hung-up descriptor always polls as ready, so a caller waiting on it would spin; -1 keeps a
    // lost port out of such a wait.
    return it == m_open.end() || it->second.lost ? -1 : it->second.fd;
}
