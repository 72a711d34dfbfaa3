// The window's reply timing and the decoding of replies taken while a message box is open,
// with the fake serial library and a fake tick count: no waiting.
#include "ccomm.h"
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "frmmain_requests.h"
#include "frmmain_scan.h"
#include "module1.h"
#include "rtumaster.h"
#include "settings.h"
#include "sio.h"
#include "timer.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

namespace {
QByteArray frameOf(const char *hexText)
{
    return BuildFrame(QString::fromLatin1(hexText)).value();
}

// The lines after each "接收: " line of the monitor.
QStringList receivedFrames(const FrmMain &w)
{
    const QStringList lines = w.MonitorText().split(u'\n');
    QStringList out;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == u"接收: ")
            out << lines[i + 1];
    return out;
}
} // namespace

class TestFrmMainRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replyTimer_data();
    void replyTimer();
    void scanHasTheLineUntilItEnds();
    void laterTimerHolderHasLastWord();
    void replyTakenUnderMessageBox_data();
    void replyTakenUnderMessageBox();
    void queuedClicks();
    void staleBytesDropped();
    void failedWriteSaysSo();
    void closeAndLossEmptyTheQueue_data();
    void closeAndLossEmptyTheQueue();
    void timeoutFromTheLineRate_data();
    void timeoutFromTheLineRate();
    void refusedClickChangesNoBox_data();
    void refusedClickChangesNoBox();
    void riskyQuestionsDefaultToNo();
    void broadcastAskedOncePerOpening();
    void broadcastWriteNeedsNoReply_data();
    void broadcastWriteNeedsNoReply();
    void failedWriteIsReadBack_data();
    void failedWriteIsReadBack();
    void pollRetries_data();
    void pollRetries();
    void notSent_data();
    void notSent();
    void throughAGateway();

private:
    // A reception as the port object sees it: bytes read at one poll tick, then a quiet tick
    // past the idle gap, which raises OnComm.
    void receive(const QByteArray &bytes)
    {
        m_lib->queueRead(bytes);
        m_w->timerPCComm()->fire();
        m_clock.now += 150;
        m_w->timerPCComm()->fire();
    }

    // Moves the clock to the request handlers' next deadline and lets it run out.
    void runToDeadline()
    {
        Timer *wake = m_w->requests()->replyTimeout();
        QVERIFY(wake->isEnabled());
        m_clock.now += std::uint32_t(wake->interval());
        wake->fire();
    }

    std::unique_ptr<TempSettingsStore> m_store;
    FakeClock m_clock;
    std::unique_ptr<FakeSerialLibrary> m_lib;
    std::unique_ptr<FrmMain> m_w;
};

void TestFrmMainRequests::initTestCase()
{
    UseFormFont();
    m_store = std::make_unique<TempSettingsStore>();
}

void TestFrmMainRequests::init()
{
    userSettings()->remove(QStringLiteral("Config/ResponseTimeout"));
    m_lib = std::make_unique<FakeSerialLibrary>();
    m_w = std::make_unique<FrmMain>(*m_lib, m_clock);
    m_w->ui()->ComboPort->setCurrentIndex(0);
    m_w->ui()->cmdOpenPort->click();
    QVERIFY(m_w->oComm()->PortOpen());
}

void TestFrmMainRequests::cleanup()
{
    m_w.reset();
    m_lib.reset();
}

void TestFrmMainRequests::replyTimer_data()
{
    QTest::addColumn<QString>("button"); // the request on the line
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("read of CH1") << "Command8"
                                 << "01 03 02 00 FD" << true;
    QTest::newRow("write") << "Command59"
                           << "01 06 00 25 55 AA" << true;
}

void TestFrmMainRequests::replyTimer()
{
    QFETCH(QString, button);
    QFETCH(QString, reply);
    QFETCH(bool, decoded);
    m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    m_w->findChild<QPushButton *>(button)->click();
    Timer *t1 = m_w->Timer1();

    receive(frameOf(reply.toLatin1().constData()));
    QCOMPARE(t1->isEnabled(), decoded);
    QCOMPARE(t1->interval(), 300);

    // The tick turns the timer off and takes the bytes.
    t1->setEnabled(true);
    t1->fire();
    QVERIFY(!t1->isEnabled());
    QCOMPARE(m_w->oComm()->DataLen() == 0, decoded);
    QCOMPARE(receivedFrames(*m_w).size(), decoded ? 1 : 0);
    QCOMPARE(m_w->ui()->CH1->text(), button == u"Command8" ? QStringLiteral("25.3") : QString());
}

// While a scan runs its engine has the line: the window decodes nothing of it. Once the scan
// has ended, a frame that comes before the next click answers nothing (it is late), and the
// click gets its own reply.
void TestFrmMainRequests::scanHasTheLineUntilItEnds()
{
    const QByteArray stray = frameOf("01 03 02 00 FD"); // 25.3, as a read of CH1 is answered
    m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    m_w->scan()->Command1_Click();
    QCOMPARE(m_w->Activity(), FrmMain::LineActivity::Scan);
    // The first trial: port 1 opened, the probe sent.
    for (int tick = 0; tick < 100 && !m_lib->written.contains(FrmMainScan::ProbeFrame()); ++tick)
        m_w->Timer1()->fire();
    receive(stray);
    m_w->Timer1()->fire();
    QVERIFY(receivedFrames(*m_w).isEmpty());
    QCOMPARE(m_w->ui()->CH1->text(), QStringLiteral(" "));
    for (int tick = 0; tick < 10000 && !m_w->ui()->Command1->isEnabled(); ++tick) {
        m_clock.now += std::uint32_t(m_w->Timer1()->interval());
        m_w->Timer1()->fire();
    }
    QVERIFY(m_w->ui()->Command1->isEnabled()); // the scan is over
    QCoreApplication::processEvents();
    QCOMPARE(m_w->Activity(), FrmMain::LineActivity::Idle);
    QVERIFY(m_w->requests()->CmdType() != CmdKind::Scan);

    // The scan leaves the port closed: opened again by hand.
    m_w->cmdClosePort_Click();
    m_w->ui()->cmdOpenPort->click();
    QVERIFY(m_w->oComm()->PortOpen());
    receive(stray);
    m_w->Timer1()->fire();
    m_lib->written.clear();
    m_w->ui()->Command8->click();
    // After a frame nobody asked for, the request waits for a full time-out of silence.
    if (m_lib->written.isEmpty())
        runToDeadline();
    QCOMPARE(m_lib->written, QList<QByteArray>{frameOf("01 03 00 28 00 01")});
    receive(frameOf("01 03 02 01 00")); // its own reply: 25.6
    m_w->Timer1()->fire();
    QCOMPARE(m_w->ui()->CH1->text(), QStringLiteral("25.6"));
    QCOMPARE(receivedFrames(*m_w), QStringList{BytesToHexText(frameOf("01 03 02 01 00"))});
    QVERIFY(m_w->MonitorText().contains(QStringLiteral("迟到的应答已丢弃")));
}

// A scan's engine connects to Timer1 after the window's parts; its settings of the timer in
// its own tick must stand.
void TestFrmMainRequests::laterTimerHolderHasLastWord()
{
    Timer *t1 = m_w->Timer1();
    connect(t1, &Timer::tick, m_w.get(), [t1] { t1->setEnabled(true); });
    t1->fire();
    QVERIFY(t1->isEnabled());
}

void TestFrmMainRequests::replyTakenUnderMessageBox_data()
{
    QTest::addColumn<QStringList>("buttons"); // raw AD reads, clicked one after the other
    QTest::addColumn<QStringList>("replies"); // data part, one for each, in order
    // With no input range chosen each decoding shows a message box; the next request goes out
    // under it, and its reply comes in while the box is open.
    QTest::newRow("one under the first box") << QStringList({"Command47", "Command46"})
                                             << QStringList({"01 03 02 03 E8", "01 04 02 07 D0"});
    QTest::newRow("a chain: each under the box of the one before")
        << QStringList({"Command47", "Command46", "Command52"})
        << QStringList({"01 03 02 03 E8", "01 04 02 07 D0", "01 03 02 0B B8"});
}

void TestFrmMainRequests::replyTakenUnderMessageBox()
{
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, replies);
    const QStringList boxNames = {"CH_data16Bit", "CH_data16BitX2", "CH_data16BitZV"};
    QList<QByteArray> frames;
    for (const QString &r : replies)
        frames << frameOf(r.toLatin1().constData());

    m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    m_w->ui()->CHx->setCurrentIndex(0);
    m_w->ui()->Analog_type1->setCurrentIndex(-1);
    for (const QString &b : buttons)
        m_w->findChild<QPushButton *>(b)->click();
    QCOMPARE(m_w->requests()->CmdType(), CmdKind::RawAdP1);
    QCOMPARE(m_w->requests()->queue().waitingCount(), buttons.size() - 1);

    // While a box is open its event loop runs: the next request goes out, its reply comes in
    // and Timer1 runs out again.
    QList<MessageBoxRequest> boxes;
    QStringList countAtBox;
    int next = 1;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest &r) {
        boxes << r;
        countAtBox << m_w->findChild<QLineEdit *>(boxNames[boxes.size() - 1])->text();
        QCoreApplication::processEvents();
        if (next < frames.size()) {
            receive(frames[next++]);
            m_w->Timer1()->fire();
        }
        return QMessageBox::Ok;
    });
    receive(frames[0]);
    m_w->Timer1()->fire();
    SetMessageBoxHandler(previous);

    QCOMPARE(next, frames.size());
    QStringList expectedCounts;
    QStringList expectedFrames;
    for (const QByteArray &f : frames) {
        expectedCounts << QString::number(quint8(f[3]) << 8 | quint8(f[4]));
        expectedFrames << BytesToHexText(f);
    }
    // Every frame decoded by itself into its own request's box, one message box each, and
    // logged in the order taken.
    QCOMPARE(countAtBox, expectedCounts);
    QCOMPARE(receivedFrames(*m_w), expectedFrames);
    QCOMPARE(m_w->ui()->MAV->text(), QStringLiteral("---"));
    for (const MessageBoxRequest &b : boxes) {
        QCOMPARE(b.text, QStringLiteral("请选读取输入类型\r\n"));
        QCOMPARE(b.icon, QMessageBox::NoIcon);
        QCOMPARE(b.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(b.title, ProgramTitle());
    }
    QVERIFY(!m_w->Timer1()->isEnabled());
    QVERIFY(!m_w->requests()->queue().lineBusy());
}

// Clicks while a request is on the line wait their turn; CmdType follows the frame that goes
// out, and a full queue says so and changes no box.
void TestFrmMainRequests::queuedClicks()
{
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    ui->CH5->setText(QStringLiteral("25"));
    for (QPushButton *b : {ui->Command8, ui->Command58, ui->Command9, ui->Command58, ui->Command10,
                           ui->Command11, ui->Command31})
        b->click();
    // The queued ones blanked at once; only the first went out.
    for (QLineEdit *box : {ui->CH1, ui->CH2, ui->CH3, ui->CH4, ui->random_ID})
        QCOMPARE(box->text(), QStringLiteral(" "));
    QCOMPARE(ui->CH5->text(), QStringLiteral("25"));
    QCOMPARE(m_lib->written, QList<QByteArray>({frameOf("01 03 00 28 00 01")}));
    QCOMPARE(m_w->requests()->CmdType(), CmdKind::ReadCh1);
    QCOMPARE(m_w->requests()->queue().waitingCount(), 4);
    QVERIFY(m_w->MonitorText().endsWith(u"请求过多, 未发送: 实时物理量 读取CH5\n"));

    const QList<QByteArray> order = {frameOf("01 03 00 21 00 01"), frameOf("01 03 00 29 00 01"),
                                     frameOf("01 03 00 2A 00 01"), frameOf("01 03 00 2B 00 01")};
    const QList<CmdKind> kinds = {CmdKind::RandomId, CmdKind::ReadCh2, CmdKind::ReadCh3,
                                  CmdKind::ReadCh4};
    QSignalSpy answered(m_w->requests(), &FrmMainRequests::RequestAnswered);
    QSignalSpy unanswered(m_w->requests(), &FrmMainRequests::RequestUnanswered);
    receive(frameOf("01 03 02 00 FD"));
    m_w->Timer1()->fire();
    QCOMPARE(ui->CH1->text(), QStringLiteral("25.3"));
    for (qsizetype i = 0; i < order.size(); ++i) {
        QCoreApplication::processEvents(); // the next one goes after the reply's event
        if (i > 0) {
            // After a time-out the next goes only once the line has been silent that long.
            QCOMPARE(m_lib->written.size(), i + 1);
            runToDeadline();
        }
        QCOMPARE(m_lib->written.size(), i + 2);
        QCOMPARE(m_lib->written.last(), order[i]);
        QCOMPARE(m_w->requests()->CmdType(), kinds[i]);
        runToDeadline(); // the time-out
    }
    QCoreApplication::processEvents();
    QVERIFY(!m_w->requests()->queue().lineBusy());
    QCOMPARE(m_lib->written.size(), 5);
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered.first().first().toString(), QStringLiteral("Command8"));
    QStringList silent;
    for (const QList<QVariant> &args : unanswered)
        silent << args.first().toString();
    QCOMPARE(silent, QStringList({"Command58", "Command9", "Command10", "Command11"}));
}

// What came in before a request went out is not taken for its reply: it is dropped as late,
// and the request waits until the line has been silent for a full time-out.
void TestFrmMainRequests::staleBytesDropped()
{
    m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    m_lib->queueRead(frameOf("01 03 02 12 34"));
    m_w->timerPCComm()->fire(); // read, the burst not yet over
    m_w->ui()->Command8->click();
    QVERIFY(m_lib->written.isEmpty());
    m_clock.now += 150;
    m_w->timerPCComm()->fire(); // the burst ends
    m_w->Timer1()->fire();
    QVERIFY(m_w->MonitorText().contains(u"迟到的应答已丢弃: 01 03 02 12 34"));
    QVERIFY(m_lib->written.isEmpty());
    runToDeadline();
    QCOMPARE(m_lib->written.size(), 1);
    receive(frameOf("01 03 02 00 FD"));
    m_w->Timer1()->fire();
    QCOMPARE(receivedFrames(*m_w), QStringList(QStringLiteral("01 03 02 00 FD 79 C5")));
    QCOMPARE(m_w->ui()->CH1->text(), QStringLiteral("25.3"));
}

// A write the port refuses is told at once with its cause, never as "无应答" later; the next
// request goes after it.
void TestFrmMainRequests::failedWriteSaysSo()
{
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    QSignalSpy unanswered(m_w->requests(), &FrmMainRequests::RequestUnanswered);
    m_lib->writeResult = SIO_WRITETIMEOUT;
    ui->Command8->click();
    QVERIFY(m_w->MonitorText().endsWith(u"发送失败: 写超时\n"));
    QCOMPARE(unanswered.size(), 1);
    QVERIFY(!m_w->requests()->queue().lineBusy());
    m_lib->writeResult = 0;
    ui->Command9->click();
    QCoreApplication::processEvents();
    if (m_lib->written.isEmpty())
        runToDeadline(); // the line counts as just used
    QCOMPARE(m_lib->written, QList<QByteArray>({frameOf("01 03 00 29 00 01")}));
    QVERIFY(!m_w->MonitorText().contains(u"无应答"));
}

void TestFrmMainRequests::closeAndLossEmptyTheQueue_data()
{
    QTest::addColumn<bool>("lost");
    QTest::newRow("closed") << false;
    QTest::newRow("lost") << true;
}

void TestFrmMainRequests::closeAndLossEmptyTheQueue()
{
    QFETCH(bool, lost);
    MessageRecorder boxes;
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    ui->Command8->click();
    ui->Command9->click();
    ui->Command10->click();
    QVERIFY(m_w->requests()->queue().lineBusy());
    if (lost) {
        m_lib->readResults.push_back(SIO_HANGUP);
        m_w->timerPCComm()->fire();
    } else {
        ui->cmdClosePort->click();
    }
    QVERIFY(!m_w->oComm()->PortOpen());
    QVERIFY(!m_w->requests()->queue().lineBusy());
    QCOMPARE(m_w->requests()->queue().waitingCount(), 0);
    QVERIFY(!m_w->requests()->replyTimeout()->isEnabled());
    // The two that never went out are told, once.
    QCOMPARE(m_w->MonitorText().count(u"已取消 2 个等待的请求"), 1);
    // Opened again, nothing goes out by itself.
    ui->cmdOpenPort->click();
    QCoreApplication::processEvents();
    QCOMPARE(m_lib->written.size(), 1);
}

void TestFrmMainRequests::timeoutFromTheLineRate_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("setting"); // the response time-out chosen; 0: the default
    QTest::addColumn<int>("timeoutMs");
    // To the reply's first byte: the request's wire time, the response time-out, and the poll
    // tick the port object sees a byte at.
    auto firstByte = [](int baud, int responseMs) {
        return int((8 * CharTimeUs(LineFormat{baud, false, 1}) + 999) / 1000) + responseMs +
               cComm::kPollIntervalMs;
    };
    QTest::newRow("9600, the default") << "9600"
                                       << "Command12" << 0 << firstByte(9600, 1000);
    QTest::newRow("300, one register") << "300"
                                       << "Command8" << 0 << firstByte(300, 1000);
    QTest::newRow("300, eight registers: the same wait for the first byte")
        << "300"
        << "Command12" << 0 << firstByte(300, 1000);
    QTest::newRow("9600, 2500 ms chosen") << "9600"
                                          << "Command12" << 2500 << firstByte(9600, 2500);
}

void TestFrmMainRequests::timeoutFromTheLineRate()
{
    QFETCH(QString, rate);
    QFETCH(QString, button);
    QFETCH(int, setting);
    QFETCH(int, timeoutMs);
    Ui::frmMain *ui = m_w->ui();
    if (setting) {
        m_w->SetResponseTimeoutMs(setting);
        QCOMPARE(userSettings()->value("Config/ResponseTimeout").toString(),
                 QString::number(setting));
    }
    ui->cmdClosePort->click();
    ui->Combt->setCurrentIndex(ui->Combt->findText(rate));
    ui->cmdOpenPort->click();
    QVERIFY(m_w->oComm()->PortOpen());
    ui->Slaveaddr->setText(QStringLiteral("1"));
    m_w->findChild<QPushButton *>(button)->click();
    QCOMPARE(m_w->requests()->replyTimeout()->interval(), timeoutMs);
    QVERIFY(m_w->requests()->replyTimeout()->isEnabled());
    // A reception due to be decoded when the time runs out still decides.
    receive(frameOf(button == u"Command8" ? "01 03 02 00 FD" : "01 03 04 00 FD FF FB"));
    m_w->requests()->replyTimeout()->fire();
    // A read-all's reply is drawn as soon as it is credited; any other waits for Timer1.
    QCOMPARE(m_w->requests()->queue().lineBusy(), button != u"Command12");
    m_w->Timer1()->fire();
    QVERIFY(!m_w->requests()->queue().lineBusy());
    QCOMPARE(ui->CH1->text(), QStringLiteral("25.3"));
    QVERIFY(!m_w->MonitorText().contains(u"无应答"));
}

void TestFrmMainRequests::refusedClickChangesNoBox_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("no channel chosen") << "channel";
    QTest::newRow("bad station address") << "station";
    QTest::newRow("address question answered No") << "question";
    QTest::newRow("port closed") << "closed";
}

// A click that sends nothing leaves every box as it was.
void TestFrmMainRequests::refusedClickChangesNoBox()
{
    QFETCH(QString, why);
    MessageRecorder boxes;
    boxes.answer = QMessageBox::No;
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(why == u"station" ? QStringLiteral("x") : QStringLiteral("1"));
    ui->CHx->setCurrentIndex(why == u"channel" ? -1 : 2);
    ui->fhGPRSaddr->setText(QStringLiteral("300"));
    ui->Conversion_H->setText(QStringLiteral("100"));
    ui->MAV->setText(QStringLiteral("1.5"));
    ui->CH2->setText(QStringLiteral("25.3"));
    if (why == u"closed")
        ui->cmdClosePort->click();
    const QPointer<QPushButton> button =
        why == u"question" ? ui->Command21 : (why == u"channel" ? ui->Command51 : ui->Command9);
    const QString before = ui->fhGPRSaddr->text() + ui->Conversion_H->text() + ui->CH2->text();
    button->click();
    QCOMPARE(ui->fhGPRSaddr->text() + ui->Conversion_H->text() + ui->CH2->text(), before);
    QCOMPARE(ui->MAV->text(), QStringLiteral("1.5"));
    QCOMPARE(m_lib->written.size(), 0);
    QVERIFY(!boxes.boxes.isEmpty());
}

// A question whose Yes makes the module unreachable is answered No by Return and Escape.
void TestFrmMainRequests::riskyQuestionsDefaultToNo()
{
    MessageRecorder boxes;
    boxes.answer = QMessageBox::No;
    m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    m_w->ui()->fhGPRSaddr->setText(QStringLiteral("0"));
    m_w->ui()->Command21->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].defaultButton, QMessageBox::No);
    QCOMPARE(boxes.boxes[0].escapeButton, QMessageBox::No);
    QCOMPARE(m_lib->written.size(), 0);
}

// The first restart at station 0 after opening is asked (default No); after a Yes the next goes
// without a question until the port is closed, and with "不再提示" ticked not even then. (Other
// writes to station 0 are asked every time: tst_stations.)
void TestFrmMainRequests::broadcastAskedOncePerOpening()
{
    bool tick = false;
    QList<MessageBoxRequest> asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    MessageRecorder recorder; // restores the real boxes at the end
    SetMessageBoxHandler([&](const MessageBoxRequest &r) {
        if (!r.buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Ok;
        asked << r;
        if (r.checkBoxChecked)
            *r.checkBoxChecked = tick;
        return answer;
    });
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("0"));
    ui->usart_stop->setCurrentIndex(0);
    auto broadcast = [&] {
        ui->Command59->click(); // restarts every module
        if (m_w->requests()->replyTimeout()->isEnabled())
            runToDeadline(); // nothing answers a broadcast
        QCoreApplication::processEvents();
    };
    broadcast();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].text, QStringLiteral("让线上所有模块重启?"));
    QCOMPARE(asked[0].checkBoxText, kMsgDontAskAgain.text());
    QCOMPARE(asked[0].defaultButton, QMessageBox::No);
    QCOMPARE(asked[0].escapeButton, QMessageBox::No);
    QCOMPARE(m_lib->written.size(), 0);

    answer = QMessageBox::Yes;
    broadcast();
    broadcast();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(m_lib->written.size(), 2);

    ui->cmdClosePort->click();
    ui->cmdOpenPort->click();
    tick = true;
    broadcast();
    QCOMPARE(asked.size(), 3);
    ui->cmdClosePort->click();
    ui->cmdOpenPort->click();
    broadcast();
    QCOMPARE(asked.size(), 3);
    QCOMPARE(m_lib->written.size(), 4);
    // A read from station 0 asks nothing: it changes no module.
    ui->Command8->click();
    QCOMPARE(asked.size(), 3);
}

void TestFrmMainRequests::broadcastWriteNeedsNoReply_data()
{
    QTest::addColumn<QString>("reply"); // empty: none, as from a Modbus slave
    QTest::newRow("nothing answers") << "";
    QTest::newRow("the module echoes it anyway") << "00 06 00 22 00 00";
}

// A write to station 0 is done once it has gone out; an echo that comes anyway is shown as any
// reply. Either way no warning box.
void TestFrmMainRequests::broadcastWriteNeedsNoReply()
{
    QFETCH(QString, reply);
    MessageRecorder boxes;
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("0"));
    ui->usart_stop->setCurrentIndex(0);
    ui->Command64->click();
    QCOMPARE(m_lib->written, QList<QByteArray>({frameOf("00 06 00 22 00 00")}));
    if (reply.isEmpty()) {
        runToDeadline();
    } else {
        receive(frameOf(qPrintable(reply)));
        m_w->Timer1()->fire();
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_w->MonitorText().contains(u"已广播, 广播不等待应答"), reply.isEmpty());
    QCOMPARE(receivedFrames(*m_w).size(), reply.isEmpty() ? 0 : 1);
    QVERIFY(!m_w->MonitorText().contains(u"无应答"));
    QCOMPARE(boxes.texts(), QStringList({QStringLiteral("把线上所有模块的停止位设为 1.0?")}));
    QVERIFY(!m_w->requests()->queue().lineBusy());
}

void TestFrmMainRequests::failedWriteIsReadBack_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("refused") << "01 86 03";
    QTest::newRow("not answered") << "";
}

// After a write the module refused or did not answer, the list is read back from the module:
// without a choice until the reply, then the module's own.
void TestFrmMainRequests::failedWriteIsReadBack()
{
    QFETCH(QString, outcome);
    MessageRecorder boxes;
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    ui->bt->setCurrentIndex(ui->bt->findText(QStringLiteral("19200")));
    ui->Command6->click();
    QCOMPARE(m_lib->written.size(), 1);
    if (outcome.isEmpty()) {
        runToDeadline(); // no reply
        runToDeadline(); // the line silent for a full time-out before anything goes
    } else {
        receive(frameOf(qPrintable(outcome)));
        m_w->Timer1()->fire();
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_lib->written.size(), 2);
    QCOMPARE(m_lib->written.last(), frameOf("01 03 00 1F 00 01"));
    QCOMPARE(ui->bt->currentIndex(), -1); // unknown, not the refused 19200
    receive(frameOf("01 03 02 00 08"));
    m_w->Timer1()->fire();
    QCOMPARE(ui->bt->currentText(), QStringLiteral("9600"));
    QCOMPARE(boxes.boxes.size(), 1); // the refusal or "无应答", once
}

namespace {
const QByteArray kReadAll = frameOf("01 03 00 28 00 08");
const char *const kAllReply = "01 03 10 00 FD FF FB F8 00 00 0A 00 14 00 1E 00 28 00 32";
} // namespace

void TestFrmMainRequests::pollRetries_data()
{
    // What each attempt gets: nothing (""), a reply spoiled on the line ("spoiled"), the reply.
    QTest::addColumn<QStringList>("attempts");
    QTest::addColumn<bool>("poll");
    QTest::addColumn<bool>("answered");
    QTest::newRow("spoiled, then answered") << QStringList{"spoiled", kAllReply} << true << true;
    QTest::newRow("two time-outs, then answered") << QStringList{"", "", kAllReply} << true << true;
    QTest::newRow("every attempt fails") << QStringList{"", "spoiled", ""} << true << false;
    QTest::newRow("a click is not retried") << QStringList{""} << false << false;
}

// A periodic read is tried again after a time-out or a bad reply, as ht08ctl does; what still
// fails is one "无应答" and one unanswered end.
void TestFrmMainRequests::pollRetries()
{
    QFETCH(QStringList, attempts);
    QFETCH(bool, poll);
    QFETCH(bool, answered);
    QCOMPARE(FrmMainRequests::kPollRetries, 2);
    m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    m_w->ui()->CH1->setText(QStringLiteral("12.5")); // the last reading
    QSignalSpy answers(m_w->requests(), &FrmMainRequests::RequestAnswered);
    QSignalSpy misses(m_w->requests(), &FrmMainRequests::RequestUnanswered);
    if (poll)
        m_w->requests()->Poll(Button::Command12);
    else
        m_w->ui()->Command12->click();
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        QCOMPARE(m_lib->written.size(), i + 1);
        if (attempts[i].isEmpty()) {
            runToDeadline();
        } else if (attempts[i] == u"spoiled") {
            QByteArray frame = frameOf(kAllReply);
            frame[4] = char(frame[4] ^ 0x01);
            receive(frame);
            m_w->Timer1()->fire();
        } else {
            receive(frameOf(qPrintable(attempts[i])));
        }
        if (i + 1 < attempts.size())
            runToDeadline(); // the line silent for a full time-out: the next attempt goes
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_lib->written, QList<QByteArray>(attempts.size(), kReadAll));
    QCOMPARE(answers.count(), answered ? 1 : 0);
    QCOMPARE(misses.count(), answered ? 0 : 1);
    QCOMPARE(int(m_w->MonitorText().count(u"无应答")), answered ? 0 : 1);
    QCOMPARE(int(m_w->MonitorText().split(u'\n').count(QStringLiteral("发送: "))),
             int(attempts.size()));
    // A click blanks its boxes; a periodic read leaves the last reading until a reply replaces it.
    QCOMPARE(m_w->ui()->CH1->text(), answered ? QStringLiteral("25.3")
                                     : poll   ? QStringLiteral("12.5")
                                              : QStringLiteral(" "));
}

void TestFrmMainRequests::notSent_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("frame"); // as the monitor shows it, or its start
    QTest::newRow("a read") << "Command12" << BytesToHexText(kReadAll);
    QTest::newRow("a write") << "Command6"
                             << "01 06 00 1F 00 ";
}

// After a time-out the line must fall silent for a full time-out before anything goes, and
// noise keeps it from ever doing so: the request is given up without going out, and told as
// not sent, never as not answered; a write brings no box and no read-back.
void TestFrmMainRequests::notSent()
{
    QFETCH(QString, button);
    QFETCH(QString, frame);
    MessageRecorder boxes;
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    ui->bt->setCurrentIndex(ui->bt->findText(QStringLiteral("19200")));
    m_w->findChild<QPushButton *>(QStringLiteral("Command12"))->click();
    runToDeadline(); // not answered
    QCoreApplication::processEvents();
    const qsizetype sentBefore = m_lib->written.size();
    const qsizetype shownBefore = m_w->MonitorText().size();
    QSignalSpy misses(m_w->requests(), &FrmMainRequests::RequestUnanswered);
    const auto noise = [&] {
        receive(QByteArray(1, '\xAA'));
        m_clock.now += 150;
    };
    noise();
    m_w->findChild<QPushButton *>(button)->click();
    for (int i = 0; i < 40 && m_w->requests()->queue().lineBusy(); ++i)
        noise();
    QCoreApplication::processEvents();
    QVERIFY(!m_w->requests()->queue().lineBusy());
    QCOMPARE(m_lib->written.size(), sentBefore); // neither the request nor a read-back
    QCOMPARE(misses.count(), 1);
    const QString text = m_w->MonitorText().mid(shownBefore);
    QVERIFY2(
        text.contains(QRegularExpression(QStringLiteral("未发送: %1[0-9A-F ]*, 线路上一直有数据")
                                             .arg(QRegularExpression::escape(frame)))),
        qPrintable(text));
    QVERIFY(!text.contains(u"无应答"));
    QVERIFY(!text.split(u'\n').contains(QStringLiteral("发送: "))); // no send line
    QVERIFY(boxes.boxes.isEmpty());
}

// Through a Modbus TCP gateway: the monitor shows the ADUs as they went and came, the boxes the
// RTU frame decoded from them; a write of the module's line settings is asked first (default
// No, and No sends nothing), other writes are not.
void TestFrmMainRequests::throughAGateway()
{
    m_lib->infos[1].kind = PortKind::ModbusTcp;
    Ui::frmMain *ui = m_w->ui();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    ui->Command8->click();
    QCOMPARE(m_lib->written.size(), 1);
    const QByteArray request = m_lib->written.last();
    QCOMPARE(request.mid(2).toHex(' '), QByteArray("00 00 00 06 01 03 00 28 00 01"));
    const QByteArray adu = request.left(2) + QByteArray::fromHex("00000005010302 0100");
    receive(adu);
    m_w->Timer1()->fire();
    QCOMPARE(ui->CH1->text(), QStringLiteral("25.6"));
    QCOMPARE(receivedFrames(*m_w), QStringList{BytesToHexText(adu)});

    MessageRecorder boxes;
    boxes.answer = QMessageBox::No;
    ui->usart_PS->setCurrentIndex(2);
    ui->Command60->click(); // sets the module's parity
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("网关的串口设置需在网关上修改")),
             qPrintable(boxes.boxes[0].text));
    QCOMPARE(boxes.boxes[0].defaultButton, QMessageBox::No);
    QCOMPARE(m_lib->written.size(), 1);

    boxes.answer = QMessageBox::Yes;
    ui->Command60->click();
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(m_lib->written.size(), 2);
    QCOMPARE(m_lib->written.last().mid(6).toHex(' '), QByteArray("01 06 00 23 00 02"));
    receive(m_lib->written.last()); // a write's reply is its echo
    m_w->Timer1()->fire();

    ui->Command59->click(); // restarts the module: not asked
    QCOMPARE(boxes.boxes.size(), 2);
    if (m_lib->written.size() == 2)
        runToDeadline();
    QCOMPARE(m_lib->written.size(), 3);

    // On a device port the same write is not asked.
    m_lib->infos[1].kind = PortKind::Device;
    ui->cmdClosePort->click();
    ui->cmdOpenPort->click();
    ui->Command60->click();
    QCOMPARE(boxes.boxes.size(), 2);
}

QTEST_MAIN(TestFrmMainRequests)
#include "tst_frmmain_requests.moc"
