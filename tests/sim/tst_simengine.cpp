// Framing, line gate, paced replies and faults of the simulated line, on fake time.

#include "guards.h"
#include "simengine.h"
#include "simtestutil.h"

#include <QTest>

using namespace SimTest;

namespace {

ToolLine toolAt(quint32 baud, bool twoStop = false)
{
    ToolLine t;
    t.valid = true;
    t.outSpeed = t.inSpeed = baud;
    t.twoStopBits = twoStop;
    return t;
}

// Drives one module and one engine on a clock that moves only in runUntil() and feed(), so times
// can be compared to the microsecond. The engine's callback captures this and reads the tool
// member when called; assigning rig.tool in mid-test is therefore enough to change the tool side,
// and a Rig must not be copied or moved, since the callback would still point at the old object.
struct Rig
{
    explicit Rig(FaultOptions faults = {},
                 Ht08Module::RegisterMap regs = Ht08Module::defaultRegisters())
        : module(Ht08Module::Config{regs, {}, {}, 5}, 0),
          engine(
              module, faults, [this] { return tool; }, 5, 0)
    {
        // Start with a matching tool side, so that a test which does not touch it is heard. The
        // module knows three stop settings but the tool only one or two bits; 1.5 is mapped to
        // two, the pairing the gate test expects to work.
        tool = toolAt(module.line().baud, module.line().stop != StopBits::One);
    }

    // Runs every deadline up to endUs, recording each write with its time.
    void runUntil(qint64 endUs)
    {
        // Each pass jumps to the next deadline and lets the engine act there, so a write is
        // recorded at the time it was due and not at endUs. A step may set new deadlines, hence
        // the fresh question each time; the bound ends the loop if a deadline never moves on.
        for (int guard = 0; guard < 100000; ++guard) {
            const qint64 d = engine.nextDeadlineUs();
            if (d > endUs)
                break;
            // A deadline already past is served at the present time; the clock must not run
            // backwards.
            now = std::max(now, d);
            step();
        }
        now = std::max(now, endUs);
        step();
    }
    void step()
    {
        const QByteArray b = engine.advance(now);
        if (!b.isEmpty()) {
            writes.append({now, b});
            stream += b;
        }
    }
    void feed(const QByteArray &bytes, qint64 atUs)
    {
        // Whatever falls due before the bytes arrive has to happen first, such as the end of a
        // silence at 11.98 ms before a byte fed at 13 ms; otherwise the engine would see the two
        // in the wrong order.
        runUntil(atUs);
        engine.receive(bytes, now);
        step();
    }

    // Declaration order is initialisation order: module and tool must stand before engine, whose
    // constructor receives the one and a callback that reads the other.
    Ht08Module module;
    ToolLine tool;
    SimEngine engine;
    qint64 now = 0;
    QList<std::pair<qint64, QByteArray>> writes;
    QByteArray stream;
};

} // namespace

// QTest calls each private slot, once per row where a slot of the same name ending in _data
// exists. Each test builds its own Rig, so no state passes from one row to the next.
class TestSimEngine : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void pacing_data();
    void pacing();
    void gate_data();
    void gate();
    void delayAndSplit_data();
    void delayAndSplit();
    void badCrc_data();
    void badCrc();
    void silent();
    void noiseStaysBetweenFrames();
    void restartChangesWhatIsHeard();
    void replyGarbledWhenSideChanges_data();
    void replyGarbledWhenSideChanges();
    void toolSideDescribed_data();
    void toolSideDescribed();
};

void TestSimEngine::framing_data()
{
    // atUs[i] is the time at which chunks[i] is handed over whole; baudCode is the module's
    // register code, where 5 selects 9600 and 2 selects 1200.
    QTest::addColumn<QList<int>>("atUs");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("replies");
    QTest::addColumn<int>("baudCode");

    const QByteArray read = request(1, 3, 0x28, 1);
    const QByteArray stray = QByteArray::fromHex("00");
    // At 9600 a byte takes 1.04 ms of wire and 3.5 characters 3.6 ms: the request's 8 bytes,
    // handed over at once, leave the wire at 8.3 ms, and the silence ends at 11.9 ms.
    QTest::newRow("one piece") << QList<int>{0} << QByteArrayList{read} << 1 << 5;
    // The first three bytes occupy the wire until 3.1 ms, so the piece handed over at 1 ms queues
    // behind them and no gap arises.
    QTest::newRow("two pieces 1 ms apart")
        << QList<int>{0, 1000} << QByteArrayList{read.left(3), read.mid(3)} << 1 << 5;
    QTest::newRow("two pieces 10 ms apart")
        << QList<int>{0, 10000} << QByteArrayList{read.left(3), read.mid(3)} << 0 << 5;
    QTest::newRow("garbage, silence, request")
        << QList<int>{0, 10000} << QByteArrayList{QByteArray::fromHex("FF0103"), read} << 1 << 5;
    QTest::newRow("garbage glued to a request")
        << QList<int>{0} << QByteArrayList{QByteArray::fromHex("FF") + read} << 0 << 5;
    QTest::newRow("a byte glued to a request")
        << QList<int>{0} << QByteArrayList{read + stray} << 0 << 5;
    QTest::newRow("a byte while the request is on the wire")
        << QList<int>{0, 5000} << QByteArrayList{read, stray} << 0 << 5;
    QTest::newRow("a byte within the silence after it")
        << QList<int>{0, 11000} << QByteArrayList{read, stray} << 0 << 5;
    // By 13 ms the request has been taken, about 1 ms earlier; the stray byte starts a frame of
    // its own and does not cancel the pending reply.
    QTest::newRow("a byte after the silence")
        << QList<int>{0, 13000} << QByteArrayList{read, stray} << 1 << 5;
    QTest::newRow("two requests glued together are no frame")
        << QList<int>{0} << QByteArrayList{read + request(0, 3, 0, 5)} << 0 << 5;
    QTest::newRow("two requests a silence apart")
        << QList<int>{0, 13000} << QByteArrayList{read, request(0, 3, 0, 5)} << 2 << 5;
    // Four bytes only: the end of a frame is found by silence and not by an expected length, and
    // the reply counted here need not be a success.
    QTest::newRow("short frame ends at the silence")
        << QList<int>{0} << QByteArrayList{withCrc(QByteArray::fromHex("0111"))} << 1 << 5;
    // 300 bytes keep the wire busy for 312 ms.
    QTest::newRow("overlong garbage")
        << QList<int>{0, 1000} << QByteArrayList{QByteArray(300, '\x55'), read} << 0 << 5;
    QTest::newRow("after overlong garbage")
        << QList<int>{0, 320000} << QByteArrayList{QByteArray(300, '\x55'), read} << 1 << 5;
    // At 1200 baud a byte takes 8.3 ms and 3.5 characters 29 ms.
    QTest::newRow("1200: pieces 10 ms apart")
        << QList<int>{0, 10000} << QByteArrayList{read.left(3), read.mid(3)} << 1 << 2;
    QTest::newRow("1200: pieces 40 ms apart, line idle 15 ms")
        << QList<int>{0, 40000} << QByteArrayList{read.left(3), read.mid(3)} << 1 << 2;
    QTest::newRow("1200: pieces 60 ms apart, line idle 35 ms")
        << QList<int>{0, 60000} << QByteArrayList{read.left(3), read.mid(3)} << 0 << 2;
}

void TestSimEngine::framing()
{
    QFETCH(QList<int>, atUs);
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, replies);
    QFETCH(int, baudCode);
    auto regs = Ht08Module::defaultRegisters();
    regs[Reg::BaudCode] = quint16(baudCode);
    Rig rig({}, regs);
    for (qsizetype i = 0; i < chunks.size(); ++i)
        rig.feed(chunks[i], atUs[i]);
    rig.runUntil(500000);
    QCOMPARE(rig.engine.repliesSent(), replies);
}

void TestSimEngine::pacing_data()
{
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");
    // Bits per character divided by the rate, rounded to whole microseconds: 8N1 has 10 bits, so
    // 10 / 9600 s gives 1041.7, stored as 1042; a parity bit or a second stop bit makes it 11 bits
    // and 1146.
    QTest::addColumn<qint64>("charUs");

    QTest::newRow("1200 8N1") << 2 << 0 << 0 << qint64(8333);
    QTest::newRow("9600 8N1") << 5 << 0 << 0 << qint64(1042);
    QTest::newRow("9600 8E1") << 5 << 2 << 0 << qint64(1146);
    QTest::newRow("9600 8N2") << 5 << 0 << 2 << qint64(1146);
    QTest::newRow("115200 8N1") << 11 << 0 << 0 << qint64(87);
}

void TestSimEngine::pacing()
{
    QFETCH(int, baudCode);
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(qint64, charUs);
    auto regs = Ht08Module::defaultRegisters();
    regs[Reg::BaudCode] = quint16(baudCode);
    regs[Reg::ParityCode] = quint16(parity);
    regs[Reg::StopCode] = quint16(stop);
    Rig rig({}, regs);
    QCOMPARE(charTimeUs(rig.module.line()), charUs);

    rig.feed(request(1, 3, 0x28, 8), 1000);
    rig.runUntil(2'000'000);
    QCOMPARE(rig.stream.size(), 21);
    // Request on the wire, the silence that ends it, turnaround, then one byte per character.
    const qint64 start =
        1000 + 8 * charUs + RtuFramer::silenceFor(charUs) + SimEngine::kTurnaroundUs;
    // The first byte is written when its character time is over, not when it begins; at 9600 8N1
    // that is 1042 us after start.
    QCOMPARE(rig.writes.front().first, start + charUs);
    QCOMPARE(rig.writes.back().first, start + 21 * charUs);
    // Faster than a character per millisecond the number of writes is left open, so bytes may
    // share one; the total and the last time still hold.
    if (charUs > 1000)
        QCOMPARE(rig.writes.size(), 21);
}

void TestSimEngine::gate_data()
{
    QTest::addColumn<ToolLine>("tool");
    QTest::addColumn<int>("moduleStop");
    QTest::addColumn<bool>("heard");

    ToolLine cs7 = toolAt(9600);
    cs7.dataBits = 7;
    ToolLine echo = toolAt(9600);
    echo.echo = true;
    ToolLine parity = toolAt(9600);
    parity.parity = true;
    ToolLine splitSpeed = toolAt(9600);
    splitSpeed.inSpeed = 19200;

    QTest::newRow("9600 8N1") << toolAt(9600) << 0 << true;
    QTest::newRow("19200") << toolAt(19200) << 0 << false;
    QTest::newRow("pty default 38400") << toolAt(38400) << 0 << false;
    QTest::newRow("2 stop bits to a 1 stop module") << toolAt(9600, true) << 0 << false;
    QTest::newRow("1 stop bit to a 2 stop module") << toolAt(9600) << 2 << false;
    QTest::newRow("2 stop bits to a 1.5 stop module") << toolAt(9600, true) << 1 << true;
    QTest::newRow("7 data bits") << cs7 << 0 << false;
    QTest::newRow("echo on") << echo << 0 << false;
    // Parity set on the tool against none in the module still passes the gate, unlike a mismatch
    // in data bits, echo, stop bits or rates.
    QTest::newRow("parity is not seen") << parity << 0 << true;
    QTest::newRow("input rate differs") << splitSpeed << 0 << false;
    QTest::newRow("unreadable") << ToolLine{} << 0 << false;
}

void TestSimEngine::gate()
{
    QFETCH(ToolLine, tool);
    QFETCH(int, moduleStop);
    QFETCH(bool, heard);
    auto regs = Ht08Module::defaultRegisters();
    regs[Reg::StopCode] = quint16(moduleStop);
    Rig rig({}, regs);
    rig.tool = tool;
    rig.feed(request(1, 6, 0x3C, 77), 0);
    rig.runUntil(200000);
    QCOMPARE(rig.engine.repliesSent(), heard ? 1 : 0);
    // A request not heard changes nothing.
    QCOMPARE(rig.module.stored().at(Reg::Upper), quint16(heard ? 77 : 1000));
}

void TestSimEngine::delayAndSplit_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("splitMs");

    QTest::newRow("plain") << 0 << 0;
    QTest::newRow("delay 250") << 250 << 0;
    QTest::newRow("split 150") << 0 << 150;
    QTest::newRow("both") << 40 << 400;
}

void TestSimEngine::delayAndSplit()
{
    QFETCH(int, delayMs);
    QFETCH(int, splitMs);
    FaultOptions f;
    f.delayMs = delayMs;
    f.splitMs = splitMs;
    Rig rig(f);
    const qint64 c = charTimeUs(rig.module.line());
    rig.feed(request(1, 3, 0x28, 8), 0);
    rig.runUntil(3'000'000);
    QCOMPARE(rig.stream.size(), 21);
    QVERIFY(CheckFrameCRC(rig.stream, 21));
    QCOMPARE(rig.writes.front().first,
             8 * c + RtuFramer::silenceFor(c) + SimEngine::kTurnaroundUs + delayMs * 1000 + c);
    // Gaps are normally one character, c = 1042 us; a 150 ms split makes the longest 151042 us.
    // The pause thus comes on top of the character time and does not replace it.
    qint64 longestGap = 0;
    for (qsizetype i = 1; i < rig.writes.size(); ++i)
        longestGap = std::max(longestGap, rig.writes[i].first - rig.writes[i - 1].first);
    QCOMPARE(longestGap, splitMs * 1000 + c);
}

void TestSimEngine::badCrc_data()
{
    QTest::addColumn<int>("every");
    // good[i] tells whether the reply to request i has a valid CRC. Replies are counted from one:
    // with 3, the third is spoilt, index 2, and the fourth is good again.
    QTest::addColumn<QList<bool>>("good");

    QTest::newRow("off") << 0 << QList<bool>{true, true, true, true};
    QTest::newRow("every reply") << 1 << QList<bool>{false, false, false, false};
    QTest::newRow("every 3rd") << 3 << QList<bool>{true, true, false, true};
}

void TestSimEngine::badCrc()
{
    QFETCH(int, every);
    QFETCH(QList<bool>, good);
    FaultOptions f;
    f.badCrcEvery = every;
    Rig rig(f);
    for (int i = 0; i < good.size(); ++i) {
        const QByteArray req = request(1, 6, 0x3C, quint16(i));
        rig.stream.clear();
        rig.feed(req, i * 100000);
        rig.runUntil(i * 100000 + 90000);
        QCOMPARE(rig.stream.size(), 8);
        QCOMPARE(CheckFrameCRC(rig.stream, 8), good[i]);
        QCOMPARE(rig.stream.left(6), req.left(6));
    }
}

void TestSimEngine::silent()
{
    FaultOptions f;
    f.silent = true;
    Rig rig(f);
    QStringList notes;
    rig.engine.setLogger([&](const SimEngine::LogEntry &e) { notes << e.note; });
    // Silent means not executed as well as not answered: the write of 5 must leave the limit at
    // its default of 1000.
    rig.feed(request(1, 6, 0x3C, 5), 0);
    rig.feed(request(1, 3, 0x28, 8), 100000);
    rig.runUntil(1'000'000);
    QVERIFY(rig.stream.isEmpty());
    QCOMPARE(rig.module.stored().at(Reg::Upper), quint16(1000));
    QCOMPARE(notes.count(QStringLiteral("silent, not answered")), 2);
}

void TestSimEngine::noiseStaysBetweenFrames()
{
    FaultOptions f;
    f.noise = true;
    Rig rig(f);
    QList<QByteArray> sent;
    rig.engine.setLogger([&](const SimEngine::LogEntry &e) {
        // Plain replies are logged with an empty note; a sent entry that carries a note is left
        // out, so that the list ends up with one item per request.
        if (e.direction == SimEngine::Direction::Sent && e.note.isEmpty())
            sent << e.bytes;
    });
    const int requests = 20;
    for (int i = 0; i < requests; ++i)
        rig.feed(request(1, 6, 0x3C, quint16(i)), i * 500000 + 7000);
    rig.runUntil(requests * 500000);
    QCOMPARE(rig.engine.repliesSent(), requests);
    QCOMPARE(sent.size(), requests);
    // Every echo is on the line whole, and there is more on the line than the echoes.
    for (int i = 0; i < requests; ++i)
        QVERIFY2(rig.stream.contains(request(1, 6, 0x3C, quint16(i))),
                 qPrintable(QString::number(i)));
    QVERIFY(rig.stream.size() > requests * 8);
}

void TestSimEngine::restartChangesWhatIsHeard()
{
    Rig rig;
    rig.feed(request(1, 6, 0x1F, 6), 0); // 19200 from the next power-up
    rig.feed(request(1, 6, 0x25, kRestartGuard), 100000);
    rig.runUntil(200000);
    QCOMPARE(rig.engine.repliesSent(), 2);
    // The module is down from the moment it accepts the restart, yet the echo still goes out, at
    // the old 9600, and the tool reads it intact.
    QCOMPARE(rig.stream.right(8), request(1, 6, 0x25, kRestartGuard));

    // The restart request has ended, silence included, at 112 ms; 1 s of silence follows.
    rig.feed(request(1, 3, 0x28, 1), 600000); // still down
    // The two times bracket the power-up at 1112 ms: still down at 1110, running with 19200 at
    // 1113. The second of silence counts from the end of the request, not of its echo, and the
    // request sent in between does not extend it.
    rig.runUntil(1'110'000);
    QCOMPARE(rig.engine.repliesSent(), 2);
    QVERIFY(!rig.module.isUp());
    rig.runUntil(1'113'000);
    QCOMPARE(rig.module.line().baud, quint32(19200));
    rig.feed(request(1, 3, 0x28, 1), 1'200'000); // tool still at 9600
    rig.runUntil(1'300'000);
    QCOMPARE(rig.engine.repliesSent(), 2);
    rig.tool = toolAt(19200);
    rig.feed(request(1, 3, 0x28, 1), 1'400'000);
    rig.runUntil(1'500'000);
    QCOMPARE(rig.engine.repliesSent(), 3);
}

void TestSimEngine::replyGarbledWhenSideChanges_data()
{
    QTest::addColumn<int>("changeAtUs");  // the tool side goes to 19200 here; -1: never
    QTest::addColumn<int>("intactBytes"); // leading bytes the tool gets as sent

    // An echo at 9600: the request heard at 12.0 ms, its n-th byte back on the line at
    // 15.0 + 1.04 n ms.
    QTest::newRow("unchanged") << -1 << 8;
    QTest::newRow("changed before the reply") << 13000 << 0;
    // Bytes 1 to 3 leave at 16.0, 17.1 and 18.1 ms, before the change; the fourth is due at 19.2
    // ms and meets the new setting.
    QTest::newRow("changed mid-reply") << 19000 << 3;
    QTest::newRow("changed after the reply") << 30000 << 8;
}

void TestSimEngine::replyGarbledWhenSideChanges()
{
    QFETCH(int, changeAtUs);
    QFETCH(int, intactBytes);
    Rig rig;
    QList<SimEngine::LogEntry> sent;
    rig.engine.setLogger([&](const SimEngine::LogEntry &e) {
        if (e.direction == SimEngine::Direction::Sent)
            sent << e;
    });
    const QByteArray write = request(1, 6, 0x3C, 77);
    rig.feed(write, 0);
    if (changeAtUs >= 0) {
        rig.runUntil(changeAtUs);
        rig.tool = toolAt(19200);
    }
    rig.runUntil(500000);
    // Garbled bytes are altered, not dropped: the length stays at eight, and only the first
    // intactBytes are compared. What follows them is judged through the CRC, which must fail.
    QCOMPARE(rig.stream.size(), 8);
    QCOMPARE(rig.stream.left(intactBytes), write.left(intactBytes));
    QCOMPARE(CheckFrameCRC(rig.stream, 8), intactBytes == 8);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].bytes, rig.stream);
    QCOMPARE(sent[0].note.startsWith(u"garbled"), intactBytes < 8);

    // Back at the module's settings, the next reply is whole again.
    rig.tool = toolAt(9600);
    rig.stream.clear();
    rig.feed(write, 600000);
    rig.runUntil(700000);
    QCOMPARE(rig.stream, write);
}

void TestSimEngine::toolSideDescribed_data()
{
    QTest::addColumn<ToolLine>("tool");
    QTest::addColumn<QString>("text");

    ToolLine odd = toolAt(9600, true);
    odd.parity = true;
    odd.oddParity = true;
    ToolLine even = toolAt(19200);
    even.parity = true;
    ToolLine split = toolAt(9600);
    split.inSpeed = 1200;
    QTest::newRow("none") << toolAt(9600) << QStringLiteral("9600 8N1");
    QTest::newRow("odd, 2 stop bits") << odd << QStringLiteral("9600 8O2");
    QTest::newRow("even") << even << QStringLiteral("19200 8E1");
    QTest::newRow("input rate apart") << split << QStringLiteral("9600 8N1 (in 1200)");
    QTest::newRow("unreadable") << ToolLine{} << QStringLiteral("unreadable");
}

void TestSimEngine::toolSideDescribed()
{
    QFETCH(ToolLine, tool);
    QFETCH(QString, text);
    QCOMPARE(tool.describe(), text);
    // The verbose log says why a request went unheard in the same words.
    Rig rig;
    rig.tool = tool;
    // 4800 in both directions differs from the module's 9600, so each row goes unheard, whatever
    // else it sets. The override also removes the row's separate input rate; a ToolLine{} stays
    // unreadable.
    rig.tool.outSpeed = rig.tool.inSpeed = 4800;
    QStringList notes;
    rig.engine.setLogger([&](const SimEngine::LogEntry &e) { notes << e.note; });
    rig.feed(request(1, 3, 0x28, 1), 0);
    rig.runUntil(100000);
    QVERIFY2(notes.join(u'|').contains(rig.tool.describe()), qPrintable(notes.join(u'|')));
}

QTEST_APPLESS_MAIN(TestSimEngine)
#include "tst_simengine.moc"
