#pragma once

// The real ht08-sim on its pseudo-terminal, and the tool side of that line.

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

class SimProcess
{
public:
    ~SimProcess() { stop(SIGKILL); }

    // Starts the simulator and reads the device path from its first line.
    bool start(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(HT08_SIM));
        m_process.setArguments(args);
        m_process.start();
        if (!m_process.waitForStarted(3000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < 3000)
            m_process.waitForReadyRead(100);
        device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return device.startsWith(u"/dev/");
    }

    // Sends a signal and waits for the end; the exit code, or -1 for a crash or hang.
    int stop(int signal = SIGTERM)
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QByteArray stderrText() { return m_process.readAllStandardError(); }

    QString device;

private:
    QProcess m_process;
};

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

    // Writes a request and collects what comes back until 60 ms pass without a byte or
    // waitMs pass in all. elapsedMs: from the write to the last byte received.
    QByteArray transact(const QByteArray &request, int waitMs, qint64 *elapsedMs = nullptr)
    {
        tcflush(m_fd, TCIFLUSH);
        QElapsedTimer t;
        t.start();
        if (::write(m_fd, request.constData(), size_t(request.size())) != request.size())
            return {};
        QByteArray got;
        qint64 last = 0;
        while (t.elapsed() < waitMs) {
            pollfd p{m_fd, POLLIN, 0};
            const int idle = got.isEmpty() ? int(waitMs - t.elapsed()) : 60;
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
