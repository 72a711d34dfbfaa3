// Ports that someone else uses, on real pseudo-terminals held by real processes: listed with
// the reason and opened only when allowed (never past a lock), and whatever the tool does the
// holder keeps its unread bytes, its settings and its flags, and nothing is written to it.
// Also a TIOCEXCL that outlived its program, and what sysfs says of a ttyS without a UART.
#include "ccomm.h"
#include "posixserial.h"
#include "pseudoterminal.h"
#include "ttyusers.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <asm/termbits.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
// A line a program has not read yet; cooked mode counts whole lines.
constexpr char kUnread[] = "seventeen bytes!\n";
constexpr int kUnreadBytes = int(sizeof kUnread) - 1;

bool sameSettings(const termios2 &a, const termios2 &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_ispeed == b.c_ispeed && a.c_ospeed == b.c_ospeed &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Another program: a child process that takes its hold on the slave, then becomes `sleep`.
class Holder
{
public:
    enum Kind { ControllingTerminal, Opener, Flock, MasterAndSlave };
    Holder(Kind kind, const Pty &pty)
    {
        const QByteArray slave = pty.slave.toLocal8Bit();
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            int fd = -1;
            if (kind == ControllingTerminal) {
                // A session's terminal that no descriptor keeps open any more.
                ::setsid();
                fd = ::open(slave.constData(), O_RDWR);
                if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0)
                    ::_exit(2);
                ::close(fd);
            } else {
                fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
                if (fd < 0 || (kind == Flock && ::flock(fd, LOCK_EX) != 0))
                    ::_exit(2);
            }
            if (kind != MasterAndSlave)
                ::close(pty.master);
            ::execlp("sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(3);
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) > 0) { // EOF once sleep runs
        }
        ::close(ready[0]);
    }
    ~Holder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

QByteArray fileContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}
} // namespace

class TestTtyUsers : public QObject
{
    Q_OBJECT
private slots:
    void holders_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("cause");     // what listing and a plain open say
        QTest::addColumn<bool>("mayForce"); // whether an allowed open goes through
        const struct
        {
            const char *hold;
            OpenCause cause;
            bool mayForce;
        } holds[] = {
            {"console (stand-in)", OpenCause::Console, true},
            {"controlling terminal", OpenCause::InUse, true},
            {"plain opener", OpenCause::InUse, true},
            {"flock", OpenCause::Busy, false},
            {"UUCP lock, HDB layout", OpenCause::Busy, false},
            {"UUCP lock, binary layout", OpenCause::Busy, false},
            {"QLockFile", OpenCause::Busy, false},
            {"master holder keeping its slave open", OpenCause::None, true},
        };
        for (const auto &h : holds)
            for (const char *action : {"list", "scan", "explicit open", "allowed open"})
                QTest::addRow("%s, %s", h.hold, action)
                    << h.hold << action << int(h.cause) << h.mayForce;
    }
    void holders()
    {
        QFETCH(QString, hold);
        QFETCH(QString, action);
        QFETCH(int, cause);
        QFETCH(bool, mayForce);
        Pty pty;
        QTemporaryDir lockDir;
        const QString lockFile = UucpLock::lockFilePath(lockDir.path(), pty.slave);
        TtySources sources;
        sources.consoles = QStringList{};
        if (hold.startsWith(u"console"))
            sources.consoles = QStringList{pty.slave.mid(int(std::strlen("/dev/")))};
        std::unique_ptr<Holder> holder;
        std::unique_ptr<QLockFile> qlock;
        if (hold == u"controlling terminal")
            holder = std::make_unique<Holder>(Holder::ControllingTerminal, pty);
        else if (hold == u"plain opener")
            holder = std::make_unique<Holder>(Holder::Opener, pty);
        else if (hold == u"flock")
            holder = std::make_unique<Holder>(Holder::Flock, pty);
        else if (hold.startsWith(u"master holder"))
            holder = std::make_unique<Holder>(Holder::MasterAndSlave, pty);
        else if (hold.endsWith(u"HDB layout"))
            writeFile(lockFile, QByteArray("         1\n")); // init lives as long as the test
        else if (hold.endsWith(u"binary layout"))
            writeFile(lockFile, QByteArray("\x01\x00\x00\x00", 4));
        else if (hold == u"QLockFile") {
            qlock = std::make_unique<QLockFile>(lockFile);
            QVERIFY(qlock->tryLock(0));
        }
        QVERIFY(!holder || holder->pid() > 0);

        // This process's own descriptor sees what the holder would read; it does not count
        // as a user.
        const int watcher =
            ::open(pty.slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(watcher >= 0);
        QCOMPARE(::write(pty.master, kUnread, kUnreadBytes), kUnreadBytes);
        int waiting = 0;
        QTRY_VERIFY(ioctl(watcher, FIONREAD, &waiting) == 0 && waiting == kUnreadBytes);
        QVERIFY(pty.readAll().startsWith("seventeen")); // the echo of a cooked terminal
        const termios2 before = pty.settings();
        const QByteArray lockBefore = fileContent(lockFile);

        PosixSerialLibrary lib(PortMap({{1, pty.slave}}), lockDir.path(), TtyUsers(sources));
        if (action == u"list") {
            cComm comm(lib);
            QVector<int> ports;
            QCOMPARE(comm.GetComPortList(ports), 1); // listed, with its reason
            const OpenError e = lib.checkPort(1);
            QCOMPARE(int(e.cause), cause);
            if (e.cause == OpenCause::InUse) {
                QCOMPARE(e.pid, qint64(holder->pid()));
                QCOMPARE(OpenCauseText(e), QStringLiteral("正被 sleep (PID %1) 使用").arg(e.pid));
            }
            if (e.cause == OpenCause::Console)
                QCOMPARE(OpenCauseText(e), QStringLiteral("系统控制台"));
        } else if (action == u"scan") {
            // The scan's trials: the port object at each rate, never past the refusal.
            cComm comm(lib);
            for (int rate : {9600, 19200}) {
                const bool free = OpenCause(cause) == OpenCause::None;
                QCOMPARE(comm.OpenComm(1, rate, 0, 0), free ? cComm::Opened : cComm::Failed);
                if (!free)
                    QCOMPARE(int(comm.LastOpenError().cause), cause);
                comm.SendData(QByteArray(free ? "" : "must not reach it"));
                comm.CloseComm();
            }
            if (OpenCause(cause) == OpenCause::None)
                return; // a free port is the scan's to use
        } else {
            const bool allowed = action == u"allowed open";
            lib.setInUseAllowed(1, allowed);
            const int r = lib.sio_open(1);
            if ((allowed && mayForce) || OpenCause(cause) == OpenCause::None) {
                QCOMPARE(r, 0);
                // Used like the tool uses a port, then given back as it was found.
                QCOMPARE(lib.sio_ioctl(1, 13, BIT_8 | P_EVEN), 0);
                QCOMPARE(lib.sio_DTR(1, 1), 0);
                QVERIFY(!sameSettings(pty.settings(), before));
                lib.sio_close(1);
            } else {
                QCOMPARE(r, int(SIO_BUSY));
                QCOMPARE(int(lib.lastOpenError(1).cause), cause);
            }
            if (OpenCause(cause) == OpenCause::None)
                return; // opened as a free port: its stale input was the tool's to drop
        }
        QVERIFY(ioctl(watcher, FIONREAD, &waiting) == 0);
        QCOMPARE(waiting, kUnreadBytes);
        QVERIFY(sameSettings(pty.settings(), before));
        int exclusive = -1;
        QVERIFY(ioctl(watcher, TIOCGEXCL, &exclusive) == 0);
        QCOMPARE(exclusive, 0);
        QCOMPARE(pty.readAll(), QByteArray()); // nothing written
        QCOMPARE(fileContent(lockFile), lockBefore);
        ::close(watcher);
    }

    // A TIOCEXCL left by a program that died stays on a pseudo-terminal as long as its master
    // lives, and the kernel refuses every unprivileged open. Told as such, and cleared where
    // the system allows (a privileged open) -- never while a process holds the device.
    void staleExclusiveFlag_data()
    {
        QTest::addColumn<bool>("heldStill");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<int>("cause");
        QTest::newRow("program gone, privileged open") << false << true << int(OpenCause::None);
        QTest::newRow("program gone, unprivileged open")
            << false << false << int(OpenCause::StaleExclusive);
        QTest::newRow("program still holds it, privileged open")
            << true << true << int(OpenCause::Busy);
        QTest::newRow("program still holds it, unprivileged open")
            << true << false << int(OpenCause::Busy);
    }
    void staleExclusiveFlag()
    {
        QFETCH(bool, heldStill);
        QFETCH(bool, privileged);
        QFETCH(int, cause);
        if (::geteuid() != 0)
            QSKIP("needs root: the privileged rows, and a user to drop to for the others");
        Pty pty;
        const QByteArray slave = pty.slave.toLocal8Bit();
        QCOMPARE(::chmod(slave.constData(), 0666), 0);
        QTemporaryDir lockDir;
        ::chmod(lockDir.path().toLocal8Bit().constData(), 01777);
        // The program: as the same unprivileged user as the opens below, so that /proc shows it
        // to them as well.
        int ready[2];
        QCOMPARE(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t program = ::fork();
        if (program == 0) {
            ::close(pty.master); // not a master holder: a program that used the port
            if (heldStill &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(2);
            const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ioctl(fd, TIOCEXCL) != 0)
                ::_exit(2);
            if (heldStill)
                ::execlp("sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(0); // as if killed: nobody clears the flag
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) > 0) { // EOF at its exec or its end
        }
        ::close(ready[0]);
        if (!heldStill)
            QCOMPARE(::waitpid(program, nullptr, 0), program);

        auto attempt = [&] {
            TtySources noConsoles;
            noConsoles.consoles = QStringList{};
            PosixSerialLibrary lib(PortMap({{1, pty.slave}}), lockDir.path(), TtyUsers(noConsoles));
            lib.setInUseAllowed(1, true); // past the holder, to meet its flag
            const int r = lib.sio_open(1);
            const OpenError e = lib.lastOpenError(1);
            if (r == 0)
                lib.sio_close(1);
            return std::pair{int(e.cause), r == 0 ? QString() : OpenCauseText(e)};
        };
        std::pair<int, QString> got;
        if (privileged) {
            got = attempt();
        } else {
            int out[2];
            QCOMPARE(::pipe(out), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(out[0]);
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                    ::setuid(kNobody) != 0)
                    ::_exit(2);
                const auto [c2, text] = attempt();
                const QByteArray line = QByteArray::number(c2) + '\n' + text.toUtf8();
                if (::write(out[1], line.constData(), size_t(line.size())) != line.size())
                    ::_exit(2);
                ::_exit(0);
            }
            ::close(out[1]);
            QByteArray line;
            char buf[256];
            for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
                line.append(buf, int(n));
            ::close(out[0]);
            ::waitpid(child, nullptr, 0);
            got = {line.left(line.indexOf('\n')).toInt(),
                   QString::fromUtf8(line.mid(line.indexOf('\n') + 1))};
        }
        if (heldStill) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        QCOMPARE(got.first, cause);
        if (OpenCause(cause) == OpenCause::StaleExclusive)
            QCOMPARE(got.second, QStringLiteral("串口独占标志残留 (上次程序异常退出)"));
        // Cleared by the privileged open of a device nobody held; kept otherwise.
        const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int exclusive = -1;
        QVERIFY(fd >= 0 && ioctl(fd, TIOCGEXCL, &exclusive) == 0);
        QCOMPARE(exclusive, (privileged && !heldStill) ? 0 : 1);
        ::close(fd);
    }

    // What the system says without a descriptor: the console list (as given, and as the
    // system's files give it) and a ttyS whose UART sysfs reports as type 0.
    void systemSources_data()
    {
        QTest::addColumn<QString>("active");   // <tty class>/console/active
        QTest::addColumn<QString>("consoles"); // <proc>/consoles
        QTest::addColumn<QString>("uartType"); // <tty class>/ttyS7/type; empty: none
        QTest::addColumn<int>("kind");
        QTest::newRow("the console by its active file") << "tty0 ttyS7\n"
                                                        << ""
                                                        << "4" << int(TtyUser::Kind::Console);
        QTest::newRow("the console by /proc/consoles, by its number")
            << ""
            << "ttyS70               -W- (EC p a)    4:71\n"
            << "4" << int(TtyUser::Kind::Console);
        QTest::newRow("no UART behind it") << "tty0\n"
                                           << ""
                                           << "0" << int(TtyUser::Kind::NoUart);
        QTest::newRow("a UART, free") << "tty0\n"
                                      << ""
                                      << "4" << int(TtyUser::Kind::None);
        QTest::newRow("no type file") << ""
                                      << ""
                                      << "" << int(TtyUser::Kind::None);
    }
    void systemSources()
    {
        QFETCH(QString, active);
        QFETCH(QString, consoles);
        QFETCH(QString, uartType);
        QFETCH(int, kind);
        QTemporaryDir root;
        QDir dir(root.path());
        // A device node of its own (never opened), named as a ttyS is.
        QVERIFY(dir.mkpath(QStringLiteral("dev")));
        const QString node = dir.filePath(QStringLiteral("dev/ttyS7"));
        if (::mknod(node.toLocal8Bit().constData(), S_IFCHR | 0600, makedev(4, 71)) != 0)
            QSKIP("cannot make a device node here (needs CAP_MKNOD)");
        QVERIFY(dir.mkpath(QStringLiteral("sys/class/tty/console")));
        QVERIFY(dir.mkpath(QStringLiteral("sys/class/tty/ttyS7")));
        QVERIFY(dir.mkpath(QStringLiteral("proc")));
        writeFile(dir.filePath(QStringLiteral("sys/class/tty/console/active")), active.toUtf8());
        writeFile(dir.filePath(QStringLiteral("proc/consoles")), consoles.toUtf8());
        if (!uartType.isEmpty())
            writeFile(dir.filePath(QStringLiteral("sys/class/tty/ttyS7/type")),
                      uartType.toUtf8() + '\n');
        TtySources sources;
        sources.procDir = dir.filePath(QStringLiteral("proc"));
        sources.ttyClassDir = dir.filePath(QStringLiteral("sys/class/tty"));
        sources.devDir = dir.filePath(QStringLiteral("dev"));
        QCOMPARE(int(TtyUsers(sources).user(node).kind), kind);
    }
};

QTEST_GUILESS_MAIN(TestTtyUsers)
#include "tst_ttyusers.moc"
