// SIGTERM, SIGINT and SIGHUP end the tool through its event loop, so that its port is closed
// and every hold on it given back: TIOCEXCL, the flock and the UUCP lock file.
#include "loopback.h"
#include "programrun.h"
#include "pseudoterminal.h"
#include "uucplock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Far shorter than the helper's connect time-out: an end within it did not wait for that.
constexpr int kEndWaitMs = 5000;
constexpr int kStartWaitMs = 10000;

// Reads the helper's first line.
QByteArray firstLine(QProcess &p)
{
    while (!p.canReadLine() && p.waitForReadyRead(kStartWaitMs)) {
    }
    return p.readLine().trimmed();
}
} // namespace

class TestQuitSignals : public QObject
{
    Q_OBJECT
private slots:
    void signalReleasesThePort_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void signalReleasesThePort()
    {
        QFETCH(int, signal);
        Pty pty(Pty::Slave::Held);
        QVERIFY(pty.ok());
        const QByteArray name = pty.slave.toLocal8Bit();
        QTemporaryDir lockDir;
        const QString lockFile = UucpLock::lockFilePath(lockDir.path(), pty.slave);
        auto exclusive = [&pty] {
            int v = -1;
            ioctl(pty.heldSlave, TIOCGEXCL, &v);
            return v;
        };
        auto flockFree = [&name] {
            const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            return free;
        };

        const ProgramHome home;
        QProcess tool;
        tool.setProcessEnvironment(home.environment());
        tool.setProgram(QStringLiteral(HT08_QUITSIGNALS_HELPER));
        tool.setArguments({pty.slave, lockDir.path()});
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start();
        QVERIFY(tool.waitForStarted());
        while (!tool.canReadLine() && tool.waitForReadyRead(10000)) {
        }
        QCOMPARE(tool.readLine().trimmed(), QByteArray("open"));
        QCOMPARE(exclusive(), 1);
        QVERIFY(!flockFree());
        QVERIFY(QFile::exists(lockFile));

        ::kill(pid_t(tool.processId()), signal);
        QVERIFY(tool.waitForFinished(5000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(exclusive(), 0);
        QVERIFY(flockFree());
        QVERIFY(!QFile::exists(lockFile));
    }

    // A signal ends the window at once in every state: while it connects to a serial device
    // server that never answers (a connect never accepted, a server that never answers the
    // COM-PORT offer), and while the message box of a failed open is up. It exits cleanly,
    // its connection given back.
    void signalEndsAtOnce_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("SIGTERM, connect never accepted") << SIGTERM << "connect"
                                                         << "tcp";
        QTest::newRow("SIGTERM, COM-PORT never answered") << SIGTERM << "connect"
                                                          << "rfc2217";
        QTest::newRow("SIGINT, COM-PORT never answered") << SIGINT << "connect"
                                                         << "rfc2217";
        QTest::newRow("SIGTERM, message box up") << SIGTERM << "box"
                                                 << "tcp";
        QTest::newRow("SIGHUP, message box up") << SIGHUP << "box"
                                                << "tcp";
    }
    void signalEndsAtOnce()
    {
        QFETCH(int, signal);
        QFETCH(QString, mode);
        QFETCH(QString, scheme);
        const bool connect = mode == u"connect";
        const bool silentServer = connect && scheme == u"rfc2217";
        // connect + tcp: a listener whose backlog is full; rfc2217: one that accepts and says
        // nothing; box: nothing listens.
        loopback::Listener server(silentServer ? 4 : 0);
        std::optional<loopback::FullBacklog> full;
        if (connect && !silentServer)
            full.emplace(server.port());
        const int port = connect ? server.port() : loopback::closedPort();
        const ProgramHome home;
        QProcess tool;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool.setProcessEnvironment(env);
        tool.setProgram(QStringLiteral(HT08_QUITSIGNALS_HELPER));
        tool.setArguments({mode, QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port)});
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start();
        QVERIFY(tool.waitForStarted());
        QCOMPARE(firstLine(tool), connect ? QByteArray("connecting") : QByteArray("box"));
        int accepted = -1;
        if (silentServer) {
            accepted = server.accept(kStartWaitMs);
            QVERIFY(accepted >= 0);
        }

        QElapsedTimer t;
        t.start();
        ::kill(pid_t(tool.processId()), signal);
        const bool ended = tool.waitForFinished(kEndWaitMs);
        const qint64 ms = t.elapsed();
        if (!ended)
            tool.kill();
        full.reset();
        QVERIFY2(ended, "still running after the signal");
        qInfo("ended %lld ms after the signal", ms);
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        if (accepted >= 0) { // the server reads the end of the stream
            char buf[256];
            ssize_t n = 1;
            while (n > 0) {
                pollfd p{accepted, POLLIN, 0};
                QCOMPARE(::poll(&p, 1, kEndWaitMs), 1);
                n = ::recv(accepted, buf, sizeof buf, 0);
            }
            QCOMPARE(n, ssize_t(0));
            ::close(accepted);
        }
    }

    // The tool itself ends on the first signal whenever it comes: while the application and
    // the splash are set up, during the splash, as the main window loads, and after.
    void toolEndsOnTheFirstSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("afterMs");
        for (int ms : {0, 10, 20, 30, 40, 60, 100, 300, 1000, 1500, 1600, 2500})
            QTest::addRow("SIGTERM after %d ms", ms) << SIGTERM << ms;
        for (int ms : {30, 300, 2500}) {
            QTest::addRow("SIGINT after %d ms", ms) << SIGINT << ms;
            QTest::addRow("SIGHUP after %d ms", ms) << SIGHUP << ms;
        }
    }
    void toolEndsOnTheFirstSignal()
    {
        QFETCH(int, signal);
        QFETCH(int, afterMs);
        Pty pty(Pty::Slave::Held);
        QVERIFY(pty.ok());
        const ProgramHome home;
        QProcess tool;
        QProcessEnvironment env = home.environment(QStringLiteral("COM1=") + pty.slave);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool.setProcessEnvironment(env);
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(QStringLiteral(HT08_TOOL), {});
        QVERIFY(tool.waitForStarted());
        QTest::qWait(afterMs);
        ::kill(pid_t(tool.processId()), signal);
        const bool ended = tool.waitForFinished(10000);
        if (!ended)
            tool.kill();
        QVERIFY2(ended, "still running after the first signal");
        // Before its handlers are in place the signal's default action ends it.
        if (tool.exitStatus() == QProcess::NormalExit)
            QCOMPARE(tool.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
