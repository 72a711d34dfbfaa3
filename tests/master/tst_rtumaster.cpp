// The master's transactions against a scripted module on a fake clock: slow, split, spoiled
// and stray replies, retries and broadcasts. Every reply the module sends carries the number
// of the request frame it answers, so a reply credited to the wrong request shows.
#include "frames.h"
#include "rtumaster.h"

#include <QTest>
#include <algorithm>
#include <functional>
#include <map>

using Event = RtuMaster::Event;
using Kind = RtuMaster::Event::Kind;

namespace {

constexpr qint64 kMs = 1000;
constexpr int kTimeoutMs = 1000;
const LineFormat k9600{9600, false, 1};

const QByteArray kReadCh1 = WithCrc(Hex("01 03 00 28 00 01"));

// The reply to the n-th frame sent: one register holding 100 + n.
QByteArray ReplyTo(int sent)
{
    return WithCrc(Hex("01 03 02") + char(0) + char(100 + sent));
}

// What the module puts on the line after a frame: bytes starting `afterMs` past the end of
// the request on the wire, paced at the line's character time.
struct Chunk
{
    qint64 afterUs;
    QByteArray bytes;
};
using Chunks = QList<Chunk>;
// Answers for the n-th frame sent.
using Responder = std::function<Chunks(int sent, const QByteArray &request)>;

struct Outcome
{
    QList<int> answeredBy;   // per request: the frame whose reply was credited, or -1
    QList<qint64> sendAtMs;  // every frame sent
    QList<Kind> finals;      // per request: how its exchange ended
    QList<ReplyMatch> match; // per request: the credited reply's verdict
    int discarded = 0;       // Late and Noise events
    QByteArray discardedBytes;
    QList<Event> events;
};

// Runs requests one after the other through the master until nothing more can happen. Bytes
// of `noise` come at their times from 0 on, whatever is sent; a request is not handed to the
// master before its time in `startAtUs`.
Outcome Drive(RtuMaster &m, const QList<QByteArray> &requests, const Responder &respond,
              qint64 *endUs = nullptr, const Chunks &noise = {},
              const QList<qint64> &startAtUs = {})
{
    Outcome o;
    std::multimap<qint64, char> line; // byte arrivals
    const qint64 charUs = CharTimeUs(m.settings().line);
    for (const Chunk &c : noise)
        for (qsizetype i = 0; i < c.bytes.size(); ++i)
            line.emplace(c.afterUs + i * charUs, c.bytes[i]);
    auto startAt = [&](int n) { return n < startAtUs.size() ? startAtUs[n] : 0; };
    qint64 now = 0;
    int next = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        if (!m.busy() && next < requests.size() && now >= startAt(next))
            m.start(requests[next++]);
        QByteArray arrived;
        while (!line.empty() && line.begin()->first <= now) {
            arrived += line.begin()->second;
            line.erase(line.begin());
        }
        m.receive(arrived, now);
        for (const Event &e : m.advance(now)) {
            o.events << e;
            switch (e.kind) {
            case Kind::Send: {
                const int n = int(o.sendAtMs.size());
                o.sendAtMs << now / kMs;
                const qint64 end = now + charUs * e.bytes.size();
                for (const Chunk &c : respond(n, e.bytes))
                    for (qsizetype i = 0; i < c.bytes.size(); ++i)
                        line.emplace(end + c.afterUs + i * charUs, c.bytes[i]);
                break;
            }
            case Kind::Answered:
                o.answeredBy << std::uint8_t(e.bytes[4]) - 100;
                o.finals << e.kind;
                o.match << e.match;
                break;
            case Kind::Unanswered:
            case Kind::BroadcastDone:
                o.answeredBy << -1;
                o.finals << e.kind;
                o.match << e.match;
                break;
            case Kind::Late:
            case Kind::Noise:
                ++o.discarded;
                o.discardedBytes += e.bytes;
                break;
            case Kind::AttemptFailed:
                break;
            }
        }
        if (!m.busy() && next < requests.size() && now >= startAt(next))
            continue;
        qint64 due = m.nextDeadlineUs();
        if (!line.empty())
            due = std::min(due, line.begin()->first);
        if (!m.busy() && next < requests.size())
            due = std::min(due, startAt(next));
        if (due == RtuMaster::kNever)
            break;
        now = std::max(now, due);
    }
    if (endUs)
        *endUs = now;
    return o;
}

RtuMaster::Settings Settings(int retries)
{
    RtuMaster::Settings s;
    s.line = k9600;
    s.responseTimeoutMs = kTimeoutMs;
    s.retries = retries;
    return s;
}

// Every reply `afterMs` late, split into two halves `splitMs` apart when given.
Responder Late(qint64 afterMs, qint64 splitUs = 0)
{
    return [=](int n, const QByteArray &) {
        const QByteArray r = ReplyTo(n);
        if (splitUs <= 0)
            return Chunks{{afterMs * kMs, r}};
        const qint64 half = r.size() / 2;
        return Chunks{{afterMs * kMs, r.left(half)},
                      {afterMs * kMs + half * CharTimeUs(k9600) + splitUs, r.mid(half)}};
    };
}

// Each frame's answer from a list; frames past its end get none.
Responder Script(const QList<Chunks> &answers)
{
    return [=](int n, const QByteArray &) { return n < answers.size() ? answers[n] : Chunks{}; };
}

const char *FaultName(RtuMaster::Fault f)
{
    switch (f) {
    case RtuMaster::Fault::None:
        return "none";
    case RtuMaster::Fault::NoReply:
        return "no reply";
    case RtuMaster::Fault::TooShort:
        return "too short";
    case RtuMaster::Fault::BadCrc:
        return "bad crc";
    case RtuMaster::Fault::Unmatched:
        return "unmatched";
    case RtuMaster::Fault::Incomplete:
        return "incomplete";
    case RtuMaster::Fault::LineBusy:
        return "line busy";
    case RtuMaster::Fault::Collision:
        return "collision";
    }
    return "?";
}

// An event as a driver acts on it: what it is, its bytes, its exception code, when it began.
QString Verdict(const Event &e)
{
    const QString at = QStringLiteral(" at %1").arg(e.firstByteUs);
    switch (e.kind) {
    case Kind::Send:
        return QStringLiteral("send");
    case Kind::AttemptFailed:
        return QStringLiteral("failed: ") + FaultName(e.fault);
    case Kind::Answered:
        return QStringLiteral("answered ") + BytesToHexText(e.bytes) +
               (e.match == ReplyMatch::Exception
                    ? QStringLiteral(", exception %1").arg(e.exceptionCode)
                    : QString()) +
               at;
    case Kind::Unanswered:
        return QStringLiteral("unanswered: ") + FaultName(e.fault);
    case Kind::BroadcastDone:
        return QStringLiteral("broadcast done");
    case Kind::Late:
        return QStringLiteral("late ") + BytesToHexText(e.bytes) + at;
    case Kind::Noise:
        return QStringLiteral("noise ") + BytesToHexText(e.bytes) + at;
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Responder)
Q_DECLARE_METATYPE(Chunks)

class TestRtuMaster : public QObject
{
    Q_OBJECT
private slots:
    void exchanges_data();
    void exchanges();
    void noise_data();
    void noise();
    void recoveryCountsFromTheLastByte();
    void lineThatNeverFallsSilent();
    void fewerRegisters_data();
    void fewerRegisters();
    void driverEndsFrames();
    void noiseInTheReplysBurst();
    void broadcast_data();
    void broadcast();
    void verdicts_data();
    void verdicts();
    void noiseIsNoCollision_data();
    void noiseIsNoCollision();
    void oneReception_data();
    void oneReception();
    void abortAndReset();
};

void TestRtuMaster::exchanges_data()
{
    QTest::addColumn<int>("requests"); // read CH1 this many times in a row
    QTest::addColumn<int>("retries");
    QTest::addColumn<Responder>("module");
    QTest::addColumn<QList<int>>("answeredBy");
    QTest::addColumn<QList<qint64>>("sendAtMs");
    QTest::addColumn<int>("discarded");

    const qint64 wire = CharTimeUs(k9600) * 8; // a request on the wire
    const qint64 reply = CharTimeUs(k9600) * 7;
    const qint64 gap = FrameGapUs(k9600);
    auto ms = [](qint64 us) { return us / kMs; };
    // A reply's last byte when its first comes `late` past the end of a request sent at `at`.
    auto last = [&](qint64 at, qint64 late) {
        return at + wire + late + reply - CharTimeUs(k9600);
    };

    QTest::newRow("on time: one after the other")
        << 2 << 0 << Late(3) << QList<int>{0, 1} << QList<qint64>{0, ms(last(0, 3 * kMs) + gap)}
        << 0;
    QTest::newRow("late by half the time-out: both answered")
        << 2 << 0 << Late(kTimeoutMs / 2) << QList<int>{0, 1}
        << QList<qint64>{0, ms(last(0, kTimeoutMs / 2 * kMs) + gap)} << 0;
    QTest::newRow("first byte as the time-out runs out: taken whole")
        << 2 << 0 << Late(kTimeoutMs) << QList<int>{0, 1}
        << QList<qint64>{0, ms(last(0, kTimeoutMs * kMs) + gap)} << 0;
    // Time-out at 1 s; the late reply restarts the silence; the second frame goes a full
    // time-out after the late reply's last byte, and times out the same way.
    const qint64 late15 = kTimeoutMs * 3 / 2 * kMs;
    QTest::newRow("late by 1.5x the time-out: discarded, never credited to the next")
        << 2 << 0 << Late(kTimeoutMs * 3 / 2) << QList<int>{-1, -1}
        << QList<qint64>{0, ms(last(0, late15) + kTimeoutMs * kMs)} << 2;
    QTest::newRow("late by 3x the time-out: after the recovery, on a quiet line")
        << 1 << 0 << Late(kTimeoutMs * 3) << QList<int>{-1} << QList<qint64>{0} << 1;
    // The retry goes after the time-out and a full time-out of silence; the first attempt's
    // reply comes while it waits and answers the same request. The retry's own comes later
    // still and is dropped.
    QTest::newRow("late by 3x the time-out, retried: the first reply answers the retry")
        << 1 << 1 << Late(kTimeoutMs * 3) << QList<int>{0}
        << QList<qint64>{0, ms(wire + 2 * kTimeoutMs * kMs)} << 1;
    QTest::newRow("identical requests, the first 1.5x late, the second on time")
        << 2 << 0 << Script({{{late15, ReplyTo(0)}}, {{3 * kMs, ReplyTo(1)}}}) << QList<int>{-1, 1}
        << QList<qint64>{0, ms(last(0, late15) + kTimeoutMs * kMs)} << 1;
    QTest::newRow("silent, then answered on the retry a recovery later")
        << 1 << 2 << Script({{}, {{3 * kMs, ReplyTo(1)}}}) << QList<int>{1}
        << QList<qint64>{0, ms(wire + 2 * kTimeoutMs * kMs)} << 0;
    QTest::newRow("silent every time")
        << 1 << 2 << Script({}) << QList<int>{-1}
        << QList<qint64>{0, ms(wire + 2 * kTimeoutMs * kMs), ms(2 * wire + 4 * kTimeoutMs * kMs)}
        << 0;
    QByteArray spoiled = ReplyTo(0);
    spoiled[5] = char(spoiled[5] ^ 0x01);
    // Not 2 ms later, while the module may still be answering: a full time-out later.
    QTest::newRow("bad CRC: the retry waits for a full time-out of silence")
        << 1 << 1 << Script({{{3 * kMs, spoiled}}, {{3 * kMs, ReplyTo(1)}}}) << QList<int>{1}
        << QList<qint64>{0, ms(last(0, 3 * kMs) + kTimeoutMs * kMs)} << 0;
    // A sender or a PC that pauses inside the reply's wire time does not break it.
    QTest::newRow("a pause longer than 3.5 characters within the reply's wire time: one reply")
        << 1 << 0
        << Script({{{3 * kMs, ReplyTo(0).left(2)},
                    {3 * kMs + 2 * CharTimeUs(k9600) + gap + 1000, ReplyTo(0).mid(2)}}})
        << QList<int>{0} << QList<qint64>{0} << 0;
    QTest::newRow("split under 3.5 characters: one reply")
        << 1 << 0 << Late(3, gap - CharTimeUs(k9600) - 500) << QList<int>{0} << QList<qint64>{0}
        << 0;
    // The first half ends by silence and is too short; the second half comes in the recovery.
    QTest::newRow("split by 100 ms: broken, its rest discarded, the retry broken too")
        << 1 << 1 << Late(3, 100 * kMs) << QList<int>{-1}
        << QList<qint64>{0, ms(last(0, 3 * kMs) + 100 * kMs + kTimeoutMs * kMs)} << 2;
    // Bytes that cannot begin the reply are noise: the reply is awaited on and credited.
    QTest::newRow("noise before a reply: dropped, the reply answers the first attempt")
        << 1 << 1
        << Script({{{1 * kMs, Hex("FF 00")}, {30 * kMs, ReplyTo(0)}}, {{3 * kMs, ReplyTo(1)}}})
        << QList<int>{0} << QList<qint64>{0} << 1;
    QTest::newRow("bytes glued to a reply: the reply counts, the next waits a time-out")
        << 2 << 0 << Script({{{3 * kMs, ReplyTo(0) + Hex("00 FF")}}, {{3 * kMs, ReplyTo(1)}}})
        << QList<int>{0, 1}
        << QList<qint64>{0, ms(last(0, 3 * kMs) + 2 * CharTimeUs(k9600) + kTimeoutMs * kMs)} << 1;
    QTest::newRow("another station's frame: not credited")
        << 1 << 0 << Script({{{3 * kMs, WithCrc(Hex("02 03 02 00 64"))}}}) << QList<int>{-1}
        << QList<qint64>{0} << 0;
}

void TestRtuMaster::exchanges()
{
    QFETCH(int, requests);
    QFETCH(int, retries);
    QFETCH(Responder, module);
    QFETCH(QList<int>, answeredBy);
    QFETCH(QList<qint64>, sendAtMs);
    QFETCH(int, discarded);

    RtuMaster m(Settings(retries));
    const Outcome o = Drive(m, QList<QByteArray>(requests, kReadCh1), module);
    QCOMPARE(o.answeredBy, answeredBy);
    QCOMPARE(o.sendAtMs, sendAtMs);
    QCOMPARE(o.discarded, discarded);
    QVERIFY(!m.busy());
}

// Stray bytes on the line at injected times, between exchanges and before replies: what is
// credited to which request and when each frame goes.
void TestRtuMaster::noise_data()
{
    QTest::addColumn<QList<qint64>>("startAtMs"); // when each read of CH1 is handed over
    QTest::addColumn<Responder>("module");
    QTest::addColumn<Chunks>("noise"); // at times from 0, whatever is sent
    QTest::addColumn<QList<int>>("answeredBy");
    QTest::addColumn<QList<qint64>>("sendAtMs");
    QTest::addColumn<int>("discarded");

    const qint64 charUs = CharTimeUs(k9600);
    const qint64 wire = charUs * 8;
    const qint64 gap = FrameGapUs(k9600);
    auto ms = [](qint64 us) { return us / kMs; };
    const QList<qint64> twoReads{0, 101};
    const Responder onTime = Late(3);
    // After the first read was answered (at 19 ms), bytes at 100 ms: the second read, handed
    // over at 101 ms, goes a frame gap after their last byte, not a time-out.
    QTest::newRow("AA 55 after an answered exchange: the next waits a frame gap")
        << twoReads << onTime << Chunks{{100 * kMs, Hex("AA 55")}} << QList<int>{0, 1}
        << QList<qint64>{0, ms(100 * kMs + charUs + gap)} << 1;
    QTest::newRow("01, the station's address, after an answered exchange: a frame gap")
        << twoReads << onTime << Chunks{{100 * kMs, Hex("01")}} << QList<int>{0, 1}
        << QList<qint64>{0, ms(100 * kMs + gap)} << 1;
    // A whole frame where nothing was asked is a late reply: more may come.
    QTest::newRow("a whole frame after an answered exchange: a full time-out")
        << twoReads << onTime << Chunks{{100 * kMs, ReplyTo(7)}} << QList<int>{0, 1}
        << QList<qint64>{0, ms(100 * kMs + 6 * charUs + kTimeoutMs * kMs)} << 1;
    QTest::newRow("01 alone, silence, then the reply: the reply is credited")
        << QList<qint64>{0} << Script({{{1 * kMs, Hex("01")}, {30 * kMs, ReplyTo(0)}}}) << Chunks{}
        << QList<int>{0} << QList<qint64>{0} << 1;
    QTest::newRow("AA 01 glued to the reply: the reply is credited")
        << QList<qint64>{0} << Script({{{1 * kMs, Hex("AA 01") + ReplyTo(0)}}}) << Chunks{}
        << QList<int>{0} << QList<qint64>{0} << 1;
    // 01 03 begins a reply; the count 01 is none, and the frame at the reception's end is.
    QTest::newRow("01 03 glued to the reply: the reply found at the end, credited")
        << QList<qint64>{0} << Script({{{1 * kMs, Hex("01 03") + ReplyTo(0)}}}) << Chunks{}
        << QList<int>{0} << QList<qint64>{0} << 1;
    // Junk from just within the time-out, the reply behind it only after: never credited.
    QTest::newRow("junk up to the time-out, the reply after it: not credited")
        << QList<qint64>{0}
        << Script({{{kTimeoutMs * kMs - 5 * kMs, Hex("01 03 00 00 00 00 00 00") + ReplyTo(0)}}})
        << Chunks{} << QList<int>{-1} << QList<qint64>{0} << 0;
    QTest::newRow("noise, then a reply after the time-out: not credited")
        << QList<qint64>{0} << Script({{{1 * kMs, Hex("AA")}, {1100 * kMs, ReplyTo(0)}}})
        << Chunks{} << QList<int>{-1} << QList<qint64>{0} << 2;
    // After a time-out every byte restarts the quiet wait, and the late reply is dropped.
    const qint64 late = 1500 * kMs;
    QTest::newRow("noise after a time-out, then the late reply: dropped, the next waits")
        << QList<qint64>{0, 0}
        << Script({{{1100 * kMs, Hex("AA")}, {late, ReplyTo(0)}}, {{3 * kMs, ReplyTo(1)}}})
        << Chunks{} << QList<int>{-1, 1}
        << QList<qint64>{0, ms(wire + late + 6 * charUs + kTimeoutMs * kMs)} << 2;
    // A reply that came whole with a wrong CRC was the module's answer: noise after it does
    // not restart the wait, a run that begins like a reply does.
    QByteArray spoiled = ReplyTo(0);
    spoiled[5] = char(spoiled[5] ^ 0x01);
    const qint64 spoiledEnd = wire + 3 * kMs + 6 * charUs;
    QTest::newRow("AA after a whole reply with a wrong CRC: the next a time-out after the reply")
        << QList<qint64>{0, 0}
        << Script({{{3 * kMs, spoiled}, {300 * kMs, Hex("AA")}}, {{3 * kMs, ReplyTo(1)}}})
        << Chunks{} << QList<int>{-1, 1} << QList<qint64>{0, ms(spoiledEnd + kTimeoutMs * kMs)}
        << 1;
    QTest::newRow("01 03 55 after a whole reply with a wrong CRC: the wait starts again")
        << QList<qint64>{0, 0}
        << Script({{{3 * kMs, spoiled}, {300 * kMs, Hex("01 03 55")}}, {{3 * kMs, ReplyTo(1)}}})
        << Chunks{} << QList<int>{-1, 1}
        << QList<qint64>{0, ms(wire + 300 * kMs + 2 * charUs + kTimeoutMs * kMs)} << 1;
    QTest::newRow("01 after a time-out: the next waits a full time-out of silence")
        << QList<qint64>{0, 0} << Script({{{1100 * kMs, Hex("01")}}, {{3 * kMs, ReplyTo(1)}}})
        << Chunks{} << QList<int>{-1, 1}
        << QList<qint64>{0, ms(wire + 1100 * kMs + kTimeoutMs * kMs)} << 1;
}

void TestRtuMaster::noise()
{
    QFETCH(QList<qint64>, startAtMs);
    QFETCH(Responder, module);
    QFETCH(Chunks, noise);
    QFETCH(QList<int>, answeredBy);
    QFETCH(QList<qint64>, sendAtMs);
    QFETCH(int, discarded);

    RtuMaster m(Settings(0));
    QList<qint64> startAtUs;
    for (qint64 at : startAtMs)
        startAtUs << at * kMs;
    const Outcome o =
        Drive(m, QList<QByteArray>(startAtMs.size(), kReadCh1), module, nullptr, noise, startAtUs);
    QCOMPARE(o.answeredBy, answeredBy);
    QCOMPARE(o.sendAtMs, sendAtMs);
    QCOMPARE(o.discarded, discarded);
    QVERIFY(!m.busy());
    // A credited reply carries the time its own first byte came, after any junk before it.
    for (const Event &e : o.events)
        if (e.kind == Kind::Answered)
            QVERIFY(e.firstByteUs > 0);
}

// Late bytes keep pushing the next send back: a full time-out after the last of them.
void TestRtuMaster::recoveryCountsFromTheLastByte()
{
    RtuMaster m(Settings(0));
    Chunks trickle;
    for (int i = 0; i < 5; ++i)
        trickle << Chunk{(1200 + 300 * i) * kMs, Hex("55")};
    const Outcome o = Drive(m, {kReadCh1, kReadCh1}, Script({trickle}));
    const qint64 wire = CharTimeUs(k9600) * 8;
    QCOMPARE(o.sendAtMs, (QList<qint64>{0, (wire + 2400 * kMs + kTimeoutMs * kMs) / kMs}));
    QCOMPARE(o.discardedBytes, Hex("55 55 55 55 55"));
    QCOMPARE(o.discarded, 5); // each a run of its own, more than a frame gap apart
}

// Bytes every 2 ms from 1.2 s on, for good: the next request is given up unsent after three
// time-outs of waiting, and the bytes are told in runs of bounded length.
void TestRtuMaster::lineThatNeverFallsSilent()
{
    RtuMaster m(Settings(0));
    Chunks noise;
    for (int i = 0; i < 3000; ++i)
        noise << Chunk{1200 * kMs + i * 2 * kMs, Hex("AA")};
    qint64 end = 0;
    const Outcome o = Drive(m, {kReadCh1, kReadCh1}, Script({noise}), &end);
    QCOMPARE(o.sendAtMs, QList<qint64>{0});
    QCOMPARE(o.finals, (QList<Kind>{Kind::Unanswered, Kind::Unanswered}));
    QCOMPARE(o.events.last().kind, Kind::Noise); // the rest, once it stopped
    const auto giveUp = std::find_if(o.events.begin(), o.events.end(), [](const Event &e) {
        return e.fault == RtuMaster::Fault::LineBusy;
    });
    QVERIFY(giveUp != o.events.end());
    QCOMPARE(o.discardedBytes.size(), 3000);
    QVERIFY(o.discarded >= 3000 / RtuMaster::kMaxDiscardRun);
}

void TestRtuMaster::fewerRegisters_data()
{
    QTest::addColumn<bool>("wholeReads");
    QTest::addColumn<int>("answeredBy");
    QTest::newRow("accepted: the window decodes what is there") << false << 0;
    QTest::newRow("refused: a block must be whole") << true << -1;
}

void TestRtuMaster::fewerRegisters()
{
    QFETCH(bool, wholeReads);
    QFETCH(int, answeredBy);
    RtuMaster::Settings s = Settings(0);
    s.wholeReads = wholeReads;
    RtuMaster m(s);
    // Two registers asked for, one brought; the byte count ends the reply at once.
    const QByteArray readTwo = WithCrc(Hex("01 03 00 28 00 02"));
    qint64 end = 0;
    const Outcome o = Drive(m, {readTwo}, Late(3), &end);
    QCOMPARE(o.answeredBy, QList<int>{answeredBy});
    QVERIFY(end < 100 * kMs);
}

// A driver that sees bytes in bursts sets a long frame gap and says when the line fell silent.
// A driver that reads in bursts (the window's port object) hands noise over together with the
// reply it followed: the reply is credited, and the noise holds the next request back only for
// the silence that ends a frame, as stray bytes after an answered exchange do.
void TestRtuMaster::noiseInTheReplysBurst()
{
    RtuMaster::Settings s = Settings(0);
    s.frameGapUs = 450 * kMs;
    RtuMaster m(s);
    QVERIFY(m.start(kReadCh1));
    QCOMPARE(m.advance(0).size(), 1);
    m.receive(ReplyTo(0) + Hex("AA 55"), 200 * kMs);
    const QList<Event> e = m.advance(200 * kMs);
    QCOMPARE(e.size(), 1);
    QCOMPARE(e[0].kind, Kind::Answered);
    m.lineSilent(300 * kMs);
    const QList<Event> noise = m.advance(300 * kMs);
    QCOMPARE(noise.size(), 1);
    QCOMPARE(noise[0].kind, Kind::Noise);
    QCOMPARE(noise[0].bytes, Hex("AA 55"));
    QVERIFY(m.start(kReadCh1));
    const QList<Event> next = m.advance(400 * kMs);
    QCOMPARE(next.size(), 1);
    QCOMPARE(next[0].kind, Kind::Send);
}

void TestRtuMaster::driverEndsFrames()
{
    RtuMaster::Settings s = Settings(0);
    s.frameGapUs = 450 * kMs;
    RtuMaster m(s);
    QVERIFY(m.start(kReadCh1));
    QCOMPARE(m.advance(0).size(), 1);
    const QByteArray r = ReplyTo(0);
    m.receive(r.left(3), 200 * kMs);
    m.advance(200 * kMs);
    m.receive(r.mid(3, 2), 350 * kMs); // a second burst, 150 ms on: the same reply
    QVERIFY(m.advance(350 * kMs).isEmpty());
    // Twice the reply's wire time and the gap from its first byte: the end at the latest.
    QCOMPARE(m.nextDeadlineUs(), 200 * kMs + 2 * 7 * CharTimeUs(k9600) + 450 * kMs);
    m.lineSilent(500 * kMs);
    const QList<Event> e = m.advance(500 * kMs);
    QCOMPARE(e.size(), 2); // five bytes of seven, no frame: failed and over
    QCOMPARE(e[0].fault, RtuMaster::Fault::BadCrc);
    QCOMPARE(e[1].kind, Kind::Unanswered);

    // The whole reply over two bursts is complete at its length, before any silence.
    m.reset();
    QVERIFY(m.start(kReadCh1));
    m.advance(0);
    m.receive(r.left(3), 200 * kMs);
    m.receive(r.mid(3), 350 * kMs);
    const QList<Event> whole = m.advance(350 * kMs);
    QCOMPARE(whole.size(), 1);
    QCOMPARE(whole[0].kind, Kind::Answered);
    QCOMPARE(whole[0].bytes, r);
}

void TestRtuMaster::broadcast_data()
{
    QTest::addColumn<int>("requests"); // broadcasts in a row
    QTest::addColumn<Responder>("module");
    QTest::addColumn<QList<Kind>>("finals");
    QTest::addColumn<QList<qint64>>("sendAtMs");
    QTest::addColumn<int>("discarded");

    const QByteArray echo = WithCrc(Hex("01 06 00 25 55 AA"));
    const qint64 wire = CharTimeUs(k9600) * 8;
    const qint64 turnaround = kDefaultBroadcastTurnaroundMs * kMs;
    QTest::newRow("nothing answers: done after the turnaround, the next goes at once")
        << 2 << Script({}) << QList<Kind>{Kind::BroadcastDone, Kind::BroadcastDone}
        << QList<qint64>{0, (wire + turnaround) / kMs} << 0;
    QTest::newRow("a module answers anyway: checked and credited")
        << 2 << Script({{{3 * kMs, echo}}}) << QList<Kind>{Kind::Answered, Kind::BroadcastDone}
        << QList<qint64>{0, (wire + 3 * kMs + 7 * CharTimeUs(k9600) + FrameGapUs(k9600)) / kMs}
        << 0;
    QTest::newRow("an answer after the turnaround: discarded")
        << 1 << Script({{{turnaround + 50 * kMs, echo}}}) << QList<Kind>{Kind::BroadcastDone}
        << QList<qint64>{0} << 1;
}

void TestRtuMaster::broadcast()
{
    QFETCH(int, requests);
    QFETCH(Responder, module);
    QFETCH(QList<Kind>, finals);
    QFETCH(QList<qint64>, sendAtMs);
    QFETCH(int, discarded);
    RtuMaster m(Settings(2)); // a broadcast is never tried again
    const QByteArray restart = WithCrc(Hex("00 06 00 25 55 AA"));
    const Outcome o = Drive(m, QList<QByteArray>(requests, restart), module);
    QCOMPARE(o.finals, finals);
    QCOMPARE(o.sendAtMs, sendAtMs);
    QCOMPARE(o.discarded, discarded);
}

// What the drivers act on is the master's to say: a late reply, noise, the module's exception
// with its code, a broadcast done. Rows by the bytes that come after the request.
void TestRtuMaster::verdicts_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<Chunks>("line"); // after the request's end on the wire
    QTest::addColumn<QStringList>("verdicts");

    const qint64 wire = CharTimeUs(k9600) * 8;
    auto at = [&](qint64 afterUs) { return QStringLiteral(" at %1").arg(wire + afterUs); };
    const QByteArray reply = ReplyTo(0);
    const QString replyHex = BytesToHexText(reply);
    const QByteArray exception = WithCrc(Hex("01 83 02"));
    const QByteArray broadcast = WithCrc(Hex("00 06 00 25 55 AA"));
    QByteArray spoiled = WithCrc(Hex("01 06 00 25 55 AA"));
    spoiled[spoiled.size() - 1] = char(spoiled.back() ^ 0x01);
    QByteArray spoiledException = exception;
    spoiledException[spoiledException.size() - 1] = char(spoiledException.back() ^ 0x01);
    auto row = [](const QByteArray &bytes, const char *what) -> QTestData & {
        return QTest::addRow("%s: %s",
                             bytes.isEmpty() ? "nothing" : qPrintable(BytesToHexText(bytes)), what);
    };

    row(exception, "the module's exception, code 02")
        << kReadCh1 << Chunks{{3 * kMs, exception}}
        << QStringList{"answered " + BytesToHexText(exception) + ", exception 2" + at(3 * kMs)};
    row(spoiledException, "no exception without its CRC")
        << kReadCh1 << Chunks{{3 * kMs, spoiledException}}
        << QStringList{"failed: bad crc", "unanswered: bad crc"};
    row(reply, "after the time-out, a late reply")
        << kReadCh1 << Chunks{{1500 * kMs, reply}}
        << QStringList{"failed: no reply", "unanswered: no reply",
                       "late " + replyHex + at(1500 * kMs)};
    row(reply + reply, "the same reply again, late")
        << kReadCh1 << Chunks{{3 * kMs, reply}, {100 * kMs, reply}}
        << QStringList{"answered " + replyHex + at(3 * kMs), "late " + replyHex + at(100 * kMs)};
    row(reply + Hex("AA 55"), "after an answered exchange, noise")
        << kReadCh1 << Chunks{{3 * kMs, reply}, {100 * kMs, Hex("AA 55")}}
        << QStringList{"answered " + replyHex + at(3 * kMs), "noise AA 55" + at(100 * kMs)};
    row(Hex("FF") + reply, "noise in front of the reply")
        << kReadCh1 << Chunks{{3 * kMs, Hex("FF") + reply}}
        << QStringList{"answered " + replyHex + at(3 * kMs + CharTimeUs(k9600)),
                       "noise FF" + at(3 * kMs)};
    row(QByteArray(), "a broadcast is done")
        << broadcast << Chunks{} << QStringList{"broadcast done"};
    row(spoiled, "a broadcast answered by a broken reply is not done: taken for a collision")
        << broadcast << Chunks{{3 * kMs, spoiled}}
        << QStringList{"failed: collision", "unanswered: collision"};

    // Replies overlapping. Every module answers station 0, with station 0 in its reply.
    const QByteArray readZero = WithCrc(Hex("00 03 00 28 00 01"));
    const QByteArray zeroReply = WithCrc(Hex("00 03 02 00 64"));
    const QByteArray otherZeroReply = WithCrc(Hex("00 03 02 00 65"));
    QByteArray zeroSpoiled = zeroReply;
    zeroSpoiled[4] = char(zeroSpoiled[4] ^ 0x01);
    QByteArray spoiledReply = reply;
    spoiledReply[4] = char(spoiledReply[4] ^ 0x01);
    const QByteArray otherReply = WithCrc(Hex("01 03 02 00 65"));
    const qint64 replyWire = CharTimeUs(k9600) * reply.size();
    const QStringList collided{"failed: collision", "unanswered: collision"};
    const QStringList badCrc{"failed: bad crc", "unanswered: bad crc"};
    row(zeroSpoiled, "station 0, a broken reply: collided")
        << readZero << Chunks{{3 * kMs, zeroSpoiled}} << collided;
    row(zeroReply + otherZeroReply, "station 0, two whole replies back to back: collided")
        << readZero << Chunks{{3 * kMs, zeroReply + otherZeroReply}} << collided;
    // The second within the line's frame gap of the first's last byte: still one reception.
    row(zeroReply + otherZeroReply, "station 0, the second 2 ms behind the first: collided")
        << readZero << Chunks{{3 * kMs, zeroReply}, {3 * kMs + replyWire + 2 * kMs, otherZeroReply}}
        << collided;
    row(zeroReply, "station 0, one whole reply: answered after the line's frame gap")
        << readZero << Chunks{{3 * kMs, zeroReply}}
        << QStringList{"answered " + BytesToHexText(zeroReply) + at(3 * kMs)};
    row(spoiledReply, "one module's broken reply at its length: bad crc")
        << kReadCh1 << Chunks{{3 * kMs, spoiledReply}} << badCrc;
    row(reply.left(5), "one module's reply cut short: bad crc")
        << kReadCh1 << Chunks{{3 * kMs, reply.left(5)}} << badCrc;
    row(spoiledReply + Hex("00 65 79"), "a broken reply longer than its length: collided")
        << kReadCh1 << Chunks{{3 * kMs, spoiledReply + Hex("00 65 79")}} << collided;
    row(Hex("01 03 02 01 03 02 00"), "the reply's header again inside it: collided")
        << kReadCh1 << Chunks{{3 * kMs, Hex("01 03 02 01 03 02 00")}} << collided;
    row(Hex("01 03 00 00 00 00 00 00 00"), "no reply's header, longer than a reply: bad crc")
        << kReadCh1 << Chunks{{3 * kMs, Hex("01 03 00 00 00 00 00 00 00")}} << badCrc;
    // Replies mixed on the wire as a wired AND: fewer bytes, none that begins a reply.
    row(Hex("00 01"), "station 0, bytes that begin no reply, then silence: collided")
        << readZero << Chunks{{3 * kMs, Hex("00 01")}}
        << QStringList{"noise 00 01" + at(3 * kMs), "failed: collision", "unanswered: collision"};
    // What six modules leave of their replies to a block read at station 0.
    const QByteArray blockZero = WithCrc(Hex("00 03 00 28 00 08"));
    for (const QByteArray &mix : {Hex("00 00 00"), Hex("00 00 00 00 FC"), Hex("00 40 00 00 00 FE")})
        row(mix, "station 0, a block read's replies ANDed on the wire: collided")
            << blockZero << Chunks{{3 * kMs, mix}}
            << QStringList{"noise " + BytesToHexText(mix) + at(3 * kMs), "failed: collision",
                           "unanswered: collision"};
    // Thirty-two modules can leave a lone byte; a module alone at station 0 would answer.
    row(Hex("00"), "station 0, a lone byte, then silence: collided")
        << readZero << Chunks{{3 * kMs, Hex("00")}}
        << QStringList{"noise 00" + at(3 * kMs), "failed: collision", "unanswered: collision"};
    row(Hex("FF") + zeroReply, "station 0, a lone byte, then a reply: answered")
        << readZero << Chunks{{3 * kMs, Hex("FF")}, {20 * kMs, zeroReply}}
        << QStringList{"noise FF" + at(3 * kMs),
                       "answered " + BytesToHexText(zeroReply) + at(20 * kMs)};
    row(Hex("01 01 00 20 01"), "bytes that begin no reply, then silence: collided")
        << kReadCh1 << Chunks{{3 * kMs, Hex("01 01 00 20 01")}}
        << QStringList{"noise 01 01 00 20 01" + at(3 * kMs), "failed: collision",
                       "unanswered: collision"};
    // Noise comes a few bytes at a time: fewer than the shortest reply are no collision.
    row(Hex("01 01 00 20"), "fewer stray bytes than a reply at a station, then silence: no reply")
        << kReadCh1 << Chunks{{3 * kMs, Hex("01 01 00 20")}}
        << QStringList{"noise 01 01 00 20" + at(3 * kMs), "failed: no reply",
                       "unanswered: no reply"};
    row(Hex("5C E0 B6 13 85"), "stray bytes in bursts a frame gap apart, then silence: no reply")
        << kReadCh1 << Chunks{{3 * kMs, Hex("5C E0 B6")}, {300 * kMs, Hex("13 85")}}
        << QStringList{"noise 5C E0 B6" + at(3 * kMs), "noise 13 85" + at(300 * kMs),
                       "failed: no reply", "unanswered: no reply"};
    row(Hex("FF"), "a lone byte, then silence: no reply")
        << kReadCh1 << Chunks{{3 * kMs, Hex("FF")}}
        << QStringList{"noise FF" + at(3 * kMs), "failed: no reply", "unanswered: no reply"};
}

void TestRtuMaster::verdicts()
{
    QFETCH(QByteArray, request);
    QFETCH(Chunks, line);
    QFETCH(QStringList, verdicts);
    RtuMaster m(Settings(0));
    const Outcome o = Drive(m, {request}, Script({line}));
    QStringList seen;
    for (const Event &e : o.events)
        if (e.kind != Kind::Send)
            seen << Verdict(e);
    QCOMPARE(seen, verdicts);
}

// Noise that goes on past the time-out, with a reply's first bytes in it by chance, is no
// collision, at station 0 as at another.
void TestRtuMaster::noiseIsNoCollision_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("station 0") << WithCrc(Hex("00 03 00 28 00 01"));
    QTest::newRow("station 1") << kReadCh1;
}

void TestRtuMaster::noiseIsNoCollision()
{
    QFETCH(QByteArray, request);
    Chunks noise;
    for (int i = 0; i < 600; ++i)
        noise << Chunk{1 * kMs + i * 3 * kMs, Hex("AA 55 00 03 02 01 01 03 02 FF")};
    RtuMaster m(Settings(0));
    const Outcome o = Drive(m, {request}, Script({noise}));
    QCOMPARE(o.answeredBy, QList<int>{-1});
    QVERIFY(o.discarded > 0);
    for (const Event &e : o.events)
        QVERIFY2(e.fault != RtuMaster::Fault::Collision, qPrintable(Verdict(e)));
}

// A driver that reads a burst at once hands a second module's reply over together with the
// first: told apart from noise behind a reply. Rows by the bytes of the one reception.
void TestRtuMaster::oneReception_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("verdicts");

    const QByteArray reply = ReplyTo(0);
    const QByteArray otherReply = WithCrc(Hex("01 03 02 00 65"));
    const QStringList collided{"failed: collision", "unanswered: collision"};
    auto row = [](const QByteArray &bytes, const char *what) -> QTestData & {
        return QTest::addRow("%s: %s", qPrintable(BytesToHexText(bytes)), what);
    };
    row(reply + otherReply, "two whole replies: collided") << reply + otherReply << collided;
    row(reply + Hex("01 03"), "a second reply's first bytes behind a whole one: collided")
        << reply + Hex("01 03") << collided;
    row(reply + Hex("AA 55"), "noise behind a whole reply: answered")
        << reply + Hex("AA 55")
        << QStringList{"answered " + BytesToHexText(reply) + " at 20000", "noise AA 55 at 20000"};
}

void TestRtuMaster::oneReception()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, verdicts);
    RtuMaster m(Settings(0));
    QVERIFY(m.start(kReadCh1));
    QCOMPARE(m.advance(0).size(), 1);
    qint64 now = 20 * kMs;
    m.receive(bytes, now);
    QStringList seen;
    for (int step = 0; step < 10 && now != RtuMaster::kNever; ++step) {
        for (const Event &e : m.advance(now))
            seen << Verdict(e);
        now = m.nextDeadlineUs();
    }
    QCOMPARE(seen, verdicts);
}

void TestRtuMaster::abortAndReset()
{
    RtuMaster m(Settings(2));
    QVERIFY(m.start(kReadCh1));
    QVERIFY(!m.start(kReadCh1)); // one at a time
    QCOMPARE(m.advance(0).first().kind, Kind::Send);
    QVERIFY(m.onLine());
    m.abort(5 * kMs); // the write failed
    QVERIFY(!m.busy());
    QVERIFY(m.start(kReadCh1));
    QVERIFY(m.advance(6 * kMs).isEmpty()); // the line counts as just used
    QCOMPARE(m.nextDeadlineUs(), 5 * kMs + kTimeoutMs * kMs);
    m.reset();
    QVERIFY(!m.busy());
    QVERIFY(m.start(kReadCh1));
    QCOMPARE(m.advance(0).first().kind, Kind::Send);
}

QTEST_GUILESS_MAIN(TestRtuMaster)
#include "tst_rtumaster.moc"
