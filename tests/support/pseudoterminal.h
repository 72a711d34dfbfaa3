#pragma once

// A pseudo-terminal for tests: the test holds the master, the slave is what the tool opens.
// (Not "pty.h": that is the C library's openpty header.)

#include <QByteArray>
#include <QString>

#include <asm/termbits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

struct Pty
{
    int master = -1;
    QString slave; // "/dev/pts/N"

    Pty()
    {
        // Without O_CLOEXEC: a child that is to hold the master besides its slave inherits it.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        grantpt(master);
        unlockpt(master);
        char name[128] = {};
        ptsname_r(master, name, sizeof name);
        slave = QString::fromLocal8Bit(name);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Hangs the slave up.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // The slave's settings, as seen from the master.
    termios2 settings() const
    {
        termios2 t{};
        ioctl(master, TCGETS2, &t);
        return t;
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
