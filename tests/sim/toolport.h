#pragma once

// The tool side of the simulator's line, configured by hand as a serial master would.

#include "simprocess.h"
#include "termios2util.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

// The tool's end of the line, configured the way a serial master does it.
class ToolPort
{
public:
    ~ToolPort() { close(); }

    bool open(const QString &device)
    {
        m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return m_fd >= 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // speed: a Bxxxx constant; custom > 0 sets that rate through termios2 instead.
    bool configure(speed_t speed, bool twoStopBits, unsigned custom = 0)
    {
        termios t{};
        if (tcgetattr(m_fd, &t) != 0)
            return false;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        if (twoStopBits)
            t.c_cflag |= CSTOPB;
        else
            t.c_cflag &= ~tcflag_t(CSTOPB);
        cfsetspeed(&t, speed);
        if (tcsetattr(m_fd, TCSANOW, &t) != 0)
            return false;
        return custom == 0 || setCustomRate(m_fd, custom, twoStopBits);
    }

    // A reply has ended once this long passes without a byte: far longer than any pause in a
    // reply, which a loaded machine can stretch well beyond 3.5 characters.
    static constexpr int kReplyEndedMs = 250;

    // Writes a request and collects what comes back until kReplyEndedMs pass without a byte
    // or waitMs pass in all. elapsedMs: from the write to the last byte received.
    QByteArray transact(const QByteArray &request, int waitMs, qint64 *elapsedMs = nullptr)
    {
        QElapsedTimer t;
        if (!send(request, &t))
            return {};
        return collect(t, waitMs, elapsedMs);
    }

    // The first half of transact(): input flushed, the request written, t started.
    bool send(const QByteArray &request, QElapsedTimer *t)
    {
        tcflush(m_fd, TCIFLUSH);
        t->start();
        return ::write(m_fd, request.constData(), size_t(request.size())) == request.size();
    }

    // The second half: what comes back within waitMs of t's start.
    QByteArray collect(const QElapsedTimer &t, int waitMs, qint64 *elapsedMs = nullptr)
    {
        QByteArray got;
        qint64 last = 0;
        while (t.elapsed() < waitMs) {
            pollfd p{m_fd, POLLIN, 0};
            const int idle = got.isEmpty() ? int(waitMs - t.elapsed()) : kReplyEndedMs;
            if (::poll(&p, 1, std::max(idle, 0)) <= 0) {
                if (!got.isEmpty())
                    break;
                continue;
            }
            char buf[512];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, int(n));
                last = t.elapsed();
            }
        }
        if (elapsedMs)
            *elapsedMs = last;
        return got;
    }

private:
    int m_fd = -1;
};
