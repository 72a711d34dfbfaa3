// The port and baud-rate scan of the main window, end to end: the real port object on
// pseudo-terminals, real timers, the simulator as the module.

#include "cautocomm.h"
#include "ccomm.h"
#include "frmmain.h"
#include "frmmain_requests.h"
#include "frmmain_scan.h"
#include "module1.h"
#include "posixserial.h"
#include "replymatch.h"
#include "settings.h"
#include "simprocess.h"
#include "timer.h"
#include "ui_frmmain.h"
#include "uitest.h"
#include "values.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>
#include <cmath>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {
const QList<int> kRates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};
constexpr int kRejectedRate = 56000; // the port object has no code for it

// Time-out of one trial with the 8-byte probe: 4.5 probe times, at least 100 ms.
int trialWait(int rate)
{
    switch (rate) {
    case 300:
        return 1200;
    case 600:
        return 600;
    case 1200:
        return 300;
    case 2400:
        return 150;
    default:
        return 100;
    }
}
// A trial heard out (a port's last) waits 250 ms more, for a reply that begins late.
int heardOutWait(int rate)
{
    return trialWait(rate) + 250;
}

// The probes of a port's trials from its `first` one on, as the engine takes turns with them.
QByteArray probes(int first, int count)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += cAutoComm::TrialProbe(FrmMainScan::ProbeFrame(), i);
    return out;
}

// What a port of the scan is. COM3 is the module's port; COM2 and COM4 may hold other lines.
enum class Com3 { Absent, Silent, Module };
using ScanLines = QMap<int, Com3>; // ports not in it do not exist

const QString kAbsentPort = QStringLiteral("串口不存在或已被拔出");
// The scan's passes over the rates: no parity, even, odd (the window's Parity positions), and
// how a trial's start line names them.
const QList<int> kPasses{0, 2, 1};
QString passSuffix(int parity)
{
    return parity == 2   ? QStringLiteral(", 校验 = Even")
           : parity == 1 ? QStringLiteral(", 校验 = Odd")
                         : QString();
}
// Trials a port that never answers makes: every rate but the rejected one, in every pass.
constexpr int kSilentTrials = (11 - 1) * 3;
const QString kRateRejected = QStringLiteral("不支持该波特率");

// The port map as HT08_PORTS writes it: the given ports on their devices, every other port of
// the scan on a device that does not exist.
PortMap scanPortMap(const QMap<int, QString> &devices)
{
    QStringList entries;
    for (int n = 1; n <= 16; ++n)
        entries << QStringLiteral("COM%1=%2")
                       .arg(n)
                       .arg(devices.value(n, QStringLiteral("/nonexistent/com%1").arg(n)));
    return PortMap(PortMap::parse(entries.join(u';')));
}
PortMap scanPortMap(const QString &com3)
{
    return com3.isEmpty() ? scanPortMap(QMap<int, QString>{}) : scanPortMap({{3, com3}});
}

// Monitor lines of a whole scan, with "<reply>" where the reply's hex line goes.
QStringList expectedMonitor(const ScanLines &ports, int foundRate)
{
    QStringList lines;
    auto trial = [&](int port, int rate, const QString &result, int parity = 0) {
        lines << QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate) +
                     passSuffix(parity);
        if (result == u"通讯正常")
            lines << QStringLiteral("收到: ") << QStringLiteral("<reply>");
        lines
            << QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3").arg(port).arg(rate).arg(result);
    };
    for (int port = 1; port <= 16; ++port) {
        const Com3 kind = ports.value(port, Com3::Absent);
        if (kind == Com3::Absent) {
            trial(port, 300, kAbsentPort);
            continue;
        }
        for (int parity : kPasses) {
            for (int rate : kRates) {
                const bool found = kind == Com3::Module && rate == foundRate;
                trial(port, rate,
                      rate == kRejectedRate ? kRateRejected
                      : found               ? QStringLiteral("通讯正常")
                                            : QStringLiteral("通讯超时"),
                      parity);
                if (found) {
                    lines << QStringLiteral("检测完成!");
                    return lines;
                }
            }
        }
    }
    lines << QStringLiteral("未发现模块!") << QStringLiteral("检测完成!");
    return lines;
}
// The trials among the lines that wrote a probe.
qsizetype probed(const QStringList &lines)
{
    return lines.filter(QStringLiteral("开始检测: ")).size() - lines.filter(kRateRejected).size();
}

// Empty when the monitor's lines are the expected ones, the reply's line aside; else what
// differs. Where goBack allows it, a module that answers late may time out first, a port's
// trials may go back once, to one of the kProbeShapes trials up to the current one, and late
// replies are told; the module's reply then ends the scan on a trial at its rate.
QString monitorMismatch(const QStringList &lines, const ScanLines &ports, int foundRate,
                        bool goBack)
{
    ScanLines silent = ports;
    if (goBack)
        for (auto it = silent.begin(); it != silent.end(); ++it)
            if (*it == Com3::Module)
                *it = Com3::Silent;
    const QStringList expected = expectedMonitor(silent, goBack ? 0 : foundRate);
    qsizetype e = 0;
    QSet<QString> wentBack; // by port
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &l = lines[i];
        if (e < expected.size() && (l == expected[e] || expected[e] == u"<reply>")) {
            ++e;
            continue;
        }
        if (!goBack)
            return QStringLiteral("line %1: \"%2\", expected \"%3\"")
                .arg(i)
                .arg(l, expected.value(e));
        if (l.startsWith(QStringLiteral("迟到的应答已丢弃: ")))
            continue;
        if (l == u"收到: " && foundRate) {
            const QStringList end{
                QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(foundRate),
                QStringLiteral("检测完成!")};
            if (lines.value(i - 1) ==
                    QStringLiteral("开始检测: COM-3, 波特率 = %1").arg(foundRate) &&
                lines.mid(i + 2) == end)
                return {};
        }
        const QString port = l.section(u',', 0, 0);
        const qsizetype back = e > 0 ? expected.lastIndexOf(l, e - 1) : -1;
        if (l.startsWith(QStringLiteral("开始检测: ")) && back >= 0 && !wentBack.contains(port) &&
            probed(expected.mid(back, e - back)) <= cAutoComm::kProbeShapes) {
            wentBack.insert(port);
            e = back + 1;
            continue;
        }
        return QStringLiteral("line %1: \"%2\", expected \"%3\"").arg(i).arg(l, expected.value(e));
    }
    if (goBack && foundRate)
        return QStringLiteral("the module was not found");
    return e == expected.size() ? QString()
                                : QStringLiteral("no line \"%1\"").arg(expected.value(e));
}

// How long a trial waits, after its time-out, for the module's reply still arriving.
int replyBurstMs(int rate)
{
    return int(std::ceil(15 * 10 * 1000.0 / rate)) + cComm::kIdleTimeMs +
           2 * cComm::kPollIntervalMs;
}

QStringList expectedMonitor(Com3 com3, int foundRate)
{
    return expectedMonitor(ScanLines{{3, com3}}, foundRate);
}

// Timer1 as it stands once all handlers of each tick and OnComm have run: "tick on 10",
// "comm on 300" (repeated OnComm of one reply counted once). For lines that send no bytes
// but the reply, and a reply reported within its trial's wait.
QStringList expectedTimerLog(const ScanLines &ports, int foundRate)
{
    QStringList log;
    auto tick = [&](bool on, int ms) {
        log << QStringLiteral("tick %1 %2").arg(on ? "on" : "off").arg(ms);
    };
    for (int port = 1; port <= 16; ++port) {
        const Com3 kind = ports.value(port, Com3::Absent);
        if (kind == Com3::Absent) {
            tick(true, 10);
            continue;
        }
        for (int parity : kPasses) {
            for (int rate : kRates) {
                if (rate == kRejectedRate) {
                    tick(true, 10);
                    continue;
                }
                const bool last = parity == kPasses.last() && rate == kRates.last();
                tick(true, last ? heardOutWait(rate) : trialWait(rate));
                if (kind == Com3::Module && rate == foundRate) {
                    log << QStringLiteral("comm on 300");
                    tick(false, 300);
                    return log;
                }
                tick(true, cAutoComm::kNextAtOnceMs);
            }
        }
    }
    tick(false, 300); // past port 16
    return log;
}
QStringList expectedTimerLog(Com3 com3, int foundRate)
{
    return expectedTimerLog(ScanLines{{3, com3}}, foundRate);
}

// Sum of the timer intervals the design gives a scan (the first tick comes after the 300 ms
// that InitComm leaves), reply reporting not counted.
int designWaitMs(const ScanLines &ports, int foundRate)
{
    int sum = 300;
    for (const QString &e : expectedTimerLog(ports, foundRate)) {
        const QStringList f = e.split(u' ');
        if (f[1] == u"on")
            sum += f[2].toInt();
    }
    return sum;
}
int designWaitMs(Com3 com3, int foundRate)
{
    return designWaitMs(ScanLines{{3, com3}}, foundRate);
}

// Records Timer1 after every tick and OnComm; connected after the engine, so it sees what
// stands once the window's and the engine's handlers have run.
class TimerObserver : public QObject
{
public:
    explicit TimerObserver(FrmMain &w)
    {
        clock.start();
        connect(w.Timer1(), &Timer::tick, this,
                [this, &w] { note(QStringLiteral("tick"), *w.Timer1()); });
        connect(w.oComm(), &cComm::OnComm, this, [this, &w] {
            lastCommNs = clock.nsecsElapsed();
            note(QStringLiteral("comm"), *w.Timer1());
        });
    }
    QStringList log;
    QElapsedTimer clock;
    qint64 lastCommNs = -1;

private:
    void note(const QString &what, const Timer &t)
    {
        const QString e =
            what + QLatin1String(t.isEnabled() ? " on " : " off ") + QString::number(t.interval());
        if (log.isEmpty() || log.last() != e || what != u"comm")
            log << e;
    }
};

// The far end of a pseudo-terminal, read from the event loop. The slave stays open here so
// that the line stays up while the tool opens and closes it. An echoing peer plays an adapter
// that sends back everything it hears.
class LinePeer : public QObject
{
public:
    explicit LinePeer(bool echo = false)
    {
        device = m_pty.slave;
        if (!m_pty.ok())
            return;
        m_notifier = new QSocketNotifier(m_pty.master, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this, echo] {
            char buf[256];
            const ssize_t n = ::read(m_pty.master, buf, sizeof buf);
            if (n > 0)
                received.append(buf, int(n));
            if (n > 0 && echo) [[maybe_unused]]
                const ssize_t w = ::write(m_pty.master, buf, size_t(n));
        });
    }
    ~LinePeer() override { delete m_notifier; }
    bool ok() const { return m_pty.ok(); }
    // The far end goes away: the tool's open port hangs up.
    void hangUp()
    {
        delete m_notifier;
        m_notifier = nullptr;
        m_pty.hangUp();
    }
    bool write(const QByteArray &bytes)
    {
        return ::write(m_pty.master, bytes.constData(), bytes.size()) == bytes.size();
    }

    QString device;
    QByteArray received;

private:
    Pty m_pty{Pty::Slave::Held};
    QSocketNotifier *m_notifier = nullptr;
};

QStringList monitorLines(const FrmMain &w)
{
    QStringList lines = w.MonitorText().split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList entries(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QByteArray bytes(const char *hex)
{
    return HexTextToBytes(QString::fromLatin1(hex)).value_or(QByteArray());
}

// CH1 as the reply to a read of channel 1 shows it.
QString channelText(const QByteArray &frame)
{
    const int v = qint16(quint16(quint8(frame[3]) << 8 | quint8(frame[4])));
    return v == -2048 ? QStringLiteral("错误") : TenthsText(v);
}

// The frame of the monitor's last "接收: " entry.
QByteArray lastReceived(const FrmMain &w)
{
    const QStringList lines = monitorLines(w);
    const qsizetype i = lines.lastIndexOf(QStringLiteral("接收: "));
    if (i < 0 || i + 1 >= lines.size())
        return {};
    return HexTextToBytes(lines[i + 1]).value_or(QByteArray());
}

// Time from the last OnComm to CH1 showing a value.
class DecodeWatch : public QObject
{
public:
    DecodeWatch(FrmMain &w, TimerObserver &obs)
    {
        connect(w.ui()->CH1, &QLineEdit::textChanged, this, [this, &obs](const QString &text) {
            if (text != u" " && decodedNs < 0 && obs.lastCommNs >= 0)
                decodedNs = obs.clock.nsecsElapsed() - obs.lastCommNs;
        });
    }
    qint64 decodedNs = -1;
};
} // namespace

class TestE2eScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void scan_data();
    void scan();
    void scanWithoutPorts();
    void timerHandlerOrder_data();
    void timerHandlerOrder();
    void portLostDuringScan();
    void unloadDuringScan();
    void clickDuringScan();

private:
    std::unique_ptr<TempSettingsStore> m_store;
};

void TestE2eScan::initTestCase()
{
    m_store = std::make_unique<TempSettingsStore>();
}

void TestE2eScan::init()
{
    auto s = userSettings();
    s->remove(QStringLiteral("Config"));
    s->sync();
}

void TestE2eScan::scan_data()
{
    QTest::addColumn<int>("moduleRate");      // 0: no simulator, a silent line on COM3
    QTest::addColumn<QStringList>("simArgs"); // faults of the module
    QTest::addColumn<bool>("echoOnCom2");     // an adapter on COM2 that echoes what it hears
    QTest::addColumn<bool>("silentCom4");     // a line on COM4 that never answers
    QTest::addColumn<bool>("fixedTiming");    // only the reply arrives, within its trial's wait

    QTest::newRow("module at 19200") << 19200 << QStringList{} << false << false << true;
    QTest::newRow("module at 115200") << 115200 << QStringList{} << false << false << true;
    QTest::newRow("no simulator") << 0 << QStringList{} << false << false << true;
    QTest::newRow("noise at 19200") << 19200 << QStringList{"--noise"} << false << false << false;
    QTest::newRow("answer after 200 ms at 9600")
        << 9600 << QStringList{"--delay", "200"} << false << false << false;
    QTest::newRow("answer after 250 ms at 9600")
        << 9600 << QStringList{"--delay", "250"} << false << false << false;
    QTest::newRow("answer after 200 ms at 115200, silent COM4")
        << 115200 << QStringList{"--delay", "200"} << false << true << false;
    QTest::newRow("echoing adapter on COM2") << 19200 << QStringList{} << true << false << false;
    QTest::newRow("echoing adapter, no module") << 0 << QStringList{} << true << false << false;
}

// A whole scan and a request after it, on the real window: the trials' lines, the port and rate
// chosen, and the first request after the scan decoded.
void TestE2eScan::scan()
{
    QFETCH(int, moduleRate);
    QFETCH(QStringList, simArgs);
    QFETCH(bool, echoOnCom2);
    QFETCH(bool, silentCom4);
    QFETCH(bool, fixedTiming);
    const Com3 com3 = moduleRate ? Com3::Module : Com3::Silent;
    ScanLines ports{{3, com3}};

    SimProcess sim;
    LinePeer peer, echo(true), com4;
    QMap<int, QString> devices;
    if (moduleRate) {
        QVERIFY(sim.start(QStringList{"--baud", QString::number(moduleRate)} + simArgs));
        devices[3] = sim.device;
    } else {
        QVERIFY(peer.ok());
        devices[3] = peer.device;
    }
    if (echoOnCom2) {
        QVERIFY(echo.ok());
        devices[2] = echo.device;
        ports[2] = Com3::Silent;
    }
    if (silentCom4) {
        QVERIFY(com4.ok());
        devices[4] = com4.device;
        ports[4] = Com3::Silent;
    }
    const QString device = devices[3];

    MessageRecorder boxes;
    PosixSerialLibrary lib(scanPortMap(devices));
    FrmMain w(lib);
    FrmMainScan *scan = w.scan();
    QVERIFY(scan);
    // The map's other entries are listed too, with their reason, not to be chosen.
    QStringList listed;
    for (int n = 1; n <= 16; ++n)
        listed << (devices.contains(n)
                       ? FrmMain::PortEntry(n)
                       : FrmMain::PortEntry(n) + QStringLiteral(" (") + kAbsentPort + u')');
    QCOMPARE(entries(w.ui()->ComboPort), listed);
    QVERIFY(w.ui()->Command1->isHidden()); // reachable from code only

    // Choices the scan either replaces or keeps; displays it blanks.
    w.ui()->ComboPort->setCurrentIndex(moduleRate ? -1 : w.ui()->ComboPort->findText("COM3"));
    w.ui()->Combt->setCurrentIndex(moduleRate ? 0
                                              : w.ui()->Combt->findText(QStringLiteral("9600")));
    w.ui()->CH1->setText(QStringLiteral("1.5"));
    w.ui()->just1->setText(QStringLiteral("2"));
    w.ui()->fhGPRSaddr->setText(QStringLiteral("3"));
    w.ui()->bt->setCurrentIndex(w.ui()->bt->findText(QStringLiteral("9600")));
    w.ui()->StopBit->setCurrentIndex(moduleRate ? 1 : 0);
    w.ui()->Parity->setCurrentIndex(moduleRate ? 1 : 0);
    w.ui()->txtMonitor->clear();
    peer.received.clear();
    echo.received.clear();

    scan->Command1_Click();
    TimerObserver obs(w);

    QCOMPARE(w.ui()->CH1->text(), QStringLiteral(" "));
    QCOMPARE(w.ui()->just1->text(), QStringLiteral(" "));
    QCOMPARE(w.ui()->fhGPRSaddr->text(), QStringLiteral(" "));
    QCOMPARE(w.ui()->bt->currentText(), QStringLiteral("不支持"));
    QVERIFY(!w.ui()->Command1->isEnabled());
    QCOMPARE(w.Activity(), FrmMain::LineActivity::Scan);
    QPointer<cAutoComm> engine = scan->oAC();
    QVERIFY(engine);

    const int bound = designWaitMs(ports, moduleRate) * 3 / 2 + 3000;
    const bool ended = QTest::qWaitFor([&] { return w.ui()->Command1->isEnabled(); }, bound);
    QVERIFY2(ended, qPrintable(monitorLines(w).join(u'\n')));

    // The monitor, line by line; the reply is a whole frame from the module, on its own trial.
    // Where bytes other than the reply come, a port's trials may go back once.
    const QStringList lines = monitorLines(w);
    const QString mismatch = monitorMismatch(lines, ports, moduleRate, !fixedTiming);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch + u'\n' + lines.join(u'\n')));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i - 1] != u"收到: ")
            continue;
        // The probe goes to station 0; the module answers as that station, in full.
        QVERIFY2(lines[i].startsWith(QStringLiteral("    00 03 ")), qPrintable(lines[i]));
        const QByteArray reply = HexTextToBytes(lines[i].mid(4)).value_or(QByteArray());
        QVERIFY(CheckFrameCRC(reply, int(reply.size())));
        bool answers = false;
        for (int shape = 0; shape < cAutoComm::kProbeShapes; ++shape)
            answers |= MatchReply(probes(shape, 1), reply) == ReplyMatch::Answers &&
                       reply.size() == LongestReplySize(probes(shape, 1));
        QVERIFY2(answers, qPrintable(lines[i]));
    }

    // The engine's settings stood after every tick and OnComm, and the timer was put back.
    if (fixedTiming) {
        // The reply's burst may still be coming at the time-out; the trial then waits for
        // its end.
        QStringList log = obs.log;
        const qsizetype comm = log.indexOf(QStringLiteral("comm on 300"));
        if (comm > 0 && log[comm - 1] == QStringLiteral("tick on %1").arg(replyBurstMs(moduleRate)))
            log.removeAt(comm - 1);
        QCOMPARE(log, expectedTimerLog(ports, moduleRate));
    }
    QVERIFY(!w.Timer1()->isEnabled());
    QCOMPARE(w.Timer1()->interval(), 300);

    QVERIFY(!w.oComm()->PortOpen());
    // Over with the scan: nothing that comes now is taken for a scan's, nor kept for a click.
    QCOMPARE(w.Activity(), FrmMain::LineActivity::Idle);
    QVERIFY(w.requests()->CmdType() != CmdKind::Scan);
    QVERIFY(!scan->oAC());
    QVERIFY(w.ui()->Command1->isHidden());
    QTRY_VERIFY(engine.isNull()); // released once its last tick has returned
    QVERIFY(boxes.boxes.isEmpty());
    if (moduleRate) {
        QCOMPARE(w.ui()->ComboPort->currentText(), QStringLiteral("COM3"));
        QCOMPARE(w.ui()->Combt->currentText(), QString::number(moduleRate));
        // The format of the trial that was answered: no parity (first), one stop bit.
        QCOMPARE(w.ui()->Parity->currentIndex(), 0);
        QCOMPARE(w.ui()->StopBit->currentIndex(), 0);
    } else {
        QCOMPARE(w.ui()->ComboPort->currentText(), QStringLiteral("COM3"));
        QCOMPARE(w.ui()->Combt->currentText(), QStringLiteral("9600"));
        // Every trial on the opened port wrote the probe, once; 56000 was not tried.
        QCOMPARE(peer.received, probes(0, kSilentTrials));
        QCOMPARE(w.ui()->Parity->currentIndex(), 0); // as it was: nothing answered
    }

    if (echoOnCom2) // its trials heard the probe and sent it back, and were no reply
        QCOMPARE(echo.received, probes(0, kSilentTrials));
    if (simArgs.contains(u"--noise"))
        return; // stray bytes may land on a request's reply too

    // The first request after the scan: its reply, and nothing older, is decoded 300 ms after
    // the burst.
    w.ui()->Slaveaddr->setText(QStringLiteral("1"));
    w.cmdOpenPort_Click();
    QVERIFY(w.oComm()->PortOpen());
    QCOMPARE(w.oComm()->settings().PortNo, 3);
    DecodeWatch watch(w, obs);
    peer.received.clear();
    w.ui()->Command8->click();
    QCOMPARE(w.requests()->CmdType(), 2);
    if (moduleRate) {
        QTRY_VERIFY_WITH_TIMEOUT(w.ui()->CH1->text() != u" ", kLoadedWaitMs);
        const QByteArray frame = lastReceived(w);
        QCOMPARE(frame.size(), 7);
        QCOMPARE(w.ui()->CH1->text(), channelText(frame));
    } else {
        // This end plays the module and answers in two bursts: the second goes out once the
        // first has been reported, so each gets its own OnComm, less than 300 ms apart.
        QTRY_COMPARE(peer.received, BuildFrame(u"01 03 00 28 00 01").value_or(QByteArray()));
        QSignalSpy comm(w.oComm(), &cComm::OnComm);
        QVERIFY(peer.write(bytes("01 03 02")));
        QVERIFY(comm.wait(2000));
        QVERIFY(peer.write(bytes("00 FD 79 C5")));
        QTRY_COMPARE(w.ui()->CH1->text(), QStringLiteral("25.3"));
        QCOMPARE(comm.size(), 2);
        QCOMPARE(lastReceived(w), bytes("01 03 02 00 FD 79 C5"));
    }
    qInfo("reply decoded %.1f ms after its last OnComm", watch.decodedNs / 1e6);
    QVERIFY2(watch.decodedNs >= 290'000'000, qPrintable(QString::number(watch.decodedNs / 1e6)));
    QVERIFY(boxes.boxes.isEmpty());
}

// Nothing at all on the 16 ports: one trial each, the lists stay as they were.
void TestE2eScan::scanWithoutPorts()
{
    MessageRecorder boxes;
    PosixSerialLibrary lib(scanPortMap(QString()));
    FrmMain w(lib);
    QCOMPARE(boxes.texts(), QStringList{"未发现串口!"});
    boxes.boxes.clear();
    FrmMainScan *scan = w.scan();
    QVERIFY(scan);
    w.ui()->Combt->setCurrentIndex(w.ui()->Combt->findText(QStringLiteral("9600")));
    w.ui()->txtMonitor->clear();

    scan->Command1_Click();
    TimerObserver obs(w);
    QTRY_VERIFY_WITH_TIMEOUT(w.ui()->Command1->isEnabled(),
                             designWaitMs(Com3::Absent, 0) * 3 / 2 + 3000);

    QCOMPARE(monitorLines(w), expectedMonitor(Com3::Absent, 0));
    QCOMPARE(obs.log, expectedTimerLog(Com3::Absent, 0));
    QCOMPARE(w.Timer1()->interval(), 300);
    // The map's entries are listed, none to be chosen, and none was chosen by the scan.
    QCOMPARE(w.ui()->ComboPort->count(), 16);
    QCOMPARE(w.ui()->ComboPort->currentIndex(), -1);
    QCOMPARE(w.ui()->Combt->currentText(), QStringLiteral("9600"));
    QVERIFY(!w.oComm()->PortOpen());
    QVERIFY(boxes.boxes.isEmpty());
}

void TestE2eScan::timerHandlerOrder_data()
{
    QTest::addColumn<bool>("connectedFirst");
    QTest::newRow("connected before the scan") << true;
    QTest::newRow("connected after the engine") << false;
}

// A window handler that turns Timer1 off at every tick, as the reply handling does, must run
// before the engine's: connected while the window loads it does, and the scan goes on.
// Connected after the engine it would stop the scan for good.
void TestE2eScan::timerHandlerOrder()
{
    QFETCH(bool, connectedFirst);

    MessageRecorder boxes;
    PosixSerialLibrary lib(scanPortMap(QString()));
    FrmMain w(lib);
    FrmMainScan *scan = w.scan();
    QVERIFY(scan);
    w.ui()->txtMonitor->clear();
    QObject ctx;
    auto turnOff = [&w] { w.Timer1()->setEnabled(false); };

    if (connectedFirst)
        connect(w.Timer1(), &Timer::tick, &ctx, turnOff);
    scan->Command1_Click();
    if (!connectedFirst)
        connect(w.Timer1(), &Timer::tick, &ctx, turnOff);

    if (connectedFirst) {
        QTRY_VERIFY_WITH_TIMEOUT(w.ui()->Command1->isEnabled(), kLoadedWaitMs);
        QCOMPARE(monitorLines(w).last(), QStringLiteral("检测完成!"));
    } else {
        QTest::qWait(800);
        QVERIFY(!w.ui()->Command1->isEnabled());
        QVERIFY(!w.Timer1()->isEnabled());
        QCOMPARE(monitorLines(w).size(), 2); // port 1's trial, then nothing
    }
}

// A device that goes away mid-trial: that trial says so in the monitor, no message box comes,
// and the scan goes on with the next port; Command1 comes back only when it ends.
void TestE2eScan::portLostDuringScan()
{
    LinePeer peer;
    QVERIFY(peer.ok());
    MessageRecorder boxes;
    PosixSerialLibrary lib(scanPortMap(peer.device));
    FrmMain w(lib);
    w.ui()->txtMonitor->clear();

    w.scan()->Command1_Click();
    QTRY_COMPARE_WITH_TIMEOUT(peer.received, FrmMainScan::ProbeFrame(), kLoadedWaitMs);
    QVERIFY(w.oComm()->PortOpen());
    peer.hangUp();
    const QString lost = QStringLiteral("完成检测: COM-3, 波特率 = 300, 串口已断开");
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(w).contains(lost), kLoadedWaitMs);
    QVERIFY(!w.ui()->Command1->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w.ui()->Command1->isEnabled(), kLoadedWaitMs);

    const QStringList lines = monitorLines(w);
    QCOMPARE(lines.mid(lines.indexOf(lost) + 1, 2),
             (QStringList{QStringLiteral("开始检测: COM-4, 波特率 = 300"),
                          QStringLiteral("完成检测: COM-4, 波特率 = 300, ") + kAbsentPort}));
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{QStringLiteral("未发现模块!"), QStringLiteral("检测完成!")}));
    QTest::qWait(50); // a box would be queued
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(!w.oComm()->PortOpen());
    QVERIFY(w.ui()->cmdOpenPort->isEnabled() && !w.ui()->cmdClosePort->isEnabled());
}

// Closing the window mid-scan releases the engine; nothing of the scan happens afterwards.
void TestE2eScan::unloadDuringScan()
{
    LinePeer peer;
    QVERIFY(peer.ok());
    MessageRecorder boxes;
    PosixSerialLibrary lib(scanPortMap(peer.device));
    FrmMain w(lib);
    FrmMainScan *scan = w.scan();
    QVERIFY(scan);
    w.ui()->txtMonitor->clear();

    scan->Command1_Click();
    QPointer<cAutoComm> engine = scan->oAC();
    const QString waiting = QStringLiteral("开始检测: COM-3, 波特率 = 300");
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(w).contains(waiting), kLoadedWaitMs);
    QTRY_COMPARE(peer.received, FrmMainScan::ProbeFrame());
    QVERIFY(w.oComm()->PortOpen());

    w.close();
    QVERIFY(engine.isNull());
    QVERIFY(!w.scan());
    QVERIFY(!w.oComm());
    QVERIFY(!w.Timer1()->isEnabled());
    const QStringList before = monitorLines(w);
    QCOMPARE(before.last(), waiting);
    QTest::qWait(trialWait(300) + 200); // past the trial's wait
    QCOMPARE(monitorLines(w), before);
    QCOMPARE(peer.received, FrmMainScan::ProbeFrame());
}

// A second click during a scan releases the running engine and starts again from port 1.
void TestE2eScan::clickDuringScan()
{
    LinePeer peer;
    QVERIFY(peer.ok());
    MessageRecorder boxes;
    PosixSerialLibrary lib(scanPortMap(peer.device));
    FrmMain w(lib);
    FrmMainScan *scan = w.scan();
    QVERIFY(scan);
    w.ui()->txtMonitor->clear();

    const QString start300 = QStringLiteral("开始检测: COM-3, 波特率 = 300");
    const QString end300 = QStringLiteral("完成检测: COM-3, 波特率 = 300, 通讯超时");
    scan->Command1_Click();
    QPointer<cAutoComm> first = scan->oAC();
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(w).contains(start300), kLoadedWaitMs);

    scan->Command1_Click();
    QVERIFY(first.isNull());
    QVERIFY(scan->oAC());
    QVERIFY(!w.oComm()->PortOpen()); // InitComm closed it
    QVERIFY(!w.ui()->Command1->isEnabled());

    // The new scan's trial at 300 ends; the old one's never does.
    QTRY_VERIFY_WITH_TIMEOUT(monitorLines(w).contains(end300), trialWait(300) + 3000);
    const QStringList lines = monitorLines(w);
    QCOMPARE(lines.count(start300), 2);
    QCOMPARE(lines.count(end300), 1);
    QCOMPARE(lines.indexOf(QStringLiteral("开始检测: COM-1, 波特率 = 300"), 1), 5);
    // One probe per trial started on the opened port (the next trial may have begun).
    const qsizetype trials =
        lines.filter(QRegularExpression(QStringLiteral("^开始检测: COM-3,"))).size();
    QVERIFY(trials >= 2);
    // The peer reads on its own notifier: the probe of a trial just begun may still be coming.
    QTRY_COMPARE(peer.received, probes(0, 1) + probes(0, int(trials) - 1));
    w.close();
}

QTEST_MAIN(TestE2eScan)
#include "tst_e2e_scan.moc"
