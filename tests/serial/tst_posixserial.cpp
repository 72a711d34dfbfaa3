// The POSIX serial library on real pseudo-terminals: line settings, exclusive opens, bytes both
// ways, write time-outs, stale input and a vanished peer.
#include "ccomm.h"
#include "posixserial.h"
#include "timer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <asm/termbits.h>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// The master side of a pseudo-terminal; the slave is what the tool opens as COM1.
struct Pty
{
    int master = -1;
    QString slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        grantpt(master);
        unlockpt(master);
        char name[128] = {};
        ptsname_r(master, name, sizeof name);
        slave = QString::fromLocal8Bit(name);
    }
    ~Pty() { closeMaster(); }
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
    QByteArray readAll() const
    {
        QByteArray out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }
    PortMap map() const { return PortMap({{1, slave}}); }
};

int readSome(PosixSerialLibrary &lib, QByteArray &into, int wantBytes)
{
    char buf[256];
    QElapsedTimer t;
    t.start();
    int last = 0;
    while (into.size() < wantBytes && t.elapsed() < 2000) {
        last = lib.sio_read(1, buf, sizeof buf);
        if (last > 0)
            into.append(buf, last);
        else
            QTest::qWait(5);
    }
    return last;
}
} // namespace

class TestPosixSerial : public QObject
{
    Q_OBJECT
private slots:
    void lineSettingsReachTheDevice_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mode");
        for (int code = 0; code < 20; ++code)
            QTest::addRow("code %d, 8N1", code) << code << int(BIT_8);
        QTest::newRow("9600 8N2") << 12 << int(BIT_8 | STOP_2);
        QTest::newRow("7200 8O2") << 11 << int(BIT_8 | STOP_2 | P_ODD);
        QTest::newRow("115200 8E1") << 16 << int(BIT_8 | P_EVEN);
    }
    void lineSettingsReachTheDevice()
    {
        QFETCH(int, code);
        QFETCH(int, mode);
        Pty pty;
        PosixSerialLibrary lib(pty.map());
        QCOMPARE(lib.sio_open(1), 0);
        QCOMPARE(lib.sio_ioctl(1, code, mode), 0);
        const termios2 t = pty.settings();
        QCOMPARE(int(t.c_ospeed), sioBaudFromCode(code));
        QCOMPARE(lib.sio_getbaud(1), sioBaudFromCode(code));
        QCOMPARE(bool(t.c_cflag & CSTOPB), bool(mode & STOP_2));
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(!(t.c_lflag & ICANON));
        QCOMPARE(lib.sio_flowctrl(1, 0), 0);
        QCOMPARE(lib.sio_DTR(1, 1), 0); // no modem lines on a pty: counts as done
        QCOMPARE(lib.sio_RTS(1, 1), 0);
        QCOMPARE(lib.sio_close(1), 0);
    }

    // The kernel refuses some parity-only changes on a pty; every choice must still open.
    void everyParityOpensAfterAnother()
    {
        Pty pty;
        PosixSerialLibrary lib(pty.map());
        Timer timer;
        cComm comm(lib);
        comm.InitObject(&timer);
        for (int stop : {0, 1})
            for (int parity : {0, 2, 0, 1, 2, 1, 0}) {
                QCOMPARE(comm.OpenComm(1, 9600, stop, parity), 0);
                comm.CloseComm();
            }
    }

    void bytesBothWays()
    {
        Pty pty;
        PosixSerialLibrary lib(pty.map());
        QCOMPARE(lib.sio_open(1), 0);
        QCOMPARE(lib.sio_ioctl(1, 12, BIT_8), 0);
        const QByteArray frame = QByteArray::fromHex("0103002800010402");
        QCOMPARE(lib.sio_write(1, frame.constData(), int(frame.size())), int(frame.size()));
        QByteArray echoed;
        QTRY_VERIFY((echoed += pty.readAll()).size() >= frame.size());
        QCOMPARE(echoed, frame);
        const QByteArray reply = QByteArray::fromHex("01030200FD79C5");
        QCOMPARE(::write(pty.master, reply.constData(), reply.size()), reply.size());
        QByteArray got;
        readSome(lib, got, int(reply.size()));
        QCOMPARE(got, reply);
        char buf[16];
        QCOMPARE(lib.sio_read(1, buf, sizeof buf), 0); // nothing more waiting
    }

    void writeGivesUpWhenThePeerDoesNotRead()
    {
        Pty pty;
        PosixSerialLibrary lib(pty.map());
        QCOMPARE(lib.sio_open(1), 0);
        QCOMPARE(lib.sio_ioctl(1, 16, BIT_8), 0);
        lib.sio_SetWriteTimeouts(1, 100);
        const QByteArray big(1 << 20, 'x');
        QElapsedTimer t;
        t.start();
        const int n = lib.sio_write(1, big.constData(), int(big.size()));
        qInfo("write of 1 MiB to a peer that does not read returned %d after %lld ms", n,
              t.elapsed());
        QVERIFY(n < big.size());
    }

    void heldDeviceDoesNotOpenTwice()
    {
        Pty pty;
        PosixSerialLibrary first(pty.map()), second(pty.map());
        QCOMPARE(first.sio_open(1), 0);
        QCOMPARE(first.sio_open(1), int(SIO_BUSY));
        QVERIFY(second.sio_open(1) != 0); // refused also for root, thanks to the lock
        first.sio_close(1);
        QCOMPARE(second.sio_open(1), 0);
    }

    void missingDeviceAndUnmappedPort()
    {
        PosixSerialLibrary lib(PortMap({{1, QStringLiteral("/nonexistent/ttyX")}}));
        QCOMPARE(lib.sio_open(1), int(SIO_BADPORT));
        QCOMPARE(lib.sio_open(2), int(SIO_BADPORT));
        char buf[4];
        QVERIFY(lib.sio_read(1, buf, 4) < 0);
        QVERIFY(lib.sio_close(2) != 0); // harmless
    }

    void staleInputIsNotRead()
    {
        Pty pty;
        const int keep =
            ::open(pty.slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(keep >= 0);
        QCOMPARE(::write(pty.master, "stale", 5), 5);
        QTest::qWait(20);
        PosixSerialLibrary lib(pty.map());
        QCOMPARE(lib.sio_open(1), 0);
        QCOMPARE(lib.sio_ioctl(1, 12, BIT_8), 0);
        QTest::qWait(20);
        char buf[16];
        QCOMPARE(lib.sio_read(1, buf, sizeof buf), 0);
        ::close(keep);
    }

    void vanishedPeerIsReportedOnce()
    {
        Pty pty;
        PosixSerialLibrary lib(pty.map());
        Timer timer;
        cComm comm(lib);
        comm.InitObject(&timer);
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0);
        QSignalSpy lost(&comm, &cComm::OnPortLost);
        pty.closeMaster();
        QVERIFY(lost.wait(2000));
        QVERIFY(!comm.PortOpen());
        char buf[4];
        QVERIFY(lib.sio_read(1, buf, 4) < 0); // closed now
        QTest::qWait(200);                    // later ticks report nothing more
        QCOMPARE(lost.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPosixSerial)
#include "tst_posixserial.moc"
