// The POSIX serial library on real pseudo-terminals: line settings, exclusive opens, bytes both
// ways, write time-outs, stale input, a vanished peer; other programs' holds on a device (left
// untouched, refused with their cause), lock files, and opens refused by the system.
#include "ccomm.h"
#include "fakeserial.h"
#include "posixserial.h"
#include "pseudoterminal.h"
#include "serialtestfiles.h"
#include "timer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <asm/termbits.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The pseudo-terminal's slave as COM1.
PortMap MapOf(const Pty &pty)
{
    return PortMap({{1, pty.slave}});
}

// Another program's descriptor on the slave, in raw mode so that waiting bytes count.
// Another process of this user that keeps a file open until this ends (async-signal-safe
// calls only in it: the test may run threads).
struct OtherOpener
{
    pid_t pid = -1;
    explicit OtherOpener(const QByteArray &path)
    {
        int ready[2];
        if (path.isEmpty() || ::pipe(ready) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            // After a change of user the kernel hides a process's descriptors in /proc.
            ::prctl(PR_SET_DUMPABLE, 1);
            const char opened = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK) >= 0;
            if (::write(ready[1], &opened, 1) == 1)
                ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char opened = 0;
        if (pid < 0 || ::read(ready[0], &opened, 1) != 1 || !opened)
            stop();
        ::close(ready[0]);
    }
    ~OtherOpener() { stop(); }
    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

struct Holder
{
    int fd = -1;
    explicit Holder(const QString &path)
    {
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios2 t{};
        ioctl(fd, TCGETS2, &t);
        t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
        t.c_iflag &= ~tcflag_t(ICRNL | IXON);
        ioctl(fd, TCSETS2, &t);
    }
    ~Holder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int exclusive() const
    {
        int v = -1;
        ioctl(fd, TIOCGEXCL, &v);
        return v;
    }
    int waiting() const
    {
        int n = -1;
        ioctl(fd, FIONREAD, &n);
        return n;
    }
};

// True when another descriptor of `path` can take its flock now.
bool flockIsFree(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

QByteArray hdbLock(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// Ours: the HDB line, then the program and the host as QLockFile reads them.
QByteArray ownLock()
{
    return hdbLock(::getpid()) + "tst_posixserial\n" + QSysInfo::machineHostName().toUtf8() + '\n';
}

// Sets a file's modification time this many seconds back.
void age(const QString &path, int seconds)
{
    const timespec when[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), when, 0), 0);
}

constexpr pid_t kNoSuchProcess = INT_MAX; // above any pid_max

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
        PosixSerialLibrary lib(MapOf(pty));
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
        PosixSerialLibrary lib(MapOf(pty));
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
        PosixSerialLibrary lib(MapOf(pty));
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

    // An open idle port runs no ticks; the reply wakes the port object through the device,
    // the burst ends at the first tick more than the idle time after its read (on the port
    // object's clock), and the object goes back to sleeping on the device.
    void replyWakesTheIdlePort()
    {
        Pty pty;
        PosixSerialLibrary lib(MapOf(pty));
        FakeClock clock;
        Timer timer;
        cComm comm(lib, clock);
        comm.InitObject(&timer);
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0);
        QVERIFY(comm.WakesOnDescriptor());
        QVERIFY(!timer.isEnabled());
        QSignalSpy onComm(&comm, &cComm::OnComm);
        const QByteArray reply = QByteArray::fromHex("01030200FD79C5");
        QCOMPARE(::write(pty.master, reply.constData(), reply.size()), reply.size());
        // The ticks are off: only the device can wake the object to read.
        QTRY_COMPARE_WITH_TIMEOUT(comm.DataLen(), int(reply.size()), 30000);
        QVERIFY(timer.isEnabled());
        clock.now += cComm::kIdleTimeMs;
        timer.fire();
        QCOMPARE(onComm.count(), 0);
        clock.now += 1;
        timer.fire();
        QCOMPARE(onComm.count(), 1);
        QCOMPARE(comm.GetData(), reply);
        QVERIFY(!timer.isEnabled());
        QVERIFY(comm.WakesOnDescriptor());
        comm.CloseComm();
        QVERIFY(!comm.WakesOnDescriptor());
    }

    void writeGivesUpWhenThePeerDoesNotRead()
    {
        Pty pty;
        PosixSerialLibrary lib(MapOf(pty));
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
        PosixSerialLibrary first(MapOf(pty)), second(MapOf(pty));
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
        PosixSerialLibrary lib(MapOf(pty));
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
        PosixSerialLibrary lib(MapOf(pty));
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

    // Other programs' holds, as the tool meets them when listing and when opening. The holder
    // keeps its flag, its lock and the 21 bytes it has not read yet.
    void holders_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::addColumn<bool>("opening"); // false: only the port list is made
        for (const char *hold : {"flock", "TIOCEXCL", "UUCP lock", "UUCP lock via link", "none"})
            for (bool opening : {false, true})
                QTest::addRow("%s, %s", hold, opening ? "open" : "list") << hold << opening;
    }
    void holders()
    {
        QFETCH(QString, hold);
        QFETCH(bool, opening);
        Pty pty;
        QTemporaryDir lockDir;
        Holder holder(pty.slave);
        QVERIFY(holder.fd >= 0);
        QString device = pty.slave;
        const QString lockFile = UucpLock::lockFilePath(lockDir.path(), pty.slave);
        QVERIFY(lockFile.endsWith(QStringLiteral("/LCK..pts_") + pty.slave.section(u'/', -1)));
        if (hold == u"flock")
            QCOMPARE(flock(holder.fd, LOCK_EX | LOCK_NB), 0);
        else if (hold == u"TIOCEXCL")
            QCOMPARE(ioctl(holder.fd, TIOCEXCL), 0);
        else if (hold.startsWith(u"UUCP"))
            writeFile(lockFile, hdbLock(1)); // init: alive for as long as the test runs
        if (hold.endsWith(u"link")) {
            device = lockDir.filePath(QStringLiteral("by-id-adapter"));
            QVERIFY(QFile::link(pty.slave, device));
        }
        const QByteArray lockBefore = fileContent(lockFile);
        const int exclusiveBefore = holder.exclusive();
        QCOMPARE(::write(pty.master, "twenty-one bytes wait", 21), 21);
        QTRY_COMPARE(holder.waiting(), 21);

        PosixSerialLibrary lib(PortMap({{1, device}}), lockDir.path());
        if (!opening) {
            cComm comm(lib);
            QVector<int> ports;
            QCOMPARE(comm.GetComPortList(ports), 1);
            QCOMPARE(ports.front(), 1);
        } else if (hold == u"none") {
            QCOMPARE(lib.sio_open(1), 0); // nobody holds it: ours, stale input flushed
            QCOMPARE(lib.lastOpenError(1).cause, OpenCause::None);
            lib.sio_close(1);
            return;
        } else {
            QCOMPARE(lib.sio_open(1), int(SIO_BUSY));
            QCOMPARE(lib.lastOpenError(1).cause, OpenCause::Busy);
            // Named where the hold names its process: this one's flock, init's lock file.
            const qint64 pid = hold == u"flock" ? qint64(::getpid()) : hold == u"TIOCEXCL" ? 0 : 1;
            QCOMPARE(lib.lastOpenError(1).pid, pid);
            QCOMPARE(OpenCauseText(lib.lastOpenError(1)),
                     pid ? QStringLiteral("串口被占用: %1 (PID %2)")
                               .arg(QString::fromLocal8Bit(
                                   fileContent(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed()))
                               .arg(pid)
                         : QStringLiteral("串口被占用"));
        }
        QCOMPARE(holder.exclusive(), exclusiveBefore);
        QCOMPARE(holder.waiting(), 21);
        QCOMPARE(flockIsFree(pty.slave), hold != u"flock");
        QCOMPARE(fileContent(lockFile), lockBefore);
    }

    // An flock of a process whose descriptors /proc does not show: the check before the open
    // leaves it to the open's own flock (without reading <proc>/locks, which waits), and the
    // open is refused naming the holder as the check names it, the device as it was.
    void flockOfAHiddenProcess()
    {
        Pty pty;
        QTemporaryDir lockDir, proc;
        Holder holder(pty.slave);
        QVERIFY(holder.fd >= 0);
        QCOMPARE(flock(holder.fd, LOCK_EX | LOCK_NB), 0);
        struct stat st
        {
        };
        QCOMPARE(::stat(pty.slave.toLocal8Bit().constData(), &st), 0);
        // No process at all is shown: this one's descriptor and flock are hidden too.
        writeFile(proc.filePath(QStringLiteral("locks")),
                  QStringLiteral("1: FLOCK  ADVISORY  WRITE 4242 %1:%2:%3 0 EOF\n")
                      .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                      .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                      .arg(st.st_ino)
                      .toLatin1());
        TtySources sources;
        sources.procDir = proc.path();
        sources.consoles = QStringList{};
        QCOMPARE(::write(pty.master, "waiting", 7), 7);
        QTRY_COMPARE(holder.waiting(), 7);

        PosixSerialLibrary lib(PortMap({{1, pty.slave}}), lockDir.path(), TtyUsers(sources));
        const OpenError checked = lib.checkPort(1);
        QCOMPARE(checked.cause, OpenCause::Busy);
        QCOMPARE(checked.pid, 4242);
        QCOMPARE(lib.sio_open(1), int(SIO_BUSY));
        QCOMPARE(lib.lastOpenError(1).cause, OpenCause::Busy);
        QCOMPARE(lib.lastOpenError(1).pid, 4242);
        QCOMPARE(OpenCauseText(lib.lastOpenError(1)), OpenCauseText(checked));
        QCOMPARE(holder.waiting(), 7);
        QVERIFY(!QFile::exists(UucpLock::lockFilePath(lockDir.path(), pty.slave)));
    }

    // Our open holds the device in all three ways; our close gives back exactly those.
    void openTakesTheLocksAndCloseGivesThemBack()
    {
        Pty pty;
        QTemporaryDir lockDir;
        Holder watcher(pty.slave); // a program that merely looks on
        const QString lockFile = UucpLock::lockFilePath(lockDir.path(), pty.slave);
        PosixSerialLibrary lib(MapOf(pty), lockDir.path());
        QCOMPARE(lib.sio_open(1), 0);
        QCOMPARE(watcher.exclusive(), 1);
        QVERIFY(!flockIsFree(pty.slave));
        QCOMPARE(fileContent(lockFile), ownLock());
        PosixSerialLibrary other(MapOf(pty), lockDir.path());
        QCOMPARE(other.sio_open(1), int(SIO_BUSY));

        lib.sio_close(1);
        QCOMPARE(watcher.exclusive(), 0);
        QVERIFY(flockIsFree(pty.slave));
        QVERIFY(!QFile::exists(lockFile));
    }

    // A lock file whose process is gone, or that has named none for a while, is stale:
    // removed, then ours.
    void staleLockIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::newRow("dead process") << hdbLock(kNoSuchProcess) << 0;
        QTest::newRow("QLockFile form, dead") << QByteArray("2147483647\nminicom\nhost\n") << 0;
        QTest::newRow("binary layout, dead") << QByteArray("\xff\xff\xff\x7f", 4) << 0;
        QTest::newRow("empty, a minute old") << QByteArray() << 60;
        QTest::newRow("partial, a minute old") << QByteArray("   12") << 60;
    }
    void staleLockIsReplaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        Pty pty;
        QTemporaryDir lockDir;
        const QString lockFile = UucpLock::lockFilePath(lockDir.path(), pty.slave);
        writeFile(lockFile, content);
        age(lockFile, ageSeconds);
        PosixSerialLibrary lib(MapOf(pty), lockDir.path());
        QCOMPARE(lib.sio_open(1), 0);
        QCOMPARE(fileContent(lockFile), ownLock());
        lib.sio_close(1);
        QVERIFY(!QFile::exists(lockFile));
    }

    // A lock file without a whole first line may be one that its owner is writing: while it
    // is young it is respected, and left as it is.
    void youngPartialLockIsRespected_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("pid without its line end") << QByteArray("        12");
    }
    void youngPartialLockIsRespected()
    {
        QFETCH(QByteArray, content);
        Pty pty;
        QTemporaryDir lockDir;
        const QString lockFile = UucpLock::lockFilePath(lockDir.path(), pty.slave);
        writeFile(lockFile, content);
        PosixSerialLibrary lib(MapOf(pty), lockDir.path());
        QCOMPARE(lib.sio_open(1), int(SIO_BUSY));
        QCOMPARE(lib.lastOpenError(1).cause, OpenCause::Busy);
        QCOMPARE(lib.checkPort(1).cause, OpenCause::Busy);
        QCOMPARE(fileContent(lockFile), content);
    }

    // QLockFile (and QSerialPort with it) takes a lock file as stale by its age or its
    // process, and then removes it unless someone holds an flock on it. Ours is never taken
    // however old, and theirs is respected.
    void qLockFileProgramsAndOurs()
    {
        Pty pty;
        QTemporaryDir lockDir;
        const QString lockFile = UucpLock::lockFilePath(lockDir.path(), pty.slave);
        {
            PosixSerialLibrary lib(MapOf(pty), lockDir.path());
            QCOMPARE(lib.sio_open(1), 0);
            age(lockFile, 3600);
            QLockFile theirs(lockFile);
            theirs.setStaleLockTime(1000);
            QVERIFY(!theirs.tryLock(0));
            qint64 pid = 0;
            QString host, program;
            QVERIFY(theirs.getLockInfo(&pid, &host, &program));
            QCOMPARE(pid, qint64(::getpid()));
            QCOMPARE(program, QStringLiteral("tst_posixserial"));
            QCOMPARE(host, QSysInfo::machineHostName());
            QCOMPARE(fileContent(lockFile), ownLock());
            lib.sio_close(1);
            QVERIFY(!QFile::exists(lockFile));
        }
        QLockFile theirs(lockFile);
        QVERIFY(theirs.tryLock(0));
        const QByteArray before = fileContent(lockFile);
        age(lockFile, 3600);
        PosixSerialLibrary lib(MapOf(pty), lockDir.path());
        QCOMPARE(lib.sio_open(1), int(SIO_BUSY));
        QCOMPARE(fileContent(lockFile), before);
    }

    // The settings and modem lines found at open are back after the port is given up, on
    // every way out: close, a refused setting, the port object or the library going away.
    void foundSettingsComeBack_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("exit");
        for (const char *found : {"cooked 9600 (stty sane)", "raw 115200 8E2"})
            for (const char *exit :
                 {"close", "refused setting", "port object destroyed", "library destroyed"})
                QTest::addRow("%s, %s", found, exit) << found << exit;
    }
    void foundSettingsComeBack()
    {
        QFETCH(QString, found);
        QFETCH(QString, exit);
        Pty pty;
        termios2 t = pty.settings();
        t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CSTOPB);
        if (found.startsWith(u"cooked")) {
            t.c_iflag |= ICRNL | IXON | BRKINT;
            t.c_oflag |= OPOST | ONLCR;
            t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
            t.c_cflag |= CS8 | B9600 | (B9600 << IBSHIFT);
            t.c_ispeed = t.c_ospeed = 9600;
        } else {
            t.c_iflag = 0;
            t.c_oflag = 0;
            t.c_lflag = 0;
            t.c_cflag |= CS8 | PARENB | CSTOPB | BOTHER | (BOTHER << IBSHIFT);
            t.c_ispeed = t.c_ospeed = 115200;
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 5;
        }
        QCOMPARE(ioctl(pty.master, TCSETS2, &t), 0);
        const termios2 before = pty.settings();

        auto lib = std::make_unique<PosixSerialLibrary>(MapOf(pty));
        Timer timer;
        auto comm = std::make_unique<cComm>(*lib);
        comm->InitObject(&timer);
        QCOMPARE(comm->OpenComm(1, 19200, 0, 1), 0);
        const termios2 opened = pty.settings();
        QVERIFY(std::memcmp(&before, &opened, sizeof before) != 0);
        comm->SendData(QByteArray::fromHex("0103002800010402"));
        if (exit == u"close") {
            comm->CloseComm();
        } else if (exit == u"refused setting") {
            comm->CloseComm();
            QCOMPARE(lib->sio_open(1), 0);
            QCOMPARE(lib->sio_ioctl(1, 12, BIT_8), 0);
            QCOMPARE(lib->sio_ioctl(1, 99, BIT_8), int(SIO_BADPARM));
            lib->sio_close(1);
        } else if (exit == u"port object destroyed") {
            comm.reset();
        } else {
            comm.reset();
            lib.reset();
        }
        const termios2 after = pty.settings();
        QCOMPARE(after.c_iflag, before.c_iflag);
        QCOMPARE(after.c_oflag, before.c_oflag);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(after.c_ispeed, before.c_ispeed);
        QCOMPARE(after.c_ospeed, before.c_ospeed);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(after.c_cc), sizeof after.c_cc),
                 QByteArray(reinterpret_cast<const char *>(before.c_cc), sizeof before.c_cc));
    }

    // Opens the system refuses, each with its cause and text. As root the open runs in a child
    // process as an unprivileged user; otherwise in this process.
    void refusedBySystem_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("text");
        QTest::newRow("forbidden device") << "mode 0000" << int(OpenCause::Permission)
                                          << "没有权限打开串口 (请将用户加入 dialout 组)";
        QTest::newRow("allowed device") << "mode 0666" << int(OpenCause::None) << "";
        QTest::newRow("exclusive: the kernel says EBUSY")
            << "mode 0666, TIOCEXCL" << int(OpenCause::Busy) << "串口被占用";
        QTest::newRow("no such device")
            << "missing" << int(OpenCause::Gone) << "串口不存在或已被拔出";
        QTest::newRow("pseudo-terminal without master")
            << "master closed" << int(OpenCause::Gone) << "串口不存在或已被拔出";
        // Open in another process all the while, as /dev/null always is.
        QTest::newRow("a device that is no terminal, in use")
            << "/dev/null" << int(OpenCause::NotTerminal) << "不是串口";
        QTest::newRow("regular file")
            << "regular file" << int(OpenCause::NotTerminal) << "不是串口";
        QTest::newRow("directory") << "directory" << int(OpenCause::NotTerminal) << "不是串口";
        QTest::newRow("FIFO") << "FIFO" << int(OpenCause::NotTerminal) << "不是串口";
    }
    void refusedBySystem()
    {
        QFETCH(QString, device);
        QFETCH(int, cause);
        QFETCH(QString, text);
        Pty pty;
        QTemporaryDir lockDir;
        ::chmod(lockDir.path().toLocal8Bit().constData(), 01777); // like /run/lock
        Holder holder(pty.slave);
        QString path = pty.slave;
        const QByteArray slave = pty.slave.toLocal8Bit();
        if (device.startsWith(u"mode 0000"))
            QCOMPARE(::chmod(slave.constData(), 0), 0);
        else if (device.startsWith(u"mode 0666"))
            QCOMPARE(::chmod(slave.constData(), 0666), 0);
        if (device.endsWith(u"TIOCEXCL"))
            QCOMPARE(ioctl(holder.fd, TIOCEXCL), 0);
        if (device == u"missing")
            path = QStringLiteral("/dev/ht08-no-such-tty");
        else if (device == u"master closed")
            pty.closeMaster();
        else if (device.startsWith(u'/'))
            path = device;
        else if (device == u"regular file")
            writeFile(path = lockDir.filePath(QStringLiteral("file")), "data");
        else if (device == u"directory")
            path = lockDir.path();
        else if (device == u"FIFO")
            QCOMPARE(
                ::mkfifo((path = lockDir.filePath(QStringLiteral("fifo"))).toLocal8Bit(), 0666), 0);

        PosixSerialLibrary lib(PortMap({{1, path}}), lockDir.path());
        auto attempt = [&lib] {
            const int r = lib.sio_open(1);
            const OpenError e = lib.lastOpenError(1);
            if (r == 0)
                lib.sio_close(1);
            return std::pair{r, e};
        };
        int gotCause = -1;
        QString gotText;
        const QByteArray otherOpens = device.startsWith(u'/') ? path.toLocal8Bit() : QByteArray();
        if (::geteuid() == 0) {
            int pipeFds[2];
            QCOMPARE(::pipe(pipeFds), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(pipeFds[0]);
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                    ::setuid(kNobody) != 0)
                    ::_exit(2);
                OtherOpener other(otherOpens);
                const auto [r, e] = attempt();
                other.stop();
                const QByteArray out = QByteArray::number(int(e.cause)) + '\n' +
                                       (r == 0 ? QByteArray() : OpenCauseText(e).toUtf8());
                const ssize_t w = ::write(pipeFds[1], out.constData(), size_t(out.size()));
                ::_exit(w == out.size() ? 0 : 3);
            }
            ::close(pipeFds[1]);
            QByteArray out;
            char buf[512];
            for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
                out.append(buf, int(n));
            ::close(pipeFds[0]);
            int status = 0;
            ::waitpid(child, &status, 0);
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child could not run");
            const qsizetype eol = out.indexOf('\n');
            gotCause = out.left(eol).toInt();
            gotText = QString::fromUtf8(out.mid(eol + 1));
        } else {
            OtherOpener other(otherOpens);
            const auto [r, e] = attempt();
            gotCause = int(e.cause);
            gotText = r == 0 ? QString() : OpenCauseText(e);
        }
        QCOMPARE(gotCause, cause);
        QCOMPARE(gotText, text);
        if (device != u"master closed") // a hung-up line answers no ioctl
            QCOMPARE(holder.exclusive(), device.endsWith(u"TIOCEXCL") ? 1 : 0);
    }

    // The cause of a failed open from its errno, as QtSerialPort's error mapping groups them.
    void causeFromErrno_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("cause");
        const std::pair<int, OpenCause> rows[] = {{0, OpenCause::None},
                                                  {ENOENT, OpenCause::Gone},
                                                  {ENODEV, OpenCause::Gone},
                                                  {ENXIO, OpenCause::Gone},
                                                  {EIO, OpenCause::Gone},
                                                  {EBUSY, OpenCause::Busy},
                                                  {EAGAIN, OpenCause::Busy},
                                                  {EWOULDBLOCK, OpenCause::Busy},
                                                  {EACCES, OpenCause::Permission},
                                                  {EPERM, OpenCause::Permission},
                                                  {EROFS, OpenCause::Permission},
                                                  {ENOTTY, OpenCause::NotTerminal},
                                                  {EINVAL, OpenCause::Other},
                                                  {EMFILE, OpenCause::Other},
                                                  {ENOMEM, OpenCause::Other}};
        for (const auto &[err, cause] : rows)
            QTest::addRow("%s", strerrorname_np(err) ? strerrorname_np(err) : "0")
                << err << int(cause);
    }
    void causeFromErrno()
    {
        QFETCH(int, err);
        QFETCH(int, cause);
        QCOMPARE(int(OpenCauseFromErrno(err)), cause);
        const QString text = OpenCauseText(OpenErrorFromErrno(err));
        QVERIFY(!text.isEmpty());
        if (OpenCause(cause) == OpenCause::Other)
            QVERIFY2(text.endsWith(QString::fromLocal8Bit(strerror(err))), qPrintable(text));
    }

    // Time left before a write's deadline, as poll's time-out: a negative value would wait
    // for ever, so large time-outs are cut at INT_MAX and past deadlines give 0.
    void pollTimeoutIsClamped_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<int>("timeout");
        QTest::newRow("past") << qint64(-5) << 0;
        QTest::newRow("100 ms") << qint64(100) << 100;
        QTest::newRow("INT_MAX") << qint64(INT_MAX) << INT_MAX;
        QTest::newRow("2^31") << (qint64(1) << 31) << INT_MAX;
        QTest::newRow("2^32 - 1") << qint64(UINT32_MAX) << INT_MAX;
    }
    void pollTimeoutIsClamped()
    {
        QFETCH(qint64, left);
        QFETCH(int, timeout);
        QCOMPARE(PollTimeoutMs(left), timeout);
    }

    // A write under a time-out of 2^31 ms or more still returns once the peer has read.
    void hugeWriteTimeoutStillWrites()
    {
        Pty pty;
        PosixSerialLibrary lib(MapOf(pty));
        QCOMPARE(lib.sio_open(1), 0);
        QCOMPARE(lib.sio_ioctl(1, 16, BIT_8), 0);
        lib.sio_SetWriteTimeouts(1, UINT32_MAX);
        const QByteArray frame = QByteArray::fromHex("0103002800010402");
        QCOMPARE(lib.sio_write(1, frame.constData(), int(frame.size())), int(frame.size()));
    }
};

QTEST_GUILESS_MAIN(TestPosixSerial)
#include "tst_posixserial.moc"
