// Modules behind a Modbus TCP gateway: the window against pymodbus forwarding to ht08-sim's
// pseudo-terminal. Its buttons and polling through MBAP, the gateway's 0B, a slow gateway's
// late replies and a gateway that goes away.
#include "cautocomm.h"
#include "frmmain_watch.h"
#include "modbusgateway.h"
#include "monitortext.h"
#include "opencause.h"
#include "pollscheduler.h"
#include "simwindow.h"

namespace {
constexpr int kModulePort = 3;

PortMap mapWith(const QString &com3)
{
    return PortMap(QMap<int, QString>{{kModulePort, com3}});
}

class GatewayBench
{
public:
    ~GatewayBench()
    {
        window.reset();
        gateway.stop();
        sim.stop();
    }
    void start(const QStringList &gatewayArgs = {})
    {
        QString why;
        if (!GatewayProcess::available(&why))
            QSKIP(qPrintable(why));
        QVERIFY2(sim.start({}), "simulator did not start");
        QVERIFY2(gateway.start(sim.device, gatewayArgs), "gateway did not start");
        library = std::make_unique<PosixSerialLibrary>(mapWith(gateway.address()));
        window = std::make_unique<FrmMain>(*library);
        Ui::frmMain *ui = window->ui();
        ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM3")));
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
    bool monitorHas(const QString &text) const { return window->MonitorText().contains(text); }

    MessageRecorder boxes;
    SimProcess sim;
    GatewayProcess gateway;
    std::unique_ptr<PosixSerialLibrary> library;
    std::unique_ptr<FrmMain> window;
};
} // namespace

class TestE2eGateway : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UseTemporaryConfigHome(); }

    // A button's request goes out as an ADU, its reply fills the box; polling fills the trend.
    void buttonsAndPolling()
    {
        GatewayBench b;
        E2E_CHECK(b.start());
        Ui::frmMain *ui = b.window->ui();
        const QString portTip =
            ui->ComboPort->itemData(ui->ComboPort->currentIndex(), Qt::ToolTipRole).toString();
        QVERIFY2(portTip.contains(b.gateway.address()) && portTip.contains(u"Modbus TCP 网关"),
                 qPrintable(portTip));
        QVERIFY(ui->Combt->toolTip().contains(QStringLiteral("网关")));
        E2E_CHECK(b.open());
        b.window->findChild<QPushButton *>(QStringLiteral("Command8"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!b.framesAfter(u"接收: ").isEmpty(), 5000);
        QCOMPARE(b.framesAfter(u"发送: ").first(),
                 QStringLiteral("00 01 00 00 00 06 01 03 00 28 00 01"));
        // The reply as it came: MBAP header, no CRC.
        const QString reply = b.framesAfter(u"接收: ").first();
        QVERIFY2(reply.startsWith(QStringLiteral("00 01 00 00 00 05 01 03 02 ")) &&
                     reply.size() == 11 * 3 - 1,
                 qPrintable(reply));
        QTRY_VERIFY(!ui->CH1->text().isEmpty());

        FrmMainWatch *watch = b.window->watch();
        watch->SetPollInterval(PollScheduler::kMinIntervalMs);
        watch->SetPolling(true);
        QVERIFY(QTest::qWaitFor([&] { return watch->trend().size() >= 3; }, 15000));
        watch->SetPolling(false);
        const Reading &last = watch->trend().at(watch->trend().size() - 1);
        for (int k = 0; k < kChannelCount - 1; ++k) // CH8 is open in the simulator
            QCOMPARE(last.channels[size_t(k)].state, ChannelValue::State::Value);
        QVERIFY2(b.boxes.boxes.isEmpty(), qPrintable(b.boxes.texts().join(u'|')));
    }

    // A write of the module's line settings is asked first, default No; No sends nothing, Yes
    // writes. Other writes are not asked.
    void lineSettingsAsked()
    {
        GatewayBench b;
        E2E_CHECK(b.start());
        E2E_CHECK(b.open());
        Ui::frmMain *ui = b.window->ui();
        ui->usart_stop->setCurrentIndex(0);
        b.boxes.answer = QMessageBox::No;
        ui->Command64->click();
        QCOMPARE(b.boxes.boxes.size(), 1);
        QVERIFY2(b.boxes.boxes[0].text.contains(QStringLiteral("网关的串口设置需在网关上修改")),
                 qPrintable(b.boxes.boxes[0].text));
        QCOMPARE(b.boxes.boxes[0].defaultButton, QMessageBox::No);
        QVERIFY(b.framesAfter(u"发送: ").isEmpty());

        b.boxes.answer = QMessageBox::Yes;
        ui->Command64->click();
        QCOMPARE(b.boxes.boxes.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!b.framesAfter(u"接收: ").isEmpty(), 5000);
        QVERIFY2(b.framesAfter(u"发送: ").first().endsWith(QStringLiteral("01 06 00 22 00 00")),
                 qPrintable(b.window->MonitorText()));

        ui->Command59->click(); // restarts the module: not a line setting
        QTRY_COMPARE_WITH_TIMEOUT(b.framesAfter(u"接收: ").size(), 2, 5000);
        QCOMPARE(b.boxes.boxes.size(), 2);
    }

    // The scan passes the gateway's port over, saying where its modules are found.
    void scanPassesTheGatewayOver()
    {
        GatewayBench b;
        E2E_CHECK(b.start());
        b.window->ui()->Command1->click();
        QTRY_VERIFY_WITH_TIMEOUT(b.monitorHas(ScanDoneMonitorText()), 30000);
        QVERIFY2(b.monitorHas(ScanGatewayMonitorText(kModulePort)),
                 qPrintable(b.window->MonitorText()));
        QVERIFY2(!b.monitorHas(ScanStartMonitorText(kModulePort, cAutoComm::kFixedLineRate)),
                 qPrintable(b.window->MonitorText()));
    }

    // No module at the station: the gateway's 0B is named in the monitor.
    void noModuleAtTheStation()
    {
        GatewayBench b;
        E2E_CHECK(b.start());
        b.window->ui()->Slaveaddr->setText(QStringLiteral("9"));
        E2E_CHECK(b.open());
        b.window->findChild<QPushButton *>(QStringLiteral("Command8"))->click();
        QTRY_VERIFY2_WITH_TIMEOUT(
            b.monitorHas(QStringLiteral("异常应答: 功能码 83, 网关后的设备无应答 (0B)")),
            qPrintable(b.window->MonitorText()), 5000);
    }

    // A gateway slower than the time-out: its replies are dropped as late, never credited.
    void slowGateway()
    {
        GatewayBench b;
        E2E_CHECK(b.start({QStringLiteral("--delay-ms"), QStringLiteral("1500")}));
        E2E_CHECK(b.open());
        b.window->findChild<QPushButton *>(QStringLiteral("Command8"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(b.monitorHas(QStringLiteral("迟到的应答已丢弃")), 15000);
        QVERIFY2(b.window->ui()->CH1->text().trimmed().isEmpty(),
                 qPrintable(b.window->ui()->CH1->text()));
    }

    // The gateway killed: the port is lost with the cause of a server that closed.
    void gatewayKilled()
    {
        GatewayBench b;
        E2E_CHECK(b.start());
        E2E_CHECK(b.open());
        b.gateway.stop(SIGKILL);
        b.window->findChild<QPushButton *>(QStringLiteral("Command8"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!b.window->oComm()->PortOpen(), kLoadedWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!b.boxes.boxes.isEmpty(), kLoadedWaitMs);
        QVERIFY2(b.boxes.texts().first().contains(OpenCauseText({OpenCause::ServerClosed, 0, {}})),
                 qPrintable(b.boxes.texts().join(u'|')));
    }
};

QTEST_MAIN(TestE2eGateway)
#include "tst_e2e_gateway.moc"
