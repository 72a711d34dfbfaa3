#pragma once

// Plain TCP on 127.0.0.1 for tests: a listener on a free port, and blocking reads and writes
// with a time-out. Nothing here ever reaches another address.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace loopback {

inline sockaddr_in address(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on 127.0.0.1 at a port the system chose.
class Listener
{
public:
    explicit Listener(int backlog = 4)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = address(0);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, backlog);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Listener() { close(); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    int port() const { return m_port; }
    int fd() const { return m_fd; }
    // The next connection, or -1 after timeoutMs.
    int accept(int timeoutMs) const
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, never listening, then released).
inline int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A listener made with backlog 0 takes no further connect while this lives: one connect fills
// its queue, and a second one's handshake never ends (the kernel drops its SYN), nor does any
// after it. A connect to it waits until its time-out.
class FullBacklog
{
public:
    explicit FullBacklog(int port)
    {
        const sockaddr_in a = address(port);
        for (int i = 0; i < 2; ++i) {
            const int fd =
                ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (i ? SOCK_NONBLOCK : 0), 0);
            ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
            m_fds.push_back(fd);
        }
    }
    ~FullBacklog()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    FullBacklog(const FullBacklog &) = delete;
    FullBacklog &operator=(const FullBacklog &) = delete;

private:
    std::vector<int> m_fds;
};

// Connects to 127.0.0.1:port whose handshake has not ended (SYN sent), as /proc/net/tcp lists
// them; with a FullBacklog, more than one means that somebody else's connect waits too.
inline int handshakesWaiting(int port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray remote =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    constexpr char kSynSent[] = "02";
    int n = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cells = line.simplified().split(' ');
        if (cells.size() > 3 && cells[2] == remote && cells[3] == kSynSent)
            ++n;
    }
    return n;
}

inline bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads until `want` bytes have come, the peer closed, or timeoutMs passed.
inline QByteArray readFor(int fd, qsizetype want, int timeoutMs)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(timeoutMs);
    QByteArray out;
    while (out.size() < want) {
        const int left = int(duration_cast<milliseconds>(end - steady_clock::now()).count());
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

} // namespace loopback
