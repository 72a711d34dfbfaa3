// Watching the simulator from the window with real timers: periodic reading through the
// request queue, the readings in the trend, and reopening the port when the adapter is back.
#include "frmmain_watch.h"
#include "pollscheduler.h"
#include "simwindow.h"
#include "timer.h"

#include <QFile>
#include <QtTest>

class TestE2eWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UseTemporaryConfigHome(); }
    void pollsWithoutStacking();
    void reconnectsWhenTheAdapterIsBack();
};

// At the least interval against a module that answers 300 ms late every poll comes due while
// the last is still on the line: requests and replies alternate, a click gets its turn.
void TestE2eWatch::pollsWithoutStacking()
{
    SimWindow s;
    E2E_CHECK(s.start({QStringLiteral("--delay"), QStringLiteral("300")}));
    FrmMainWatch *watch = s.w().watch();
    watch->SetPollInterval(PollScheduler::kMinIntervalMs);
    watch->SetPolling(true);
    QVERIFY(QTest::qWaitFor([&] { return watch->trend().size() >= 3; }, 15000));
    s.button(QStringLiteral("Command8"))->click();
    const QString readCh1 = WireFrame(QStringLiteral("01 03 00 28 00 01"));
    QVERIFY(QTest::qWaitFor([&] { return s.simFrames(u"RX").contains(readCh1); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return watch->trend().size() >= 5; }, 15000));
    watch->SetPolling(false);
    QTest::qWait(3000); // the exchanges under way end
    const qsizetype heard = s.simFrames(u"RX").size();
    QTest::qWait(800);
    QCOMPARE(s.simFrames(u"RX").size(), heard); // nothing after the stop

    // Every request of the simulator's log was answered before the next one came.
    QString order;
    for (const QString &l : s.simLog()) {
        if (l.contains(u" RX "))
            order += u'R';
        else if (l.contains(u" TX "))
            order += u'T';
    }
    QVERIFY2(!order.contains(QStringLiteral("RR")), qPrintable(order));
    const QString readAll = WireFrame(QStringLiteral("01 03 00 28 00 08"));
    QVERIFY(s.simFrames(u"RX").count(readAll) >= 5);

    // The readings hold the simulator's values, and the boxes show the last of them as current.
    const TrendStore &trend = watch->trend();
    const Reading &last = trend.at(trend.size() - 1);
    for (int k = 0; k < kChannelCount; ++k)
        QVERIFY(last.channels[size_t(k)].state != ChannelValue::State::Missing);
    for (qsizetype i = 1; i < trend.size(); ++i)
        QVERIFY(trend.at(i).timeMs >= trend.at(i - 1).timeMs);
    QVERIFY(!watch->BoxIsStale(1));
    QCOMPARE(ChannelValueOfText(s.ui()->CH2->text(), u"错误"), last.channels[1]);
}

// The port is a stable link to the adapter's device, as a by-id name is: the adapter goes
// away (the simulator ends), comes back as another device behind the same link, and the
// window reopens it by itself and polls on.
void TestE2eWatch::reconnectsWhenTheAdapterIsBack()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-adapter"));
    MessageRecorder boxes;
    SimProcess first;
    QVERIFY(first.start({}));
    QVERIFY(QFile::link(first.device, link));
    qputenv("HT08_PORTS", ("COM1=" + link).toLocal8Bit());
    PosixSerialLibrary library;
    FrmMain w(library);
    w.ui->ComboPort->setCurrentIndex(0);
    w.ui->Combt->setCurrentIndex(w.ui->Combt->findText(QStringLiteral("9600")));
    w.ui->cmdOpenPort->click();
    QVERIFY(w.oComm->PortOpen());
    w.ui->Slaveaddr->setText(QStringLiteral("1"));
    FrmMainWatch *watch = w.watch();
    watch->SetPolling(true);
    QVERIFY(QTest::qWaitFor([&] { return watch->trend().size() >= 2; }, 10000));

    first.stop();
    QFile::remove(link);
    QVERIFY(QTest::qWaitFor([&] { return !w.oComm->PortOpen(); }, 5000));
    QVERIFY(watch->AwaitingReconnect());
    QVERIFY(QTest::qWaitFor([&] { return watch->BoxIsStale(0); }, 1000));
    QVERIFY(QTest::qWaitFor([&] { return boxes.texts().contains(QStringLiteral("串口已断开!")); },
                            2000));
    QTest::qWait(FrmMainWatch::kReconnectCheckMs + 200); // looked for, not there
    QVERIFY(!w.oComm->PortOpen());

    SimProcess second;
    QVERIFY(second.start({}));
    QVERIFY(second.device != QString());
    QVERIFY(QFile::link(second.device, link));
    QVERIFY(QTest::qWaitFor([&] { return w.oComm->PortOpen(); }, 5000));
    QVERIFY(w.MonitorText().contains(QStringLiteral("串口已重新连接: COM1 (%1)").arg(link)));
    QVERIFY(watch->Polling());
    const qsizetype before = watch->trend().size();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return watch->trend().size() > before &&
                   watch->trend().at(watch->trend().size() - 1).channels[0].state ==
                       ChannelValue::State::Value;
        },
        10000));
    QVERIFY(!watch->BoxIsStale(0));
    watch->SetPolling(false);
    w.close();
    second.stop();
}

QTEST_MAIN(TestE2eWatch)
#include "tst_e2e_watch.moc"
