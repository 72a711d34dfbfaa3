/*
 * Carries the serial calls over TCP sockets. sio_open resolves the address, connects and, for RFC
 * 2217, agrees on the COM-PORT option; only then does the Connection enter m_open, where the other
 * calls find it by port. pump reads the socket into input, for RFC 2217 through the Telnet
 * decoder, whose answers gather in replies until flushReplies sends them; commands go that way
 * too. The sockets are non-blocking, so waits are polls against a deadline. A lost connection is
 * marked gone and stays until sio_close. m_mutex guards only the maps, so another thread must not
 * close a port in use.
 */
#include "netport.h"

#include "global.h"
#include "seriallog.h"
#include "settings.h"
#include "stopsignals.h"
#include "waitcancel.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kReadChunk = 4096;
// Input kept for sio_read beyond this is dropped (nobody reads a port this far behind).
constexpr qsizetype kMaxInput = 1 << 20;
// A dead server is noticed within about this long even while nothing is sent.
constexpr int kKeepAliveIdleS = 10;
// With nothing received, probes start after 10 s; three unanswered ones 3 s apart end the
// connection, about 10 + 3 * 3 = 19 s after the last traffic.
constexpr int kKeepAliveIntervalS = 3;
constexpr int kKeepAliveCount = 3;
constexpr int kDataBits = 8;
// The tail of what a server sent that may hold its parting words, and their longest shown.
constexpr qsizetype kPartingBytes = 256;
constexpr qsizetype kMaxPartingText = 120;

// The last line of plain text in what a server sent before closing (ser2net writes "Port
// already in use" when another client has the port); empty when it is no such text.
QString PartingWords(const QByteArray &data)
{
    // Searched from the end: "Port already in use\r\n" splits into the text with its '\r' and an
    // empty piece. The empty piece is skipped and trimming drops the '\r'.
    const QList<QByteArray> lines = data.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (line.isEmpty())
            continue;
        // A byte above 0x7F fails whether char is signed (negative, below ' ') or unsigned (above
        // '~'), so what passes is plain ASCII.
        const bool plain =
            std::all_of(line.cbegin(), line.cend(), [](char ch) { return ch >= ' ' && ch <= '~'; });
        // Only the last line that is not empty counts: binary data after some text ends the
        // search, and the text is not shown.
        if (!plain || line.size() > kMaxPartingText)
            return {};
        return QString::fromLatin1(line);
    }
    return {};
}

std::atomic<int> g_defaultConnectTimeoutMs{0}; // 0: not set by the program

int msLeft(Clock::time_point deadline)
{
    // A deadline in the past must become 0, because poll takes a negative time-out as "wait for
    // ever". The upper bound keeps the count within int; waitFd loops if a wait that long runs out
    // early.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

// What waitFd returns when the thread's open was given up or a stop signal came.
constexpr int kWaitCancelled = -2;

// Waits for events on fd until the deadline: the poll revents, 0 at the deadline, -1 on error,
// kWaitCancelled as soon as the thread's cancel descriptor or the stop descriptor is readable.
int waitFd(int fd, short events, Clock::time_point deadline)
{
    pollfd pfd[3] = {{fd, events, 0}, {WaitCancel::fd(), POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    for (;;) {
        const int left = msLeft(deadline);
        // A negative descriptor is skipped by poll(2).
        const int r = poll(pfd, 3, left);
        // Looked at before fd, so that giving up wins when both are ready at once.
        if (r > 0 && (pfd[1].revents || pfd[2].revents))
            return kWaitCancelled;
        // This can be POLLERR or POLLHUP without the event asked for; the caller's next call on fd
        // then tells the error.
        if (r > 0)
            return pfd[0].revents;
        if (r < 0 && errno != EINTR)
            return -1;
        // left was taken before the poll, so even a deadline already passed gets one poll without
        // waiting, and a descriptor that is ready is still reported. After EINTR the loop polls
        // again with the time that remains.
        if (left == 0)
            return 0;
    }
}

// The thread's waits have been given up, or a stop signal came.
bool cancelledWait()
{
    pollfd pfd[2] = {{WaitCancel::fd(), POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    // A time-out of 0 only looks. A failed poll counts as not cancelled.
    return poll(pfd, 2, 0) > 0;
}

// A name lookup on its own thread, so that a slow resolver holds up nothing and the wait can
// be given up; then the thread finishes alone and frees what it found. It says that it has
// finished through a pipe, which the wait polls.
struct Lookup
{
    Lookup()
    {
        // Without a pipe the lookup still works: poll skips the -1, and resolve finds the finished
        // flag when its wait ends at the deadline.
        if (::pipe2(done, O_CLOEXEC | O_NONBLOCK) != 0)
            done[0] = done[1] = -1;
    }
    // Runs when the last of the two holders, the waiting call and the lookup thread, lets go, so
    // the thread cannot write to a descriptor closed under it. result is not freed here: resolve
    // has taken it, or the thread has freed its list itself.
    ~Lookup()
    {
        for (int fd : done)
            if (fd >= 0)
                ::close(fd);
    }
    // Guards the flags, status and result. Under it exactly one of finished and abandoned becomes
    // true, and that decides who owns the address list.
    std::mutex mutex;
    int done[2] = {-1, -1};
    bool finished = false;
    bool abandoned = false;
    int status = 0;
    addrinfo *result = nullptr;
};

struct AddrInfoDeleter
{
    void operator()(addrinfo *a) const
    {
        if (a)
            freeaddrinfo(a);
    }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

addrinfo hints(int flags)
{
    addrinfo h{};
    h.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list each address once for every type, and
    // connectAny would try it again and again.
    h.ai_socktype = SOCK_STREAM;
    h.ai_flags = flags;
    return h;
}

// How a name lookup or a connect ended before its answer.
enum class GaveUp { No, Deadline, Cancelled };

// The addresses of host:port: status 0 and the list, the getaddrinfo error, or EAI_AGAIN with
// gaveUp set when the deadline passed or the wait was given up first.
int resolve(const NetAddress &a, Clock::time_point deadline, AddrList &out, GaveUp &gaveUp)
{
    gaveUp = GaveUp::No;
    const QByteArray host = a.host.toUtf8();
    const QByteArray service = QByteArray::number(a.port);
    addrinfo *list = nullptr;
    // A numeric host is settled here at once, with no resolver and no thread. A failure only means
    // that the host is a name, so its error is dropped.
    const addrinfo numeric = hints(AI_NUMERICHOST | AI_NUMERICSERV);
    if (getaddrinfo(host.constData(), service.constData(), &numeric, &list) == 0) {
        out.reset(list);
        return 0;
    }
    auto lookup = std::make_shared<Lookup>();
    // The thread may outlive this call, so it holds copies of host and service and a share of the
    // Lookup, and no reference to anything on the stack.
    std::thread([lookup, host, service] {
        addrinfo *found = nullptr;
        const addrinfo h = hints(AI_NUMERICSERV | AI_ADDRCONFIG);
        const int status = getaddrinfo(host.constData(), service.constData(), &h, &found);
        std::lock_guard lock(lookup->mutex);
        // resolve has returned and nobody will take the list, so it is freed here.
        if (lookup->abandoned) {
            if (found)
                freeaddrinfo(found);
            return;
        }
        lookup->status = status;
        lookup->result = found;
        lookup->finished = true;
        const char byte = 1;
        // Written after finished is set and under the same lock, so a waiter woken by this byte
        // finds the result. The pipe holds nothing else, and the byte is not read: the Lookup ends
        // with the wait.
        [[maybe_unused]] const ssize_t n = ::write(lookup->done[1], &byte, 1);
    }).detach();

    for (;;) {
        {
            std::lock_guard lock(lookup->mutex);
            if (lookup->finished) {
                // Ownership moves to out, whose deleter frees the list. On a failed lookup it is
                // null and status tells why.
                out.reset(std::exchange(lookup->result, nullptr));
                return lookup->status;
            }
        }
        const int ready = waitFd(lookup->done[0], POLLIN, deadline);
        if (ready > 0)
            continue;
        std::lock_guard lock(lookup->mutex);
        // The lookup may have finished between the end of the wait and this lock. Its answer is
        // then used, even just past the deadline; abandoning it here would leak the list, since
        // the thread has already handed it over.
        if (lookup->finished)
            continue;
        lookup->abandoned = true;
        gaveUp = ready == kWaitCancelled ? GaveUp::Cancelled : GaveUp::Deadline;
        return EAI_AGAIN;
    }
}

// Called before connect, so the options hold from the first byte. Their results are not looked at:
// an option the system refuses leaves its default and does not stop the connection. TCP_NODELAY
// keeps a short request from waiting for the acknowledgement of an earlier one.
void tuneSocket(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof kKeepAliveIdleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof kKeepAliveIntervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveCount, sizeof kKeepAliveCount);
}

// Tries the addresses in order until one connects: the socket, or -1 with the error of the
// last try (ETIMEDOUT when the deadline passed, ECANCELED when the wait was given up).
int connectAny(const addrinfo *list, Clock::time_point deadline, int &error)
{
    // Stands when the list is empty and no address is tried.
    error = EADDRNOTAVAIL;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        // Non-blocking from the start, so that connect returns with EINPROGRESS and waitFd can end
        // the wait at the deadline or on a cancel.
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                ai->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        tuneSocket(fd);
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            const int ready = waitFd(fd, POLLOUT, deadline);
            // The addresses share one deadline: a silent first address can use it up, and those
            // after it are then not tried. An address that refuses at once leaves the rest of the
            // time to the next.
            if (ready == 0 || ready == kWaitCancelled) {
                ::close(fd);
                error = ready == 0 ? ETIMEDOUT : ECANCELED;
                return -1; // the time is up for every address
            }
            // Writable means that the connect has ended, not that it succeeded; SO_ERROR holds its
            // outcome, 0 or for instance ECONNREFUSED.
            int soError = 0;
            socklen_t len = sizeof soError;
            if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno ? errno : EIO;
            r = soError == 0 ? 0 : -1;
            // Puts the late error where an immediate failure of connect leaves its own, so that
            // both are read from errno below.
            errno = soError;
        }
        if (r == 0)
            return fd;
        error = errno;
        ::close(fd);
    }
    return -1;
}

// Maps the parity bits to the RFC 2217 values. The default is reached only by P_NONE, as validMode
// has turned the other parities away.
std::uint8_t parityValue(int mode)
{
    switch (mode & MODE_PARITY) {
    case P_ODD:
        return TelnetComPort::ParityOdd;
    case P_EVEN:
        return TelnetComPort::ParityEven;
    default:
        return TelnetComPort::ParityNone;
    }
}

// Checks the settings for raw TCP as well, though nothing is sent there: 8 data bits, parity none,
// odd or even, a known baud code and no bit outside MODE_ALL. Either number of stop bits passes.
bool validMode(int baudCode, int mode)
{
    const int parity = mode & MODE_PARITY;
    return sioBaudFromCode(baudCode) != 0 && (mode & MODE_DATA_BITS) == BIT_8 &&
           (parity == P_NONE || parity == P_ODD || parity == P_EVEN) && (mode & ~MODE_ALL) == 0;
}
} // namespace

// ---- NetSerialLibrary

struct NetSerialLibrary::Connection
{
    // Owned by the library, not by this struct: whoever drops a Connection must close fd, as
    // sio_close and the library's destructor do.
    int fd = -1;
    NetAddress address;
    TelnetComPort telnet;
    QByteArray input;   // received data not yet read
    QByteArray replies; // negotiation answers not yet sent
    // Each open starts again from this value; sio_SetWriteTimeouts changes it for the current
    // connection only.
    std::uint32_t writeTimeoutMs = 100;
    int rate = 0; // RFC 2217: confirmed by the server; raw TCP: as given
    // Set when a send or receive finds the connection ended, and not cleared again. Input received
    // before that can still be read.
    bool gone = false;
    QByteArray lastData; // the last data bytes received, for the server's parting words

    bool rfc2217() const { return address.kind == PortKind::Rfc2217; }
};

// Copies the addresses and the time-out once, so a later change of the map or of the default does
// not reach this library. A port for which the map gives no address is left out, and sio_open
// refuses it.
NetSerialLibrary::NetSerialLibrary(const PortMap &map)
    : m_connectTimeoutMs(defaultConnectTimeoutMs())
{
    for (auto it = map.devices().cbegin(); it != map.devices().cend(); ++it)
        if (const auto a = map.address(it.key()))
            m_addresses.insert(it.key(), *a);
}

NetSerialLibrary::~NetSerialLibrary()
{
    for (auto &[port, c] : m_open)
        ::close(c->fd);
}

std::optional<NetAddress> NetSerialLibrary::address(int port) const
{
    if (!handles(port))
        return std::nullopt;
    return m_addresses.value(port);
}

void NetSerialLibrary::setConnectTimeoutMs(int ms)
{
    m_connectTimeoutMs = std::max(ms, 1);
}

void NetSerialLibrary::setDefaultConnectTimeoutMs(int ms)
{
    // At least 1, because a stored 0 would read as "not set" in defaultConnectTimeoutMs.
    g_defaultConnectTimeoutMs = std::max(ms, 1);
}

int NetSerialLibrary::defaultConnectTimeoutMs()
{
    if (const int set = g_defaultConnectTimeoutMs)
        return set;
    bool ok = false;
    // Text that is no number, zero and negative values in the settings fall back to
    // kDefaultConnectTimeoutMs.
    const int saved =
        userSettings()->value(QStringLiteral("Network/ConnectTimeoutMs")).toString().toInt(&ok);
    return ok && saved > 0 ? saved : kDefaultConnectTimeoutMs;
}

// The pointer is used after the lock is released. That holds because opening or closing other
// ports does not move a Connection; only closing this port ends it.
NetSerialLibrary::Connection *NetSerialLibrary::find(int port)
{
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(port);
    return it == m_open.end() ? nullptr : it->second.get();
}

OpenError NetSerialLibrary::lastOpenError(int port) const
{
    std::lock_guard lock(m_mutex);
    return m_openErrors.value(port);
}

void NetSerialLibrary::setOpenError(int port, const OpenError &error)
{
    // An error with cause None erases the entry, and lastOpenError then returns a default
    // OpenError for the port.
    std::lock_guard lock(m_mutex);
    if (error.cause == OpenCause::None)
        m_openErrors.remove(port);
    else
        m_openErrors.insert(port, error);
}

int NetSerialLibrary::refuse(int port, int result, const OpenError &error)
{
    setOpenError(port, error);
    qCDebug(lcSerial, "COM%d not opened: %s (%s)", port, qPrintable(OpenCauseText(error)),
            qPrintable(error.detail));
    return result;
}

PortInfo NetSerialLibrary::portInfo(int port) const
{
    PortInfo info;
    const auto a = address(port);
    if (!a)
        return info;
    info.kind = a->kind;
    info.device = a->toString();
    switch (a->kind) {
    case PortKind::Rfc2217:
        info.description =
            QCoreApplication::translate("NetPort", "RFC 2217 串口服务器 %1").arg(a->hostAndPort());
        break;
    case PortKind::ModbusTcp:
        info.description =
            QCoreApplication::translate("NetPort", "Modbus TCP 网关 %1: 串口设置由网关设定")
                .arg(a->hostAndPort());
        break;
    default:
        info.description = QCoreApplication::translate(
                               "NetPort", "原始 TCP 串口服务器 %1: 波特率和数据格式由服务器设定")
                               .arg(a->hostAndPort());
        break;
    }
    return info;
}

int NetSerialLibrary::sio_open(int port)
{
    // Clears what an earlier attempt or a lost connection left, so that lastOpenError speaks of
    // this attempt.
    setOpenError(port, {});
    const auto a = address(port);
    if (!a)
        return refuse(port, SIO_BADPORT,
                      {OpenCause::Gone, ENOENT, QStringLiteral("not a network address")});
    const QString where = a->toString();
    if (find(port))
        return refuse(port, SIO_BUSY,
                      {OpenCause::Busy, EBUSY, where + QStringLiteral(": open here")});

    // One deadline covers lookup, connect and negotiation: with 3000 ms, a lookup of 1000 ms
    // leaves 2000 ms for the other two.
    const auto deadline = Clock::now() + milliseconds(m_connectTimeoutMs);
    AddrList list;
    GaveUp lookupGaveUp = GaveUp::No;
    const int status = resolve(*a, deadline, list, lookupGaveUp);
    if (lookupGaveUp != GaveUp::No) {
        const bool cancelled = lookupGaveUp == GaveUp::Cancelled;
        return refuse(port, SIO_OPENFAIL,
                      {cancelled ? OpenCause::Cancelled : OpenCause::ConnectTimeout,
                       cancelled ? ECANCELED : ETIMEDOUT, where + QStringLiteral(": name lookup")});
    }
    if (status != 0) {
        // EAI_AGAIN is the resolver's own answer here; resolve's use of it for a wait given up was
        // handled above.
        const bool unknown = status == EAI_NONAME || status == EAI_NODATA || status == EAI_FAIL ||
                             status == EAI_AGAIN;
        return refuse(
            port, SIO_BADPORT,
            {unknown ? OpenCause::NameNotFound : OpenCause::Other, status == EAI_SYSTEM ? errno : 0,
             where + QStringLiteral(": ") + QString::fromLocal8Bit(gai_strerror(status))});
    }
    int error = 0;
    const int fd = connectAny(list.get(), deadline, error);
    if (fd < 0) {
        const OpenCause cause = NetCauseFromErrno(error);
        return refuse(
            port, cause == OpenCause::Refused ? SIO_BADPORT : SIO_OPENFAIL,
            {cause, error,
             where + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))});
    }

    // Kept out of m_open until the negotiation is done, so the other calls cannot find a half-open
    // port. Until then a failure must close fd by hand.
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->address = *a;
    if (c->rfc2217()) {
        c->replies += c->telnet.start();
        bool cancelled = false;
        while (c->telnet.comPort() == TelnetComPort::ComPortState::Asked) {
            if (!flushReplies(*c) || !pump(*c))
                break;
            // pump may just have taken the answer. Waiting without this check could run to the
            // deadline for data that has already been read.
            if (c->telnet.comPort() != TelnetComPort::ComPortState::Asked)
                break;
            const int ready = waitFd(fd, POLLIN, deadline);
            cancelled = ready == kWaitCancelled;
            if (ready <= 0)
                break;
        }
        const auto state = c->telnet.comPort();
        if (state != TelnetComPort::ComPortState::Agreed) {
            ::close(fd);
            // The order matters: a server that closed leaves the state at Asked just as a time-out
            // does, so gone is asked first, and the time-out is what remains when nothing else
            // fits.
            const OpenCause cause = c->gone     ? OpenCause::ServerClosed
                                    : cancelled ? OpenCause::Cancelled
                                    : state == TelnetComPort::ComPortState::Refused
                                        ? OpenCause::NoComPort
                                        : OpenCause::ConnectTimeout;
            return refuse(port, SIO_OPENFAIL,
                          {cause, 0, where + QStringLiteral(": no COM-PORT option agreed")});
        }
        flushReplies(*c);
    }
    // Whatever the server sent before our settings belongs to nobody's exchange.
    c->input.clear();
    qCDebug(lcSerial, "COM%d connected to %s", port, qPrintable(where));
    std::lock_guard lock(m_mutex);
    m_open[port] = std::move(c);
    return SIO_OK;
}

int NetSerialLibrary::sio_close(int port)
{
    std::unique_ptr<Connection> c;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(port);
        if (it == m_open.end())
            return SIO_BADPORT;
        // Taken out under the lock and closed after it, so the map no longer offers the descriptor
        // when its number becomes free for reuse.
        c = std::move(it->second);
        m_open.erase(it);
        // A connection the server ended: why, for the one who asks after the loss.
        if (c->gone) {
            OpenError closed{OpenCause::ServerClosed, 0,
                             c->address.toString() + QStringLiteral(": closed by the server")};
            // Read from lastData and not from input, because the caller may have read input empty
            // before closing.
            closed.serverText = PartingWords(c->lastData);
            m_openErrors.insert(port, closed);
        }
    }
    ::close(c->fd);
    return SIO_OK;
}

bool NetSerialLibrary::pump(Connection &c)
{
    if (c.gone)
        return false;
    char buf[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            // feed appends only the data left once Telnet is taken out, so the bytes from this
            // offset on are the new ones. They are copied to lastData before the trimming below,
            // which would shift the offset.
            const qsizetype before = c.input.size();
            if (c.rfc2217())
                c.telnet.feed(buf, n, c.input, c.replies);
            else
                c.input.append(buf, n);
            c.lastData = (c.lastData + c.input.sliced(before)).right(kPartingBytes);
            // The oldest bytes go: with 1000 bytes over the limit, the first 1000 are removed.
            if (c.input.size() > kMaxInput)
                c.input.remove(0, c.input.size() - kMaxInput);
            // A short read means the socket held no more, which saves one recv. A close right
            // behind it is found by the next pump.
            if (n < qsizetype(sizeof buf))
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of stream, or the connection was reset.
        c.gone = true;
        qCDebug(lcSerial, "%s: connection closed by the server (%s)",
                qPrintable(c.address.toString()), n == 0 ? "end of stream" : std::strerror(errno));
        return false;
    }
    flushReplies(c);
    return true;
}

// True means that the connection still stands, not that everything was sent: what a full socket
// buffer refuses stays in replies, in order.
bool NetSerialLibrary::flushReplies(Connection &c)
{
    while (!c.replies.isEmpty() && !c.gone) {
        // Without MSG_NOSIGNAL, sending on a connection the server has closed would raise SIGPIPE,
        // which by default ends the program; this way it is an error of send.
        const ssize_t n = ::send(c.fd, c.replies.constData(), size_t(c.replies.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.replies.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true; // sent with the next write or pump
        c.gone = true;
        return false;
    }
    return !c.gone;
}

bool NetSerialLibrary::awaitAnswers(Connection &c,
                                    std::initializer_list<TelnetComPort::Command> commands)
{
    // Its own deadline, since the port is open by now and the one of sio_open has passed on.
    const auto deadline = Clock::now() + milliseconds(m_connectTimeoutMs);
    for (;;) {
        if (!flushReplies(c) || !pump(c))
            return false;
        // Asks only whether each command has an answer, whatever its value; sio_ioctl compares the
        // values. It comes before the wait because pump may already have read the last answer.
        if (std::all_of(commands.begin(), commands.end(),
                        [&](auto cmd) { return c.telnet.answer(cmd).has_value(); }))
            return true;
        if (waitFd(c.fd, POLLIN, deadline) <= 0)
            return false;
    }
}

int NetSerialLibrary::sio_ioctl(int port, int baudCode, int mode)
{
    Connection *c = find(port);
    if (!c)
        return SIO_BADPORT;
    if (!validMode(baudCode, mode))
        return SIO_BADPARM;
    const int rate = sioBaudFromCode(baudCode);
    if (!c->rfc2217()) {
        c->rate = rate; // the server's settings stand; this only sizes the time-outs
        return SIO_OK;
    }
    using T = TelnetComPort;
    const std::uint8_t parity = parityValue(mode);
    const std::uint8_t stop = (mode & STOP_2) ? T::StopTwo : T::StopOne;
    // The four commands are only queued here. awaitAnswers sends them together, so they cost about
    // one round trip and not four.
    c->replies += c->telnet.command(T::SetBaudRate, std::uint32_t(rate));
    c->replies += c->telnet.command(T::SetDataSize, kDataBits);
    c->replies += c->telnet.command(T::SetParity, parity);
    c->replies += c->telnet.command(T::SetStopSize, stop);
    const QString where = c->address.toString();
    if (!awaitAnswers(*c, {T::SetBaudRate, T::SetDataSize, T::SetParity, T::SetStopSize})) {
        // awaitAnswers says only that it failed, so the reason is worked out afterwards: the loss
        // first, then the cancel descriptors, else the time-out.
        setOpenError(port, {c->gone           ? OpenCause::ServerClosed
                            : cancelledWait() ? OpenCause::Cancelled
                                              : OpenCause::ConnectTimeout,
                            0, where + QStringLiteral(": no answer to the line settings")});
        return SIO_FAIL;
    }
    const auto answered = [&](T::Command cmd, std::uint32_t v) {
        return c->telnet.answer(cmd) == v;
    };
    // A server may answer with what it really set: asked for 115200 and answered 9600, the call
    // fails here and c->rate keeps its former value. A missing answer compares unequal too.
    if (!answered(T::SetBaudRate, std::uint32_t(rate)) || !answered(T::SetDataSize, kDataBits) ||
        !answered(T::SetParity, parity) || !answered(T::SetStopSize, stop)) {
        setOpenError(port, {OpenCause::SettingsRefused, 0,
                            QStringLiteral("%1: asked %2 bits/s, the server set %3")
                                .arg(where)
                                .arg(rate)
                                .arg(c->telnet.answer(T::SetBaudRate).value_or(0))});
        return SIO_FAIL;
    }
    c->rate = rate;
    // Bytes of the old settings, at the server or here, are nobody's reply.
    c->replies += c->telnet.command(T::PurgeData, T::PurgeReceive);
    flushReplies(*c);
    c->input.clear();
    return SIO_OK;
}

// Shared by flow control, DTR and RTS. SIO_OK means that the command was sent or is queued on a
// live connection, not that the server carried it out.
int NetSerialLibrary::sendControl(int port, std::uint8_t value)
{
    Connection *c = find(port);
    if (!c)
        return SIO_BADPORT;
    if (!c->rfc2217())
        return SIO_OK; // raw TCP: the server's lines are its own
    // Servers answer only what the device can do (a pseudo-terminal has no modem lines), so
    // there is nothing to wait for.
    c->replies += c->telnet.command(TelnetComPort::SetControl, value);
    return flushReplies(*c) ? SIO_OK : SIO_FAIL;
}

int NetSerialLibrary::sio_flowctrl(int port, int mode)
{
    using T = TelnetComPort;
    // RTS/CTS and XON/XOFF together are refused before the port is looked up; with neither bit
    // set, flow control is switched off.
    if ((mode & FLOW_HW) && (mode & FLOW_SW))
        return SIO_BADPARM; // RFC 2217 has one flow control at a time
    return sendControl(port, (mode & FLOW_HW)   ? T::FlowHardware
                             : (mode & FLOW_SW) ? T::FlowXonXoff
                                                : T::FlowNone);
}

int NetSerialLibrary::sio_DTR(int port, int state)
{
    if (state != 0 && state != 1)
        return SIO_BADPARM;
    return sendControl(port, state ? TelnetComPort::DtrOn : TelnetComPort::DtrOff);
}

int NetSerialLibrary::sio_RTS(int port, int state)
{
    if (state != 0 && state != 1)
        return SIO_BADPARM;
    return sendControl(port, state ? TelnetComPort::RtsOn : TelnetComPort::RtsOff);
}

int NetSerialLibrary::sio_getbaud(int port)
{
    Connection *c = find(port);
    if (!c)
        return SIO_BADPORT;
    // 0 until a sio_ioctl has succeeded on this connection.
    return c->rate;
}

int NetSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t *timeoutMs)
{
    Connection *c = find(port);
    if (!c || !timeoutMs)
        return SIO_BADPORT;
    *timeoutMs = c->writeTimeoutMs;
    return SIO_OK;
}

int NetSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs)
{
    Connection *c = find(port);
    if (!c)
        return SIO_BADPORT;
    // Holds from the next write on. With 0, sio_write still sends what the socket buffer takes at
    // once, but does not wait for room.
    c->writeTimeoutMs = timeoutMs;
    return SIO_OK;
}

int NetSerialLibrary::sio_read(int port, char *buf, int len)
{
    Connection *c = find(port);
    if (!c || len < 0)
        return SIO_BADPORT;
    // The socket is read only when input cannot fill the request: with 300 bytes held and 256
    // asked, 256 are returned and 44 stay, and the next such call pumps first. This call does not
    // wait for data.
    if (c->input.size() < len)
        pump(*c);
    // Data received before a loss is handed out first; SIO_HANGUP follows once input is empty. 0
    // means nothing has come yet.
    if (c->input.isEmpty())
        return c->gone ? SIO_HANGUP : 0;
    const int n = int(std::min<qsizetype>(len, c->input.size()));
    std::copy_n(c->input.constData(), n, buf);
    c->input.remove(0, n);
    return n;
}

int NetSerialLibrary::sio_write(int port, const char *buf, int len)
{
    Connection *c = find(port);
    if (!c || len < 0)
        return SIO_BADPORT;
    const auto deadline = Clock::now() + milliseconds(c->writeTimeoutMs);
    if (!flushReplies(*c))
        return SIO_FAIL;
    // The server asked for a pause: wait for its resume, reading what comes meanwhile.
    while (c->rfc2217() && c->telnet.suspended()) {
        // The pause counts against the same deadline as the sending. A cancel or stop signal ends
        // it as well and is reported as a write time-out.
        if (waitFd(c->fd, POLLIN, deadline) <= 0)
            return SIO_WRITETIMEOUT;
        if (!pump(*c))
            return SIO_FAIL;
    }
    const QByteArray data(buf, len);
    // Telnet takes 0xFF as the start of a command, so RFC 2217 data carries it doubled and wire
    // can be longer than len. Raw TCP sends the bytes unchanged.
    const QByteArray wire = c->rfc2217() ? TelnetComPort::escape(data) : data;
    qsizetype sent = 0;
    while (sent < wire.size()) {
        const ssize_t n = ::send(c->fd, wire.constData() + sent, size_t(wire.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Leaves the loop and does not return, so that the bytes handed over before the loss are
        // still counted below.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            c->gone = true;
            break;
        }
        // Only a full socket buffer waits (a write is short).
        if (waitFd(c->fd, POLLOUT, deadline) <= 0)
            break;
    }
    if (sent == wire.size())
        return len;
    // Count the data bytes that went whole; half of a doubled 0xFF goes with the next send.
    int whole = 0;
    qsizetype at = 0;
    for (int i = 0; i < len; ++i) {
        // Walks the data along its place on the wire: 41 FF 42 travels as 41 FF FF 42. With 3 wire
        // bytes sent, 41 and the doubled FF fit and 42 would need a fourth, so 2 is returned.
        const qsizetype size = (c->rfc2217() && std::uint8_t(buf[i]) == TelnetComPort::IAC) ? 2 : 1;
        if (at + size > sent) {
            if (at < sent)
                c->replies.append(char(TelnetComPort::IAC));
            break;
        }
        at += size;
        ++whole;
    }
    // A partial count goes before the error; a loss stays in gone, and the next write fails on it.
    if (whole > 0)
        return whole;
    return c->gone ? SIO_FAIL : SIO_WRITETIMEOUT;
}

bool NetSerialLibrary::waitForReadyRead(int port, int usecs)
{
    Connection *c = find(port);
    if (!c)
        return false;
    // Bytes already in input no longer make the socket readable, so a poll alone would sleep on
    // them. A lost connection counts as ready so that the reader goes on to sio_read and gets
    // SIO_HANGUP.
    if (!c->input.isEmpty() || c->gone)
        return true;
    pollfd pfd[2] = {{c->fd, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    // Split into seconds and nanoseconds: 1500000 becomes 1 s and 500000000 ns.
    const timespec wait{usecs / 1000000, long(usecs % 1000000) * 1000};
    // Also true for a stop signal or a Telnet command without data, so sio_read may still return 0
    // afterwards. An interrupted wait gives false.
    return ppoll(pfd, 2, &wait, nullptr) > 0;
}

int NetSerialLibrary::readDescriptor(int port) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_open.find(port);
    // A socket closed by the server stays readable, so a loop watching it would wake without end;
    // -1 once the loss is known prevents that.
    return it == m_open.end() || it->second->gone ? -1 : it->second->fd;
}

std::optional<std::uint8_t> NetSerialLibrary::modemState(int port) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(port);
    if (it == m_open.end() || !it->second->rfc2217())
        return std::nullopt;
    return it->second->telnet.modemState();
}
