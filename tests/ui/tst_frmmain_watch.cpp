// Watching the module from the window, with the fake serial library, a fake tick count and a
// fake time of day: periodic reading through the request queue, old values greyed, readings
// into the trend, reconnecting a lost adapter, the monitor's bounded history.
#include "ccomm.h"
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "frmmain_requests.h"
#include "frmmain_watch.h"
#include "module1.h"
#include "monitorhistory.h"
#include "pollscheduler.h"
#include "settings.h"
#include "sio.h"
#include "stationtrends.h"
#include "timer.h"
#include "trendwindow.h"
#include "ui_frmmain.h"
#include "uitest.h"
#include "wallclock.h"

#include <QFile>
#include <QMenu>
#include <QShortcut>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <qcustomplot.h>

namespace {
QByteArray frameOf(const QString &hexText)
{
    return BuildFrame(hexText).value();
}

const QByteArray kReadAll = frameOf(QStringLiteral("01 03 00 28 00 08"));
const QByteArray kReadCh1 = frameOf(QStringLiteral("01 03 00 28 00 01"));

// The read-all reply: CH1 25.3, CH2 -0.5, CH3 the error code, CH4..CH8 1.0 .. 5.0.
const QByteArray kAllReply =
    frameOf(QStringLiteral("01 03 10 00 FD FF FB F8 00 00 0A 00 14 00 1E 00 28 00 32"));
const QStringList kAllTexts{"25.3", "-0.5", "错误", "1", "2", "3", "4", "5"};

class FakeWallClock : public WallClock
{
public:
    qint64 now = 1767225600000; // 2026-01-01T00:00:00Z
    qint64 nowMs() override { return now; }
};
} // namespace

class TestFrmMainWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysAndMenu();
    void intervalSavedAndShown();
    void pollsThroughTheQueue();
    void missedReplyShowsOldValues_data();
    void missedReplyShowsOldValues();
    void readingsIntoTrend();
    void roundOverStations();
    void clickBetweenAStationsReads();
    void stationsSavedAndShown();
    void trendLimitsFromTheModule();
    void stopsWhenThePortCloses();
    void badStationAddressStopsPolling();
    void reconnect_data();
    void reconnect();
    void lossPatterns_data();
    void lossPatterns();
    void serverThatClosesAtOnce();
    void keptIntervalShown();
    void monitorKeepsTheLastLines();

private:
    FrmMainWatch *watch() const { return m_w->watch(); }
    Timer *pollTimer() const { return watch()->poller().timer(); }
    void openWindow()
    {
        m_w = std::make_unique<FrmMain>(*m_lib, m_clock);
        m_w->watch()->SetWallClock(m_wall);
        m_w->watch()->SetTrendViewFactory(&TrendWindow::Create);
        m_w->ui()->ComboPort->setCurrentIndex(0);
        m_w->ui()->cmdOpenPort->click();
        m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    }
    // A reply as the port object and the reply timer see it; then what the reply queued runs.
    void receive(const QByteArray &bytes)
    {
        m_lib->queueRead(bytes);
        m_w->timerPCComm()->fire();
        m_clock.now += 150;
        m_w->timerPCComm()->fire();
        m_w->Timer1()->fire();
        QCoreApplication::processEvents();
    }
    // The response time-out runs out; then the line stays silent through the recovery after
    // it, so that the next request may go at once.
    void timeOut()
    {
        Timer *wake = m_w->requests()->replyTimeout();
        m_clock.now += std::uint32_t(wake->interval());
        wake->fire();
        QCoreApplication::processEvents();
        m_clock.now += std::uint32_t(m_w->ResponseTimeoutMs() + cComm::kPollIntervalMs);
        if (wake->isEnabled())
            wake->fire();
        QCoreApplication::processEvents();
    }
    // Every attempt of a poll times out.
    void timeOutPoll()
    {
        for (int attempt = 0; attempt <= FrmMainRequests::kPollRetries; ++attempt)
            timeOut();
    }
    // The port goes away under the window (a hang-up at the next read).
    void lose()
    {
        m_lib->readResults.push_back(SIO_HANGUP);
        m_w->timerPCComm()->fire();
        QCoreApplication::processEvents();
    }
    // The reconnect check finds the port and opens it again.
    void comeBack()
    {
        watch()->reconnectTimer()->fire();
        QCoreApplication::processEvents();
    }
    int monitorCount(const QString &text) const { return int(m_w->MonitorText().count(text)); }
    QStringList boxTexts() const
    {
        QStringList out;
        for (int k = 1; k <= 8; ++k)
            out << m_w->findChild<QLineEdit *>(QStringLiteral("CH%1").arg(k))->text();
        return out;
    }
    QList<bool> stale() const
    {
        QList<bool> out;
        for (int k = 0; k < 8; ++k)
            out << watch()->BoxIsStale(k);
        return out;
    }

    std::unique_ptr<TempSettingsStore> m_store;
    std::unique_ptr<MessageRecorder> m_boxes;
    FakeClock m_clock;
    FakeWallClock m_wall;
    std::unique_ptr<FakeSerialLibrary> m_lib;
    std::unique_ptr<FrmMain> m_w;
};

void TestFrmMainWatch::initTestCase()
{
    UseFormFont();
    m_store = std::make_unique<TempSettingsStore>();
}

void TestFrmMainWatch::init()
{
    userSettings()->clear();
    m_boxes = std::make_unique<MessageRecorder>();
    m_lib = std::make_unique<FakeSerialLibrary>();
    openWindow();
    QVERIFY(m_w->oComm()->PortOpen());
}

void TestFrmMainWatch::cleanup()
{
    m_w.reset();
    m_lib.reset();
    m_boxes.reset();
}

void TestFrmMainWatch::keysAndMenu()
{
    m_w->show();
    QApplication::setActiveWindow(m_w.get());
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_F5);
    QVERIFY(watch()->Polling());
    QCOMPARE(m_lib->written, QList{kReadAll});
    QVERIFY(m_w->windowTitle().startsWith(FrmMain::WindowCaption()));
    QVERIFY(m_w->windowTitle().contains(QStringLiteral("定时读取 1 秒")));
    QTest::keyClick(m_w.get(), Qt::Key_F5);
    QVERIFY(!watch()->Polling());
    QCOMPARE(m_w->windowTitle(), FrmMain::WindowCaption());

    // The channel frame's menu: the same switch, the interval, the trend.
    std::unique_ptr<QMenu> menu = watch()->CreateChannelMenu();
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    QCOMPARE(texts,
             QStringList({"定时读取", "读取间隔 (1 秒)…", "巡检站号 (站地址框)…", "趋势图…"}));
    QAction *poll = menu->actions().front();
    QVERIFY(poll->isCheckable() && !poll->isChecked());
    poll->trigger();
    QVERIFY(watch()->Polling());
    QVERIFY(watch()->CreateChannelMenu()->actions().front()->isChecked());

    QTest::keyClick(m_w.get(), Qt::Key_T, Qt::ControlModifier);
    TrendView *trend = watch()->trendWindow();
    QVERIFY(qobject_cast<TrendWindow *>(trend));
    QVERIFY(trend && trend->isVisible());
    QCOMPARE(trend->windowTitle(), QStringLiteral("趋势图 — COM1, 站地址 1"));
    QApplication::setActiveWindow(trend);
    QVERIFY(QTest::qWaitForWindowActive(trend));
    QTest::keyClick(trend, Qt::Key_F5); // from the trend too
    QVERIFY(!watch()->Polling());
}

void TestFrmMainWatch::intervalSavedAndShown()
{
    watch()->SetPollInterval(250);
    watch()->SetPolling(true);
    QVERIFY(m_w->windowTitle().contains(QStringLiteral("定时读取 0.25 秒")));
    QCOMPARE(pollTimer()->interval(), 250);
    watch()->SetPollInterval(10); // below the least: the least
    QCOMPARE(watch()->PollInterval(), PollScheduler::kMinIntervalMs);
    m_w.reset();
    openWindow();
    QCOMPARE(watch()->PollInterval(), PollScheduler::kMinIntervalMs);
    QVERIFY(!watch()->Polling()); // the choice is saved, not the switch
}

void TestFrmMainWatch::pollsThroughTheQueue()
{
    watch()->SetPolling(true);
    QCOMPARE(m_lib->written, QList{kReadAll});
    // A slow module: the next polls come due but nothing is stacked on the first.
    pollTimer()->fire();
    pollTimer()->fire();
    QCOMPARE(m_lib->written.size(), 1);
    QCOMPARE(m_w->requests()->queue().waitingCount(), 0);
    // A click waits its turn behind the poll on the line.
    m_w->ui()->Command8->click();
    QCOMPARE(m_lib->written.size(), 1);
    receive(kAllReply);
    QCOMPARE(boxTexts(), kAllTexts);
    // The click goes next, the overdue poll waits behind it.
    QCOMPARE(m_lib->written, QList({kReadAll, kReadCh1}));
    QVERIFY(m_w->requests()->queue().holds(QStringLiteral("Command12")));
    receive(frameOf(QStringLiteral("01 03 02 00 FE")));
    QCOMPARE(m_w->ui()->CH1->text(), QStringLiteral("25.4"));
    QCOMPARE(m_lib->written, QList({kReadAll, kReadCh1, kReadAll}));
    QCOMPARE(watch()->poller().issuedCount(), 2);
}

void TestFrmMainWatch::missedReplyShowsOldValues_data()
{
    QTest::addColumn<QString>("miss"); // how the second poll goes wrong
    QTest::newRow("no reply") << "timeout";
    QTest::newRow("refused") << "01 83 02";
}

void TestFrmMainWatch::missedReplyShowsOldValues()
{
    QFETCH(QString, miss);
    watch()->SetPolling(true);
    receive(kAllReply);
    QCOMPARE(stale(), QList<bool>(8, false));

    pollTimer()->fire();
    QCOMPARE(m_lib->written.size(), 2);
    // While the poll is on its way the boxes keep showing the last reading.
    QCOMPARE(boxTexts(), kAllTexts);
    if (miss == u"timeout")
        timeOutPoll(); // every attempt
    else
        receive(frameOf(miss));
    QCOMPARE(m_lib->written.size(), miss == u"timeout" ? 2 + FrmMainRequests::kPollRetries : 2);
    QCOMPARE(boxTexts(), kAllTexts);
    QCOMPARE(stale(), QList<bool>(8, true));
    const QColor grey = m_w->ui()->CH1->palette().color(QPalette::Disabled, QPalette::Text);
    QCOMPARE(m_w->ui()->CH1->palette().color(QPalette::Active, QPalette::Text), grey);
    QCOMPARE(m_w->ui()->CH1->property("stale").toBool(), true);
    QVERIFY(watch()->Polling()); // a miss does not stop polling

    // The next reading is current again.
    pollTimer()->fire();
    receive(kAllReply);
    QCOMPARE(stale(), QList<bool>(8, false));
    QVERIFY(m_w->ui()->CH1->palette().color(QPalette::Active, QPalette::Text) != grey);
}

void TestFrmMainWatch::readingsIntoTrend()
{
    watch()->SetPolling(true);
    receive(kAllReply);
    m_wall.now += 1000;
    pollTimer()->fire();
    timeOutPoll();
    // A read-all clicked by hand is a reading too.
    m_wall.now += 1000;
    m_w->ui()->Command12->click();
    QCoreApplication::processEvents();
    receive(kAllReply);

    const TrendStore &trend = watch()->trend();
    QCOMPARE(trend.size(), 3);
    // A reading is stamped when its reply began to arrive: receive() takes 150 ms to the end.
    QCOMPARE(trend.at(0).timeMs, 1767225600000 - 150);
    QCOMPARE(trend.at(0).channels[0], (ChannelValue{ChannelValue::State::Value, 253}));
    QCOMPARE(trend.at(0).channels[2].state, ChannelValue::State::Error);
    QCOMPARE(trend.at(1).channels[0].state, ChannelValue::State::Missing);
    QCOMPARE(trend.at(1).timeMs, 1767225601000);
    QCOMPARE(trend.at(2).timeMs, 1767225602000 - 150);
    QCOMPARE(trend.at(2).channels[7], (ChannelValue{ChannelValue::State::Value, 50}));
}

// Periodic reading goes round the stations, one on the line at a time: a station that does not
// answer is missing for that round (its cells empty, a gap in its lines) and the others go on;
// the boxes show Slaveaddr's station only; a round longer than the interval is followed at once
// by the next.
void TestFrmMainWatch::roundOverStations()
{
    const QByteArray readAll2 = frameOf(QStringLiteral("02 03 00 28 00 08"));
    const QByteArray readAll3 = frameOf(QStringLiteral("03 03 00 28 00 08"));
    // Station 3: CH1 7.0, the others 0.
    const QByteArray reply3 =
        frameOf(QStringLiteral("03 03 10 00 46 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    m_wall.now = 1767225600000; // 2026-01-01T00:00:00Z
    watch()->SetStations({1, 2, 3});
    watch()->OpenTrendWindow();
    auto *trend = qobject_cast<TrendWindow *>(watch()->trendWindow());
    QVERIFY(trend);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round.csv"));
    QString error;
    QVERIFY2(trend->StartRecording(path, &error), qPrintable(error));

    watch()->SetPolling(true);
    QCOMPARE(m_lib->written, QList{kReadAll});
    receive(kAllReply);
    QCOMPARE(m_lib->written.last(), readAll2);
    QCOMPARE(boxTexts(), kAllTexts);
    // The round outlasts the interval: no second round on top of this one.
    pollTimer()->fire();
    QCOMPARE(m_lib->written.last(), readAll2);
    timeOutPoll();
    QCOMPARE(m_lib->written.last(), readAll3);
    const qsizetype sent = m_lib->written.size();
    receive(reply3);
    QCOMPARE(boxTexts(), kAllTexts); // another station's reply fills no box
    QCOMPARE(stale(), QList<bool>(8, false));
    // The next round went at once, the interval being overdue.
    QCOMPARE(m_lib->written.size(), sent + 1);
    QCOMPARE(m_lib->written.last(), kReadAll);

    StationTrends &trends = watch()->trends();
    QCOMPARE(trends.stations(), (QList<int>{1, 2, 3}));
    QCOMPARE(trends.store(1).at(0).channels[0], (ChannelValue{ChannelValue::State::Value, 253}));
    QCOMPARE(trends.store(2).at(0).channels[0].state, ChannelValue::State::Missing);
    QCOMPARE(trends.store(3).at(0).channels[0], (ChannelValue{ChannelValue::State::Value, 70}));
    trend->Redraw();
    QCOMPARE(trend->DrawnStations(), (QList<int>{1, 2, 3}));
    QCOMPARE(trend->graph(0, 2)->name(), QStringLiteral("S2.CH1"));
    QVERIFY(std::isnan(trend->graph(0, 2)->data()->at(0)->value));
    QCOMPARE(trend->graph(0, 3)->data()->at(0)->value, 7.0);
    QCOMPARE(trend->marks(0, int(TrendStore::Mark::Missing), 2)->dataCount(), 1);
    QCOMPARE(trend->marks(0, int(TrendStore::Mark::Missing), 3)->dataCount(), 0);

    QCOMPARE(trend->recorder().rowCount(), 1);
    trend->StopRecording();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    QVERIFY(rows.front().startsWith("time,S1.CH1,S1.CH2,"));
    QVERIFY(rows.front().endsWith(",S3.CH7,S3.CH8"));
    // The row's time is its round's first reply's.
    QCOMPARE(rows.at(1), QByteArray("2025-12-31T23:59:59.850Z,25.3,-0.5,error,1,2,3,4,5,"
                                    ",,,,,,,,7,0,0,0,0,0,0,0"));
}

// A read of all eight clicked while a round runs goes between two stations' reads: its reading
// is Slaveaddr's, and the round goes on with the station it had come to.
void TestFrmMainWatch::clickBetweenAStationsReads()
{
    const QByteArray readAll2 = frameOf(QStringLiteral("02 03 00 28 00 08"));
    const QByteArray readAll3 = frameOf(QStringLiteral("03 03 00 28 00 08"));
    const QByteArray reply2 =
        frameOf(QStringLiteral("02 03 10 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    const QByteArray reply3 =
        frameOf(QStringLiteral("03 03 10 00 1E 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    QList<QList<StationReading>> rounds;
    connect(watch(), &FrmMainWatch::RoundTaken, this,
            [&](const QList<StationReading> &round) { rounds << round; });
    watch()->SetStations({2, 3});
    watch()->SetPolling(true);
    QCOMPARE(m_lib->written, QList{readAll2});
    m_w->ui()->Command12->click(); // station 1, waits for the line
    QCoreApplication::processEvents();
    receive(reply2);
    QCOMPARE(m_lib->written.last(), kReadAll);
    receive(kAllReply);
    QCOMPARE(boxTexts(), kAllTexts);
    QCOMPARE(m_lib->written.last(), readAll3);
    receive(reply3);
    QCOMPARE(rounds.size(), 2);
    QCOMPARE(rounds[0].size(), 1);
    QCOMPARE(rounds[0][0].station, 1);
    QCOMPARE(rounds[1].size(), 2);
    QCOMPARE(rounds[1][0].station, 2);
    QCOMPARE(rounds[1][0].reading.channels[0], (ChannelValue{ChannelValue::State::Value, 20}));
    QCOMPARE(rounds[1][1].station, 3);
    QCOMPARE(rounds[1][1].reading.channels[0], (ChannelValue{ChannelValue::State::Value, 30}));
    QCOMPARE(watch()->trends().stations(), (QList<int>{1, 2, 3}));
}

void TestFrmMainWatch::stationsSavedAndShown()
{
    watch()->SetStations({1, 2, 3, 5});
    m_w.reset();
    openWindow();
    QCOMPARE(watch()->Stations(), (QList<int>{1, 2, 3, 5}));
    std::unique_ptr<QMenu> menu = watch()->CreateChannelMenu();
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    QVERIFY(texts.contains(QStringLiteral("巡检站号 (1-3,5)…")));
    watch()->OpenTrendWindow();
    QCOMPARE(watch()->trendWindow()->windowTitle(), QStringLiteral("趋势图 — COM1, 站号 1-3,5"));
    watch()->SetStations({});
    QCOMPARE(watch()->trendWindow()->windowTitle(), QStringLiteral("趋势图 — COM1, 站地址 1"));
}

// A channel's over-range limits in the trend are what the module said: the limits read, a limit
// written (its echo); a refused write changes nothing.
void TestFrmMainWatch::trendLimitsFromTheModule()
{
    const TrendStore &trend = watch()->trend();
    m_w->ui()->CHx->setCurrentIndex(2);
    m_w->ui()->Command51->click();
    receive(frameOf(QStringLiteral("01 03 02 03 E8"))); // upper 100.0
    QVERIFY(!trend.isOverRange(2, 1001));               // one limit is no range yet
    m_w->ui()->Command49->click();
    receive(frameOf(QStringLiteral("01 03 02 FF 9C"))); // lower -10.0
    QCOMPARE(m_lib->written.size(), 2);
    QVERIFY(trend.isOverRange(2, 1001));
    QVERIFY(!trend.isOverRange(2, 1000));
    QVERIFY(trend.isOverRange(2, -101));
    QVERIFY(!trend.isOverRange(1, 1001)); // another channel's

    m_w->ui()->Conversion_H->setText(QStringLiteral("50"));
    m_w->ui()->Command50->click();
    QCOMPARE(m_lib->written.size(), 3);
    receive(m_lib->written.last()); // the echo: upper 50.0
    QVERIFY(trend.isOverRange(2, 501));
    QVERIFY(!trend.isOverRange(2, 500));

    m_w->ui()->Conversion_H->setText(QStringLiteral("80"));
    m_w->ui()->Command50->click();
    QCOMPARE(m_lib->written.size(), 4);
    receive(frameOf(QStringLiteral("01 86 03"))); // refused
    QVERIFY(trend.isOverRange(2, 501));
}

void TestFrmMainWatch::stopsWhenThePortCloses()
{
    watch()->SetPolling(true);
    m_w->ui()->cmdClosePort->click();
    QVERIFY(!watch()->Polling());
    QVERIFY(!pollTimer()->isEnabled());
    QCOMPARE(m_w->windowTitle(), FrmMain::WindowCaption());
    // F5 with the port closed says so and polls nothing.
    watch()->SetPolling(true);
    QVERIFY(!watch()->Polling());
    QCOMPARE(m_boxes->texts(), QStringList{"串口未打开!"});
}

void TestFrmMainWatch::badStationAddressStopsPolling()
{
    m_w->ui()->Slaveaddr->setText(QStringLiteral("x"));
    watch()->SetPolling(true);
    QVERIFY(!watch()->Polling());
    QVERIFY(m_lib->written.isEmpty());
    QCOMPARE(m_boxes->texts(), QStringList{"输入数值无效!"}); // once, not at every interval
}

void TestFrmMainWatch::reconnect_data()
{
    QTest::addColumn<QString>("byId"); // the adapter's by-id name
    QTest::addColumn<int>("backAt");   // the port it comes back at
    QTest::addColumn<bool>("reopened");
    const QString a = QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    QTest::newRow("same by-id, same port") << a << 1 << true;
    QTest::newRow("same by-id, another port") << a << 2 << true;
    QTest::newRow("no by-id, same device") << QString() << 1 << true;
    QTest::newRow("no by-id, another port") << QString() << 2 << false;
}

void TestFrmMainWatch::reconnect()
{
    QFETCH(QString, byId);
    QFETCH(int, backAt);
    QFETCH(bool, reopened);
    m_w.reset();
    m_lib->infos.insert(1, PortInfo{QStringLiteral("/dev/ttyUSB0"), QString(), byId});
    openWindow();
    watch()->SetPolling(true);
    receive(kAllReply);

    // The adapter is pulled: the port closes, the values are old, polling waits for it.
    m_lib->openable.clear();
    m_lib->infos.clear();
    m_lib->readResults.push_back(SIO_HANGUP);
    m_w->timerPCComm()->fire();
    QCoreApplication::processEvents();
    QVERIFY(!m_w->oComm()->PortOpen());
    QCOMPARE(stale(), QList<bool>(8, true));
    QVERIFY(!watch()->Polling());
    QVERIFY(watch()->AwaitingReconnect());
    QVERIFY2(m_w->MonitorText().contains(
                 QStringLiteral("串口已断开: COM1 (%1)")
                     .arg(byId.isEmpty() ? QStringLiteral("/dev/ttyUSB0") : byId)),
             qPrintable(m_w->MonitorText()));
    QCOMPARE(m_boxes->texts(), QStringList{"串口已断开!"});
    watch()->reconnectTimer()->fire(); // not back yet
    QVERIFY(!m_w->oComm()->PortOpen());

    m_lib->openable.insert(backAt);
    m_lib->infos.insert(backAt, PortInfo{backAt == 1 ? QStringLiteral("/dev/ttyUSB0")
                                                     : QStringLiteral("/dev/ttyUSB1"),
                                         QString(), byId});
    const int written = int(m_lib->written.size());
    watch()->reconnectTimer()->fire();
    QCOMPARE(m_w->oComm()->PortOpen(), reopened);
    QCOMPARE(watch()->Polling(), reopened);
    QCOMPARE(watch()->AwaitingReconnect(), !reopened);
    if (!reopened)
        return;
    QCOMPARE(m_w->oComm()->settings().PortNo, backAt);
    QCOMPARE(m_w->ui()->ComboPort->currentText(), FrmMain::PortEntry(backAt));
    QVERIFY(!m_w->ui()->cmdOpenPort->isEnabled());
    QVERIFY(!m_w->ui()->Combt->isEnabled());
    QCOMPARE(m_lib->written.size(), written + 1); // polling resumed at once
    QCOMPARE(m_lib->written.back(), kReadAll);
    // Back once it answers.
    const QString device = byId.isEmpty() ? QStringLiteral("/dev/ttyUSB0") : byId;
    const QString back = QStringLiteral("串口已重新连接: COM%1 (%2)").arg(backAt).arg(device);
    QVERIFY(watch()->Reconnecting());
    QVERIFY(!m_w->MonitorText().contains(back));
    receive(kAllReply);
    QVERIFY2(m_w->MonitorText().contains(back), qPrintable(m_w->MonitorText()));
    QVERIFY(!watch()->Reconnecting());
    QCOMPARE(stale(), QList<bool>(8, false));
}

void TestFrmMainWatch::lossPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("intervalMs");
    for (const int ms : {PollScheduler::kMinIntervalMs, 60 * 1000}) {
        const QByteArray at = "at " + QByteArray::number(ms) + " ms";
        QTest::newRow("one loss, " + at) << "one" << ms;
        QTest::newRow("ten in a row, " + at) << "ten" << ms;
        QTest::newRow("a loss during a retry, " + at) << "retry" << ms;
        QTest::newRow("a loss while its box is up, " + at) << "box" << ms;
    }
}

// However the port goes and comes back, polling goes on by itself once it is back: nothing is
// sent to the closed port, one box at most, the monitor and the trend say so.
void TestFrmMainWatch::lossPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(int, intervalMs);
    watch()->SetPollInterval(intervalMs);
    watch()->OpenTrendWindow();
    auto *trend = qobject_cast<TrendWindow *>(watch()->trendWindow());
    QVERIFY(trend);
    watch()->SetPolling(true);
    receive(kAllReply);
    pollTimer()->fire(); // the next poll is on the line
    QCOMPARE(m_lib->written.size(), 2);
    // At the least interval the following one comes due meanwhile: it is overdue when the
    // loss ends the exchange, and must not go to the closed port.
    if (intervalMs == PollScheduler::kMinIntervalMs)
        pollTimer()->fire();
    if (pattern == u"retry") {
        timeOut();
        QCOMPARE(m_lib->written.size(), 3); // the retry is on the line
    }

    int losses = 1;
    std::optional<MessageBoxHandler> recorder;
    if (pattern == u"box") {
        // A real box runs the event loop: the port comes back and goes again under it.
        recorder = SetMessageBoxHandler({});
        SetMessageBoxHandler([&](const MessageBoxRequest &r) {
            const QMessageBox::StandardButton answer = (*recorder)(r);
            if (losses == 1) {
                comeBack();
                receive(kAllReply);
                ++losses;
                lose();
            }
            return answer;
        });
    }
    const qsizetype sentBefore = m_lib->written.size();
    lose();
    if (pattern == u"ten") {
        // Back and gone again at once, ten times: one loss going on.
        for (; losses < 10; ++losses) {
            comeBack();
            QVERIFY(m_w->oComm()->PortOpen());
            lose();
        }
    }
    QVERIFY(!m_w->oComm()->PortOpen());
    QVERIFY(watch()->AwaitingReconnect());
    QVERIFY(trend->LinePaused());
    QCOMPARE(stale(), QList<bool>(8, true));
    const qsizetype sent = m_lib->written.size();
    // Nothing went out while the port was closed, apart from the polls of the times it was
    // back (one each).
    QCOMPARE(sent, sentBefore + (pattern == u"ten" ? 9 : pattern == u"box" ? 1 : 0));
    pollTimer()->fire(); // the schedule waits for the port
    QCOMPARE(m_lib->written.size(), sent);

    comeBack();
    QVERIFY(m_w->oComm()->PortOpen());
    QVERIFY(watch()->Polling());
    QCOMPARE(m_lib->written.size(), sent + 1);
    QCOMPARE(m_lib->written.back(), kReadAll);
    receive(kAllReply);
    QCOMPARE(stale(), QList<bool>(8, false));
    QVERIFY(!trend->LinePaused());
    pollTimer()->fire();
    QCOMPARE(m_lib->written.size(), sent + 2); // and on it goes

    if (recorder)
        SetMessageBoxHandler(*recorder);
    QCOMPARE(m_boxes->texts(), QStringList{"串口已断开!"});
    // One line per loss of its own (the box's pattern is two, with a reply between them).
    const int own = pattern == u"box" ? 2 : 1;
    QCOMPARE(monitorCount(QStringLiteral("串口已断开: COM1")), own);
    QCOMPARE(monitorCount(QStringLiteral("串口已重新连接: COM1")), own);
    QVERIFY(!m_w->MonitorText().contains(u"无应答"));
}

// A device server that accepts the connection and closes it at once (ser2net with its port
// taken): one box with its words, one monitor line, no reconnect announced until it stays.
void TestFrmMainWatch::serverThatClosesAtOnce()
{
    m_w.reset();
    m_lib->infos.insert(1, PortInfo{QStringLiteral("tcp://192.0.2.7:4001"), QString(), QString(),
                                    PortKind::RawTcp});
    OpenError closed{OpenCause::ServerClosed};
    closed.serverText = QStringLiteral("Port already in use");
    m_lib->openErrors.insert(1, closed);
    openWindow();
    QVERIFY(m_w->oComm()->PortOpen());
    watch()->SetPolling(true);
    for (int i = 0; i < 10; ++i) {
        lose();
        comeBack();
    }
    lose();
    const QString words = QStringLiteral("串口服务器关闭了连接: Port already in use");
    QCOMPARE(m_boxes->texts(), QStringList{words});
    QCOMPARE(monitorCount(QStringLiteral("串口已断开: COM1 (tcp://192.0.2.7:4001), ") + words), 1);
    QCOMPARE(monitorCount(QStringLiteral("串口已重新连接")), 0);

    // It stays open: back after a while without a reply as well.
    comeBack();
    QVERIFY(watch()->Reconnecting());
    watch()->settleTimer()->fire();
    QVERIFY(!watch()->Reconnecting());
    QCOMPARE(monitorCount(QStringLiteral("串口已重新连接: COM1 (tcp://192.0.2.7:4001)")), 1);
    QVERIFY(watch()->Polling());
}

// A module slower than the interval: the caption says the interval kept.
void TestFrmMainWatch::keptIntervalShown()
{
    watch()->SetPollInterval(PollScheduler::kMinIntervalMs);
    watch()->SetPolling(true);
    for (int i = 0; i < PollScheduler::kKeptSamples; ++i) {
        pollTimer()->fire(); // comes due while the poll is on the line
        m_clock.now += 200;
        receive(kAllReply); // 350 ms an exchange in all; the overdue poll goes at its end
    }
    QCOMPARE(watch()->poller().keptIntervalMs(), 350);
    QVERIFY2(m_w->windowTitle().endsWith(QStringLiteral("定时读取 0.2 秒 (实际 0.35 秒)")),
             qPrintable(m_w->windowTitle()));
}

void TestFrmMainWatch::monitorKeepsTheLastLines()
{
    QCOMPARE(m_w->MonitorLines(), MonitorHistory::kDefaultLines);
    m_w->SetMonitorLines(200);
    for (int i = 0; i < 500; ++i)
        m_w->AppendMonitor(QStringLiteral("line %1").arg(i));
    QCOMPARE(m_w->ui()->txtMonitor->document()->blockCount(), 200);
    QVERIFY(m_w->MonitorText().startsWith(QStringLiteral("line 301\n")));
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath(QStringLiteral("m.txt"));
    QVERIFY(m_w->SaveMonitor(path, &error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), m_w->MonitorText()); // what it holds

    m_w.reset();
    openWindow();
    QCOMPARE(m_w->MonitorLines(), 200);
}

QTEST_MAIN(TestFrmMainWatch)
#include "tst_frmmain_watch.moc"
