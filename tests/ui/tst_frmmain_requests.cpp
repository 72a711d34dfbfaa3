// The window's reply timing and the decoding of replies taken while a message box is open,
// with the fake serial library and a fake tick count: no waiting.
#include "ccomm.h"
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "module1.h"
#include "timer.h"
#include "ui_frmmain.h"
#include "uitest.h"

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
    void laterTimerHolderHasLastWord();
    void replyTakenUnderMessageBox_data();
    void replyTakenUnderMessageBox();

private:
    // A reception as the port object sees it: bytes read at one poll tick, then a quiet tick
    // past the idle gap, which raises OnComm.
    void receive(const QByteArray &bytes)
    {
        m_lib->queueRead(bytes);
        m_w->timerPCComm->fire();
        m_clock.now += 150;
        m_w->timerPCComm->fire();
    }

    std::unique_ptr<TempSettingsStore> m_store;
    FakeClock m_clock;
    std::unique_ptr<FakeSerialLibrary> m_lib;
    std::unique_ptr<FrmMain> m_w;
};

void TestFrmMainRequests::initTestCase()
{
    InstallFontSubstitutes();
    m_store = std::make_unique<TempSettingsStore>();
}

void TestFrmMainRequests::init()
{
    m_lib = std::make_unique<FakeSerialLibrary>();
    m_w = std::make_unique<FrmMain>(*m_lib, m_clock);
    m_w->ui->ComboPort->setCurrentIndex(0);
    m_w->ui->cmdOpenPort->click();
    QVERIFY(m_w->oComm->PortOpen());
}

void TestFrmMainRequests::cleanup()
{
    m_w.reset();
    m_lib.reset();
}

void TestFrmMainRequests::replyTimer_data()
{
    QTest::addColumn<int>("cmdType");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("read of CH1") << 2 << true;
    QTest::newRow("write") << 0 << true;
    QTest::newRow("scan running") << -1 << false;
}

void TestFrmMainRequests::replyTimer()
{
    QFETCH(int, cmdType);
    QFETCH(bool, decoded);
    m_w->CmdType = CmdKind(cmdType);
    Timer *t1 = m_w->Timer1;

    receive(frameOf("01 03 02 00 FD"));
    QCOMPARE(t1->isEnabled(), decoded);
    QCOMPARE(t1->interval(), 300);

    // The tick turns the timer off and takes the bytes, unless a scan runs.
    t1->setEnabled(true);
    t1->fire();
    QVERIFY(!t1->isEnabled());
    QCOMPARE(m_w->oComm->DataLen() == 0, decoded);
    QCOMPARE(receivedFrames(*m_w).size(), decoded ? 1 : 0);
    QCOMPARE(m_w->ui->CH1->text(), cmdType == 2 ? QStringLiteral("25.3") : QString());
}

// A scan's engine connects to Timer1 after the window's parts; its settings of the timer in
// its own tick must stand.
void TestFrmMainRequests::laterTimerHolderHasLastWord()
{
    Timer *t1 = m_w->Timer1;
    connect(t1, &Timer::tick, m_w.get(), [t1] { t1->setEnabled(true); });
    t1->fire();
    QVERIFY(t1->isEnabled());
}

void TestFrmMainRequests::replyTakenUnderMessageBox_data()
{
    QTest::addColumn<QStringList>("replies"); // data part; the first one answers the request
    // Raw AD replies with no input range chosen: each decoding shows a message box.
    QTest::newRow("one under the first box") << QStringList({"01 03 02 03 E8", "01 03 02 07 D0"});
    QTest::newRow("a chain: each under the box of the one before")
        << QStringList({"01 03 02 03 E8", "01 03 02 07 D0", "01 03 02 0B B8"});
}

void TestFrmMainRequests::replyTakenUnderMessageBox()
{
    QFETCH(QStringList, replies);
    QList<QByteArray> frames;
    for (const QString &r : replies)
        frames << frameOf(r.toLatin1().constData());

    m_w->ui->CHx->setCurrentIndex(0);
    m_w->ui->Analog_type1->setCurrentIndex(-1);
    m_w->ui->Command47->click();
    QCOMPARE(m_w->CmdType, 60);

    // While a box is open the next reply comes in and Timer1 runs out again.
    QList<MessageBoxRequest> boxes;
    QStringList countAtBox;
    int next = 1;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest &r) {
        boxes << r;
        countAtBox << m_w->ui->CH_data16Bit->text();
        if (next < frames.size()) {
            receive(frames[next++]);
            m_w->Timer1->fire();
        }
        return QMessageBox::Ok;
    });
    receive(frames[0]);
    m_w->Timer1->fire();
    SetMessageBoxHandler(previous);

    QCOMPARE(next, frames.size());
    QStringList expectedCounts;
    QStringList expectedFrames;
    for (const QByteArray &f : frames) {
        expectedCounts << QString::number(quint8(f[3]) << 8 | quint8(f[4]));
        expectedFrames << BytesToHexText(f);
    }
    // Every frame decoded by itself, one box each, and logged in the order taken.
    QCOMPARE(countAtBox, expectedCounts);
    QCOMPARE(receivedFrames(*m_w), expectedFrames);
    QCOMPARE(m_w->ui->CH_data16Bit->text(), expectedCounts.last());
    QCOMPARE(m_w->ui->MAV->text(), QStringLiteral("---"));
    for (const MessageBoxRequest &b : boxes) {
        QCOMPARE(b.text, QStringLiteral("请选读取输入类型\r\n"));
        QCOMPARE(b.icon, QMessageBox::NoIcon);
        QCOMPARE(b.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(b.title, ProgramTitle());
    }
    QVERIFY(!m_w->Timer1->isEnabled());
}

QTEST_MAIN(TestFrmMainRequests)
#include "tst_frmmain_requests.moc"
