// Ports that someone else uses, on real pseudo-terminals held by real processes: listed with
// the reason and opened only when allowed (never past a lock), and whatever the tool does the
// holder keeps its unread bytes, its settings and its flags, and nothing is written to it.
// Also a TIOCEXCL that outlived its program, what sysfs says of a ttyS without a UART, and
// the walk itself over a /proc of the test's making.
#include "ccomm.h"
#include "posixserial.h"
#include "pseudoterminal.h"
#include "serialtestfiles.h"
#include "ttyusers.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <asm/termbits.h>
#include <barrier>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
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

// A /proc of the test's making: per process its stat, comm, descriptors (links to real device
// nodes, which are looked at but never opened) and their fdinfo.
class FakeProc
{
public:
    // With an init of its own: a /proc without one hides processes.
    FakeProc()
    {
        QVERIFY(m_dir.isValid());
        Pty none;
        add(QStringLiteral("1 init fd:0=null"), none, none);
    }
    QString path() const { return m_dir.path(); }
    // format: "PID COMMAND [ctty] [kthread] [fd:N=DEVICE]... [lock:PID]", DEVICE one of slave,
    // ptmx:self (its own master), ptmx:other, otherpts, null; lock: an flock on the slave's
    // descriptor, taken by that process. The command may hold spaces and parentheses when
    // quoted as 'a) 1 (b'.
    void add(const QString &spec, const Pty &pty, const Pty &other)
    {
        QString rest = spec;
        const qsizetype space = rest.indexOf(u' ');
        const QString pid = rest.left(space);
        rest = rest.mid(space + 1);
        QString comm;
        if (rest.startsWith(u'\'')) {
            const qsizetype end = rest.indexOf(u'\'', 1);
            comm = rest.mid(1, end - 1);
            rest = rest.mid(end + 1);
        } else {
            comm = rest.section(u' ', 0, 0);
            rest = rest.section(u' ', 1);
        }
        const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
        QDir dir(m_dir.path());
        QVERIFY(dir.mkpath(pid + QStringLiteral("/fd")));
        QVERIFY(dir.mkpath(pid + QStringLiteral("/fdinfo")));
        const int ptsIndex = pty.slave.section(u'/', -1).toInt();
        const int otherIndex = other.slave.section(u'/', -1).toInt();
        quint64 ttyNr = 0, flags = 0;
        QString lockPid;
        for (const QString &w : words) {
            if (w == u"ctty") // the kernel's new_encode_dev of 136:N
                ttyNr =
                    (quint64(ptsIndex) & 0xff) | (136u << 8) | ((quint64(ptsIndex) & ~0xffu) << 12);
            else if (w == u"kthread")
                flags = 0x00200000;
            else if (w.startsWith(u"lock:"))
                lockPid = w.mid(5);
        }
        writeFile(dir.filePath(pid + QStringLiteral("/stat")),
                  QStringLiteral("%1 (%2) S 1 %1 %1 %3 -1 %4 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n")
                      .arg(pid, comm)
                      .arg(ttyNr)
                      .arg(flags)
                      .toUtf8());
        writeFile(dir.filePath(pid + QStringLiteral("/comm")), comm.toUtf8() + '\n');
        for (const QString &w : words) {
            if (!w.startsWith(u"fd:"))
                continue;
            const QString fd = w.mid(3).section(u'=', 0, 0);
            const QString what = w.section(u'=', 1);
            QString target;
            QByteArray info = "pos:\t0\nflags:\t0100002\nmnt_id:\t25\nino:\t3\n";
            if (what == u"slave") {
                target = pty.slave;
                if (!lockPid.isEmpty())
                    info +=
                        "lock:\t1: FLOCK  ADVISORY  WRITE " + lockPid.toUtf8() + " 00:19:3 0 EOF\n";
            } else if (what.startsWith(u"ptmx")) {
                target = QStringLiteral("/dev/ptmx");
                info += "tty-index:\t" +
                        QByteArray::number(what == u"ptmx:self" ? ptsIndex : otherIndex) + '\n';
            } else if (what == u"otherpts") {
                target = other.slave;
            } else {
                target = QStringLiteral("/dev/null");
            }
            QVERIFY(QFile::link(target, dir.filePath(pid + QStringLiteral("/fd/") + fd)));
            writeFile(dir.filePath(pid + QStringLiteral("/fdinfo/") + fd), info);
        }
    }
    TtySources sources() const
    {
        TtySources s;
        s.procDir = m_dir.path();
        s.consoles = QStringList{};
        return s;
    }

private:
    QTemporaryDir m_dir;
};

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
            if (e.cause == OpenCause::Busy) {
                // The process the hold names: the flock's, the lock file's (init's, ours for
                // QLockFile), with its command.
                const qint64 pid = holder ? holder->pid() : qlock ? ::getpid() : 1;
                QCOMPARE(e.pid, pid);
                const QString program = QString::fromLocal8Bit(
                    fileContent(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
                QCOMPARE(OpenCauseText(e),
                         QStringLiteral("串口被占用: %1 (PID %2)").arg(program).arg(pid));
            }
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
    // Where /proc hides other users' processes, the flag's holder may be one of them: not
    // told as a leftover.
    void staleExclusiveFlag_data()
    {
        QTest::addColumn<bool>("heldStill");
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<bool>("allInView"); // a /proc that shows the user every process
        QTest::addColumn<int>("cause");
        QTest::newRow("program gone, privileged open")
            << false << true << false << int(OpenCause::None);
        QTest::newRow("program gone, unprivileged open, every process in view")
            << false << false << true << int(OpenCause::StaleExclusive);
        QTest::newRow("program gone, unprivileged open, root's processes hidden")
            << false << false << false << int(OpenCause::HiddenHolder);
        QTest::newRow("program still holds it, privileged open")
            << true << true << false << int(OpenCause::Busy);
        QTest::newRow("program still holds it, unprivileged open")
            << true << false << false << int(OpenCause::Busy);
    }
    void staleExclusiveFlag()
    {
        QFETCH(bool, heldStill);
        QFETCH(bool, privileged);
        QFETCH(bool, allInView);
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

        FakeProc inView; // init alone, open to every user
        QVERIFY(QFile::setPermissions(inView.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
        auto attempt = [&] {
            TtySources noConsoles;
            noConsoles.consoles = QStringList{};
            if (allInView)
                noConsoles.procDir = inView.path();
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
        if (OpenCause(cause) == OpenCause::HiddenHolder)
            QCOMPARE(got.second,
                     QStringLiteral("串口被占用 (独占它的程序对本用户不可见, 可能属于其他用户)"));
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

    // The walk over a /proc of the test's making: who counts as the device's user, as its
    // controlling terminal's session or as an opener, and who holds an flock on it.
    void fakeProc_data()
    {
        QTest::addColumn<QStringList>("processes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QString>("program");
        QTest::addColumn<qint64>("flock");
        using K = TtyUser::Kind;
        QTest::newRow("other devices only")
            << QStringList{"11 sleep fd:0=null fd:1=otherpts fd:2=ptmx:other"} << int(K::None)
            << 0LL << "" << 0LL;
        QTest::newRow("an opener")
            << QStringList{"11 sleep fd:0=null", "12 cat fd:0=null fd:5=slave"} << int(K::Opener)
            << 12LL << "cat" << 0LL;
        QTest::newRow("a controlling terminal beats an earlier opener")
            << QStringList{"11 cat fd:5=slave", "12 getty ctty"} << int(K::ControllingTerminal)
            << 12LL << "getty" << 0LL;
        QTest::newRow("a controlling terminal, with ')' in its command")
            << QStringList{"11 'a) 1 2 (b' ctty"} << int(K::ControllingTerminal) << 11LL
            << "a) 1 2 (b" << 0LL;
        QTest::newRow("a kernel thread's descriptors are not looked at")
            << QStringList{"11 kworker kthread fd:3=slave"} << int(K::None) << 0LL << "" << 0LL;
        QTest::newRow("the master's holder keeping its slave open")
            << QStringList{"11 socat fd:3=ptmx:self fd:4=slave"} << int(K::None) << 0LL << ""
            << 0LL;
        QTest::newRow("another terminal's master does not excuse")
            << QStringList{"11 sshd fd:3=ptmx:other fd:4=slave"} << int(K::Opener) << 11LL << "sshd"
            << 0LL;
        QTest::newRow("an flock, as its descriptor's fdinfo tells")
            << QStringList{"11 sleep fd:0=null", "12 minicom fd:3=slave lock:7"} << int(K::Opener)
            << 12LL << "minicom" << 7LL;
    }
    void fakeProc()
    {
        QFETCH(QStringList, processes);
        QFETCH(int, kind);
        QFETCH(qint64, pid);
        QFETCH(QString, program);
        QFETCH(qint64, flock);
        Pty pty, other;
        FakeProc proc;
        for (const QString &p : processes)
            proc.add(p, pty, other);
        const TtyUsers users(proc.sources());
        const TtyHolds holds = users.holds(pty.slave);
        QCOMPARE(int(holds.user.kind), kind);
        QCOMPARE(holds.user.pid, pid);
        QCOMPARE(holds.user.program, program);
        QCOMPARE(holds.flockHolder, flock);
        QCOMPARE(int(users.user(pty.slave).kind), kind);
    }

    // <proc>/locks is read only where the walk could not see every process's descriptors (one
    // closed to this user, or no init at all, as where /proc hides other users' processes): the
    // flock of a process hidden from this user is found there all the same.
    void flockOfAHiddenProcess_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("withInit");
        QTest::addColumn<qint64>("flock");
        QTest::newRow("every process seen: fdinfo") << false << true << 7LL;
        QTest::newRow("one process's descriptors hidden: <proc>/locks") << true << true << 99LL;
        QTest::newRow("no init, as where /proc hides processes: <proc>/locks")
            << false << false << 99LL;
    }
    // What /proc hides from this user is said: other users' processes (hidepid, which hides
    // init too; descriptors closed to this user), not this user's own closed ones (a program
    // that is not dumpable). A port nobody is seen to use is then not free but unknown, and
    // opens all the same.
    void hiddenFromThisUser_data()
    {
        QTest::addColumn<QString>("closed"); // the process whose descriptors are closed
        QTest::addColumn<bool>("withInit");
        QTest::addColumn<int>("cause");
        QTest::newRow("every process seen") << "" << true << int(OpenCause::None);
        QTest::newRow("no init, as where hidepid hides processes")
            << "" << false << int(OpenCause::OthersHidden);
        QTest::newRow("this user's own process closed") << "own" << true << int(OpenCause::None);
        if (::geteuid() == 0) // another user's process needs a user to drop to
            QTest::newRow("another user's process closed")
                << "other" << true << int(OpenCause::OthersHidden);
    }
    void hiddenFromThisUser()
    {
        QFETCH(QString, closed);
        QFETCH(bool, withInit);
        QFETCH(int, cause);
        Pty pty, other;
        FakeProc proc;
        if (!withInit)
            QVERIFY(QDir(proc.path() + QStringLiteral("/1")).removeRecursively());
        proc.add(QStringLiteral("12 agent fd:3=null"), pty, other);
        QVERIFY(QFile::setPermissions(proc.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
        const QByteArray fds = (proc.path() + QStringLiteral("/12/fd")).toLocal8Bit();
        if (!closed.isEmpty()) {
            // As root the walk runs as nobody: the process is nobody's own, or root's.
            if (closed == u"own" && ::geteuid() == 0)
                QCOMPARE(::chown((proc.path() + QStringLiteral("/12")).toLocal8Bit().constData(),
                                 kNobody, kNobody),
                         0);
            QCOMPARE(::chmod(fds.constData(), 0), 0);
        }
        QCOMPARE(::chmod(pty.slave.toLocal8Bit().constData(), 0666), 0);
        QTemporaryDir lockDir;
        QCOMPARE(::chmod(lockDir.path().toLocal8Bit().constData(), 01777), 0);
        const TtySources sources = proc.sources();
        const QString slave = pty.slave, locks = lockDir.path();
        const QByteArray got = asUnprivileged([&] {
            const bool hidden = TtyUsers(sources).holds(slave).othersHidden;
            PosixSerialLibrary lib(PortMap({{1, slave}}), locks, TtyUsers(sources));
            const OpenError e = lib.checkPort(1);
            const int r = lib.sio_open(1);
            lib.sio_close(1);
            return QByteArray::number(hidden) + '\n' + QByteArray::number(int(e.cause)) + '\n' +
                   OpenCauseText(e).toUtf8() + '\n' + QByteArray::number(r);
        });
        ::chmod(fds.constData(), 0700);
        const QList<QByteArray> f = got.split('\n');
        QCOMPARE(f.size(), 4);
        QCOMPARE(f[0].toInt(), int(OpenCause(cause) == OpenCause::OthersHidden));
        QCOMPARE(f[1].toInt(), cause);
        if (OpenCause(cause) == OpenCause::OthersHidden)
            QCOMPARE(QString::fromUtf8(f[2]), QStringLiteral("其他用户的程序对本用户不可见"));
        QCOMPARE(f[3].toInt(), 0); // opened
    }

    void flockOfAHiddenProcess()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, withInit);
        QFETCH(qint64, flock);
        Pty pty, other;
        FakeProc proc;
        if (!withInit)
            QVERIFY(QDir(proc.path() + QStringLiteral("/1")).removeRecursively());
        proc.add(QStringLiteral("11 minicom fd:3=slave lock:7"), pty, other);
        proc.add(QStringLiteral("12 ModemManager fd:3=slave"), pty, other);
        struct stat st
        {
        };
        QCOMPARE(::stat(pty.slave.toLocal8Bit().constData(), &st), 0);
        writeFile(proc.path() + QStringLiteral("/locks"),
                  QStringLiteral("1: FLOCK  ADVISORY  WRITE 99 %1:%2:%3 0 EOF\n")
                      .arg(major(st.st_dev), 2, 16, QChar(u'0'))
                      .arg(minor(st.st_dev), 2, 16, QChar(u'0'))
                      .arg(quint64(st.st_ino))
                      .toUtf8());
        QVERIFY(QFile::setPermissions(proc.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
        if (hidden)
            QCOMPARE(::chmod((proc.path() + QStringLiteral("/12/fd")).toLocal8Bit().constData(), 0),
                     0);
        const TtySources sources = proc.sources();
        const QString slave = pty.slave;
        const QByteArray got = asUnprivileged([&] {
            const TtyHolds h = TtyUsers(sources).holds(slave);
            return QByteArray::number(h.flockHolder) + ' ' + QByteArray::number(h.user.pid);
        });
        QCOMPARE(got, QByteArray::number(flock) + " 11");
    }

    // Threads that ask at once (ht08ctl opens its ports in parallel) share walks, and each gets
    // the answer for its own device.
    void threadsAskingAtOnce()
    {
        constexpr int kThreads = 8;
        constexpr int kRounds = 20;
        std::vector<std::unique_ptr<Pty>> ptys;
        Pty other;
        FakeProc proc;
        for (int i = 0; i < kThreads; ++i) {
            ptys.push_back(std::make_unique<Pty>());
            // Every second terminal has an opener of its own, named after it.
            if (i % 2 == 0)
                proc.add(QStringLiteral("%1 user%2 fd:3=slave").arg(11 + i).arg(i), *ptys.back(),
                         other);
        }
        const TtyUsers users(proc.sources());
        std::barrier start(kThreads);
        std::vector<QString> wrong(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                for (int r = 0; r < kRounds; ++r) {
                    const TtyUser u = users.user(ptys[size_t(i)]->slave);
                    const bool held = i % 2 == 0;
                    if (u.pid != (held ? 11 + i : 0) ||
                        u.program != (held ? QStringLiteral("user%1").arg(i) : QString()))
                        wrong[size_t(i)] = QStringLiteral("%1 %2").arg(u.pid).arg(u.program);
                }
            });
        for (std::thread &t : threads)
            t.join();
        for (int i = 0; i < kThreads; ++i)
            QVERIFY2(wrong[size_t(i)].isEmpty(), qPrintable(wrong[size_t(i)]));
    }
};

QTEST_GUILESS_MAIN(TestTtyUsers)
#include "tst_ttyusers.moc"
