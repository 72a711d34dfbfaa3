/*
 * Puts a serial device on a loopback TCP port and, when wanted, a slow link in front of that port.
 * Ser2net picks a port for each entry, writes it back into the caller's list and returns once the
 * ports are taken, so an entry's URL is meaningful only after a successful start. DelayProxy
 * listens from construction and serves one connection at a time on its own thread. Bytes it
 * receives wait in a queue per direction, stamped with the time they may leave. Each class ends
 * its process or thread in its destructor.
 */
#pragma once

// A real ser2net on 127.0.0.1 in front of devices of the test's (the simulator's pty), with
// its own YAML configuration in a temporary folder, and a TCP proxy of the test's own that
// delays every byte (a slow network). Loopback only.

#include "loopback.h"
#include "programrun.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <signal.h>
#include <thread>

class Ser2net
{
public:
    // One accepter: "tcp" (raw) or "rfc2217", on a free port, in front of `device` whose
    // line ser2net opens at `line` (such as "19200n81").
    struct Entry
    {
        // Only "rfc2217" selects the telnet accepter; other text gives raw TCP, yet url() still
        // prints it unchanged.
        QString scheme;
        QString device;
        QString line = QStringLiteral("9600n81");
        // Overwritten by start(), whatever the caller put here.
        int port = 0;
    };

    ~Ser2net() { stop(SIGKILL); }

    // The sbin folders are tried second because an ordinary user's PATH often lacks them. Empty
    // when neither search finds the program.
    static QString binary()
    {
        QString path = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(
                QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        return path;
    }

    // Writes the configuration, starts ser2net and waits until every accepter listens.
    bool start(QList<Entry> &entries)
    {
        QString yaml;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            Entry &e = entries[i];
            e.port = loopback::closedPort();
            const QString accepter = e.scheme == u"rfc2217"
                                         ? QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1")
                                         : QStringLiteral("tcp,127.0.0.1,%1");
            yaml += QStringLiteral("connection: &con%1\n"
                                   "  accepter: %2\n"
                                   "  connector: serialdev,%3,%4,local\n")
                        .arg(i)
                        .arg(accepter.arg(e.port), e.device, e.line);
        }
        QFile f(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!f.open(QIODevice::WriteOnly) || f.write(yaml.toUtf8()) < 0)
            return false;
        // Flushes the buffered text to disk before ser2net reads it.
        f.close();
        m_process.setProgram(binary());
        // With -n ser2net stays in the foreground, so m_process remains the server that stop()
        // signals.
        m_process.setArguments({QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"),
                                f.fileName(), QStringLiteral("-P"),
                                m_dir.filePath(QStringLiteral("ser2net.pid"))});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(ProgramEnvironment(m_dir.path(), QString()));
        m_process.start();
        if (!m_process.waitForStarted(3000))
            return false;
        // One 10 s limit covers all entries together, and an early exit of ser2net ends the wait
        // at once.
        QElapsedTimer t;
        t.start();
        for (const Entry &e : entries) {
            while (!listening(e.port)) {
                if (t.elapsed() > 10000 || m_process.state() == QProcess::NotRunning)
                    return false;
                QThread::msleep(20);
            }
        }
        return true;
    }

    void stop(int signal = SIGTERM)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    // Holds stderr too, as the channels are merged; each call returns only what came since the
    // last.
    QByteArray output() { return m_process.readAll(); }

    static QString url(const Entry &e)
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(e.scheme).arg(e.port);
    }

private:
    // Someone listens at the port: binding it fails (checked without connecting, which would
    // open the device).
    static bool listening(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback::address(port);
        // Other bind errors do not count as taken. errno is read before close(), which could
        // change it.
        const bool taken =
            ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno == EADDRINUSE;
        ::close(fd);
        return taken;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
};

// Forwards connections from its own port to `targetPort`, each byte `delayMs` late both ways.
class DelayProxy
{
public:
    DelayProxy(int targetPort, int delayMs) : m_target(targetPort), m_delayMs(delayMs)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~DelayProxy()
    {
        // The thread uses the members, so it must be joined before they are destroyed.
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_listener.port(); }
    QString url(const QString &scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port());
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Pending
    {
        Clock::time_point due;
        QByteArray bytes;
    };

    void run()
    {
        while (!m_stop) {
            // The short wait lets the loop notice m_stop within about 50 ms while no client comes.
            const int client = m_listener.accept(50);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = loopback::address(m_target);
            if (::connect(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            relay(client, server);
            ::close(client);
            ::close(server);
        }
    }
    void relay(int client, int server)
    {
        std::deque<Pending> toServer, toClient;
        bool open = true;
        // After either side closes, queued bytes are still delivered; m_stop drops them instead.
        while (!m_stop && (open || !toServer.empty() || !toClient.empty())) {
            const auto now = Clock::now();
            for (auto *q : {&toServer, &toClient}) {
                // The delay is constant and the clock steady, so the front is always due first.
                while (!q->empty() && q->front().due <= now) {
                    loopback::writeAll(q == &toServer ? server : client, q->front().bytes);
                    q->pop_front();
                }
            }
            if (!open) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // Waiting at most 5 ms bounds the extra lateness: with a 100 ms delay, bytes read at 0
            // leave at roughly 100 to 105 ms.
            if (::poll(p, 2, 5) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                // Hang-ups and errors go to recv() as well, whose result of 0 or less ends the
                // relay.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[4096];
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    open = false; // the rest still goes out, late like everything else
                    break;
                }
                (i == 0 ? toServer : toClient)
                    .push_back(
                        {Clock::now() + std::chrono::milliseconds(m_delayMs), QByteArray(buf, n)});
            }
        }
    }

    loopback::Listener m_listener;
    int m_target;
    int m_delayMs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
