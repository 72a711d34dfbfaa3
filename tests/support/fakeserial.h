#pragma once

#include "clock.h"
#include "sio.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <unistd.h>

// A serial library with no device behind it: tests say which ports open, queue the bytes that
// each read returns, and read back every call and every write.
class FakeSerialLibrary : public SerialLibrary
{
public:
    QSet<int> openable{1}; // ports whose sio_open succeeds
    QSet<int> present;     // listed as well, but sio_open fails (see openErrors)
    QSet<int> waits;       // ports whose open waits (as a device server's): opened on a thread
    QMap<int, OpenError> openErrors; // what lastOpenError reports after a failed sio_open
    QMap<int, PortInfo> infos;       // what portInfo reports
    int failIoctl = 0;               // result of sio_ioctl
    int baud = 9600;                 // what sio_getbaud reports
    std::deque<int> readResults;   // results for sio_read, taken in order (bytes come from chunks)
    std::deque<QByteArray> chunks; // data for reads that return > 0
    bool flood = false;            // with nothing queued, every read fills its buffer (content
                                   // left as it is)
    QList<QByteArray> written;
    int writeResult = 0; // below 0: sio_write fails so (nothing written), with writeErrno kept
    int writeErrno = 0;
    QList<std::uint32_t> timeoutAtWrite;
    std::uint32_t timeout = 0;
    QStringList calls;
    QSet<int> isOpen;
    // What readDescriptor gives for an open port (-1: none, the port object polls). A read
    // that returns bytes drains it, as reading a device clears its readiness.
    int descriptor = -1;

    // Queues one read that returns these bytes.
    void queueRead(const QByteArray &bytes)
    {
        readResults.push_back(int(bytes.size()));
        chunks.push_back(bytes);
    }

    int sio_open(int port) override
    {
        calls << QStringLiteral("open %1").arg(port);
        if (!openable.contains(port) || isOpen.contains(port))
            return SIO_BADPORT;
        isOpen.insert(port);
        return 0;
    }
    int sio_close(int port) override
    {
        calls << QStringLiteral("close %1").arg(port);
        isOpen.remove(port);
        return 0;
    }
    int sio_ioctl(int port, int code, int mode) override
    {
        calls << QStringLiteral("ioctl %1 %2 %3").arg(port).arg(code).arg(mode);
        return failIoctl;
    }
    int sio_flowctrl(int port, int mode) override
    {
        calls << QStringLiteral("flowctrl %1 %2").arg(port).arg(mode);
        return 0;
    }
    int sio_DTR(int port, int state) override
    {
        calls << QStringLiteral("DTR %1 %2").arg(port).arg(state);
        return 0;
    }
    int sio_RTS(int port, int state) override
    {
        calls << QStringLiteral("RTS %1 %2").arg(port).arg(state);
        return 0;
    }
    int sio_getbaud(int) override { return baud; }
    int sio_GetWriteTimeouts(int, std::uint32_t *t) override
    {
        *t = timeout;
        return 0;
    }
    int sio_SetWriteTimeouts(int, std::uint32_t t) override
    {
        timeout = t;
        return 0;
    }
    int sio_read(int port, char *buf, int len) override
    {
        if (readResults.empty())
            return isOpen.contains(port) ? (flood ? len : 0) : SIO_BADPORT;
        const int r = readResults.front();
        readResults.pop_front();
        if (r <= 0)
            return r;
        const QByteArray data = chunks.front();
        chunks.pop_front();
        if (descriptor >= 0)
            while (::read(descriptor, buf, size_t(len)) > 0) {
            }
        const int n = qMin(len, int(data.size()));
        std::copy_n(data.constData(), n, buf);
        return n;
    }
    int lastSystemError(int) const override { return writeResult < 0 ? writeErrno : 0; }
    int sio_write(int, const char *buf, int len) override
    {
        if (writeResult < 0)
            return writeResult;
        written << QByteArray(buf, len);
        timeoutAtWrite << timeout;
        return len;
    }
    int readDescriptor(int port) const override { return isOpen.contains(port) ? descriptor : -1; }
    bool openWaits(int port) const override { return waits.contains(port); }
    bool isPortPresent(int port) override
    {
        return openable.contains(port) || present.contains(port);
    }
    PortInfo portInfo(int port) const override { return infos.value(port); }
    OpenError lastOpenError(int port) const override
    {
        return isOpen.contains(port) ? OpenError{} : openErrors.value(port);
    }
};

// A tick count that only moves when the test says so.
class FakeClock : public Clock
{
public:
    std::uint32_t now = 0;
    std::uint32_t tickCount() override { return now; }
};
