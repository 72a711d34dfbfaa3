// UUCP lock files as other programs leave them: under any name the device has (its links under
// /dev, the path the user gave), naming a process that has gone, a zombie or this process's
// reused id, half made, or stale where this user may not remove them. Each in a lock folder of
// the test's own; the device is a real pseudo-terminal, its links in a /dev of the test's own.
#include "posixserial.h"
#include "pseudoterminal.h"
#include "serialtestfiles.h"
#include "uucplock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr pid_t kNoSuchProcess = INT_MAX; // above any pid_max
// Lives as long as the test.
constexpr pid_t kInit = 1;

QByteArray hdbLock(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QString commandOf(pid_t pid)
{
    return QString::fromLocal8Bit(fileContent(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
}

// A child that has ended and is not waited for until the object goes.
class Zombie
{
public:
    Zombie()
    {
        m_pid = ::fork();
        if (m_pid == 0)
            ::_exit(0);
        siginfo_t info{};
        ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT);
    }
    ~Zombie() { ::waitpid(m_pid, nullptr, 0); }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A child that has become `sleep`, for a holder with a name.
class Sleeper
{
public:
    Sleeper()
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(3);
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) > 0) { // EOF once sleep runs
        }
        ::close(ready[0]);
    }
    ~Sleeper()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A /dev of the test's own with udev's kinds of links to a pseudo-terminal, and one to another.
struct DevLinks
{
    QTemporaryDir dir;
    QString byId, byPath, top, toOther;
    DevLinks(const Pty &pty, const Pty &other)
    {
        QDir d(dir.path());
        d.mkpath(QStringLiteral("serial/by-id"));
        d.mkpath(QStringLiteral("serial/by-path"));
        byId = d.filePath(QStringLiteral("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
        byPath = d.filePath(QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"));
        top = d.filePath(QStringLiteral("ttyHT08"));
        toOther = d.filePath(QStringLiteral("ttyOther"));
        QFile::link(pty.slave, byId);
        QFile::link(pty.slave, byPath);
        QFile::link(pty.slave, top);
        QFile::link(other.slave, toOther);
    }
    TtySources sources() const
    {
        TtySources s;
        s.devDir = dir.path();
        s.consoles = QStringList{};
        return s;
    }
};
} // namespace

class TestUucpLock : public QObject
{
    Q_OBJECT
private slots:
    // The names a device's locks may have: its own first, then each link's, by its path below
    // /dev and by its file name; a link to another device adds none.
    void namesOfADevice()
    {
        Pty pty, other;
        DevLinks dev(pty, other);
        QTemporaryDir given;
        const QString mine = given.filePath(QStringLiteral("myport"));
        QVERIFY(QFile::link(dev.byId, mine)); // a link to a link
        const QString lockDir = QStringLiteral("/locks");
        const QStringList names = UucpLock::lockFilePaths(lockDir, mine, dev.dir.path());
        const QString own = QStringLiteral("/locks/LCK..pts_") + pty.slave.section(u'/', -1);
        QCOMPARE(names.first(), own);
        QCOMPARE(names.first(), UucpLock::lockFilePath(lockDir, mine));
        const QStringList expected = {
            QStringLiteral("/locks/LCK..myport"),
            QStringLiteral("/locks/LCK..serial_by-id_usb-FTDI_FT232R_A1-if00-port0"),
            QStringLiteral("/locks/LCK..usb-FTDI_FT232R_A1-if00-port0"),
            QStringLiteral("/locks/LCK..serial_by-path_pci-0000:00:14.0-usb-0:2:1.0-port0"),
            QStringLiteral("/locks/LCK..pci-0000:00:14.0-usb-0:2:1.0-port0"),
            QStringLiteral("/locks/LCK..ttyHT08"),
        };
        for (const QString &e : expected)
            QVERIFY2(names.count(e) == 1, qPrintable(e + u'\n' + names.join(u'\n')));
        QCOMPARE(names.size(), expected.size() + 1);
        QVERIFY(!names.join(u' ').contains(QStringLiteral("ttyOther")));
    }

    // A live process's lock under any of the names refuses the device, whichever name it is
    // opened by, untouched; the refusal names the process.
    void lockUnderAnyName_data()
    {
        QTest::addColumn<QString>("lockedAs"); // the name the other program locked
        QTest::addColumn<QString>("openedAs"); // the name the tool is given
        const char *names[] = {"device",       "by-id path", "by-id file name", "by-path file name",
                               "link in /dev", "given link"};
        for (const char *locked : names)
            for (const char *opened : {"device", "by-id", "given link"})
                QTest::addRow("locked as %s, opened as %s", locked, opened) << locked << opened;
    }
    void lockUnderAnyName()
    {
        QFETCH(QString, lockedAs);
        QFETCH(QString, openedAs);
        Pty pty, other;
        DevLinks dev(pty, other);
        QTemporaryDir lockDir, given;
        const QString mine = given.filePath(QStringLiteral("myport"));
        QVERIFY(QFile::link(pty.slave, mine));
        const QString name = lockedAs == u"device"
                                 ? QStringLiteral("pts_") + pty.slave.section(u'/', -1)
                             : lockedAs == u"by-id path"
                                 ? QStringLiteral("serial_by-id_") + QFileInfo(dev.byId).fileName()
                             : lockedAs == u"by-id file name"   ? QFileInfo(dev.byId).fileName()
                             : lockedAs == u"by-path file name" ? QFileInfo(dev.byPath).fileName()
                             : lockedAs == u"link in /dev"      ? QStringLiteral("ttyHT08")
                                                                : QStringLiteral("myport");
        if (lockedAs == u"given link" && openedAs != u"given link")
            return; // a name only this open knows
        const QString lockFile = lockDir.filePath(QStringLiteral("LCK..") + name);
        Sleeper minicom;
        writeFile(lockFile, hdbLock(minicom.pid()) + "minicom\nhost\n");
        const QString device = openedAs == u"device"  ? pty.slave
                               : openedAs == u"by-id" ? dev.byId
                                                      : mine;
        PosixSerialLibrary lib(PortMap({{1, device}}), lockDir.path(), TtyUsers(dev.sources()));
        const OpenError seen = lib.checkPort(1);
        QCOMPARE(seen.cause, OpenCause::Busy);
        QCOMPARE(seen.pid, qint64(minicom.pid()));
        QCOMPARE(OpenCauseText(seen), QStringLiteral("串口被占用: sleep (PID %1)").arg(seen.pid));
        QCOMPARE(lib.sio_open(1), int(SIO_BUSY));
        QCOMPARE(OpenCauseText(lib.lastOpenError(1)), OpenCauseText(seen));
        QCOMPARE(pty.readAll(), QByteArray()); // nothing written
        QCOMPARE(fileContent(lockFile), hdbLock(minicom.pid()) + "minicom\nhost\n");
        QCOMPARE(QDir(lockDir.path()).entryList(QDir::Files),
                 QStringList{QFileInfo(lockFile).fileName()});
    }

    // Whose lock counts as live: a process that runs, or whoever holds an flock on the file;
    // not a process that has gone, a zombie, nor this process's own id without its flock (an
    // earlier process's, reused).
    void liveOrStale_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("flocked");
        QTest::addColumn<bool>("live");
        QTest::newRow("a running process") << "running" << false << true;
        QTest::newRow("a process that has gone") << "gone" << false << false;
        QTest::newRow("a zombie") << "zombie" << false << false;
        QTest::newRow("this process, no flock") << "self" << false << false;
        QTest::newRow("this process, its flock held") << "self" << true << true;
        QTest::newRow("a process that has gone, an flock held") << "gone" << true << true;
    }
    void liveOrStale()
    {
        QFETCH(QString, named);
        QFETCH(bool, flocked);
        QFETCH(bool, live);
        QTemporaryDir lockDir;
        const QString lockFile = lockDir.filePath(QStringLiteral("LCK..ttyUSB7"));
        Zombie zombie;
        const pid_t pid = named == u"running"  ? kInit
                          : named == u"gone"   ? kNoSuchProcess
                          : named == u"zombie" ? zombie.pid()
                                               : ::getpid();
        writeFile(lockFile, hdbLock(pid));
        int holderFd = -1;
        if (flocked) {
            holderFd = ::open(QFile::encodeName(lockFile).constData(), O_RDONLY | O_CLOEXEC);
            QCOMPARE(::flock(holderFd, LOCK_EX), 0);
        }
        QCOMPARE(UucpLock::holder(lockFile), live ? pid : 0);
        const UucpLock::Holder h = UucpLock::liveHolder({lockFile});
        QCOMPARE(h.pid, live ? pid : 0);
        QCOMPARE(h.staleError, 0);
        QCOMPARE(QFile::exists(lockFile), live); // a stale one removed
        if (live && named == u"running")
            QCOMPARE(h.program, commandOf(pid));
        if (holderFd >= 0)
            ::close(holderFd);
    }

    // A temporary file (<lock>.PID) that a program killed between writing and linking its lock
    // left is removed when met, where its process has gone and nobody holds an flock on it.
    void temporaryFiles_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("flocked");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty, its process gone") << "gone" << false << false;
        QTest::newRow("its process a zombie") << "zombie" << false << false;
        QTest::newRow("its process running") << "running" << false << true;
        QTest::newRow("this process's (another thread writing it)") << "self" << false << true;
        QTest::newRow("its process gone, an flock held") << "gone" << true << true;
        QTest::newRow("not a process id") << "LCK..pts_8.old" << false << true;
    }
    void temporaryFiles()
    {
        QFETCH(QString, named);
        QFETCH(bool, flocked);
        QFETCH(bool, kept);
        Pty pty;
        QTemporaryDir lockDir;
        const QString lockFile = UucpLock::lockFilePath(lockDir.path(), pty.slave);
        Zombie zombie;
        const pid_t pid = named == u"running"  ? kInit
                          : named == u"gone"   ? kNoSuchProcess
                          : named == u"zombie" ? zombie.pid()
                                               : ::getpid();
        const QString temp = named.startsWith(u"LCK") ? lockFile + QStringLiteral(".old")
                                                      : lockFile + QStringLiteral(".%1").arg(pid);
        writeFile(temp, QByteArray());
        int holderFd = -1;
        if (flocked) {
            holderFd = ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_CLOEXEC);
            QCOMPARE(::flock(holderFd, LOCK_EX), 0);
        }
        // Met by a listing, then by an open, which takes the lock all the same.
        PosixSerialLibrary lib(PortMap({{1, pty.slave}}), lockDir.path());
        QCOMPARE(lib.checkPort(1).cause, OpenCause::None);
        QCOMPARE(QFile::exists(temp), kept);
        QCOMPARE(lib.sio_open(1), 0);
        QVERIFY(QFile::exists(lockFile));
        lib.sio_close(1);
        if (named != u"self") // the open's own temporary file has this one's name
            QCOMPARE(QFile::exists(temp), kept);
        if (holderFd >= 0)
            ::close(holderFd);
    }

    // A stale lock of the device's own name that this user may not remove (another user's, in
    // the sticky lock folder; a folder this user may not write) refuses the open, told with
    // the reason, in the listing as in the open; a stale one under another name does not.
    void staleLockKept_data()
    {
        QTest::addColumn<bool>("ownName");
        QTest::newRow("the device's own name") << true;
        QTest::newRow("a link's name") << false;
    }
    void staleLockKept()
    {
        QFETCH(bool, ownName);
        Pty pty, other;
        DevLinks dev(pty, other);
        QCOMPARE(::chmod(pty.slave.toLocal8Bit().constData(), 0666), 0);
        QTemporaryDir lockDir;
        const QString lockFile =
            ownName ? UucpLock::lockFilePath(lockDir.path(), pty.slave)
                    : lockDir.filePath(QStringLiteral("LCK..") + QFileInfo(dev.byId).fileName());
        writeFile(lockFile, hdbLock(kNoSuchProcess));
        // As root the opens below run as nobody, in a sticky folder like /run/lock: EPERM on
        // root's file. Otherwise the folder is closed to writing: EACCES.
        const bool root = ::geteuid() == 0;
        const int expectedErrno = root ? EPERM : EACCES;
        QCOMPARE(::chmod(QFile::encodeName(lockDir.path()).constData(), root ? 01777 : 0555), 0);
        const QString slave = pty.slave;
        const QString lockPath = lockDir.path();
        const TtySources sources = dev.sources();
        const QByteArray got = asUnprivileged([&] {
            PosixSerialLibrary lib(PortMap({{1, slave}}), lockPath, TtyUsers(sources));
            const OpenError listed = lib.checkPort(1);
            const int r = lib.sio_open(1);
            const OpenError opened = lib.lastOpenError(1);
            if (r == 0)
                lib.sio_close(1);
            return QStringList{QString::number(int(listed.cause)),
                               OpenCauseText(listed),
                               QString::number(r),
                               QString::number(int(opened.cause)),
                               QString::number(opened.systemError),
                               opened.detail}
                .join(u'\n')
                .toUtf8();
        });
        ::chmod(QFile::encodeName(lockDir.path()).constData(), 0700);
        const QStringList f = QString::fromUtf8(got).split(u'\n');
        QCOMPARE(f.size(), 6);
        QVERIFY(QFile::exists(lockFile));
        if (!ownName) {
            // Stands in no one's way: the port is free, and opens.
            QVERIFY(f[0].toInt() == int(OpenCause::None) ||
                    f[0].toInt() == int(OpenCause::OthersHidden));
            QCOMPARE(f[2], QStringLiteral("0"));
            return;
        }
        const QString reason = QString::fromLocal8Bit(std::strerror(expectedErrno));
        QCOMPARE(f[0].toInt(), int(OpenCause::StaleLock));
        QCOMPARE(f[1], QStringLiteral("失效的锁文件无法删除: %1 (%2)").arg(lockFile, reason));
        QCOMPARE(f[2].toInt(), int(SIO_BUSY));
        QCOMPARE(f[3].toInt(), int(OpenCause::StaleLock));
        QCOMPARE(f[4].toInt(), expectedErrno);
        QVERIFY2(f[5].contains(reason), qPrintable(f[5]));
    }
};

QTEST_GUILESS_MAIN(TestUucpLock)
#include "tst_uucplock.moc"
