// The window over a line of several modules: the "线上模块" walk, assigning addresses to new
// modules, and the questions before a write to station 0. A fake line of modules answers
// through the fake serial library; the clock is the test's.
#include "broadcastquestion.h"
#include "ccomm.h"
#include "fakeserial.h"
#include "fields.h"
#include "formsupport.h"
#include "frmassign.h"
#include "frmmain.h"
#include "frmmain_requests.h"
#include "frmstations.h"
#include "module1.h"
#include "monitortext.h"
#include "settings.h"
#include "timer.h"
#include "ui_frmassign.h"
#include "ui_frmmain.h"
#include "ui_frmstations.h"
#include "uitest.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {
// Modules on one line as the fake library's far end: each answers its own station and station
// 0; replies of several modules overlap into bytes that are no frame. A written address takes
// effect at a restart (which answers and then goes silent until the test brings it back).
class LineOfModules : public FakeSerialLibrary
{
public:
    struct Module
    {
        int address = 1;
        std::uint16_t id = 0;
        std::int16_t temperature = 253;  // tenths
        std::uint16_t sensorCode = 0x10; // "K"
        std::uint16_t storedAddress = 1;
        bool online = true;
    };
    QList<Module> modules;

    // Puts a module on the line; returns its number.
    int add(int address, std::uint16_t id)
    {
        modules << Module{address, id, 253, 0x10, std::uint16_t(address), true};
        return int(modules.size()) - 1;
    }

    int sio_write(int port, const char *buf, int len) override
    {
        const int r = FakeSerialLibrary::sio_write(port, buf, len);
        const QByteArray frame(buf, len);
        if (frame.size() < 8 || !CheckFrameCRC(frame, int(frame.size())))
            return r;
        QByteArray heard;
        int answering = 0;
        for (Module &m : modules) {
            const int station = std::uint8_t(frame[0]);
            if (!m.online || (station != 0 && station != m.address))
                continue;
            const QByteArray reply = answer(m, frame);
            if (reply.isEmpty())
                continue;
            ++answering;
            if (heard.isEmpty())
                heard = reply;
            else // overlapping on the wire
                for (qsizetype i = 0; i < heard.size() && i < reply.size(); ++i)
                    heard[i] = char(heard[i] ^ (reply[i] << 1 | 1));
        }
        if (!heard.isEmpty())
            queueRead(heard);
        return r;
    }

private:
    static QByteArray answer(Module &m, const QByteArray &frame)
    {
        const std::uint8_t fn = std::uint8_t(frame[1]);
        const std::uint16_t reg =
            std::uint16_t(std::uint8_t(frame[2]) << 8 | std::uint8_t(frame[3]));
        const std::uint16_t value =
            std::uint16_t(std::uint8_t(frame[4]) << 8 | std::uint8_t(frame[5]));
        const char self = frame[0]; // a reply names the station asked
        if (fn == kFnWriteSingle) {
            if (reg == kRegStationAddress)
                m.storedAddress = value;
            else if (reg == kRegRestart)
                m.address = m.storedAddress; // back at once, at the stored address
            else
                return {};
            return Framed(frame.left(6));
        }
        if (fn != kFnReadHolding || value != 1)
            return {};
        std::uint16_t word = 0;
        switch (reg) {
        case kRegRandomId:
            word = m.id;
            break;
        case kRegModuleTemp:
            word = std::uint16_t(m.temperature);
            break;
        case kRegSensorType:
            word = m.sensorCode;
            break;
        case kRegStationAddress:
            word = m.storedAddress;
            break;
        default:
            return {};
        }
        QByteArray reply;
        reply += self;
        reply += char(fn);
        reply += char(2);
        reply += char(word >> 8);
        reply += char(word & 0xFF);
        return Framed(reply);
    }

    static QByteArray Framed(const QByteArray &bytes)
    {
        return BuildFrame(BytesToHexText(bytes)).value_or(QByteArray());
    }
};
} // namespace

class TestStations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void broadcastQuestions_data();
    void broadcastQuestions();
    void broadcastSparedOnlyForRestarts();
    void listsTheLinesModules();
    void overlappingRepliesAreNamed();
    void clickSaysOverlap_data();
    void clickSaysOverlap();
    void stopGivesTheLineBack();
    void assignsAddressesOneModuleAtATime();
    void assignRefusesSeveralNewModules();

private:
    // Runs the line until nothing is pending: replies are read and taken, time-outs run out.
    void runLine(int maxRounds = 5000)
    {
        for (int round = 0; round < maxRounds; ++round) {
            QCoreApplication::processEvents();
            // The port object's own poll timer runs too (in real time): a burst it has begun
            // ends once the test's clock has moved past the idle gap.
            if (!m_lib->readResults.empty() || m_w->oComm()->BurstPending()) {
                m_w->timerPCComm()->fire();
                m_clock.now += 150;
                m_w->timerPCComm()->fire();
                if (m_w->Timer1()->isEnabled()) {
                    m_clock.now += std::uint32_t(m_w->Timer1()->interval());
                    m_w->Timer1()->fire();
                }
                continue;
            }
            Timer *wake = m_w->requests()->replyTimeout();
            if (wake->isEnabled()) {
                m_clock.now += std::uint32_t(wake->interval());
                wake->fire();
                continue;
            }
            if (m_w->Timer1()->isEnabled()) {
                m_clock.now += std::uint32_t(m_w->Timer1()->interval());
                m_w->Timer1()->fire();
                continue;
            }
            if (m_w->assign() && m_w->assign()->settleTimer()->isEnabled()) {
                m_clock.now += std::uint32_t(m_w->assign()->settleTimer()->interval());
                m_w->assign()->settleTimer()->fire();
                continue;
            }
            QCoreApplication::processEvents();
            if (m_lib->readResults.empty() && !wake->isEnabled())
                return;
        }
        QFAIL("the line never came to rest");
    }

    QStringList column(int c) const
    {
        QStringList out;
        const QTableWidget *t = m_w->stations()->ui()->tblModules;
        for (int r = 0; r < t->rowCount(); ++r)
            out << t->item(r, c)->text();
        return out;
    }

    std::unique_ptr<TempSettingsStore> m_store;
    FakeClock m_clock;
    std::unique_ptr<LineOfModules> m_lib;
    std::unique_ptr<FrmMain> m_w;
};

void TestStations::initTestCase()
{
    UseFormFont();
    m_store = std::make_unique<TempSettingsStore>();
}

void TestStations::init()
{
    m_lib = std::make_unique<LineOfModules>();
    m_w = std::make_unique<FrmMain>(*m_lib, m_clock);
    m_w->ui()->ComboPort->setCurrentIndex(0);
    m_w->ui()->Combt->setCurrentIndex(m_w->ui()->Combt->findText(QStringLiteral("9600")));
    m_w->ui()->cmdOpenPort->click();
    QVERIFY(m_w->oComm()->PortOpen());
}

void TestStations::cleanup()
{
    m_w.reset();
    m_lib.reset();
}

void TestStations::broadcastQuestions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("spared"); // a Yes or "不再提示" before may spare it
    QTest::newRow("restart") << "Command59"
                             << "让线上所有模块重启?" << true;
    QTest::newRow("reset of the line settings")
        << "Command13"
        << "把线上所有模块的通信参数复位为 9600, 8 N 1, 站地址 1?" << false;
    QTest::newRow("address 5") << "Command21"
                               << "把线上所有模块的站地址设为 5?" << false;
    QTest::newRow("rate 19200") << "Command6"
                                << "把线上所有模块的波特率设为 19200?" << false;
    QTest::newRow("parity EVEN") << "Command60"
                                 << "把线上所有模块的校验设为 EVEN?" << false;
    QTest::newRow("stop bits 2.0") << "Command64"
                                   << "把线上所有模块的停止位设为 2.0?" << false;
    QTest::newRow("upper limit of CH3")
        << "Command50"
        << "线上所有模块都会执行 \"物理量 上限设置\" (CH3 12.5), 确定吗?" << false;
    QTest::newRow("analog range of CH3")
        << "Command41"
        << "线上所有模块都会执行 \"模拟量输入类型 设置\" (CH3 4~20mA), 确定吗?" << false;
}

void TestStations::broadcastQuestions()
{
    QFETCH(QString, button);
    QFETCH(QString, question);
    QFETCH(bool, spared);
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("0"));
    ui->fhGPRSaddr->setText(QStringLiteral("5"));
    ui->bt->setCurrentIndex(ui->bt->findText(QStringLiteral("19200")));
    ui->usart_PS->setCurrentIndex(2);
    ui->usart_stop->setCurrentIndex(2);
    ui->CHx->setCurrentIndex(2);
    ui->Conversion_H->setText(QStringLiteral("12.5"));
    ui->Analog_type1->setCurrentIndex(ui->Analog_type1->findText(QStringLiteral("4~20mA")));
    MessageRecorder boxes;
    boxes.answer = QMessageBox::No;
    m_w->findChild<QPushButton *>(button)->click();
    QCOMPARE(boxes.texts(), QStringList{question});
    QCOMPARE(boxes.boxes[0].defaultButton, QMessageBox::No);
    QCOMPARE(boxes.boxes[0].escapeButton, QMessageBox::No);
    QCOMPARE(!boxes.boxes[0].checkBoxText.isEmpty(), spared);
    QVERIFY(m_lib->written.isEmpty()); // No sends nothing
    QCOMPARE(BroadcastQuestionOf(*ButtonFromName(button),
                                 m_w->findChild<QPushButton *>(button)->parentWidget() == m_w.get()
                                     ? m_w->findChild<QPushButton *>(button)->text()
                                     : QString(),
                                 RequestInput{})
                 .mayBeSpared,
             spared);
}

// "不再提示" ticked at a restart spares the restarts, never an address, rate or parity write.
void TestStations::broadcastSparedOnlyForRestarts()
{
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("0"));
    ui->fhGPRSaddr->setText(QStringLiteral("5"));
    ui->bt->setCurrentIndex(ui->bt->findText(QStringLiteral("9600")));
    ui->usart_PS->setCurrentIndex(0);
    QList<MessageBoxRequest> asked;
    MessageRecorder recorder;
    SetMessageBoxHandler([&](const MessageBoxRequest &r) {
        if (!r.buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Ok;
        asked << r;
        if (r.checkBoxChecked)
            *r.checkBoxChecked = true;
        return QMessageBox::Yes;
    });
    const auto click = [&](QPushButton *b) {
        b->click();
        runLine();
    };
    click(ui->Command59);
    click(ui->Command59);
    QCOMPARE(asked.size(), 1);
    for (QPushButton *b : {ui->Command21, ui->Command6, ui->Command60, ui->Command21})
        click(b);
    QCOMPARE(asked.size(), 5);
    QCOMPARE(asked.last().text, QStringLiteral("把线上所有模块的站地址设为 5?"));
    QVERIFY(asked.last().checkBoxText.isEmpty());
    // Reopened: the restart stays spared ("不再提示" lasts as long as the program).
    ui->cmdClosePort->click();
    ui->cmdOpenPort->click();
    click(ui->Command59);
    QCOMPARE(asked.size(), 5);
}

// Stations 1, 2, 3, 5 and 7 answer: one row each with its ID, temperature and sensor type, in
// station order; a double-click makes a row's station the window's. The window's buttons send
// nothing while the walk runs, and the walk ends idle.
void TestStations::listsTheLinesModules()
{
    const QList<int> stations{1, 2, 3, 5, 7};
    for (int s : stations)
        m_lib->add(s, std::uint16_t(1000 + s));
    m_lib->modules[3].temperature = -2048; // station 5's sensor broken
    m_lib->modules[4].sensorCode = 0x00;   // station 7: PT100
    m_w->OpenStations();
    FrmStations *dialog = m_w->stations();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("线上模块 — COM1"));
    QCOMPARE(m_w->Activity(), FrmMain::LineActivity::StationScan);
    const qsizetype before = m_lib->written.size();
    m_w->ui()->Command8->click(); // refused while the line is walked
    QCOMPARE(m_lib->written.size(), before);

    const std::uint32_t started = m_clock.now;
    runLine();
    // A figure, not a bound: the walk's time as the window's clock counted it.
    qInfo("walk of stations %d-%d at 9600 8N1, 5 modules: %.1f s", kFirstStationAddress,
          kLastStationAddress, (m_clock.now - started) / 1000.0);
    QVERIFY(!dialog->Scanning());
    QCOMPARE(m_w->Activity(), FrmMain::LineActivity::Idle);
    QCOMPARE(column(0), QStringList({"1", "2", "3", "5", "7"}));
    QCOMPARE(column(1), QStringList({"1001", "1002", "1003", "1005", "1007"}));
    QCOMPARE(column(2), QStringList({"25.3", "25.3", "25.3", "错误", "25.3"}));
    QCOMPARE(column(3), QStringList({"K", "K", "K", "K", "PT100"}));
    QCOMPARE(dialog->ui()->progress->value(), kLastStationAddress);
    QCOMPARE(dialog->ui()->labStation->text(), QStringLiteral("找到 5 个模块 (站 1-247)"));
    // Every station probed once for its ID, at the open rate's short wait.
    int idProbes = 0;
    for (const QByteArray &f : m_lib->written)
        idProbes += f.mid(1, 3) == QByteArray::fromHex("030021");
    QCOMPARE(idProbes, kLastStationAddress);

    QTableWidget *table = dialog->ui()->tblModules;
    const QRect cell = table->visualItemRect(table->item(3, 1));
    emit table->cellDoubleClicked(3, 1);
    Q_UNUSED(cell);
    QCOMPARE(m_w->ui()->Slaveaddr->text(), QStringLiteral("5"));
}

void TestStations::overlappingRepliesAreNamed()
{
    m_lib->add(3, 11);
    m_lib->add(3, 12);
    m_lib->add(4, 13);
    m_w->OpenStations();
    runLine();
    QCOMPARE(column(0), QStringList({"3", "4"}));
    QCOMPARE(column(1), QStringList({CollisionText(false), "13"}));
    QCOMPARE(CollisionText(true),
             QStringLiteral("多个模块同时应答: 站 0 只适用于线上只有一个模块时"));
}

void TestStations::clickSaysOverlap_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("box"); // a write's box says it too
    QTest::newRow("read at station 0")
        << "0"
        << "Command58"
        << "多个模块同时应答: 站 0 只适用于线上只有一个模块时" << false;
    QTest::newRow("read at a station of two") << "3"
                                              << "Command58"
                                              << "多个模块同时应答: 站地址重复?" << false;
    QTest::newRow("write at a station of two") << "3"
                                               << "Command59"
                                               << "多个模块同时应答: 站地址重复?" << true;
}

// Replies that overlap are said as such in the monitor, after the request's "无应答" line.
void TestStations::clickSaysOverlap()
{
    QFETCH(QString, station);
    QFETCH(QString, button);
    QFETCH(QString, said);
    QFETCH(bool, box);
    m_lib->add(3, 11);
    m_lib->add(3, 12);
    MessageRecorder boxes;
    m_w->ui()->Slaveaddr->setText(station);
    m_w->findChild<QPushButton *>(button)->click();
    runLine();
    const QStringList lines = m_w->MonitorText().split(u'\n');
    const qsizetype at = lines.indexOf(said);
    QVERIFY2(at > 0, qPrintable(m_w->MonitorText()));
    QVERIFY(lines[at - 1].startsWith(u"无应答: "));
    QCOMPARE(boxes.texts().contains(said), box);
}

// Stop ends the walk where it is; the line is the window's again and a click goes out.
void TestStations::stopGivesTheLineBack()
{
    m_lib->add(1, 7);
    m_w->OpenStations();
    FrmStations *dialog = m_w->stations();
    for (int i = 0; i < 20 && dialog->scan()->station() < 10; ++i) {
        Timer *wake = m_w->requests()->replyTimeout();
        if (!m_lib->readResults.empty()) {
            m_w->timerPCComm()->fire();
            m_clock.now += 150;
            m_w->timerPCComm()->fire();
            m_w->Timer1()->fire();
        } else if (wake->isEnabled()) {
            m_clock.now += std::uint32_t(wake->interval());
            wake->fire();
        }
        QCoreApplication::processEvents();
    }
    dialog->ui()->cmdStop->click();
    QVERIFY(!dialog->Scanning());
    QVERIFY(dialog->ui()->labStation->text().startsWith(u"已停止"));
    runLine();
    const int probedAtStop = dialog->scan()->station();
    QVERIFY(probedAtStop < 20);
    m_lib->written.clear();
    m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    m_w->ui()->Command58->click();
    runLine();
    QCOMPARE(m_lib->written.size(), 1);
    QCOMPARE(m_w->ui()->random_ID->text(), QStringLiteral("7"));
    QCOMPARE(dialog->scan()->station(), probedAtStop);
    // Closing while it walks stops it too.
    dialog->ui()->cmdRescan->click();
    QVERIFY(dialog->Scanning());
    dialog->close();
    QVERIFY(!dialog->Scanning());
    // So does closing the port under it.
    dialog->ui()->cmdRescan->click();
    QVERIFY(dialog->Scanning());
    QSignalSpy unanswered(m_w->requests(), &FrmMainRequests::RequestUnanswered);
    const CmdKind kind = m_w->requests()->CmdType();
    m_w->ui()->cmdClosePort->click();
    QVERIFY(!dialog->Scanning());
    // The probes are none of the window's requests: no kind of theirs, no end told.
    QCOMPARE(unanswered.size(), 0);
    QCOMPARE(m_w->requests()->CmdType(), kind);
    QCOMPARE(dialog->ui()->labStation->text(), QStringLiteral("已停止: 串口已关闭"));
    QCOMPARE(m_w->Activity(), FrmMain::LineActivity::Idle);
}

// Range 1-4 with station 2 found on the line: the first new module (at the default address 1)
// keeps 1, written and checked without a restart; the next gets 3 (2 is skipped), which it
// takes only at a restart.
void TestStations::assignsAddressesOneModuleAtATime()
{
    m_lib->add(2, 50);
    m_w->OpenStations();
    runLine();
    QCOMPARE(m_w->stations()->FoundStations(), QList<int>{2});
    m_lib->modules[0].online = false; // the old module is taken off the bench line

    m_w->OpenAssign();
    FrmAssign *dialog = m_w->assign();
    Ui::frmAssign *ui = dialog->ui();
    ui->spinFirst->setValue(1);
    ui->spinLast->setValue(4);
    ui->cmdStart->click();
    QVERIFY(ui->cmdConnected->isEnabled());

    m_lib->add(1, 60);
    ui->cmdConnected->click();
    QCOMPARE(m_w->Activity(), FrmMain::LineActivity::StationScan);
    runLine();
    QCOMPARE(dialog->walk()->assigned(), QList<int>{1});
    QCOMPARE(dialog->walk()->phase(), AddressAssignment::Phase::WaitingForModule);
    QVERIFY(ui->cmdConnected->isEnabled());

    m_lib->modules[1].online = false;
    m_lib->add(1, 70);
    m_lib->written.clear();
    ui->cmdConnected->click();
    runLine();
    QStringList steps;
    for (int i = 0; i < ui->lstSteps->count(); ++i)
        steps << ui->lstSteps->item(i)->text();
    QVERIFY2(dialog->walk()->assigned() == QList<int>({1, 3}), qPrintable(steps.join(u'|')));
    QCOMPARE(m_lib->modules[2].address, 3);
    // The steps: own address at 0, 3 probed (2 skipped unasked), written at 1, checked at 3,
    // the restart at 1, checked again at 3.
    QList<QByteArray> expected{
        RequestFrame(0, kFnReadHolding, kRegStationAddress, 1),
        RequestFrame(3, kFnReadHolding, kRegRandomId, 1),
        RequestFrame(1, kFnWriteSingle, kRegStationAddress, 3),
        RequestFrame(3, kFnReadHolding, kRegStationAddress, 1),
        RequestFrame(1, kFnWriteSingle, kRegRestart, 0x55AA),
        RequestFrame(3, kFnReadHolding, kRegStationAddress, 1),
    };
    QCOMPARE(m_lib->written, expected);
    QVERIFY(steps.contains(QStringLiteral("站地址重启后生效: 重启模块 (站 1)…")));
    QCOMPARE(steps.last(), QStringLiteral("站地址 3 已分配. 接上下一个新模块, 然后按 \"已接上\""));
}

void TestStations::assignRefusesSeveralNewModules()
{
    m_lib->add(1, 60);
    m_lib->add(1, 61);
    m_w->OpenAssign();
    Ui::frmAssign *ui = m_w->assign()->ui();
    ui->cmdStart->click();
    ui->cmdConnected->click();
    runLine();
    QCOMPARE(m_lib->written.size(), 1); // the read at station 0, nothing written
    QVERIFY(m_w->assign()->walk()->failed());
    QCOMPARE(ui->labStatus->text(),
             QStringLiteral("多个模块同时应答: 站 0 只适用于线上只有一个模块时"));
    QVERIFY(ui->cmdConnected->isEnabled()); // try again once one is taken off
}

QTEST_MAIN(TestStations)
#include "tst_stations.moc"
