// One request on the line at a time against the simulator: clicks in a row, late and missing
// replies, refused and unanswered writes, typed list text, readings at the ends of their range.
// One simulator and one window per test row.
#include "requests.h"
#include "simwindow.h"
#include "textfit.h"

#include "frmmain_requests.h"
#include "timer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QtTest>

namespace {
// The signed-tenths text of a one-register reply ("01 03 02 01 F4 .." → "50").
QString TenthsOfReply(const QString &frame)
{
    // The cast gives the word its sign: 0x01F4 is 500 and prints as "50", 0x8000 is -32768 and
    // prints as "-3276.8".
    const qint16 v = qint16(ReplyWord(frame));
    return v % 10 == 0 ? QString::number(v / 10) : QString::number(v / 10.0, 'f', 1);
}
} // namespace

class TestE2eExchange : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void clicksInARow_data();
    void clicksInARow();
    void lateReplyStaysWithItsRequest();
    void replyAfterTheTimeoutCreditsNothing();
    void silentModule();
    void wrongRate();
    void unansweredWrite();
    void refusedWrite();
    void broadcastWrite_data();
    void broadcastWrite();
    void unreachableAddressAsked_data();
    void unreachableAddressAsked();
    void typedTextSendsNothing();
    void failedListReadLeavesNoChoice();
    void statusWords_data();
    void statusWords();
    void wideValuesFit();
    void closingEmptiesTheQueue();
};

// Qt Test runs this before the first test function, hence before a window exists that could read
// the user's own settings.
void TestE2eExchange::initTestCase()
{
    UseTemporaryConfigHome();
}

// The gap decides how far the first request has got when the second click comes; the expected
// exchange is the same for each row.
void TestE2eExchange::clicksInARow_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::newRow("together") << 0;
    QTest::newRow("150 ms apart") << 150;
    QTest::newRow("500 ms apart") << 500;
}

void TestE2eExchange::clicksInARow()
{
    QFETCH(int, gapMs);
    SimWindow env;
    // CH1 is 0~5V with limits 0 .. 100.0: held at 2.5 V it reads 50.
    E2E_CHECK(env.start({"--level", "CH1=2.5"}));
    // Command8 asks for CH1's value, Command58 for the random_ID word. Plain clicks are used
    // because request() would wait for the first reply before the second click.
    env.button("Command8")->click();
    QTest::qWait(gapMs);
    env.button("Command58")->click();

    const QStringList frames = {WireFrame("01 03 00 28 00 01"), WireFrame("01 03 00 21 00 01")};
    QTRY_COMPARE_WITH_TIMEOUT(env.receivedFrames().size(), 2, kLoadedWaitMs);
    QCOMPARE(env.sentFrames(), frames);
    QCOMPARE(env.simFrames(u"RX"), frames);
    // The simulator's log supplies the expected replies, so the monitor must show the same frames
    // in the same order. replies[1] answers the second request, and its word must land in
    // random_ID.
    const QStringList replies = env.simFrames(u"TX");
    QCOMPARE(env.receivedFrames(), replies);
    // 2.5 V is half of the 5 V span, so half of 0 .. 100.0: the register holds 500 tenths, the 01
    // F4 looked for in the log below.
    QCOMPARE(env.ui()->CH1->text(), QStringLiteral("50"));
    QCOMPARE(env.ui()->random_ID->text(), QString::number(ReplyWord(replies[1])));
    QVERIFY(env.unansweredFrames().isEmpty());
    QVERIFY(!env.w().MonitorText().contains(u"应答与请求不符"));
    // Each request went out only when the one before was over.
    QVERIFY(env.simLog().indexOf(QRegularExpression("TX 01 03 02 01 F4.*")) <
            env.simLog().indexOf(QRegularExpression(".*RX 01 03 00 21 00 01.*")));
}

// A delay of 600 ms stays inside the default time-out of 1000 ms, so the reply is slow but valid.
// The second click, 900 ms after the first, must get its own reply and leave CH1 as the first one
// set it.
void TestE2eExchange::lateReplyStaysWithItsRequest()
{
    SimWindow env;
    E2E_CHECK(env.start({"--delay", "600", "--level", "CH1=2.5"}));
    env.button("Command8")->click();
    QTest::qWait(900);
    env.button("Command58")->click();
    QTRY_COMPARE_WITH_TIMEOUT(env.receivedFrames().size(), 2, kLoadedWaitMs);
    QCOMPARE(env.ui()->CH1->text(), QStringLiteral("50"));
    const QStringList replies = env.simFrames(u"TX");
    QCOMPARE(replies.size(), 2);
    QCOMPARE(env.ui()->random_ID->text(), QString::number(ReplyWord(replies[1])));
    QVERIFY(env.unansweredFrames().isEmpty());
}

void TestE2eExchange::replyAfterTheTimeoutCreditsNothing()
{
    SimWindow env;
    // Past the 1000 ms time-out: the request is given up first, and its reply arrives about 400 ms
    // later.
    E2E_CHECK(env.start({"--delay", "1400"}));
    env.button("Command8")->click();
    QTRY_COMPARE_WITH_TIMEOUT(env.unansweredFrames(), QStringList(WireFrame("01 03 00 28 00 01")),
                              kLoadedWaitMs);
    // The reply comes after all, while the line recovers: shown as late, credited to nothing.
    QTRY_COMPARE_WITH_TIMEOUT(env.simFrames(u"TX").size(), 1, kLoadedWaitMs);
    const QString late = QStringLiteral("迟到的应答已丢弃: ") + env.simFrames(u"TX").first();
    QTRY_VERIFY_WITH_TIMEOUT(env.w().MonitorText().contains(late), kLoadedWaitMs);
    QVERIFY(env.receivedFrames().isEmpty());
    // A single space is the blank state of the box, so the late value was not shown.
    QCOMPARE(env.ui()->CH1->text(), QStringLiteral(" "));
}

void TestE2eExchange::silentModule()
{
    SimWindow env;
    E2E_CHECK(env.start({"--silent"}));
    QElapsedTimer t;
    // Started before the clicks, so a slow machine can only lengthen the measured times, and the
    // lower bounds below still hold.
    t.start();
    env.button("Command8")->click();
    env.button("Command58")->click();
    const int timeoutMs = env.w().ResponseTimeoutMs();
    QCOMPARE(timeoutMs, 1000); // the default
    QTRY_COMPARE_WITH_TIMEOUT(env.unansweredFrames().size(), 1, 2 * timeoutMs);
    const qint64 first = t.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(env.unansweredFrames().size(), 2, 3 * timeoutMs);
    const qint64 second = t.elapsed();
    qInfo("无应答 after %lld ms and %lld ms (time-out %d ms)", first, second, timeoutMs);
    // Not before its time-out; the second request went only after the first one's and a full
    // time-out of silence.
    QVERIFY(first >= timeoutMs);
    // 1000 ms for the first request, 1000 ms of silence and 1000 ms for the second make 3000 ms at
    // the least.
    QVERIFY(second >= 3 * timeoutMs);
    QCOMPARE(env.unansweredFrames(),
             QStringList({WireFrame("01 03 00 28 00 01"), WireFrame("01 03 00 21 00 01")}));
    QCOMPARE(env.ui()->CH1->text(), QStringLiteral(" "));
    QCOMPARE(env.ui()->random_ID->text(), QStringLiteral(" "));
    QVERIFY(env.boxes.boxes.isEmpty()); // reads are told in the monitor only
}

void TestE2eExchange::wrongRate()
{
    SimWindow env;
    // The tool at 300 bit/s, the module at 9600: the module hears nothing.
    E2E_CHECK(env.start({}, QStringLiteral("300")));
    // No reply is expected, but request() still looks for the frame in the simulator's receive
    // log, where it is listed although the module does not act on it.
    E2E_CHECK(env.request("Command8", "01 03 00 28 00 01", nullptr, false));
    // To the reply's first byte: the request's 8 characters of 10 bits at 300 bit/s, the
    // response time-out and the port object's poll tick.
    const int timeoutMs = env.w().requests()->replyTimeout()->interval();
    // 80 bits at 300 bit/s take 266.7 ms, rounded up to 267; with the default time-out of 1000 ms
    // the sum is 1317 ms.
    QCOMPARE(timeoutMs, 267 + env.w().ResponseTimeoutMs() + 50);
    QTRY_COMPARE_WITH_TIMEOUT(env.unansweredFrames(), QStringList(WireFrame("01 03 00 28 00 01")),
                              2 * timeoutMs);
    QVERIFY(env.simLog().filter(QStringLiteral("not heard")).size() == 1);
}

// Unlike the unanswered reads in silentModule(), a write without a reply is told in a message box
// as well as in the monitor.
void TestE2eExchange::unansweredWrite()
{
    SimWindow env;
    E2E_CHECK(env.start({"--silent"}));
    env.ui()->CHx->setCurrentIndex(0);
    env.ui()->Conversion_H->setText(QStringLiteral("50"));
    E2E_CHECK(env.request("Command50", "01 06 00 3C 01 F4", nullptr, false));
    QTRY_COMPARE_WITH_TIMEOUT(env.boxes.texts(), QStringList(QStringLiteral("无应答")),
                              kLoadedWaitMs);
    // The wait above ends at the first box; this pause gives a second one time to appear before
    // the count.
    QTest::qWait(200);
    QCOMPARE(env.boxes.boxes.size(), 1);
    QCOMPARE(env.unansweredFrames(), QStringList(WireFrame("01 06 00 3C 01 F4")));
}

void TestE2eExchange::refusedWrite()
{
    SimWindow env;
    E2E_CHECK(env.start());
    env.ui()->CHx->setCurrentIndex(0);
    env.ui()->just1->setText(QStringLiteral("50")); // the module takes -12.8 .. 12.7
    // 50 goes out as 500 tenths, 0x01F4, well above the 127 the module takes. The error reply
    // counts as a received frame, so request() succeeds and the refusal shows in the box.
    E2E_CHECK(env.request("Command3", "01 06 01 7C 01 F4"));
    QTRY_COMPARE_WITH_TIMEOUT(
        env.boxes.texts(), QStringList(QStringLiteral("设置失败: 非法数据值 (03)")), kLoadedWaitMs);
    QTest::qWait(200);
    QCOMPARE(env.boxes.boxes.size(), 1);
    // The box is read back from the module by itself: it shows what the module holds.
    QTRY_COMPARE_WITH_TIMEOUT(env.sentFrames().size(), 2, SimWindow::kQueuedWaitMs);
    QCOMPARE(env.sentFrames().last(), WireFrame(QStringLiteral("01 03 01 7C 00 01")));
    // A read-back that was sent is not yet answered, so the text needs a wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(env.ui()->just1->text(), QStringLiteral("0"), kLoadedWaitMs);
}

void TestE2eExchange::broadcastWrite_data()
{
    QTest::addColumn<bool>("modbusSlave"); // the module executes broadcasts without a reply
    QTest::newRow("module answers station 0") << false;
    QTest::newRow("module as a Modbus slave") << true;
}

// A write to station 0 reaches the module either way; no warning box says it failed.
void TestE2eExchange::broadcastWrite()
{
    QFETCH(bool, modbusSlave);
    SimWindow env;
    E2E_CHECK(env.start(modbusSlave ? QStringList{"--broadcast", "silent"} : QStringList{}));
    env.ui()->Slaveaddr->setText(QStringLiteral("0"));
    env.ui()->CHx->setCurrentIndex(0);
    env.ui()->Conversion_H->setText(QStringLiteral("30"));
    // Station byte 00, and 30 as 300 tenths, 0x012C. Whether request() waits for a reply follows
    // the row, since a Modbus slave executes a broadcast without answering.
    E2E_CHECK(env.request("Command50", "00 06 00 3C 01 2C", nullptr, !modbusSlave));
    if (modbusSlave)
        QTRY_VERIFY_WITH_TIMEOUT(env.w().MonitorText().contains(u"已广播, 广播不等待应答"),
                                 kLoadedWaitMs);
    else
        QCOMPARE(env.receivedFrames().last(), WireFrame(QStringLiteral("00 06 00 3C 01 2C")));
    // Waits until the broadcast is over, so that a failure box would already be in the list
    // compared next; the confirmation question must be its one entry.
    QTRY_VERIFY_WITH_TIMEOUT(!env.w().requests()->queue().lineBusy(), kLoadedWaitMs);
    QCOMPARE(env.boxes.texts(),
             QStringList(
                 {QStringLiteral("线上所有模块都会执行 \"物理量 上限设置\" (CH1 30), 确定吗?")}));
    // The module took it.
    env.ui()->Slaveaddr->setText(QStringLiteral("1"));
    // Emptied so that the 30 checked below has to come from the module's reply and not from the
    // text typed earlier.
    env.ui()->Conversion_H->clear();
    E2E_CHECK(env.request("Command51", "01 03 00 3C 00 01"));
    QCOMPARE(env.ui()->Conversion_H->text(), QStringLiteral("30"));
}

// 0 is the Modbus broadcast address and 248 is one past the highest slave address, 247, so a
// module set to either could not be addressed on its own.
void TestE2eExchange::unreachableAddressAsked_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("command"); // empty: nothing sent
    QTest::newRow("0, No") << "0" << false << "";
    QTest::newRow("0, Yes: refused by the module") << "0" << true << "01 06 00 1E 00 00";
    QTest::newRow("248, No") << "248" << false << "";
}

void TestE2eExchange::unreachableAddressAsked()
{
    QFETCH(QString, address);
    QFETCH(bool, yes);
    QFETCH(QString, command);
    SimWindow env;
    E2E_CHECK(env.start());
    // Must be set before the click that brings up the question.
    env.boxes.answer = yes ? QMessageBox::Yes : QMessageBox::No;
    env.ui()->fhGPRSaddr->setText(address);
    if (command.isEmpty()) {
        env.button("Command21")->click();
        // That nothing was sent shows only after a pause, which gives a wrongly queued frame time
        // to go out.
        QTest::qWait(300);
        QVERIFY(env.sentFrames().isEmpty());
        QVERIFY(env.simFrames(u"RX").isEmpty());
        QCOMPARE(env.boxes.texts(), QStringList(UnreachableAddressQuestion(address.toInt())));
        QCOMPARE(env.boxes.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        return;
    }
    // After Yes the write goes out and the module refuses it, so two boxes follow in this order:
    // the question, then the failure.
    E2E_CHECK(env.request("Command21", command));
    QTRY_COMPARE_WITH_TIMEOUT(env.boxes.boxes.size(), 2, kLoadedWaitMs);
    QCOMPARE(env.boxes.texts(), QStringList({UnreachableAddressQuestion(address.toInt()),
                                             QStringLiteral("设置失败: 非法数据值 (03)")}));
}

void TestE2eExchange::typedTextSendsNothing()
{
    SimWindow env;
    E2E_CHECK(env.start());
    Ui::frmMain *ui = env.ui();
    ui->CHx->setCurrentIndex(0);
    ui->Analog_type1->setCurrentIndex(8); // 4~20mA
    // setEditText() changes the text of an editable combo box but not its current index, which
    // stays at 8 while the box shows "1~5V". Code that went by the index alone would write 4~20mA.
    ui->Analog_type1->setEditText(QStringLiteral("1~5V"));
    ui->Command41->click();
    QCOMPARE(env.boxes.texts(), QStringList(QStringLiteral("请先选择\r\n")));
    QTest::qWait(300);
    QVERIFY(env.sentFrames().isEmpty());
    QVERIFY(env.simFrames(u"RX").isEmpty());

    // The raw reading is not converted by an entry the box does not show.
    env.boxes.boxes.clear();
    // The read itself goes out and is answered; the missing choice stops the conversion, which
    // leaves MAV at "---".
    E2E_CHECK(env.request("Command47", "01 03 00 00 00 01"));
    QCOMPARE(env.boxes.texts(), QStringList(QStringLiteral("请选读取输入类型\r\n")));
    QCOMPARE(ui->MAV->text(), QStringLiteral("---"));
}

void TestE2eExchange::failedListReadLeavesNoChoice()
{
    SimWindow env;
    E2E_CHECK(env.start({"--silent"}));
    Ui::frmMain *ui = env.ui();
    ui->CHx->setCurrentIndex(0);
    // Real choices are set first, so that the -1 below proves that the clicks cleared them.
    ui->Analog_type1->setCurrentIndex(8);
    ui->CV_EN->setCurrentIndex(1);
    ui->bt->setCurrentIndex(11);
    ui->Command40->click();
    ui->Command43->click();
    ui->Command7->click();
    // Cleared as each click is taken, still clear once each has gone unanswered.
    QCOMPARE(ui->Analog_type1->currentIndex(), -1);
    QCOMPARE(ui->CV_EN->currentIndex(), -1);
    QCOMPARE(ui->bt->currentIndex(), -1);
    // By the timing silentModule() checks, the third request ends no sooner than about 5000 ms
    // after the clicks: three time-outs with two silences between them.
    QTRY_COMPARE_WITH_TIMEOUT(env.unansweredFrames().size(), 3, kLoadedWaitMs);
    QCOMPARE(ui->Analog_type1->currentIndex(), -1);
    QCOMPARE(ui->CV_EN->currentIndex(), -1);
    QCOMPARE(ui->bt->currentIndex(), -1);
    QCOMPARE(ui->Analog_type1->currentText(), QStringLiteral("请选择"));
    QCOMPARE(ui->CV_EN->currentText(), QStringLiteral("请选择"));
}

// channel counts from 0 and moves the register: CH3 is 2 and reads 0x0192, CH8 is 7 and reads
// 0x0197. range is the position in the input type list; the same "over" level must read 超限 on one
// range and 短路 on the other.
void TestE2eExchange::statusWords_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("range");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("caption");
    QTest::newRow("1-5V over range") << "CH3=over" << 2 << 2 << "01 03 01 92 00 01"
                                     << "超限";
    QTest::newRow("4~20mA short circuit") << "CH8=over" << 7 << 8 << "01 03 01 97 00 01"
                                          << "短路";
    QTest::newRow("4~20mA open input") << "CH8=open" << 7 << 8 << "01 03 01 97 00 01"
                                       << "开路";
    QTest::newRow("4~20mA at 12 mA") << "CH8=12" << 7 << 8 << "01 03 01 97 00 01"
                                     << "12.000mA";
}

void TestE2eExchange::statusWords()
{
    QFETCH(QString, level);
    QFETCH(int, channel);
    QFETCH(int, range);
    QFETCH(QString, command);
    QFETCH(QString, caption);
    SimWindow env;
    E2E_CHECK(env.start({"--level", level}));
    env.ui()->CHx->setCurrentIndex(channel);
    env.ui()->Analog_type1->setCurrentIndex(range);
    E2E_CHECK(env.request("Command52", command));
    QCOMPARE(env.ui()->MAV->text(), caption);
    QVERIFY(ShownTextFits(env.ui()->MAV));
}

void TestE2eExchange::wideValuesFit()
{
    SimWindow env;
    E2E_CHECK(env.start({"--level", "CH1=2.5"}));
    Ui::frmMain *ui = env.ui();
    ui->CHx->setCurrentIndex(0);
    // Both limits at the bottom of the range: the channel reads -3276.8 whatever its input.
    ui->Conversion_H->setText(QStringLiteral("-3276.8"));
    ui->Conversion_L->setText(QStringLiteral("-3276.8"));
    // -3276.8 is -32768 tenths, 0x8000, the lowest signed word. Command50 writes the upper limit
    // and Command48 the lower one; both must be in the module before Command8 reads the channel.
    E2E_CHECK(env.request("Command50", "01 06 00 3C 80 00"));
    E2E_CHECK(env.request("Command48", "01 06 00 50 80 00"));
    E2E_CHECK(env.request("Command8", "01 03 00 28 00 01"));
    E2E_CHECK(env.request("Command49", "01 03 00 50 00 01"));
    for (QLineEdit *box : {ui->CH1, ui->Conversion_L}) {
        QCOMPARE(box->text(), QStringLiteral("-3276.8"));
        QVERIFY2(ShownTextFits(box), qPrintable(box->objectName()));
    }
    // Replies 0 and 1 belong to the two writes, so index 2 is Command8's reading: the value shown
    // did come from the module.
    QCOMPARE(TenthsOfReply(env.receivedFrames()[2]), QStringLiteral("-3276.8"));
}

void TestE2eExchange::closingEmptiesTheQueue()
{
    SimWindow env;
    E2E_CHECK(env.start({"--delay", "300"}));
    env.button("Command8")->click();
    env.button("Command9")->click();
    env.button("Command10")->click();
    // The first of the three requests has the line, which leaves two waiting.
    QCOMPARE(env.w().requests()->queue().waitingCount(), 2);
    env.ui()->cmdClosePort->click();
    // Checked with no wait after the click: closing has to free the line and drop the waiting
    // requests at once.
    QVERIFY(!env.w().requests()->queue().lineBusy());
    QCOMPARE(env.w().requests()->queue().waitingCount(), 0);
    env.ui()->cmdOpenPort->click();
    QVERIFY(env.w().oComm()->PortOpen());
    // Longer than both the 300 ms delay and the 1000 ms time-out, so a request that survived the
    // close would have been sent on the reopened port by now, and the one cut off would have been
    // reported as 无应答. Neither may happen.
    QTest::qWait(1500);
    QCOMPARE(env.sentFrames(), QStringList(WireFrame("01 03 00 28 00 01")));
    QVERIFY(env.unansweredFrames().isEmpty());
}

QTEST_MAIN(TestE2eExchange)
#include "tst_e2e_exchange.moc"
