// ht08ctl through a Modbus TCP gateway (pymodbus forwarding to the simulator's line): reads,
// a station address applied, a rate change refused, the gateway's exception 0B, a slow
// gateway's late replies, a station scan and a log whose gateway is killed and comes back.

#include "loopback.h"
#include "modbusgateway.h"
#include "opencause.h"
#include "programrun.h"
#include "simprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Milliseconds given to each run made through ctl(). The long-running log in gatewayKilledMidLog()
// starts its own QProcess and waits by kLoadedWaitMs instead.
constexpr int kRunMs = 60000;
} // namespace

// Each test builds its own line, simulator first and gateway on top, maps the name COM1 to the
// gateway's address through the environment, and runs the program as a separate process. Results
// are judged from outside, by exit code, stdout and stderr. Since every test starts a new
// simulator, the station address changed in applyThroughTheGateway() does not reach the others;
// only m_home is shared.
class TestCtlGateway : public QObject
{
    Q_OBJECT

    ProgramRun ctl(const QString &ports, const QStringList &args)
    {
        // HT08CTL has to be a string literal macro supplied by the build, as QStringLiteral takes
        // nothing else. The ports text is a list such as "COM1=address;COM2=device"; an empty one
        // maps no names.
        return RunProgram(QStringLiteral(HT08CTL), args, m_home.environment(ports), kRunMs);
    }
    // The simulator and a gateway in front of it, or a skip.
    bool startLine(SimProcess &sim, GatewayProcess &gateway, const QStringList &simArgs = {},
                   const QStringList &gatewayArgs = {})
    {
        // The order matters: the gateway is started on sim.device, so the simulator has to be
        // running first.
        if (!sim.start(simArgs))
            return false;
        return gateway.start(sim.device, gatewayArgs);
    }

private slots:
    void initTestCase()
    {
        QString why;
        // A skip in initTestCase() skips every test of the class, so a machine without the
        // gateway's requirements reports the reason rather than a row of failures.
        if (!GatewayProcess::available(&why))
            QSKIP(qPrintable(why));
    }

    void readThroughTheGateway()
    {
        // Locals are destroyed in reverse order, so declaring the simulator first means the
        // gateway goes before the line it uses.
        SimProcess sim;
        GatewayProcess gateway;
        QVERIFY(startLine(sim, gateway));
        const QString ports = QStringLiteral("COM1=") + gateway.address();
        const ProgramRun r = ctl(ports, {"read", "--port", "COM1", "--json", "-v"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject json = QJsonDocument::fromJson(r.out).object();
        // Output that is not JSON, or lacks the key, ends as 0 in toInt() and so cannot pass for
        // station 1.
        QCOMPARE(json.value("module").toObject().value("station_address").toInt(), 1);
        // MBAP on the wire: transaction 1, protocol 0, six bytes, unit 1, no CRC.
        QVERIFY2(r.err.contains("00 01 00 00 00 06 01 03"), r.err.constData());
        // The address itself as --port, the gateway's port given.
        QCOMPARE(ctl(QString(), {"read", "--port", gateway.address()}).exitCode, 0);
    }

    void gatewayExceptions_data()
    {
        QTest::addColumn<QStringList>("gatewayArgs");
        QTest::addColumn<QString>("station");
        QTest::newRow("no module at station 2") << QStringList{} << "2";
        // Here station 1 has a module, so the exception comes from the gateway's option and not
        // from an empty address. Both rows must end in the same message.
        QTest::newRow("a gateway that answers 0B") << QStringList{"--answer-0b"} << "1";
    }
    void gatewayExceptions()
    {
        QFETCH(QStringList, gatewayArgs);
        QFETCH(QString, station);
        SimProcess sim;
        GatewayProcess gateway;
        QVERIFY(startLine(sim, gateway, {}, gatewayArgs));
        const ProgramRun r = ctl(QStringLiteral("COM1=") + gateway.address(),
                                 {"read", "--port", "COM1", "--address", station});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains("网关后的设备无应答 (0B)"), r.err.constData());
    }

    // Station 0 follows the gateway: passed on, the module answers it as its own; dropped,
    // nothing answers.
    void stationZero_data()
    {
        QTest::addColumn<QStringList>("gatewayArgs");
        QTest::addColumn<bool>("answers");
        QTest::newRow("passed on") << QStringList{} << true;
        QTest::newRow("not passed on") << QStringList{"--drop-station0"} << false;
    }
    void stationZero()
    {
        QFETCH(QStringList, gatewayArgs);
        QFETCH(bool, answers);
        SimProcess sim;
        GatewayProcess gateway;
        QVERIFY(startLine(sim, gateway, {}, gatewayArgs));
        // With no retries and 300 ms, the row where station 0 is dropped ends after one unanswered
        // try.
        const ProgramRun r =
            ctl(QStringLiteral("COM1=") + gateway.address(),
                {"read", "--port", "COM1", "--address", "0", "--timeout", "300", "--retries", "0"});
        // One comparison serves both rows: success is required when the station answers, and
        // failure when it does not.
        QVERIFY2((r.exitCode == 0) == answers, r.err.constData());
    }

    // The network's failures in the user's words, as for a serial device server.
    void networkFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("cause");
        QTest::newRow("refused")
            << QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(loopback::closedPort())
            << int(OpenCause::Refused);
        // The .invalid top-level domain is reserved and never resolves, so the row needs no
        // particular network.
        QTest::newRow("name not found") << QStringLiteral("modbus-tcp://no-such-gateway.invalid")
                                        << int(OpenCause::NameNotFound);
    }
    void networkFailures()
    {
        QFETCH(QString, address);
        QFETCH(int, cause);
        const ProgramRun r = ctl(QStringLiteral("COM1=") + address, {"read", "--port", "COM1"});
        QCOMPARE(r.exitCode, 2);
        // The expected text comes from the same function that words the causes, so the test checks
        // which cause was found and follows any change of wording.
        const QString text = OpenCauseText({OpenCause(cause), 0, {}});
        QVERIFY2(QString::fromUtf8(r.err).contains(text), r.err.constData());
    }

    // A check and a read of two ports at once, one through the gateway, one on a line.
    void checkAndSeveralPorts()
    {
        SimProcess sim;
        GatewayProcess gateway;
        QVERIFY(startLine(sim, gateway));
        // A second simulator gives COM2 a line of its own, apart from the one the gateway holds.
        SimProcess direct;
        QVERIFY(direct.start({}));
        const QString ports =
            QStringLiteral("COM1=%1;COM2=%2").arg(gateway.address(), direct.device);
        // The tolerance accepts anything from -950 to 1050, so this tests the check's path through
        // the gateway, not the simulated value.
        const ProgramRun check =
            ctl(ports, {"check", "--port", "COM1", "--expect", "CH1=50±1000", "--json"});
        QVERIFY2(check.exitCode == 0, check.err.constData());
        const ProgramRun both = ctl(ports, {"read", "--port", "COM1", "--port", "COM2"});
        QVERIFY2(both.exitCode == 0, both.err.constData());
        QVERIFY(both.out.contains("COM1") && both.out.contains("COM2"));
    }

    void slowGateway()
    {
        SimProcess sim;
        GatewayProcess gateway;
        // The 400 ms delay lies between the two time-outs below: 150 ms gives up before a reply
        // can come, 1500 ms leaves room for it.
        QVERIFY(startLine(sim, gateway, {}, {"--delay-ms", "400"}));
        const QString ports = QStringLiteral("COM1=") + gateway.address();
        // A time-out shorter than the gateway's: every reply comes late, none is credited.
        const ProgramRun late =
            ctl(ports, {"read", "--port", "COM1", "--timeout", "150", "--retries", "1"});
        QVERIFY(late.exitCode != 0);
        QVERIFY2(late.err.contains("迟到的应答已丢弃"), late.err.constData());
        // One that covers the gateway's time on its line.
        QCOMPARE(ctl(ports, {"read", "--port", "COM1", "--timeout", "1500"}).exitCode, 0);
    }

    void applyThroughTheGateway()
    {
        QTemporaryDir dir;
        SimProcess sim;
        GatewayProcess gateway;
        QVERIFY(startLine(sim, gateway));
        const QString ports = QStringLiteral("COM1=") + gateway.address();
        const QString found = dir.filePath("found.json");
        QCOMPARE(ctl(ports, {"snapshot", "--port", "COM1", "-o", found}).exitCode, 0);
        QFile f(found);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        f.close();
        // Each call edits a fresh parse of the untouched snapshot, so the file with the new
        // address does not also carry the refused rate. The key names the file, as in baud.json.
        auto withModule = [&](const char *key, const QJsonValue &value) {
            QJsonObject doc = QJsonDocument::fromJson(text).object();
            QJsonObject module = doc.value("module").toObject();
            module.insert(QLatin1String(key), value);
            // QJsonObject is a value type: the edited module is a copy and has to be put back, or
            // the document would keep the old setting.
            doc.insert("module", module);
            const QString name = dir.filePath(QLatin1String(key) + QStringLiteral(".json"));
            QFile out(name);
            out.open(QIODevice::WriteOnly);
            out.write(QJsonDocument(doc).toJson());
            // Leaving the lambda destroys the QFile, which flushes and closes it before the
            // program is started on that name.
            return name;
        };

        // A rate the gateway would not follow: nothing written.
        const ProgramRun rate = ctl(ports, {"apply", withModule("baud", "19200"), "--port", "COM1",
                                            "--records", dir.filePath("r.sqlite")});
        QCOMPARE(rate.exitCode, 1);
        QVERIFY2(rate.err.contains("网关的串口设置需在网关上修改"), rate.err.constData());
        // Reading with no --address still works, so the refused apply left the module reachable as
        // before. This has to precede the move to station 5.
        QCOMPARE(ctl(ports, {"read", "--port", "COM1"}).exitCode, 0);

        // A new station address: written, the module restarted and found at it.
        const ProgramRun moved = ctl(ports, {"apply", withModule("station_address", 5), "--port",
                                             "COM1", "--records", dir.filePath("r.sqlite")});
        QVERIFY2(moved.exitCode == 0, moved.err.constData());
        const ProgramRun read = ctl(ports, {"read", "--port", "COM1", "--address", "5", "--json"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(read.out)
                     .object()
                     .value("module")
                     .toObject()
                     .value("station_address")
                     .toInt(),
                 5);
    }

    void scanStations()
    {
        SimProcess sim;
        GatewayProcess gateway;
        // Station 3 lies inside the scanned range 1-4, so the scan must get past silent stations 1
        // and 2 and still exit with 0.
        QVERIFY(startLine(sim, gateway, {"--address", "3"}));
        const ProgramRun r =
            ctl(QStringLiteral("COM1=") + gateway.address(),
                {"scan", "--ports", "COM1", "--addresses", "1-4", "--timeout", "500", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Both spacings are accepted, indented and compact JSON. A match on 30 or more is ruled
        // out by the range.
        QVERIFY2(r.out.contains("\"address\": 3") || r.out.contains("\"address\":3"),
                 r.out.constData());
    }

    void gatewayKilledMidLog()
    {
        SimProcess sim;
        GatewayProcess gateway;
        QVERIFY(startLine(sim, gateway));
        // Kept because the running log knows only this address; the second gateway must listen on
        // the same port to be found.
        const int port = gateway.port;
        QTemporaryDir dir;
        const QString csv = dir.filePath("log.csv");
        // Counts line ends, and gives 0 while the file does not exist yet, so it can be polled
        // from the start.
        auto rows = [&] {
            QFile f(csv);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
        };
        QProcess log;
        log.setProcessEnvironment(m_home.environment(QStringLiteral("COM1=") + gateway.address()));
        log.start(QStringLiteral(HT08CTL),
                  {"log", "--port", "COM1", "--interval", "0.2", "--reconnect", "0.5", "--timeout",
                   "500", "--csv", csv});
        QVERIFY(log.waitForStarted(kLoadedWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(rows() >= 3, kLoadedWaitMs);
        // SIGKILL cannot be caught, so the gateway gets no chance to shut down in an orderly way.
        gateway.stop(SIGKILL);
        QByteArray err;
        // The condition is evaluated again at each poll, and each read empties the pipe. Appending
        // to err keeps earlier output, so a message split between two reads is still found.
        QTRY_VERIFY_WITH_TIMEOUT((err += log.readAllStandardError()).contains("串口已断开"),
                                 kLoadedWaitMs);
        GatewayProcess again;
        QVERIFY(again.start(sim.device, {"--port", QString::number(port)}));
        QTRY_VERIFY_WITH_TIMEOUT((err += log.readAllStandardError()).contains("串口已重新连接"),
                                 kLoadedWaitMs);
        const qsizetype before = rows();
        // Counted from after the reconnection, so old rows do not help: with 10 lines before, 13
        // are needed.
        QTRY_VERIFY_WITH_TIMEOUT(rows() > before + 2, kLoadedWaitMs);
        log.terminate();
        QVERIFY(log.waitForFinished(kLoadedWaitMs));
    }

private:
    ProgramHome m_home;
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCtlGateway)
#include "tst_ctl_gateway.moc"
