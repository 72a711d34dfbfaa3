// A module behind a serial device server: the window (and ht08ctl's scan) against a real
// ser2net on 127.0.0.1 in front of ht08-sim's pseudo-terminal, raw TCP and RFC 2217.
#include "frmmain_scan.h"
#include "frmmain_watch.h"
#include "opencause.h"
#include "programrun.h"
#include "ser2net.h"
#include "simwindow.h"
#include "timer.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

namespace {
constexpr int kModulePort = 3; // COM3; the other ports of a scan do not exist
const QString kModuleRate = QStringLiteral("19200");
const QString kReadAddress = QStringLiteral("01 03 00 28 00 01"); // Command8

PortMap mapWith(const QString &com3)
{
    QMap<int, QString> m;
    for (int n = 1; n <= 16; ++n)
        m.insert(n, QStringLiteral("/nonexistent/com%1").arg(n));
    m.insert(kModulePort, com3);
    return PortMap(m);
}

// The simulator at 19200 bit/s, ser2net in front of it, and the window on COM3.
class NetBench
{
public:
    ~NetBench()
    {
        window.reset();
        server.stop();
        sim.stop();
    }

    // `serverLine`: the line ser2net opens the device at.
    void start(const QString &scheme, const QString &serverLine, const QStringList &simArgs = {})
    {
        if (Ser2net::binary().isEmpty())
            QSKIP("ser2net is not installed (Debian package ser2net)");
        QVERIFY2(sim.start(QStringList(simArgs) << QStringLiteral("--baud") << kModuleRate),
                 "simulator did not start");
        entries = {{scheme, sim.device, serverLine}};
        QVERIFY2(server.start(entries), server.output().constData());
    }
    QString url() const { return Ser2net::url(entries.first()); }

    void openWindow(const QString &com3, const QString &combt)
    {
        library = std::make_unique<PosixSerialLibrary>(mapWith(com3));
        window = std::make_unique<FrmMain>(*library);
        Ui::frmMain *ui = window->ui();
        ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM3")));
        ui->Combt->setCurrentIndex(ui->Combt->findText(combt));
        ui->Slaveaddr->setText(QStringLiteral("1"));
    }
    void open()
    {
        window->ui()->cmdOpenPort->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->Connecting(), 10000);
        QVERIFY2(window->oComm()->PortOpen(), qPrintable(boxes.texts().join(u'|')));
    }

    QStringList monitorLines() const { return window->MonitorText().split(u'\n'); }
    QStringList framesAfter(QStringView heading) const
    {
        const QStringList lines = monitorLines();
        QStringList out;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == heading)
                out << lines[i + 1];
        return out;
    }
    // Clicks Command8 and waits for its reply, or for its "无应答" line.
    bool readAddress(int waitMs = 5000)
    {
        const qsizetype received = framesAfter(u"接收: ").size();
        const qsizetype unanswered = monitorLines().filter(QStringLiteral("无应答: ")).size();
        window->findChild<QPushButton *>(QStringLiteral("Command8"))->click();
        (void)QTest::qWaitFor(
            [&] {
                return framesAfter(u"接收: ").size() > received ||
                       monitorLines().filter(QStringLiteral("无应答: ")).size() > unanswered;
            },
            waitMs);
        return framesAfter(u"接收: ").size() > received;
    }

    MessageRecorder boxes;
    SimProcess sim;
    Ser2net server;
    QList<Ser2net::Entry> entries;
    std::unique_ptr<PosixSerialLibrary> library;
    std::unique_ptr<FrmMain> window;
};
} // namespace

class TestE2eNetwork : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UseTemporaryConfigHome(); }

    // The module answers only at its own rate: over raw TCP the server's line decides (the
    // window's rate only sizes the time-outs), over RFC 2217 the window sets it at the server.
    void changedRate_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("serverLine");
        QTest::addColumn<QString>("combt");
        QTest::addColumn<bool>("answers");
        QTest::newRow("raw TCP: the server's 19200 counts, not the window's 9600")
            << "tcp"
            << "19200n81"
            << "9600" << true;
        QTest::newRow("raw TCP: a server at 9600 is not heard") << "tcp"
                                                                << "9600n81"
                                                                << "19200" << false;
        QTest::newRow("RFC 2217: 19200 set at a server configured for 9600") << "rfc2217"
                                                                             << "9600n81"
                                                                             << "19200" << true;
        QTest::newRow("RFC 2217: 9600 set at a server configured for 19200") << "rfc2217"
                                                                             << "19200n81"
                                                                             << "9600" << false;
    }
    void changedRate()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, serverLine);
        QFETCH(QString, combt);
        QFETCH(bool, answers);
        NetBench b;
        E2E_CHECK(b.start(scheme, serverLine));
        b.openWindow(b.url(), combt);
        // The port's tooltip shows the address; over raw TCP the rate's says it is the
        // server's.
        Ui::frmMain *ui = b.window->ui();
        const QString portTip =
            ui->ComboPort->itemData(ui->ComboPort->currentIndex(), Qt::ToolTipRole).toString();
        QVERIFY2(portTip.contains(b.url()), qPrintable(portTip));
        QCOMPARE(ui->Combt->toolTip().contains(QStringLiteral("服务器")), scheme == u"tcp");
        E2E_CHECK(b.open());
        QCOMPARE(b.readAddress(), answers);
        if (answers) // one register from station 1, CRC checked by the window
            QVERIFY(b.framesAfter(u"接收: ").last().startsWith(QStringLiteral("01 03 02 ")));
        QVERIFY2(b.boxes.boxes.isEmpty(), qPrintable(b.boxes.texts().join(u'|')));
        // Closed and opened again: the server takes the new connection.
        ui->cmdClosePort->click();
        E2E_CHECK(b.open());
        QCOMPARE(b.readAddress(), answers);
    }

    // ser2net stopped while the module takes its time to answer: the port is lost, as an
    // unplugged adapter, and the window says why.
    void serverStoppedMidRead_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("raw TCP") << "tcp";
        QTest::newRow("RFC 2217") << "rfc2217";
    }
    void serverStoppedMidRead()
    {
        QFETCH(QString, scheme);
        NetBench b;
        E2E_CHECK(b.start(scheme, QStringLiteral("19200n81"),
                          {QStringLiteral("--delay"), QStringLiteral("800")}));
        b.openWindow(b.url(), kModuleRate);
        E2E_CHECK(b.open());
        b.window->findChild<QPushButton *>(QStringLiteral("Command8"))->click();
        QTRY_VERIFY(!b.framesAfter(u"发送: ").isEmpty());
        b.server.stop(SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!b.window->oComm()->PortOpen(), kLoadedWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(b.boxes.texts(),
                                  QStringList(OpenCauseText({OpenCause::ServerClosed, 0, {}})),
                                  kLoadedWaitMs);
        QVERIFY(b.window->ui()->cmdOpenPort->isEnabled());
        QVERIFY(b.framesAfter(u"接收: ").isEmpty());
    }

    // Nothing listens: the open fails with its cause, the port stays closed.
    void refusedConnection()
    {
        NetBench b;
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(loopback::closedPort());
        b.openWindow(address, kModuleRate);
        b.window->ui()->cmdOpenPort->click();
        // The box names the port and its address.
        QTRY_COMPARE(b.boxes.texts(),
                     QStringList(QStringLiteral("COM%1 (%2): ").arg(kModulePort).arg(address) +
                                 OpenCauseText({OpenCause::Refused, 0, {}})));
        QVERIFY(!b.window->oComm()->PortOpen());
        QVERIFY(b.window->ui()->cmdOpenPort->isEnabled());
    }

    // A server that takes its time to answer: the click returns at once and the window goes on
    // handling everything, user input included — a posted event runs, a click on another
    // button is handled — while it shows that it connects and takes no second open. Then the
    // connect time-out ends the open with its cause, told after the handlers have returned.
    void windowWhileConnecting()
    {
        loopback::Listener silent; // accepts (the kernel does) and never speaks RFC 2217
        NetSerialLibrary::setDefaultConnectTimeoutMs(800);
        const auto restore = qScopeGuard([] {
            NetSerialLibrary::setDefaultConnectTimeoutMs(
                NetSerialLibrary::kDefaultConnectTimeoutMs);
        });
        NetBench b;
        const QString address = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.port());
        b.openWindow(address, kModuleRate);
        b.window->show();
        Ui::frmMain *ui = b.window->ui();
        const QString caption = ui->cmdOpenPort->text();
        ui->cmdOpenPort->click();
        QVERIFY(b.window->Connecting());
        QCOMPARE(ui->cmdOpenPort->text(), QStringLiteral("连接中…"));
        QVERIFY(!ui->cmdOpenPort->isEnabled());
        QVERIFY(!ui->ComboPort->isEnabled());
        QVERIFY(ui->cmdClosePort->isEnabled()); // gives the connect up
        QCOMPARE(b.window->oComm()->BeginOpen(kModulePort, 9600, 0, 0), cComm::AlreadyOpen);
        ui->cmdOpenPort->click(); // a second click does nothing
        QCOMPARE(b.window->oComm()->OpenComm(kModulePort, 9600, 0, 0), cComm::AlreadyOpen);

        bool posted = false;
        QMetaObject::invokeMethod(
            b.window.get(), [&] { posted = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(posted);
        b.window->AppendMonitor(QStringLiteral("before the click"));
        QTest::mouseClick(ui->Command23, Qt::LeftButton); // clears the monitor
        QCOMPARE(b.window->MonitorText(), QStringLiteral(" "));
        QVERIFY2(b.window->Connecting(), "the connect ended before the input was handled");
        QVERIFY(b.boxes.boxes.isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!b.window->Connecting(), 5000);
        QCOMPARE(ui->cmdOpenPort->text(), caption);
        QVERIFY(!b.window->oComm()->PortOpen());
        QTRY_COMPARE(b.boxes.texts(),
                     QStringList(QStringLiteral("COM%1 (%2): ").arg(kModulePort).arg(address) +
                                 OpenCauseText({OpenCause::ConnectTimeout, 0, {}})));
        QVERIFY(ui->cmdOpenPort->isEnabled());
        QVERIFY(!ui->cmdClosePort->isEnabled());
    }

    // A connect given up — by the close button, or by closing the window — ends at once: the
    // server sees the connection closed, nothing stays open, no message is shown.
    void connectGivenUp_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("close button") << false;
        QTest::newRow("window closed") << true;
    }
    void connectGivenUp()
    {
        QFETCH(bool, closeWindow);
        loopback::Listener silent;
        NetSerialLibrary::setDefaultConnectTimeoutMs(60000);
        const auto restore = qScopeGuard([] {
            NetSerialLibrary::setDefaultConnectTimeoutMs(
                NetSerialLibrary::kDefaultConnectTimeoutMs);
        });
        NetBench b;
        b.openWindow(QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.port()), kModuleRate);
        b.window->show();
        Ui::frmMain *ui = b.window->ui();
        ui->cmdOpenPort->click();
        QVERIFY(b.window->Connecting());
        const int accepted = silent.accept(kLoadedWaitMs);
        QVERIFY(accepted >= 0);
        // The connect waits for the server's answer to its COM-PORT offer.
        QVERIFY(!loopback::readFor(accepted, 1, kLoadedWaitMs).isEmpty());
        if (closeWindow) {
            b.window->close();
            QVERIFY(!b.window->oComm());
        } else {
            ui->cmdClosePort->click();
            QVERIFY(!b.window->Connecting());
            QVERIFY(!b.window->oComm()->Opening());
            QVERIFY(!b.window->oComm()->PortOpen());
            QCOMPARE(ui->cmdOpenPort->text(), QStringLiteral("打开"));
            QVERIFY(ui->cmdOpenPort->isEnabled());
            QVERIFY(ui->ComboPort->isEnabled());
            QVERIFY(!ui->cmdClosePort->isEnabled());
            QVERIFY(ui->Combt->isEnabled());
        }
        // The server's side reads the rest of the offer, then the end of the stream.
        const auto streamEnded = [](int fd) {
            char buf[256];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, kLoadedWaitMs) != 1)
                    return false;
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return n == 0;
            }
        };
        QVERIFY(streamEnded(accepted));
        ::close(accepted);
        QCoreApplication::processEvents();
        QVERIFY(b.boxes.boxes.isEmpty());
    }

    // A lost raw TCP port whose server then takes no connect: each reconnect attempt connects
    // without holding the window (a posted event runs, a click is handled meanwhile), a
    // further check while it connects starts no second one, and "关闭" gives it up.
    void reconnectDoesNotHoldTheWindow()
    {
        loopback::Listener server(0);
        NetSerialLibrary::setDefaultConnectTimeoutMs(60000);
        const auto restore = qScopeGuard([] {
            NetSerialLibrary::setDefaultConnectTimeoutMs(
                NetSerialLibrary::kDefaultConnectTimeoutMs);
        });
        NetBench b;
        b.openWindow(QStringLiteral("tcp://127.0.0.1:%1").arg(server.port()), kModuleRate);
        b.window->show();
        E2E_CHECK(b.open());
        const int first = server.accept(kLoadedWaitMs);
        QVERIFY(first >= 0);
        // From now on the backlog is full: a connect is never accepted.
        const loopback::FullBacklog full(server.port());
        ::close(first);
        QTRY_VERIFY_WITH_TIMEOUT(b.window->watch()->AwaitingReconnect(), kLoadedWaitMs);
        QTRY_COMPARE(b.boxes.texts(), QStringList(OpenCauseText({OpenCause::ServerClosed, 0, {}})));

        Ui::frmMain *ui = b.window->ui();
        b.window->watch()->reconnectTimer()->fire();
        QVERIFY(b.window->Connecting());
        QCOMPARE(ui->cmdOpenPort->text(), QStringLiteral("连接中…"));
        bool posted = false;
        QMetaObject::invokeMethod(
            b.window.get(), [&] { posted = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(posted);
        QTest::mouseClick(ui->Command23, Qt::LeftButton);
        QCOMPARE(b.window->MonitorText(), QStringLiteral(" "));
        b.window->watch()->reconnectTimer()->fire();
        QVERIFY(b.window->Connecting());
        QVERIFY(b.window->oComm()->Opening());
        // How long the event loop is held while the attempt connects, for the record.
        constexpr int kTickMs = 5;
        constexpr int kWatchMs = 500;
        QElapsedTimer since;
        since.start();
        qint64 longest = 0;
        QTimer ticks;
        ticks.setInterval(kTickMs);
        connect(&ticks, &QTimer::timeout, [&] { longest = qMax(longest, since.restart()); });
        ticks.start();
        QTest::qWait(kWatchMs);
        ticks.stop();
        qInfo("while a reconnect attempt connects, the event loop is held %lld ms at most "
              "(ticks every %d ms)",
              longest, kTickMs);
        QVERIFY(b.window->Connecting());

        ui->cmdClosePort->click();
        QVERIFY(!b.window->Connecting());
        QVERIFY(!b.window->oComm()->Opening());
        QVERIFY(!b.window->watch()->AwaitingReconnect());
        QCOMPARE(ui->cmdOpenPort->text(), QStringLiteral("打开"));
        QVERIFY(ui->cmdOpenPort->isEnabled());
        QCOMPARE(b.boxes.boxes.size(), 1);
    }

    // 150 ms each way between the window and the server: the reply still comes within the
    // reply time-out, which starts when the request has left.
    void slowNetwork_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("raw TCP") << "tcp";
        QTest::newRow("RFC 2217") << "rfc2217";
    }
    void slowNetwork()
    {
        QFETCH(QString, scheme);
        constexpr int kDelayMs = 150;
        NetBench b;
        E2E_CHECK(b.start(scheme, QStringLiteral("19200n81")));
        DelayProxy proxy(b.entries.first().port, kDelayMs);
        b.openWindow(proxy.url(scheme), kModuleRate);
        QElapsedTimer t;
        t.start();
        E2E_CHECK(b.open());
        const qint64 openMs = t.elapsed();
        t.restart();
        QVERIFY(b.readAddress());
        qInfo("%s through a %d ms proxy: open %lld ms, request to reply %lld ms",
              qPrintable(scheme), kDelayMs, openMs, t.elapsed());
        QVERIFY(t.elapsed() >= 2 * kDelayMs);
    }

    // The window's scan: over RFC 2217 it tries the rates at the server until the module
    // answers; over raw TCP it makes one trial and says why.
    void windowScan_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("com3Trials"); // rates tried on COM3
        QTest::newRow("RFC 2217") << "rfc2217" << QStringList{"300",  "600",  "1200", "2400",
                                                              "4800", "9600", "19200"};
        QTest::newRow("raw TCP") << "tcp" << QStringList{"9600"};
    }
    void windowScan()
    {
        QFETCH(QString, scheme);
        QFETCH(QStringList, com3Trials);
        NetBench b;
        E2E_CHECK(b.start(scheme, QStringLiteral("19200n81")));
        b.openWindow(b.url(), QStringLiteral("9600"));
        FrmMainScan *scan = b.window->scan();
        scan->Command1_Click();
        QVERIFY(QTest::qWaitFor([&] { return b.window->ui()->Command1->isEnabled(); }, 60000));
        const QStringList lines = b.monitorLines();
        QStringList tried;
        for (const QString &l : lines.filter(QStringLiteral("开始检测: COM-3,")))
            tried << l.section(u'=', 1).trimmed();
        QCOMPARE(tried, com3Trials);
        QVERIFY2(lines.filter(QStringLiteral("通讯正常")).size() == 1,
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.filter(QStringLiteral("由串口服务器设定")).isEmpty(), scheme != u"tcp");
        QCOMPARE(b.window->ui()->ComboPort->currentText(), QStringLiteral("COM3"));
        if (scheme == u"rfc2217")
            QCOMPARE(b.window->ui()->Combt->currentText(), kModuleRate);
    }

    // `ht08ctl ports` shows the addresses and what stands behind them, connecting to none.
    void ctlPorts()
    {
        loopback::Listener server;
        const QString listening = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.port());
        const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(loopback::closedPort());
        const ProgramHome home;
        QProcess ctl;
        ctl.setProcessEnvironment(
            home.environment(QStringLiteral("COM3=%1;COM4=%2").arg(listening, refused)));
        ctl.start(QStringLiteral(HT08CTL), {QStringLiteral("ports")});
        QVERIFY(ctl.waitForFinished(30000));
        const QStringList lines =
            QString::fromUtf8(ctl.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QString state = QStringLiteral("网络端口, 未连接");
        QCOMPARE(lines[0].split(u'\t').mid(0, 3),
                 QStringList({QStringLiteral("COM3"), listening, state}));
        QVERIFY2(lines[0].contains(QStringLiteral("RFC 2217")), qPrintable(lines[0]));
        QCOMPARE(lines[1].split(u'\t').mid(0, 3),
                 QStringList({QStringLiteral("COM4"), refused, state}));
        QVERIFY2(lines[1].contains(QStringLiteral("原始 TCP")), qPrintable(lines[1]));
        QCOMPARE(server.accept(0), -1); // nobody connected
    }

    // ht08ctl's scan: rates at an RFC 2217 server, one trial over raw TCP, said so.
    void ctlScan_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("found");
        QTest::newRow("RFC 2217") << "rfc2217"
                                  << "波特率 19200";
        // The server's rate, not the tool's nominal one, stands for the line.
        QTest::newRow("raw TCP") << "tcp"
                                 << "波特率由串口服务器决定\t站地址 1";
    }
    void ctlScan()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, found);
        NetBench b;
        E2E_CHECK(b.start(scheme, QStringLiteral("19200n81")));
        const ProgramHome home;
        QProcess ctl;
        ctl.setProcessEnvironment(home.environment(QStringLiteral("COM3=") + b.url()));
        ctl.start(QStringLiteral(HT08CTL),
                  {QStringLiteral("scan"), QStringLiteral("--port"), QStringLiteral("COM3"),
                   QStringLiteral("--bauds"), QStringLiteral("9600,19200"),
                   QStringLiteral("--stop-bits"), QStringLiteral("1")});
        QVERIFY(ctl.waitForFinished(60000));
        const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
        const QString err = QString::fromUtf8(ctl.readAllStandardError());
        QVERIFY2(ctl.exitCode() == 0, qPrintable(out + err));
        QVERIFY2(out.contains(found), qPrintable(out));
        QCOMPARE(err.contains(QStringLiteral("由串口服务器设定")), scheme == u"tcp");
    }
};

QTEST_MAIN(TestE2eNetwork)
#include "tst_e2e_network.moc"
