// Watching the simulator from the window with real timers: periodic reading through the
// request queue, the readings in the trend, and reopening the port when the adapter is back.
#include "decode.h"
#include "frmmain_watch.h"
#include "pollscheduler.h"
#include "simwindow.h"
#include "stationtrends.h"
#include "timer.h"

#include <QFile>
#include <QtTest>
#include <algorithm>

class TestE2eWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UseTemporaryConfigHome(); }
    void pollsWithoutStacking();
    void reconnectsWhenTheAdapterIsBack();
    void pollsALineOfModules();
    void pollsOnThroughRestarts_data();
    void pollsOnThroughRestarts();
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
    QCOMPARE(s.ui()->CH2->text(), ChannelValueText(last.channels[1]));
}

// Three modules on one line, read in rounds: each station's readings hold its values; once the
// second is taken off the line it is missing in every round while the others are read on, and
// the boxes go on showing station 1.
void TestE2eWatch::pollsALineOfModules()
{
    QTemporaryDir dir;
    const QString control = dir.filePath(QStringLiteral("control"));
    SimWindow s;
    E2E_CHECK(s.start({QStringLiteral("--stations"), QStringLiteral("1-3"),
                       QStringLiteral("--control"), control}));
    FrmMainWatch *watch = s.w().watch();
    StationTrends &trends = watch->trends();
    watch->SetStations({1, 2, 3});
    watch->SetPollInterval(PollScheduler::kMinIntervalMs);
    watch->SetPolling(true);
    auto lastOf = [&](int station) -> const Reading * {
        const TrendStore *store = trends.find(station);
        return store && store->size() > 0 ? &store->at(store->size() - 1) : nullptr;
    };
    auto answered = [&](int station) {
        const Reading *r = lastOf(station);
        return r && r->channels[0].state == ChannelValue::State::Value;
    };
    QVERIFY(
        QTest::qWaitFor([&] { return answered(1) && answered(2) && answered(3); }, kLoadedWaitMs));
    // Each station was read with its own request and answered by its own module ("M2 TX 02 …").
    for (int k = 1; k <= 3; ++k) {
        const QString request =
            WireFrame(QStringLiteral("%1 03 00 28 00 08").arg(k, 2, 10, QChar(u'0')));
        const QString reply = QStringLiteral("M%1 TX %2 03 10").arg(k).arg(k, 2, 10, QChar(u'0'));
        const QStringList &log = s.simLog();
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const QString &l) {
                                 return l.contains(QStringLiteral(" RX ") + request);
                             }),
                 qPrintable(request));
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const QString &l) { return l.contains(reply); }),
                 qPrintable(reply));
    }

    QFile fifo(control);
    QVERIFY(fifo.open(QIODevice::WriteOnly));
    QVERIFY(fifo.write("off 2\n") > 0);
    fifo.flush();
    QVERIFY(QTest::qWaitFor(
        [&] { return lastOf(2) && lastOf(2)->channels[0].state == ChannelValue::State::Missing; },
        kLoadedWaitMs));
    const qsizetype read3 = trends.find(3)->size();
    QVERIFY(QTest::qWaitFor([&] { return trends.find(3)->size() >= read3 + 2; }, kLoadedWaitMs));
    QVERIFY(answered(1) && answered(3));
    QCOMPARE(lastOf(2)->channels[0].state, ChannelValue::State::Missing);
    QVERIFY(!watch->BoxIsStale(0));
    QCOMPARE(s.ui()->CH1->text(), ChannelValueText(lastOf(1)->channels[0]));
    watch->SetPolling(false);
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
    w.ui()->ComboPort->setCurrentIndex(0);
    w.ui()->Combt->setCurrentIndex(w.ui()->Combt->findText(QStringLiteral("9600")));
    w.ui()->cmdOpenPort->click();
    QVERIFY(w.oComm()->PortOpen());
    w.ui()->Slaveaddr->setText(QStringLiteral("1"));
    FrmMainWatch *watch = w.watch();
    watch->SetPolling(true);
    QVERIFY(QTest::qWaitFor([&] { return watch->trend().size() >= 2; }, 10000));

    first.stop();
    QFile::remove(link);
    QVERIFY(QTest::qWaitFor([&] { return !w.oComm()->PortOpen(); }, 5000));
    QVERIFY(watch->AwaitingReconnect());
    QVERIFY(QTest::qWaitFor([&] { return watch->BoxIsStale(0); }, 1000));
    QVERIFY(QTest::qWaitFor([&] { return boxes.texts().contains(QStringLiteral("串口已断开!")); },
                            2000));
    QTest::qWait(FrmMainWatch::kReconnectCheckMs + 200); // looked for, not there
    QVERIFY(!w.oComm()->PortOpen());

    SimProcess second;
    QVERIFY(second.start({}));
    QVERIFY(second.device != QString());
    QVERIFY(QFile::link(second.device, link));
    QVERIFY(QTest::qWaitFor([&] { return w.oComm()->PortOpen(); }, 5000));
    QVERIFY(watch->Polling());
    const qsizetype before = watch->trend().size();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return watch->trend().size() > before &&
                   watch->trend().at(watch->trend().size() - 1).channels[0].state ==
                       ChannelValue::State::Value;
        },
        10000));
    // Announced once it answered.
    QVERIFY(w.MonitorText().contains(QStringLiteral("串口已重新连接: COM1 (%1)").arg(link)));
    QVERIFY(!watch->BoxIsStale(0));
    watch->SetPolling(false);
    w.close();
    second.stop();
}

void TestE2eWatch::pollsOnThroughRestarts_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QStringList>("simArgs");
    QTest::newRow("0.2 s") << PollScheduler::kMinIntervalMs << QStringList();
    // Every poll comes due while the last is on the line: a loss ends an exchange with the
    // next one overdue.
    QTest::newRow("0.2 s, the module answers 300 ms late")
        << PollScheduler::kMinIntervalMs
        << QStringList{QStringLiteral("--delay"), QStringLiteral("300")};
    QTest::newRow("1 s, noise on the line") << 1000 << QStringList{QStringLiteral("--noise")};
}

// The simulator behind a stable link is restarted again and again while the window polls:
// every time the port comes back, polling goes on by itself, and the monitor has one loss and
// one reconnect for each restart.
void TestE2eWatch::pollsOnThroughRestarts()
{
    QFETCH(int, intervalMs);
    QFETCH(QStringList, simArgs);
    constexpr int kRestarts = 3;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-adapter"));
    const QStringList args = QStringList{QStringLiteral("--link"), link} + simArgs;
    MessageRecorder boxes;
    auto sim = std::make_unique<SimProcess>();
    QVERIFY(sim->start(args));
    qputenv("HT08_PORTS", ("COM1=" + link).toLocal8Bit());
    PosixSerialLibrary library;
    FrmMain w(library);
    w.ui()->ComboPort->setCurrentIndex(0);
    w.ui()->Combt->setCurrentIndex(w.ui()->Combt->findText(QStringLiteral("9600")));
    w.ui()->cmdOpenPort->click();
    QVERIFY(w.oComm()->PortOpen());
    w.ui()->Slaveaddr->setText(QStringLiteral("1"));
    FrmMainWatch *watch = w.watch();
    watch->SetPollInterval(intervalMs);
    watch->SetPolling(true);
    const auto lastIsValue = [&] {
        const TrendStore &trend = watch->trend();
        return trend.size() > 0 &&
               trend.at(trend.size() - 1).channels[0].state == ChannelValue::State::Value;
    };
    QVERIFY(QTest::qWaitFor(lastIsValue, kLoadedWaitMs));

    for (int i = 0; i < kRestarts; ++i) {
        // Stopped in the middle of a cycle, not just after a reading: with a late module the
        // next poll is overdue by then.
        QTest::qWait(intervalMs * 3 / 2);
        sim->stop();
        QVERIFY(QTest::qWaitFor([&] { return !w.oComm()->PortOpen(); }, kLoadedWaitMs));
        QVERIFY(watch->AwaitingReconnect());
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start(args));
        QVERIFY(QTest::qWaitFor([&] { return w.oComm()->PortOpen(); }, kLoadedWaitMs));
        const qsizetype before = watch->trend().size();
        QVERIFY2(QTest::qWaitFor([&] { return watch->trend().size() > before && lastIsValue(); },
                                 kLoadedWaitMs),
                 qPrintable(QStringLiteral("restart %1: polling did not go on").arg(i + 1)));
        QVERIFY(watch->Polling());
        QVERIFY(!watch->Reconnecting()); // a reply proved it
    }
    const QString monitor = w.MonitorText();
    QCOMPARE(int(monitor.count(QStringLiteral("串口已断开: COM1 (%1)").arg(link))), kRestarts);
    QCOMPARE(int(monitor.count(QStringLiteral("串口已重新连接: COM1 (%1)").arg(link))), kRestarts);
    QVERIFY(boxes.texts().size() <= kRestarts); // one a loss at most, and only when none is up
    watch->SetPolling(false);
    w.close();
}

QTEST_MAIN(TestE2eWatch)
#include "tst_e2e_watch.moc"
