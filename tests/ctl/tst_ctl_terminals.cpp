// ht08ctl beside other users of a terminal, on the simulator's pseudo-terminal: every command
// ended by a signal gives the port back as it found it (settings, TIOCEXCL, flock, lock file)
// with the usual exit status and no half-written file; a port that the console or another
// program uses is listed with the reason and never written to unless the user insists.
#include "loopback.h"
#include "programrun.h"
#include "simprocess.h"
#include "uucplock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <asm/termbits.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct PortState
{
    termios2 settings{};
    int exclusive = -1;
    bool flockFree = false;
    bool operator==(const PortState &o) const
    {
        return settings.c_iflag == o.settings.c_iflag && settings.c_oflag == o.settings.c_oflag &&
               settings.c_cflag == o.settings.c_cflag && settings.c_lflag == o.settings.c_lflag &&
               settings.c_ospeed == o.settings.c_ospeed &&
               std::memcmp(settings.c_cc, o.settings.c_cc, sizeof settings.c_cc) == 0 &&
               exclusive == o.exclusive && flockFree == o.flockFree;
    }
};

// Looked at through a descriptor of its own, opened only while ht08ctl does not run (an open
// descriptor of this process would make the port one in use).
PortState stateOf(const QString &device)
{
    PortState s;
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return s;
    ioctl(fd, TCGETS2, &s.settings);
    ioctl(fd, TIOCGEXCL, &s.exclusive);
    s.flockFree = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return s;
}

QString lockFileOf(const QString &device)
{
    return UucpLock::lockFilePath(UucpLock::defaultDirectory(), device);
}

// `sleep` with the device as its standard input: a program that uses a port without a lock.
struct Opener
{
    pid_t pid = -1;
    explicit Opener(const QString &device)
    {
        const QByteArray path = QFile::encodeName(device);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0)
                ::_exit(2);
            ::execlp("sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(3);
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) > 0) {
        }
        ::close(ready[0]);
    }
    ~Opener()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};
} // namespace

class TestCtlTerminals : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void signalEndsEveryCommandCleanly_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("silent"); // the module does not answer: the command waits
        QTest::addColumn<int>("signal");
        const struct
        {
            const char *name;
            QStringList args;
            bool silent;
        } commands[] = {
            {"read", {"read", "--port", "COM1", "--timeout", "3000", "--retries", "20"}, true},
            {"snapshot",
             {"snapshot", "--port", "COM1", "--timeout", "3000", "--retries", "20", "-o",
              "snap.json"},
             true},
            {"log", {"log", "--port", "COM1", "--interval", "0.05", "--csv", "log.csv"}, false},
            {"scan", {"scan", "--ports", "COM1", "--timeout", "3000", "--addresses", "1-20"}, true},
        };
        const std::pair<const char *, int> stopSignals[] = {
            {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGPIPE", SIGPIPE}};
        for (const auto &c : commands)
            for (const auto &[name, signal] : stopSignals)
                QTest::addRow("%s, %s", c.name, name) << c.args << c.silent << signal;
    }
    void signalEndsEveryCommandCleanly()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, silent);
        QFETCH(int, signal);
        SimProcess sim;
        QVERIFY(sim.start(silent ? QStringList{"--silent"} : QStringList{}));
        const PortState before = stateOf(sim.device);
        QCOMPARE(before.exclusive, 0);
        const QString lockFile = lockFileOf(sim.device);
        // A program killed earlier on this machine may have left a stale file for this pty's
        // number; ht08ctl removes such a file, so only a live holder spoils the run.
        QCOMPARE(UucpLock::holder(lockFile), 0);

        QProcess ctl;
        ctl.setProcessEnvironment(
            ProgramEnvironment(m_tmp->path(), QStringLiteral("COM1=") + sim.device));
        ctl.setWorkingDirectory(m_tmp->path());
        ctl.start(QStringLiteral(HT08CTL), args);
        QVERIFY(ctl.waitForStarted());
        // At work: the port open, and for log some rows out.
        QVERIFY(QTest::qWaitFor(
            [&] { return UucpLock::holder(lockFile) == pid_t(ctl.processId()); }, 10000));
        const QString csv = QDir(m_tmp->path()).filePath(QStringLiteral("log.csv"));
        if (args.first() == u"log")
            QVERIFY(QTest::qWaitFor(
                [&] {
                    QFile f(csv);
                    return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= 3;
                },
                10000));
        ::kill(pid_t(ctl.processId()), signal);
        QVERIFY(ctl.waitForFinished(10000));
        QVERIFY2(ctl.exitStatus() == QProcess::NormalExit, ctl.readAllStandardError());
        QCOMPARE(ctl.exitCode(), 128 + signal);

        QVERIFY(!QFile::exists(lockFile));
        const PortState after = stateOf(sim.device);
        QCOMPARE(after.exclusive, 0);
        QVERIFY(after.flockFree);
        QVERIFY2(after == before, "the port's settings differ from those it was found with");
        // No half-written file: the snapshot is not there, the log holds whole rows.
        QVERIFY(!QFile::exists(QDir(m_tmp->path()).filePath(QStringLiteral("snap.json"))));
        if (args.first() == u"log") {
            QFile f(csv);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            QVERIFY(text.endsWith('\n'));
            for (const QByteArray &row : text.trimmed().split('\n'))
                QCOMPARE(row.count(','), 8);
        }
    }

    // A stop signal ends a connect to a serial device server at once, not at its time-out:
    // a connect that is never accepted (a listener with a full backlog), a server that never
    // answers the COM-PORT offer. The stop is told, the open's failure is not.
    void signalEndsAConnect_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("signal");
        for (const char *scheme : {"tcp", "rfc2217"})
            for (const auto &[name, signal] :
                 {std::pair{"SIGINT", SIGINT}, std::pair{"SIGTERM", SIGTERM}})
                QTest::addRow("%s, %s", scheme, name) << QString::fromLatin1(scheme) << signal;
    }
    void signalEndsAConnect()
    {
        QFETCH(QString, scheme);
        QFETCH(int, signal);
        const bool silentServer = scheme == u"rfc2217";
        loopback::Listener server(silentServer ? 4 : 0);
        std::optional<loopback::FullBacklog> full;
        if (!silentServer)
            full.emplace(server.port());
        QProcess ctl;
        ctl.setProcessEnvironment(ProgramEnvironment(
            m_tmp->path(),
            QStringLiteral("COM1=%1://127.0.0.1:%2").arg(scheme).arg(server.port())));
        ctl.setWorkingDirectory(m_tmp->path());
        ctl.start(QStringLiteral(HT08CTL),
                  {"read", "--port", "COM1", "--connect-timeout", "600000"});
        QVERIFY(ctl.waitForStarted());
        // Connecting: the server has the connection, or the kernel one more handshake that
        // waits (the filler's and ht08ctl's).
        int accepted = -1;
        if (silentServer) {
            accepted = server.accept(10000);
            QVERIFY(accepted >= 0);
        } else {
            QVERIFY(QTest::qWaitFor([&] { return loopback::handshakesWaiting(server.port()) >= 2; },
                                    10000));
        }
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(ctl.processId()), signal);
        const bool ended = ctl.waitForFinished(10000);
        if (!ended)
            ctl.kill();
        // A figure, not a bound: the connect's own time-out is ten minutes away.
        qInfo("ended %lld ms after the signal", qint64(sinceSignal.elapsed()));
        full.reset();
        if (accepted >= 0)
            ::close(accepted);
        QVERIFY2(ended, "still connecting after the signal");
        const QString err = QString::fromUtf8(ctl.readAllStandardError());
        QVERIFY2(ctl.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QCOMPARE(ctl.exitCode(), 128 + signal);
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY2(err.contains(QLatin1String(sigabbrev_np(signal))), qPrintable(err));
    }

    // An input FIFO that nobody writes to is waited for beside the stop signals; one that is
    // written is read whole.
    void inputFifoWaitsForItsWriter()
    {
        const QString fifo = m_tmp->filePath(QStringLiteral("wanted.fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QProcess ctl;
        ctl.setProcessEnvironment(
            ProgramEnvironment(m_tmp->path(), QStringLiteral("COM1=/dev/null")));
        ctl.start(QStringLiteral(HT08CTL), {"apply", fifo, "--port", "COM1", "--dry-run"});
        QVERIFY(ctl.waitForStarted());
        QTest::qWait(300); // waiting for a writer by now
        ::kill(pid_t(ctl.processId()), SIGTERM);
        QVERIFY2(ctl.waitForFinished(10000), "still waiting for the FIFO after the signal");
        QCOMPARE(ctl.exitCode(), 128 + SIGTERM);

        ctl.start(QStringLiteral(HT08CTL), {"apply", fifo, "--port", "COM1", "--dry-run"});
        QVERIFY(ctl.waitForStarted());
        QFile writer(fifo);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write(R"({"channels": [{"channel": 1, "upper_limit": 55.5}]})");
        writer.close();
        QVERIFY(ctl.waitForFinished(10000));
        // Past the file to the port, which is no serial port.
        const QByteArray err = ctl.readAllStandardError();
        QVERIFY2(ctl.exitCode() == 2 && !err.contains("wanted.fifo"), err.constData());
    }

    // The console (its stand-in, named through HT08_CONSOLES) and a port another program has
    // open: `ports` says why, the whole map's scan leaves them out, a command that names one
    // writes nothing and exits 2 with the reason, unless --allow-in-use says otherwise.
    void portsInUseAreLeftAlone_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("written");
        for (const char *user : {"console", "opener"}) {
            const QString reason =
                QString::fromLatin1(user) == u"console" ? "系统控制台" : "正被 sleep (PID ";
            QTest::addRow("%s, ports", user)
                << user << QStringList{"ports"} << 0 << reason << false;
            QTest::addRow("%s, scan over the map", user)
                << user << QStringList{"scan", "--allow-in-use"} << 3 << reason << false;
            QTest::addRow("%s, scan of the named port", user)
                << user << QStringList{"scan", "--port", "COM1"} << 2 << reason << false;
            QTest::addRow("%s, read", user)
                << user << QStringList{"read", "--port", "COM1"} << 2 << reason << false;
            QTest::addRow("%s, snapshot", user)
                << user << QStringList{"snapshot", "--port", "COM1", "-o", "snap.json"} << 2
                << reason << false;
            QTest::addRow("%s, log", user)
                << user << QStringList{"log", "--port", "COM1", "--count", "1", "--csv", "l.csv"}
                << 2 << reason << false;
            QTest::addRow("%s, read --allow-in-use", user)
                << user << QStringList{"read", "--port", "COM1", "--allow-in-use"} << 0 << "CH1"
                << true;
        }
    }
    void portsInUseAreLeftAlone()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        QFETCH(bool, written);
        SimProcess sim;
        QVERIFY(sim.start({"-v"}));
        QProcessEnvironment env =
            ProgramEnvironment(m_tmp->path(), QStringLiteral("COM1=") + sim.device);
        std::unique_ptr<Opener> opener;
        if (user == u"console")
            env.insert(QStringLiteral("HT08_CONSOLES"), sim.device.mid(int(strlen("/dev/"))));
        else
            opener = std::make_unique<Opener>(sim.device);
        const PortState before = stateOf(sim.device);

        QProcess ctl;
        ctl.setProcessEnvironment(env);
        ctl.setWorkingDirectory(m_tmp->path());
        ctl.start(QStringLiteral(HT08CTL), args);
        QVERIFY(ctl.waitForFinished(60000));
        const QByteArray out = ctl.readAllStandardOutput() + ctl.readAllStandardError();
        QVERIFY2(ctl.exitCode() == exitCode, out);
        QVERIFY2(out.contains(text.toUtf8()), out);
        QVERIFY2(stateOf(sim.device) == before, "the port was left changed");
        sim.stop();
        const QByteArray simLog = sim.stderrText();
        // The simulator logs every frame it receives.
        QCOMPARE(simLog.contains(" 01 03 ") || simLog.contains(" 00 03 "), written);
        if (!written)
            QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files), QStringList());
    }

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
};

QTEST_GUILESS_MAIN(TestCtlTerminals)
#include "tst_ctl_terminals.moc"
