// The scan engine against a real cComm over a simulated serial line, with a fake clock and
// virtual time: both timers are fired by the test at their due times, never by the event loop.
#include "cautocomm.h"
#include "ccomm.h"
#include "fakeserial.h" // FakeClock
#include "module1.h"
#include "replymatch.h"
#include "replytimeout.h"
#include "timer.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>

namespace {

const QByteArray kProbe = QByteArray::fromHex("0003000000058418");

// Keeps real timers from firing while a test lets posted events run: time moves only when
// the test fires a timer.
class NoRealTimers : public QObject
{
public:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        return ev->type() == QEvent::Timer && qobject_cast<QTimer *>(obj);
    }
};

// A line with modules behind some ports. A module answers a write at its rate after the
// write has gone out and a short turnaround, one byte per character time; a second burst may
// follow after a gap. Bytes in flight are lost when the port closes, and opening flushes.
class Line : public SerialLibrary
{
public:
    struct Answer
    {
        int port;
        int rate;
        QByteArray reply;
        QByteArray second = {};
        int gapMs = 0;
        int delayMs = 0; // more turnaround before the reply
        int parity = 0;  // the module's: 0 none, 1 odd, 2 even (OpenComm's choices)
        // A whole reply of function 03 as `reply`'s first bytes, asking as many registers as
        // the request, is sent in place of `reply`'s; `echo` sends the request back.
        bool asked = false;
        bool echo = false;
    };

    explicit Line(FakeClock &clock) : m_clock(clock) {}

    QSet<int> present;
    QSet<int> unplugged; // open ports whose device has gone: reads report the hang-up
    QSet<int> rawTcp;    // ports behind a serial device server over raw TCP
    QSet<int> gateways;  // Modbus TCP gateways' ports
    QSet<int> waits;     // ports whose open waits: the port object opens them on a thread
    QList<Answer> answers;
    int turnaroundMs = 5;
    QList<QByteArray> writes;
    std::function<void()> onOpen, onClose, onWrite;

    int sio_open(int port) override
    {
        if (!present.contains(port) || m_open != 0)
            return SIO_BADPORT;
        m_open = port;
        m_inbox.clear();
        if (onOpen)
            onOpen();
        return 0;
    }
    int sio_close(int port) override
    {
        if (port == m_open) {
            m_open = 0;
            m_inbox.clear();
        }
        if (onClose)
            onClose();
        return 0;
    }
    int sio_ioctl(int port, int code, int mode) override
    {
        if (port != m_open || sioBaudFromCode(code) == 0)
            return SIO_BADPARM;
        m_rate = sioBaudFromCode(code);
        m_parity = (mode & kParityBits) == kOddBits ? 1 : (mode & kParityBits) == kEvenBits ? 2 : 0;
        return 0;
    }
    int sio_flowctrl(int port, int) override { return port == m_open ? 0 : SIO_BADPORT; }
    int sio_DTR(int port, int) override { return port == m_open ? 0 : SIO_BADPORT; }
    int sio_RTS(int port, int) override { return port == m_open ? 0 : SIO_BADPORT; }
    int sio_getbaud(int port) override { return port == m_open ? m_rate : SIO_BADPORT; }
    int sio_GetWriteTimeouts(int, std::uint32_t *t) override
    {
        *t = 100;
        return 0;
    }
    int sio_SetWriteTimeouts(int, std::uint32_t) override { return 0; }
    bool isPortPresent(int port) override { return present.contains(port); }
    bool openWaits(int port) const override { return waits.contains(port); }
    PortInfo portInfo(int port) const override
    {
        PortInfo info;
        if (rawTcp.contains(port))
            info.kind = PortKind::RawTcp;
        if (gateways.contains(port))
            info.kind = PortKind::ModbusTcp;
        return info;
    }
    int sio_read(int port, char *buf, int len) override
    {
        if (port != m_open)
            return SIO_BADPORT;
        if (unplugged.contains(port))
            return SIO_HANGUP;
        int n = 0;
        while (n < len && !m_inbox.empty() && m_inbox.front().at <= m_clock.now) {
            buf[n++] = m_inbox.front().byte;
            m_inbox.pop_front();
        }
        return n;
    }
    int sio_write(int port, const char *buf, int len) override
    {
        if (port != m_open)
            return SIO_BADPORT;
        writes << QByteArray(buf, len);
        const double charMs = 10000.0 / m_rate;
        for (const Answer &a : std::as_const(answers)) {
            if (a.port != port || a.rate != m_rate || a.parity != m_parity)
                continue;
            double t = m_clock.now + len * charMs + turnaroundMs + a.delayMs;
            const QByteArray request(buf, len);
            QByteArray sent = a.echo ? request : a.reply;
            if (a.asked && len == 8) {
                const int words = std::uint8_t(buf[5]);
                sent = *BuildFrame(
                    BytesToHexText(a.reply.left(2) + char(2 * words) + a.reply.mid(3, 2 * words)));
            }
            for (char b : sent)
                m_inbox.push_back({std::uint32_t(t += charMs), b});
            t += a.gapMs;
            for (char b : a.second)
                m_inbox.push_back({std::uint32_t(t += charMs), b});
        }
        if (onWrite)
            onWrite();
        return len;
    }

    // Puts bytes straight into the open port's input, readable now.
    void inject(const QByteArray &bytes)
    {
        for (char b : bytes)
            m_inbox.push_back({m_clock.now, b});
    }

private:
    struct Byte
    {
        std::uint32_t at;
        char byte;
    };
    // sio_ioctl's mode: parity bits 0 none, 8 odd, 24 even.
    static constexpr int kParityBits = 24;
    static constexpr int kOddBits = 8;
    static constexpr int kEvenBits = 24;
    FakeClock &m_clock;
    int m_open = 0;
    int m_rate = 0;
    int m_parity = 0;
    std::deque<Byte> m_inbox;
};

// A trial's parity as the log shows it: nothing for none, " odd", " even".
QString P(int parity)
{
    return parity == 1 ? QStringLiteral(" odd") : parity == 2 ? QStringLiteral(" even") : QString();
}
QString S(int n, int r, int parity = 0)
{
    return QStringLiteral("S %1 %2%3").arg(n).arg(r).arg(P(parity));
}
// timerOn: the engine's timer already runs when EndDetect comes (state 2 re-arms first).
QString E(int n, int r, bool ok, bool timerOn = false, int parity = 0)
{
    return QStringLiteral("E %1 %2%3 %4%5")
        .arg(n)
        .arg(r)
        .arg(P(parity), ok ? "ok" : "fail", timerOn ? " on" : "");
}
QString T(int ms)
{
    return QStringLiteral("t=%1").arg(ms);
}
const QString kOff = QStringLiteral("t=off");

// Time-outs of the 8-byte probe: the floor of 100 ms from 4800 bit/s on.
int waitFor(int rate)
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
// A trial heard out (a port's last) waits 250 ms more.
int heardOut(int rate)
{
    return waitFor(rate) + 250;
}
// After the time-out, the reply's burst still arriving: the reply at the rate, the idle gap
// and two polls.
int burstFor(int rate, int parity = 0)
{
    return int(std::ceil(15 * (parity ? 11 : 10) * 1000.0 / rate)) + 100 + 2 * 50;
}
// The module's reply is reported within the time-out up to 600 bit/s, after it above.
bool reportedAfterTimeOut(int rate)
{
    return rate > 600;
}

const QList<int> kRates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};

QStringList missing(int from, int to)
{
    QStringList out;
    for (int n = from; n <= to; ++n)
        out << S(n, 300) << E(n, 300, false) << T(10);
    return out;
}

// Trials without reply on port n at one parity, from rate `from` up to, not including, rate
// `upTo` (0: to the end of BaudList). 56000 has no baud code: no write, no wait.
QStringList pass(int n, int parity, int from = 300, int upTo = 0)
{
    QStringList out;
    for (int r : kRates) {
        if (r < from)
            continue;
        if (r == upTo)
            break;
        const bool last =
            parity == cAutoComm::kTrialParities[cAutoComm::kParityCount - 1] && r == kRates.last();
        if (r == 56000)
            out << S(n, r, parity) << E(n, r, false, false, parity) << T(10);
        else
            out << S(n, r, parity) << T(last ? heardOut(r) : waitFor(r))
                << E(n, r, false, true, parity) << T(cAutoComm::kNextAtOnceMs);
    }
    return out;
}

// Trials heard out, without reply, on port n without parity.
QStringList heard(int n, const QList<int> &rates)
{
    QStringList out;
    for (int r : rates)
        out << S(n, r) << T(heardOut(r)) << E(n, r, false, true) << T(cAutoComm::kNextAtOnceMs);
    return out;
}

// A port that never answers: every rate without parity, then at even, then at odd.
QStringList silent(int n)
{
    return pass(n, 0) + pass(n, 2) + pass(n, 1);
}

// The trials without parity before rate upTo.
QStringList before(int n, int upTo)
{
    return pass(n, 0, 300, upTo);
}

// The station a reply names, as the log shows it.
QString station(const QByteArray &reply)
{
    return BytesToHexText(reply.left(1));
}

QStringList answered(int n, int r, const QByteArray &data, bool goOn, int bursts = 1,
                     int parity = 0)
{
    QStringList out{S(n, r, parity), T(waitFor(r))};
    if (reportedAfterTimeOut(r))
        out << T(burstFor(r, parity));
    for (int i = 0; i < bursts; ++i)
        out << QStringLiteral("C");
    out << QStringLiteral("R %1 @%2/%3%4").arg(station(data)).arg(n).arg(r).arg(P(parity))
        << E(n, r, true, false, parity);
    if (goOn)
        out << T(10);
    else
        out << QStringLiteral("A") << kOff;
    return out;
}

// A trial whose port received bytes that are no reply: it runs to its wait.
QStringList unanswered(int n, int r)
{
    return {S(n, r), T(waitFor(r)), QStringLiteral("C"), E(n, r, false, true),
            T(cAutoComm::kNextAtOnceMs)};
}

// A reply that begins after the time-out: the trial is silent, and so is the next; in the one
// after, the reply comes and is told (a whole reply to the earlier probe), and the scan goes
// back to its trial, heard out, where the reply's burst ends after the wait and is taken.
QStringList answeredLate(int n, int r, int next1, int next2, const QByteArray &data)
{
    return QStringList{S(n, r),
                       T(waitFor(r)),
                       E(n, r, false, true),
                       T(cAutoComm::kNextAtOnceMs),
                       S(n, next1),
                       T(waitFor(next1)),
                       E(n, next1, false, true),
                       T(cAutoComm::kNextAtOnceMs),
                       S(n, next2),
                       T(waitFor(next2)),
                       T(burstFor(next2)),
                       QStringLiteral("C"),
                       QStringLiteral("L %1").arg(station(data)),
                       E(n, next2, false, true),
                       T(cAutoComm::kNextAtOnceMs),
                       S(n, r),
                       T(heardOut(r)),
                       T(burstFor(r)),
                       QStringLiteral("C"),
                       QStringLiteral("R %1 @%2/%3").arg(station(data)).arg(n).arg(r),
                       E(n, r, true),
                       QStringLiteral("A"),
                       kOff};
}

const QStringList kEnd{QStringLiteral("A"), kOff};

// The module's reply to the probe, from `station`.
QByteArray reply(int station = 0)
{
    return *BuildFrame(QStringLiteral("%1 03 0A 00 01 00 02 00 03 00 04 00 05")
                           .arg(station, 2, 16, QLatin1Char('0')));
}

} // namespace

Q_DECLARE_METATYPE(QList<Line::Answer>)

// One borrowed port object and timer, as the main window lends them, with virtual time.
struct Rig
{
    FakeClock clock;
    Line line{clock};
    Timer poll;
    Timer timer1;
    cComm comm{line, clock};
    QObject ctx;
    std::unique_ptr<cAutoComm> ac;
    QStringList log;
    int continueReplies = 0;
    std::uint32_t due1 = 0;
    std::uint32_t duePoll = 0;
    int written = 0;         // probes since the port was opened
    QList<int> writesOnPort; // for each write, the probes before it since its port's open

    Rig()
    {
        clock.now = 1000;
        comm.InitObject(&poll);
        line.onOpen = [this] {
            duePoll = clock.now + 50;
            written = 0;
        };
        line.onWrite = [this] { writesOnPort << written++; };
    }

    // A holder connected before the engine that behaves like the window during a scan: its
    // tick handler turns the timer off, its OnComm handler restarts the timer at 300 ms.
    void addWindowFirst()
    {
        QObject::connect(&timer1, &Timer::tick, &ctx, [this] { timer1.setEnabled(false); });
        QObject::connect(&comm, &cComm::OnComm, &ctx, [this] {
            timer1.setEnabled(false);
            timer1.setInterval(300);
            timer1.setEnabled(true);
        });
    }

    void attach(const QByteArray &probe = kProbe)
    {
        ac = std::make_unique<cAutoComm>();
        cAutoComm *e = ac.get();
        QObject::connect(e, &cAutoComm::StartDetect, &ctx,
                         [this](int n, int r) { log << S(n, r, ac->Parity()); });
        QObject::connect(e, &cAutoComm::EndDetect, &ctx, [this](int n, int r, bool ok) {
            log << E(n, r, ok, timer1.isEnabled(), ac->Parity());
        });
        QObject::connect(e, &cAutoComm::RecvData, &ctx, [this](QByteArray &d, bool &goOn) {
            QVERIFY(!goOn);
            // Only a whole reply to the trial's own probe is taken.
            QCOMPARE(MatchReply(ac->CurrentProbe(), d), ReplyMatch::Answers);
            QCOMPARE(d.size(), LongestReplySize(ac->CurrentProbe()));
            log << QStringLiteral("R %1 @%2/%3%4")
                       .arg(station(d))
                       .arg(ac->ComPort())
                       .arg(ac->Baudrate())
                       .arg(P(ac->Parity()));
            if (continueReplies > 0) {
                --continueReplies;
                goOn = true;
            }
        });
        QObject::connect(e, &cAutoComm::AllOK, &ctx, [this] { log << QStringLiteral("A"); });
        QObject::connect(e, &cAutoComm::LateReply, &ctx, [this](const QByteArray &d) {
            log << QStringLiteral("L %1").arg(station(d));
        });
        e->InitComm(&comm, &timer1, probe);
        // Observers after the engine: they see what the engine left.
        QObject::connect(&timer1, &Timer::tick, &ctx, [this] {
            due1 = clock.now + timer1.interval();
            log << (timer1.isEnabled() ? T(timer1.interval()) : kOff);
        });
        QObject::connect(&comm, &cComm::OnComm, &ctx, [this] {
            due1 = clock.now + timer1.interval();
            log << QStringLiteral("C");
        });
    }

    void start()
    {
        ac->StartAutoDetect();
        due1 = clock.now + timer1.interval();
    }

    // Fires whichever timer is due next; false when the engine is gone or its timer is off.
    bool step()
    {
        if (!ac || !timer1.isEnabled())
            return false;
        if (poll.isEnabled() && duePoll <= due1) {
            clock.now = duePoll;
            duePoll += 50;
            poll.fire();
        } else {
            clock.now = due1;
            timer1.fire();
        }
        return true;
    }

    void run(int maxSteps = 100000)
    {
        while (maxSteps-- > 0 && step()) {
        }
    }
};

class TestAutoComm : public QObject
{
    Q_OBJECT

    NoRealTimers m_noRealTimers;

private slots:
    void initTestCase() { QCoreApplication::instance()->installEventFilter(&m_noRealTimers); }

    void baudListAndTwins()
    {
        cAutoComm ac;
        QCOMPARE(ac.BaudList(), QVector<int>(kRates.begin(), kRates.end()));

        std::uint8_t lo = 0, hi = 0;
        cAutoComm::GetCRC(kProbe, 6, lo, hi);
        QCOMPARE(int(lo), 0x84);
        QCOMPARE(int(hi), 0x18);
        QVERIFY(cAutoComm::CheckCRC(kProbe, 8));
        QVERIFY(!cAutoComm::CheckCRC(kProbe, 2));
        QCOMPARE(cAutoComm::GetHEXString(kProbe), QStringLiteral("00 03 00 00 00 05 84 18"));
        QCOMPARE(cAutoComm::GetByteArrForHexString(u" 00 03 00 00 00 05 84 18 ", u' '),
                 std::optional(kProbe));
    }

    // What counts as the module's answer to the probe.
    void probeReply_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("found"); // empty: none
        const QByteArray r = reply(), r7 = reply(7);
        QByteArray badCrc = r;
        badCrc[14] = char(badCrc[14] ^ 1);
        QTest::newRow("reply of station 0") << r << r;
        QTest::newRow("any station") << r7 << r7;
        QTest::newRow("after stray bytes, before more")
            << QByteArray("\x11\x22") + r7 + "\x33" << r7;
        QTest::newRow("the probe's echo, then the reply") << kProbe + r << r;
        QTest::newRow("the probe's echo") << kProbe << QByteArray();
        QTest::newRow("exception reply") << *BuildFrame(u"00 83 02") << QByteArray();
        QTest::newRow("wrong CRC") << badCrc << QByteArray();
        QTest::newRow("one byte short") << r.left(14) << QByteArray();
        QTest::newRow("function 04")
            << *BuildFrame(u"00 04 0A 00 01 00 02 00 03 00 04 00 05") << QByteArray();
        QTest::newRow("another byte count") << *BuildFrame(u"00 03 02 00 01") << QByteArray();
    }
    void probeReply()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, found);
        QCOMPARE(cAutoComm::FindProbeReply(bytes, kProbe).value_or(QByteArray()), found);
    }

    void trialWait_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("wait");
        QTest::newRow("300") << 8 << 300 << 1200;
        QTest::newRow("600") << 8 << 600 << 600;
        QTest::newRow("1200") << 8 << 1200 << 300;
        QTest::newRow("2400") << 8 << 2400 << 150;
        QTest::newRow("4800: 75 raised to the floor") << 8 << 4800 << 100;
        QTest::newRow("115200") << 8 << 115200 << 100;
        QTest::newRow("3 bytes at 2400: 56.25 to the floor") << 3 << 2400 << 100;
        QTest::newRow("16 bytes at 4800: 150") << 16 << 4800 << 150;
        QTest::newRow("empty probe") << 0 << 9600 << 100;
        QTest::newRow("no rate") << 8 << 0 << 100;
        QTest::newRow("beyond the timer's range")
            << 1000000000 << 300 << std::numeric_limits<int>::max();
    }
    void trialWait()
    {
        QFETCH(int, bytes);
        QFETCH(int, rate);
        QFETCH(int, wait);
        QCOMPARE(cAutoComm::TrialWait(bytes, rate), wait);
        // Heard out: 250 ms more, within the timer's range.
        QCOMPARE(cAutoComm::HearOutWait(bytes, rate),
                 wait > std::numeric_limits<int>::max() - 250 ? wait : wait + 250);
    }

    // Whole scans in virtual time: the events, and after every tick the timer the engine left
    // ("t=ms", or "t=off"); "C" is an OnComm, "R hex @port/rate" a RecvData with ComPort and
    // Baudrate as read inside the handler.
    void scan_data()
    {
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<QList<Line::Answer>>("answers");
        QTest::addColumn<int>("continueReplies");
        QTest::addColumn<bool>("windowFirst");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("endPort");
        QTest::addColumn<int>("endInterval");

        const QByteArray r = reply();
        // Replies of two other stations, and bytes that are no reply to the probe.
        const QByteArray a = reply(1), b = reply(2);
        const QByteArray exception = *BuildFrame(u"00 83 02");
        const QByteArray tail = QByteArray::fromHex("0102");

        QTest::newRow("no port") << QList<int>{} << QList<Line::Answer>{} << 0 << false
                                 << missing(1, 16) + kEnd << 17 << 10;
        QTest::newRow("silent port 16: every rate, then the end")
            << QList<int>{16} << QList<Line::Answer>{} << 0 << false
            << missing(1, 15) + silent(16) + kEnd << 17 << cAutoComm::kNextAtOnceMs;
        QTest::newRow("rejected 56000 skipped, reply at 57600")
            << QList<int>{1} << QList<Line::Answer>{{1, 57600, r, {}, 0, 0, 0, true}} << 0 << false
            << before(1, 57600) + answered(1, 57600, r, false) << 1 << 300;
        QTest::newRow("reply at COM3 19200")
            << QList<int>{1, 3} << QList<Line::Answer>{{3, 19200, r, {}, 0, 0, 0, true}} << 0
            << false << silent(1) + missing(2, 2) + before(3, 19200) + answered(3, 19200, r, false)
            << 3 << 300;
        QTest::newRow("reply at 300 bit/s, first trial of COM2")
            << QList<int>{2} << QList<Line::Answer>{{2, 300, r}} << 0 << false
            << missing(1, 1) + answered(2, 300, r, false) << 2 << 300;
        QTest::newRow("isContinue: next rate on the same port")
            << QList<int>{2}
            << QList<Line::Answer>{{2, 9600, a, {}, 0, 0, 0, true},
                                   {2, 19200, b, {}, 0, 0, 0, true}}
            << 1 << false
            << missing(1, 1) + before(2, 9600) + answered(2, 9600, a, true) +
                   answered(2, 19200, b, false)
            << 2 << 300;
        QTest::newRow("isContinue at the last rate: the next parity, then the next port")
            << QList<int>{4, 5}
            << QList<Line::Answer>{{4, 115200, a, {}, 0, 0, 0, true}, {5, 300, b}} << 1 << false
            << missing(1, 3) + before(4, 115200) + answered(4, 115200, a, true) + pass(4, 2) +
                   pass(4, 1) + answered(5, 300, b, false)
            << 5 << 300;
        QTest::newRow("a second burst within the 300 ms: one reply")
            << QList<int>{1} << QList<Line::Answer>{{1, 300, r, tail, 150}} << 0 << false
            << answered(1, 300, r, false, 2) << 1 << 300;
        QTest::newRow("reply in two bursts: taken whole")
            << QList<int>{1} << QList<Line::Answer>{{1, 300, r.left(7), r.mid(7), 300}} << 0
            << false << answered(1, 300, r, false, 2) << 1 << 300;
        QTest::newRow("noise before the reply in its burst")
            << QList<int>{1} << QList<Line::Answer>{{1, 300, tail + r}} << 0 << false
            << answered(1, 300, r, false) << 1 << 300;
        QTest::newRow("echo of the probe and an exception: no module")
            << QList<int>{1}
            << QList<Line::Answer>{{1, 300, {}, {}, 0, 0, 0, false, true}, {1, 600, exception}} << 0
            << false
            << unanswered(1, 300) + unanswered(1, 600) + pass(1, 0, 1200) + pass(1, 2) +
                   pass(1, 1) + missing(2, 16) + kEnd
            << 17 << 10;
        QTest::newRow("module at 8O1: found in the odd pass")
            << QList<int>{1} << QList<Line::Answer>{{1, 9600, r, {}, 0, 0, 1, true}} << 0 << false
            << pass(1, 0) + pass(1, 2) + pass(1, 1, 300, 9600) + answered(1, 9600, r, false, 1, 1)
            << 1 << 300;
        QTest::newRow("module at 8E1 at 300: the first trial of the even pass")
            << QList<int>{1} << QList<Line::Answer>{{1, 300, r, {}, 0, 0, 2, true}} << 0 << false
            << pass(1, 0) + answered(1, 300, r, false, 1, 2) << 1 << 300;
        QTest::newRow("isContinue in the even pass: its next rate, then the odd pass")
            << QList<int>{2}
            << QList<Line::Answer>{{2, 9600, a, {}, 0, 0, 2, true},
                                   {2, 19200, b, {}, 0, 0, 1, true}}
            << 1 << false
            << missing(1, 1) + pass(2, 0) + pass(2, 2, 300, 9600) +
                   answered(2, 9600, a, true, 1, 2) + pass(2, 2, 19200) + pass(2, 1, 300, 19200) +
                   answered(2, 19200, b, false, 1, 1)
            << 2 << 300;
        QTest::newRow("late reply at 9600: told two trials on, its trial made again")
            << QList<int>{1} << QList<Line::Answer>{{1, 9600, r, {}, 0, 200, 0, true}} << 0 << false
            << before(1, 9600) + answeredLate(1, 9600, 19200, 38400, r) << 1 << 300;
        // Bytes that are no reply, 150 ms after the probe at 9600: heard at 19200, they may be
        // the late reply of any trial of the last half second, so the port's trials go back to
        // 2400 and are made again to 19200, heard out; then on as before, and once a port only.
        QTest::newRow("garbage after silent trials: back once, heard out")
            << QList<int>{1} << QList<Line::Answer>{{1, 9600, tail, {}, 0, 150}} << 0 << false
            << before(1, 9600) +
                   QStringList{S(1, 9600), T(100), E(1, 9600, false, true),
                               T(cAutoComm::kNextAtOnceMs)} +
                   QStringList{S(1, 19200),
                               T(100),
                               T(burstFor(19200)),
                               QStringLiteral("C"),
                               E(1, 19200, false, true),
                               T(cAutoComm::kNextAtOnceMs)} +
                   heard(1, {2400, 4800}) +
                   QStringList{S(1, 9600), T(heardOut(9600)), QStringLiteral("C"),
                               E(1, 9600, false, true), T(cAutoComm::kNextAtOnceMs)} +
                   heard(1, {19200}) + pass(1, 0, 38400) + pass(1, 2) + pass(1, 1) +
                   missing(2, 16) + kEnd
            << 17 << 10;
        // The echo of the probe at 19200, 150 ms late: in the next trial's wait, and nobody's
        // reply.
        QTest::newRow("late echo of a probe: no trial made again")
            << QList<int>{1} << QList<Line::Answer>{{1, 19200, {}, {}, 0, 150, 0, false, true}} << 0
            << false
            << before(1, 38400) +
                   QStringList{S(1, 38400),
                               T(100),
                               T(burstFor(38400)),
                               QStringLiteral("C"),
                               E(1, 38400, false, true),
                               T(cAutoComm::kNextAtOnceMs)} +
                   pass(1, 0, 56000) + pass(1, 2) + pass(1, 1) + missing(2, 16) + kEnd
            << 17 << 10;
        QTest::newRow("window's handlers connected first")
            << QList<int>{1, 3} << QList<Line::Answer>{{3, 19200, r, {}, 0, 0, 0, true}} << 0
            << true << silent(1) + missing(2, 2) + before(3, 19200) + answered(3, 19200, r, false)
            << 3 << 300;
        QTest::newRow("window first, nothing found")
            << QList<int>{16} << QList<Line::Answer>{} << 0 << true
            << missing(1, 15) + silent(16) + kEnd << 17 << cAutoComm::kNextAtOnceMs;
    }
    void scan()
    {
        QFETCH(QList<int>, present);
        QFETCH(QList<Line::Answer>, answers);
        QFETCH(int, continueReplies);
        QFETCH(bool, windowFirst);
        QFETCH(QStringList, expected);
        QFETCH(int, endPort);
        QFETCH(int, endInterval);

        Rig rig;
        rig.line.present = QSet<int>(present.begin(), present.end());
        rig.line.answers = answers;
        rig.continueReplies = continueReplies;
        if (windowFirst)
            rig.addWindowFirst();
        rig.attach();
        const std::uint32_t t0 = rig.clock.now;
        rig.start();
        QVERIFY(rig.step());
        QCOMPARE(rig.clock.now, t0 + 300); // first tick: 300 ms after the start, on port 1
        rig.run();

        QCOMPARE(rig.log, expected);
        QCOMPARE(rig.ac->ComPort(), endPort);
        QVERIFY(!rig.timer1.isEnabled());
        QCOMPARE(rig.timer1.interval(), endInterval);
        QVERIFY(!rig.comm.PortOpen());
        QVERIFY(!rig.ac->IsScanning());
        // One probe per trial that opened (a start followed by a wait, not by the 10 ms gap).
        int opened = 0;
        for (qsizetype i = 0; i + 1 < expected.size(); ++i)
            opened += expected[i].startsWith(u"S ") && expected[i + 1] != T(10) &&
                      expected[i + 1].startsWith(u"t=");
        QCOMPARE(rig.line.writes.size(), opened);
        // Each port's probes take turns, the given one first.
        for (qsizetype i = 0; i < rig.line.writes.size(); ++i)
            QCOMPARE(rig.line.writes[i], cAutoComm::TrialProbe(kProbe, rig.writesOnPort[i]));
    }

    // Over raw TCP the line is the server's: one trial per port, named by 9600 and heard out as
    // long as a trial at 300, announced by FixedLine; the next port follows. A Modbus TCP
    // gateway's port gets no trial at all (GatewayPort), nothing written to it.
    void fixedLinePort_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<QList<Line::Answer>>("answers");
        QTest::addColumn<QStringList>("expected");
        const QByteArray r = reply();
        const QStringList fixed{QStringLiteral("F 2"), S(2, 9600), T(heardOut(300))};
        QTest::newRow("silent: one trial, then COM3")
            << false << QList<Line::Answer>{}
            << missing(1, 1) + fixed +
                   QStringList{E(2, 9600, false, true), T(cAutoComm::kNextAtOnceMs)} +
                   before(3, 600) + QStringList{S(3, 600)};
        QTest::newRow("answered in its one trial")
            << false << QList<Line::Answer>{{2, 9600, r}}
            << missing(1, 1) + fixed +
                   QStringList{QStringLiteral("C"), QStringLiteral("R %1 @2/9600").arg(station(r)),
                               E(2, 9600, true), QStringLiteral("A"), kOff};
        QTest::newRow("gateway: passed over untried, then COM3")
            << true << QList<Line::Answer>{{2, 9600, r}}
            << missing(1, 1) + QStringList{QStringLiteral("G 2"), T(10)} + before(3, 600) +
                   QStringList{S(3, 600)};
    }
    void fixedLinePort()
    {
        QFETCH(bool, gateway);
        QFETCH(QList<Line::Answer>, answers);
        QFETCH(QStringList, expected);
        Rig rig;
        rig.line.present = {2, 3};
        (gateway ? rig.line.gateways : rig.line.rawTcp) = {2};
        rig.line.answers = answers;
        rig.attach();
        QObject::connect(rig.ac.get(), &cAutoComm::FixedLine, &rig.ctx,
                         [&](int n) { rig.log << QStringLiteral("F %1").arg(n); });
        QObject::connect(rig.ac.get(), &cAutoComm::GatewayPort, &rig.ctx,
                         [&](int n) { rig.log << QStringLiteral("G %1").arg(n); });
        rig.start();
        while (rig.log.size() < expected.size() && rig.step()) {
        }
        QCOMPARE(rig.log.mid(0, expected.size()), expected);
        // COM3 at 300 and 600 too
        QCOMPARE(rig.line.writes.size(), gateway ? 2 : answers.isEmpty() ? 3 : 1);
    }

    // A port whose open waits (a serial device server) is opened on the port object's thread:
    // the trial waits in Connecting with the timer off, and goes on once the open has ended.
    void connectingTrial()
    {
        Rig rig;
        rig.line.present = {2};
        rig.line.rawTcp = {2};
        rig.line.waits = {2};
        rig.line.answers = {{2, 9600, reply()}};
        rig.attach();
        rig.start();
        rig.run(); // until the timer is off: COM2's open is under way
        QCOMPARE(rig.ac->DetectMode(), cAutoComm::Connecting);
        QCOMPARE(rig.log.mid(rig.log.size() - 2), (QStringList{S(2, 9600), kOff}));
        QTRY_COMPARE(rig.ac->DetectMode(), cAutoComm::AwaitReply);
        QCOMPARE(rig.line.writes, QList<QByteArray>{kProbe});
        QVERIFY(rig.timer1.isEnabled());
        rig.due1 = rig.clock.now + rig.timer1.interval();
        rig.run();
        QVERIFY2(rig.log.contains(E(2, 9600, true)), qPrintable(rig.log.join(u' ')));
        QCOMPARE(rig.log.last(), kOff);
        QVERIFY(!rig.ac->IsScanning());
    }

    void initCommAndStart()
    {
        Rig rig;
        rig.line.present = {1};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        rig.timer1.setInterval(77);
        rig.timer1.setEnabled(true);
        rig.attach();
        QVERIFY(!rig.comm.PortOpen());
        QVERIFY(!rig.timer1.isEnabled());
        QCOMPARE(rig.timer1.interval(), 300);
        QCOMPARE(rig.ac->DetectMode(), 0);
        QCOMPARE(rig.ac->ComPort(), 0);
        QCOMPARE(rig.ac->Baudrate(), 0);

        // Before the start no scan runs: a burst is not taken and the timer is left alone.
        rig.line.onOpen = nullptr;
        emit rig.comm.OnComm();
        QVERIFY(!rig.timer1.isEnabled());
        QCOMPARE(rig.ac->DetectMode(), 0);
        rig.timer1.setEnabled(true);
        rig.timer1.fire();
        QVERIFY(rig.timer1.isEnabled());
        QCOMPARE(rig.log, QStringList{QStringLiteral("C")} << T(300));
        rig.log.clear();
        rig.timer1.setEnabled(false);

        rig.ac->StartAutoDetect();
        QVERIFY(rig.timer1.isEnabled());
        QCOMPARE(rig.timer1.interval(), 300);
        QCOMPARE(rig.ac->DetectMode(), 1);
        rig.timer1.fire();
        QCOMPARE(rig.log, (QStringList{S(1, 300), T(waitFor(300))}));
        QCOMPARE(rig.ac->DetectMode(), 2);
        QCOMPARE(rig.ac->Baudrate(), 300);
    }

    // The engine writes its own copy of the probe and waits by the probe's length.
    void probeIsCopiedAndTimesTheWait()
    {
        Rig rig;
        rig.line.present = {1};
        const QByteArray twice = kProbe + kProbe;
        QByteArray probe = twice;
        rig.attach(probe);
        probe[0] = 0x7F;
        rig.start();
        rig.timer1.fire();
        QCOMPARE(rig.line.writes, QList<QByteArray>{twice});
        QCOMPARE(rig.timer1.interval(), 2400); // 16 bytes at 300 bit/s
    }

    // No event runs inside a trial's tick: one raised before the open or at the write comes
    // after the tick, and then changes nothing (a burst reported then is no reply to this
    // trial; bytes of the trial before are not this trial's). A tick raised inside the tick,
    // as a handler that runs events would, is dropped.
    void eventsWaitForTheTick_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("after"); // what the observers log once events run
        QTest::newRow("OnComm before the open") << "OnComm at start" << QStringList{"C"};
        QTest::newRow("OnComm after the write") << "OnComm at write" << QStringList{"C"};
        QTest::newRow("tick inside the tick: dropped") << "tick at write" << QStringList{};
    }
    void eventsWaitForTheTick()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, after);
        Rig rig;
        rig.line.present = {1};
        rig.attach();
        rig.start();
        rig.timer1.fire(); // trial COM1 300: opened, probe written
        rig.line.inject(QByteArray::fromHex("AABB"));
        rig.poll.fire();
        QCOMPARE(rig.comm.DataLen(), 2);
        rig.clock.now += 1500;
        rig.poll.fire();   // the burst ends: no reply, the trial runs on
        rig.timer1.fire(); // times out
        QCOMPARE(rig.log.last(), T(cAutoComm::kNextAtOnceMs));
        rig.line.inject(QByteArray::fromHex("CCDD")); // after the time-out: heard in the next trial
        rig.log.clear();

        auto raise = [&rig, what] {
            if (what.startsWith(u"OnComm"))
                QMetaObject::invokeMethod(
                    &rig.comm, [&rig] { emit rig.comm.OnComm(); }, Qt::QueuedConnection);
            else
                rig.timer1.fire();
        };
        QMetaObject::Connection atStart;
        if (what.endsWith(u"start"))
            // Raised just before the engine closes the port and opens it again.
            atStart = connect(rig.ac.get(), &cAutoComm::StartDetect, this, [&] {
                disconnect(atStart);
                raise();
            });
        else
            rig.line.onWrite = [&] {
                rig.line.onWrite = nullptr;
                raise();
            };
        rig.timer1.fire(); // trial COM1 600
        const QStringList inside = what == u"tick at write"
                                       ? QStringList{S(1, 600), kOff, T(waitFor(600))}
                                       : QStringList{S(1, 600), T(waitFor(600))};
        QCOMPARE(rig.log, inside);
        rig.log.clear();
        QCoreApplication::sendPostedEvents();

        QCOMPARE(rig.log, after);
        QCOMPARE(rig.ac->DetectMode(), 2);
        QVERIFY(rig.timer1.isEnabled());
        QCOMPARE(rig.timer1.interval(), waitFor(600));
        QCOMPARE(rig.comm.DataLen(), 0);
        rig.log.clear();
        rig.timer1.fire(); // the wait runs out
        QCOMPARE(rig.log, (QStringList{E(1, 600, false, true), T(cAutoComm::kNextAtOnceMs)}));
        QCOMPARE(rig.comm.DataLen(), 0);
    }

    // A reply reported in state 2 is taken 300 ms later; a further burst within those 300 ms
    // restarts the wait. Only the reply itself is handed over.
    void onCommInStateTwo()
    {
        Rig rig;
        rig.line.present = {1};
        rig.attach();
        rig.start();
        rig.timer1.fire();
        QCOMPARE(rig.ac->DetectMode(), 2);
        const QByteArray r = reply();
        rig.line.inject(r.left(4));
        rig.poll.fire();
        emit rig.comm.OnComm(); // part of a reply: none yet
        QCOMPARE(rig.ac->DetectMode(), 2);
        QCOMPARE(rig.timer1.interval(), waitFor(300));
        rig.line.inject(r.mid(4));
        rig.poll.fire();
        emit rig.comm.OnComm();
        QCOMPARE(rig.ac->DetectMode(), 3);
        QVERIFY(rig.timer1.isEnabled());
        QCOMPARE(rig.timer1.interval(), 300);
        rig.line.inject("\x02");
        rig.poll.fire();
        rig.timer1.setInterval(5); // shows the next OnComm sets the interval again
        emit rig.comm.OnComm();
        QCOMPARE(rig.timer1.interval(), 300);
        rig.log.clear();
        rig.timer1.fire();
        QCOMPARE(rig.log, (QStringList{QStringLiteral("R %1 @1/300").arg(station(r)),
                                       E(1, 300, true), QStringLiteral("A"), kOff}));
    }

    // A device that goes away during a trial ends that trial and its port; the scan goes on
    // with the next port, and each trial's outcome says what happened.
    void portLostMidScan()
    {
        Rig rig;
        rig.line.present = {1, 2};
        rig.line.answers = {{2, 300, reply()}};
        QList<cAutoComm::TrialOutcome> outcomes;
        rig.attach();
        connect(rig.ac.get(), &cAutoComm::EndDetect, this,
                [&] { outcomes << rig.ac->LastOutcome(); });
        rig.start();
        QVERIFY(rig.step()); // trial COM1 300
        rig.line.unplugged = {1};
        rig.run();
        QCOMPARE(rig.log.mid(0, 3),
                 (QStringList{S(1, 300), T(waitFor(300)), E(1, 300, false, true)}));
        QCOMPARE(rig.log.mid(3), QStringList{T(10)} + answered(2, 300, reply(), false));
        QCOMPARE(outcomes,
                 (QList{cAutoComm::TrialOutcome::PortLost, cAutoComm::TrialOutcome::Replied}));
    }

    // Releasing the engine ends the scan at once, also from inside its own events; the port
    // object and the timer stay usable.
    void release_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("lastEvent");
        QTest::newRow("between ticks") << "between" << S(1, 300);
        QTest::newRow("inside StartDetect") << "StartDetect" << S(1, 300);
        QTest::newRow("inside RecvData") << "RecvData" << QStringLiteral("R");
        QTest::newRow("deleteLater inside AllOK") << "AllOK" << QStringLiteral("A");
    }
    void release()
    {
        QFETCH(QString, when);
        QFETCH(QString, lastEvent);
        Rig rig;
        rig.line.present = {1};
        rig.line.answers = {{1, 300, reply()}};
        rig.attach();
        QPointer<cAutoComm> engine = rig.ac.get();
        cAutoComm *raw = rig.ac.get();
        if (when == u"StartDetect")
            QObject::connect(raw, &cAutoComm::StartDetect, &rig.ctx, [&] { rig.ac.reset(); });
        if (when == u"RecvData")
            QObject::connect(raw, &cAutoComm::RecvData, &rig.ctx, [&] { rig.ac.reset(); });
        if (when == u"AllOK")
            QObject::connect(raw, &cAutoComm::AllOK, &rig.ctx,
                             [&] { rig.ac.release()->deleteLater(); });
        rig.start();
        if (when == u"between") {
            rig.timer1.fire();
            rig.ac.reset();
        }
        rig.run();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!engine);

        const QRegularExpression engineEvent(QStringLiteral("^[SERA]"));
        QStringList events = rig.log.filter(engineEvent);
        QVERIFY(!events.isEmpty());
        QVERIFY2(events.last().startsWith(lastEvent), qPrintable(events.join(u'|')));
        QCOMPARE(events.filter(u"S ").size(), 1);

        rig.log.clear();
        rig.timer1.setEnabled(true);
        rig.timer1.fire();
        emit rig.comm.OnComm();
        QVERIFY(rig.log.filter(engineEvent).isEmpty());
        rig.comm.CloseComm();
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
    }
};

QTEST_GUILESS_MAIN(TestAutoComm)
#include "tst_autocomm.moc"
