// The master over a Modbus TCP gateway, on a fake clock: what it writes, and how each ADU that
// comes back is taken — credited as the RTU frame the decoders know, or dropped as a late
// reply or as noise, the stream found again after silence.
#include "frames.h"
#include "rtumaster.h"

#include <QTest>

using Kind = RtuMaster::Event::Kind;

namespace {

// The fake clock counts microseconds, so 20 * kMs is 20,000; the time-out below stays in
// milliseconds, as the settings take it.
constexpr qint64 kMs = 1000;
constexpr int kTimeoutMs = 300;
const LineFormat k9600{9600, false, 1};
// Requests go to the master as RTU frames with their CRC, whatever the framing on the wire.
const QByteArray kReadCh1 = WithCrc(Hex("01 03 00 28 00 01"));

// A list of these must be in ascending time order, since Drive looks only at the first one.
struct Arrival
{
    qint64 atUs; // from the first send
    QByteArray bytes;
};

struct Outcome
{
    QList<QByteArray> sent;
    QList<Kind> kinds; // every event but Send, in order
    QByteArray answer; // the credited frame
    std::uint8_t exceptionCode = 0;
    RtuMaster::Fault lastFault = RtuMaster::Fault::None;
    qint64 endUs = 0;
};

// With retries 0 a request is sent once and a failed attempt ends it; with 1 it may go out twice.
RtuMaster::Settings GatewaySettings(int retries)
{
    RtuMaster::Settings s;
    s.line = k9600;
    s.responseTimeoutMs = kTimeoutMs;
    s.retries = retries;
    s.framing = Framing::Mbap;
    return s;
}

// One request through the master, from startUs on, until its exchange ends and nothing more
// comes.
Outcome Drive(RtuMaster &m, const QByteArray &request, QList<Arrival> arrivals, qint64 startUs = 0)
{
    Outcome o;
    m.start(request);
    // Arrival times count from this request's start, so a second run on the same master can begin
    // late on the clock.
    for (Arrival &a : arrivals)
        a.atUs += startUs;
    qint64 now = startUs;
    bool ended = false;
    for (int guard = 0; guard < 1000; ++guard) {
        QByteArray bytes;
        // Everything due by now is joined into one reception, as a socket read may return it.
        while (!arrivals.isEmpty() && arrivals.first().atUs <= now)
            bytes += arrivals.takeFirst().bytes;
        // Bytes go in before the clock is advanced, so a reply due at the same instant as a
        // deadline is there when the deadline is judged.
        m.receive(bytes, now);
        for (const RtuMaster::Event &e : m.advance(now)) {
            if (e.kind == Kind::Send) {
                o.sent << e.bytes;
                continue;
            }
            o.kinds << e.kind;
            if (e.kind == Kind::Answered) {
                o.answer = e.bytes;
                o.exceptionCode = e.exceptionCode;
            }
            if (e.kind == Kind::AttemptFailed || e.kind == Kind::Unanswered)
                o.lastFault = e.fault;
            ended = ended || e.kind == Kind::Answered || e.kind == Kind::Unanswered;
        }
        // The clock jumps straight to the next deadline or arrival, whichever is earlier.
        qint64 due = m.nextDeadlineUs();
        if (!arrivals.isEmpty())
            due = std::min(due, arrivals.first().atUs);
        if (ended && arrivals.isEmpty() && due == RtuMaster::kNever)
            break;
        if (due == RtuMaster::kNever)
            break;
        // At least one microsecond passes per step, so a deadline already reached cannot hold the
        // clock in place.
        now = std::max(now + 1, due);
    }
    o.endUs = now;
    return o;
}

} // namespace

// Every test, and every row of replies(), builds its own master, so identifiers start again at 00
// 01 and the expected bytes can be written out.
class TestMbapMaster : public QObject
{
    Q_OBJECT
private slots:
    void requestAdu();
    void replies_data();
    void replies();
    void lateReplyOfAnEarlierAttempt();
    void identifiersGoOn();
};

void TestMbapMaster::requestAdu()
{
    RtuMaster m(GatewaySettings(0));
    const Outcome o = Drive(m, kReadCh1, {});
    // The two CRC bytes are gone and the length 00 06 counts the unit and the five bytes after it.
    QCOMPARE(o.sent.value(0), Hex("00 01 00 00 00 06 01 03 00 28 00 01"));
}

void TestMbapMaster::replies_data()
{
    QTest::addColumn<QList<Arrival>>("arrivals");
    QTest::addColumn<QList<Kind>>("kinds");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exceptionCode");

    // Identifier 1, protocol 0, length 5: the unit, the function, the byte count and two data
    // bytes holding 100.
    const QByteArray reply = Hex("00 01 00 00 00 05 01 03 02 00 64");
    // The credited answer has no MBAP header but a CRC, like a frame from a serial line.
    const QByteArray frame = WithCrc(Hex("01 03 02 00 64"));
    const QList<Kind> answered{Kind::Answered};
    const QList<Kind> noReply{Kind::AttemptFailed, Kind::Unanswered};
    const QList<Kind> noiseThenNoReply{Kind::Noise, Kind::AttemptFailed, Kind::Unanswered};

    QTest::newRow("00 01 00 00 00 05 01 03 02 00 64")
        << QList<Arrival>{{20 * kMs, reply}} << answered << frame << 0;
    QTest::newRow("00 01 00 00 00 05 01 03 | 02 00 64: split")
        << QList<Arrival>{{20 * kMs, reply.left(8)}, {22 * kMs, reply.mid(8)}} << answered << frame
        << 0;
    // An exception with the right identifier ends the exchange as answered, with its code; it is
    // no failed attempt.
    QTest::newRow("00 01 00 00 00 03 01 83 0B: the gateway's device did not answer")
        << QList<Arrival>{{20 * kMs, Hex("00 01 00 00 00 03 01 83 0B")}} << answered
        << WithCrc(Hex("01 83 0B")) << 0x0B;
    QTest::newRow("00 01 00 00 00 03 01 83 0A: no path")
        << QList<Arrival>{{20 * kMs, Hex("00 01 00 00 00 03 01 83 0A")}} << answered
        << WithCrc(Hex("01 83 0A")) << 0x0A;
    // Identifier 7 was never sent; its value 63 differs from 64, so crediting the wrong reply
    // would show in the answer.
    QTest::newRow("00 07 00 00 00 05 01 03 02 00 63, then 00 01 ...: late, then the reply")
        << QList<Arrival>{{10 * kMs, Hex("00 07 00 00 00 05 01 03 02 00 63")}, {30 * kMs, reply}}
        << QList<Kind>{Kind::Late, Kind::Answered} << frame << 0;
    QTest::newRow("00 01 00 01 00 05 ...: another protocol")
        << QList<Arrival>{{20 * kMs, Hex("00 01 00 01 00 05 01 03 02 00 64")}} << noiseThenNoReply
        << QByteArray() << 0;
    // The length field says 256, but a unit and the longest PDU make 254.
    QTest::newRow("00 01 00 00 01 00 ...: longer than any ADU")
        << QList<Arrival>{{20 * kMs, Hex("00 01 00 00 01 00 01 03 02 00 64")}} << noiseThenNoReply
        << QByteArray() << 0;
    // A length of 1 leaves room for the unit but no function code.
    QTest::newRow("00 01 00 00 00 01 01: shorter than any ADU")
        << QList<Arrival>{{20 * kMs, Hex("00 01 00 00 00 01 01")}} << noiseThenNoReply
        << QByteArray() << 0;
    // The length 6 fits the bytes that came, so the ADU is framed well and is not noise, yet the
    // byte count 2 calls for 5: the attempt fails.
    QTest::newRow("00 01 00 00 00 06 01 03 02 00 64 00: the length and the count disagree")
        << QList<Arrival>{{20 * kMs, Hex("00 01 00 00 00 06 01 03 02 00 64 00")}} << noReply
        << QByteArray() << 0;
    QTest::newRow("00 01 00 00 00 05 01 03 02: cut short")
        << QList<Arrival>{{20 * kMs, reply.left(9)}} << noiseThenNoReply << QByteArray() << 0;
    // The reply glued to the FF bytes is lost with them; the one at 100 ms, after silence and
    // inside the 300 ms time-out, is credited.
    QTest::newRow("FF FF FF FF FF FF FF FF 00 01 ..., silence, 00 01 ...: found again")
        << QList<Arrival>{{10 * kMs, Hex("FF FF FF FF FF FF FF FF") + reply}, {100 * kMs, reply}}
        << QList<Kind>{Kind::Noise, Kind::Answered} << frame << 0;
    QTest::newRow("FF x 300 without a pause: told as it goes, then its end")
        << QList<Arrival>{{10 * kMs, QByteArray(300, char(0xFF))}}
        << QList<Kind>{Kind::Noise, Kind::AttemptFailed, Kind::Unanswered} << QByteArray() << 0;
    // The bursts are 30 ms apart and make one Noise event; the reply follows 160 ms after the
    // second.
    QTest::newRow("FF x 200, FF x 200 within the silence, 00 01 ...: one run, told long")
        << QList<Arrival>{{10 * kMs, QByteArray(200, char(0xFF))},
                          {40 * kMs, QByteArray(200, char(0xFF))},
                          {200 * kMs, reply}}
        << QList<Kind>{Kind::Noise, Kind::Answered} << frame << 0;
}

void TestMbapMaster::replies()
{
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(QList<Kind>, kinds);
    QFETCH(QByteArray, answer);
    QFETCH(int, exceptionCode);
    RtuMaster m(GatewaySettings(0));
    const Outcome o = Drive(m, kReadCh1, arrivals);
    QCOMPARE(o.kinds, kinds);
    QCOMPARE(o.answer, answer);
    QCOMPARE(int(o.exceptionCode), exceptionCode);
}

void TestMbapMaster::lateReplyOfAnEarlierAttempt()
{
    // The first attempt's reply comes after its time-out, while the second one waits: it is
    // told by its identifier and never credited, though its bytes would answer the request.
    RtuMaster m(GatewaySettings(1));
    // This is 650 ms: the 300 ms time-out, as much quiet again, and 50 ms of margin so that the
    // second attempt is out before either reply comes.
    const qint64 secondSend = 2 * kTimeoutMs * kMs + 50 * kMs; // after the quiet wait
    const Outcome o = Drive(m, kReadCh1,
                            {{secondSend + 10 * kMs, Hex("00 01 00 00 00 05 01 03 02 00 63")},
                             {secondSend + 40 * kMs, Hex("00 02 00 00 00 05 01 03 02 00 64")}});
    // Checked first, because a failed compare leaves the test before sent[1] is indexed.
    QCOMPARE(o.sent.size(), 2);
    QCOMPARE(o.sent[1].left(2), Hex("00 02"));
    QCOMPARE(o.kinds, (QList<Kind>{Kind::AttemptFailed, Kind::Late, Kind::Answered}));
    QCOMPARE(o.answer, WithCrc(Hex("01 03 02 00 64")));
}

void TestMbapMaster::identifiersGoOn()
{
    // Each request its own identifier; the reply of the one before is late for the next.
    RtuMaster m(GatewaySettings(0));
    const Outcome first = Drive(m, kReadCh1, {{10 * kMs, Hex("00 01 00 00 00 05 01 03 02 00 64")}});
    // The same master carries on from the time the first run ended, so its clock never goes back
    // and its identifier count continues.
    const Outcome o = Drive(m, kReadCh1,
                            {{5 * kMs, Hex("00 01 00 00 00 05 01 03 02 00 64")},
                             {10 * kMs, Hex("00 02 00 00 00 05 01 03 02 00 65")}},
                            first.endUs);
    QCOMPARE(o.sent.value(0).left(2), Hex("00 02"));
    QCOMPARE(o.kinds, (QList<Kind>{Kind::Late, Kind::Answered}));
    QCOMPARE(o.answer, WithCrc(Hex("01 03 02 00 65")));
}

QTEST_GUILESS_MAIN(TestMbapMaster)
#include "tst_mbapmaster.moc"
