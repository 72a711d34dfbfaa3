#pragma once

// A pseudo-terminal for tests: the test holds the master, the slave is what the tool opens.
// (Not "pty.h": that is the C library's openpty header.)

#include <QByteArray>
#include <QString>

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

struct Pty
{
    // Held: the test keeps the slave open too, in raw mode, so that the line stays up (and keeps
    // its settings) while the tool opens and closes it. Free: only the tool opens the slave.
    enum class Slave { Free, Held };

    int master = -1;
    QString slave;      // "/dev/pts/N"
    int heldSlave = -1; // the test's own descriptor of the slave, when held

    explicit Pty(Slave kind = Slave::Free)
    {
        // Without O_CLOEXEC: a child that is to hold the master besides its slave inherits it.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            closeMaster();
            return;
        }
        char name[128] = {};
        ptsname_r(master, name, sizeof name);
        slave = QString::fromLocal8Bit(name);
        if (kind == Slave::Held) {
            heldSlave = ::open(name, O_RDWR | O_NOCTTY);
            termios2 t{};
            ioctl(master, TCGETS2, &t);
            t.c_iflag &=
                ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            t.c_oflag &= ~tcflag_t(OPOST);
            t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
            t.c_cflag |= CS8; // cfmakeraw's settings
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ioctl(master, TCSETS2, &t);
        }
    }
    ~Pty() { hangUp(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return master >= 0; }

    // Hangs the slave up.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // The far end goes away altogether: the held slave too.
    void hangUp()
    {
        if (heldSlave >= 0)
            ::close(heldSlave);
        heldSlave = -1;
        closeMaster();
    }
    // The slave's settings, as seen from the master.
    termios2 settings() const
    {
        termios2 t{};
        ioctl(master, TCGETS2, &t);
        return t;
    }
    // Reads until `count` bytes have come or `timeoutMs` has passed without more.
    QByteArray read(int count, int timeoutMs = 2000) const
    {
        QByteArray out;
        while (out.size() < count) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, qsizetype(n));
        }
        return out;
    }
    // What the slave's side wrote and the master has not read yet.
    QByteArray readAll() const
    {
        QByteArray out;
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            out.append(buf, qsizetype(n));
        return out;
    }
};
