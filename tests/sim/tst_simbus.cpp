// Several modules on one line, on fake time: who answers, and what the tool makes of replies
// that overlap on the wire.

#include "guards.h"
#include "simbus.h"
#include "simoptions.h"
#include "simtestutil.h"

#include <QTest>

using namespace SimTest;

using Expectations = QMap<int, QString>;

namespace {

// Module 1 gets this seed unchanged and later ones get seeds derived from it, so
// oneModuleAsAlone() can build a lone module with the same random values.
constexpr quint32 kBaseSeed = 5;
// Longer than a read of eight registers at 1200, with the largest skew.
constexpr qint64 kExchangeUs = 500'000;

// A bus on a clock that moves only in runUntil(). The callbacks given to the bus hold this
// object's address, so a rig must stay where it was built.
struct BusRig
{
    BusRig()
    {
        tool.valid = true;
        tool.outSpeed = tool.inSpeed = 9600;
        bus.setLogger([this](const QString &note) { notes << note; });
    }

    // The number k has to be worked out before the module joins, since its seed depends on it: the
    // first module is 1. The tool's line is read through a callback, so later changes to `tool`
    // reach modules already added.
    int add(quint8 address, FaultOptions faults = {})
    {
        auto regs = Ht08Module::defaultRegisters();
        regs[Reg::Address] = address;
        const int k = bus.size() + 1;
        const quint32 seed = moduleSeed(kBaseSeed, k);
        return bus.add(
            std::make_unique<Ht08Module>(Ht08Module::Config{regs, {}, {}, seed}, 0), faults,
            [this] { return tool; }, seed, now);
    }

    // Jumps from one deadline to the next, so each write is stamped with the time it was due, and
    // ends with the clock at endUs or later.
    void runUntil(qint64 endUs)
    {
        // The bound ends the loop if the bus keeps naming a deadline that does not advance.
        for (int guard = 0; guard < 100000; ++guard) {
            const qint64 d = bus.nextDeadlineUs();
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
        // Advances that yield nothing leave no entry, so writes.size() counts actual outputs.
        const QByteArray b = bus.advance(now);
        if (!b.isEmpty())
            writes.append({now, b});
    }
    // What the tool receives for one request.
    QByteArray transact(const QByteArray &request)
    {
        // Cleared for each request, so that the notes and writes seen afterwards belong to this
        // exchange alone.
        writes.clear();
        notes.clear();
        bus.receive(request, now);
        // The whole window is run even when the reply ends early, so late and second replies are
        // caught too. The next request then starts 500 ms after this one.
        runUntil(now + kExchangeUs);
        QByteArray got;
        for (const auto &w : writes)
            got += w.second;
        return got;
    }

    SimBus bus;
    ToolLine tool;
    qint64 now = 0;
    QList<std::pair<qint64, QByteArray>> writes;
    QStringList notes;
};

// A read reply from `station` with its CRC right and nothing after it.
bool cleanReply(const QByteArray &got, quint8 station, int words)
{
    // Five bytes frame the data: station, function, byte count and two of CRC. One register makes
    // 7 bytes, eight make 21. The size is tested first, so the indexing after it stays in range.
    return got.size() == 5 + 2 * words && quint8(got[0]) == station && got[1] == 3 &&
           CheckFrameCRC(got, got.size());
}

} // namespace

class TestSimBus : public QObject
{
    Q_OBJECT
private slots:
    void population_data();
    void population();
    void oneModuleAsAlone();
    void replyAloneIsIntact_data();
    void replyAloneIsIntact();
    void restartTouchesOneModule();
    void offLineKeepsState();
    void controlLines_data();
    void controlLines();
    void stationLists_data();
    void stationLists();
    void moduleOptionsLayered();
};

void TestSimBus::population_data()
{
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<QStringList>("control"); // lines of the control FIFO, before the requests
    // station → "clean", "garbled", "two" (two clean replies, one after the other) or "none"
    QTest::addColumn<Expectations>("expect");
    QTest::addColumn<int>("delayedModule"); // answers 50 ms late; 0 for none

    using M = Expectations;
    // Station 0 is answered by whichever modules are on line, with 0 as the station in the reply:
    // clean from one module, garbled from several.
    QTest::newRow("one module") << QList<int>{1} << QStringList{}
                                << M{{1, "clean"}, {0, "clean"}, {2, "none"}} << 0;
    QTest::newRow("five: 1,2,3,5,7") << QList<int>{1, 2, 3, 5, 7} << QStringList{}
                                     << M{{1, "clean"}, {2, "clean"}, {3, "clean"},  {4, "none"},
                                          {5, "clean"}, {7, "clean"}, {0, "garbled"}}
                                     << 0;
    QTest::newRow("two at one address")
        << QList<int>{1, 1} << QStringList{} << M{{1, "garbled"}, {0, "garbled"}, {2, "none"}} << 0;
    // A 7-byte reply at 9600 lasts under 10 ms, so the first has ended long before the second
    // starts at 50 ms later, and both arrive whole.
    QTest::newRow("two at one address, one 50 ms late")
        << QList<int>{4, 4} << QStringList{} << M{{4, "two"}} << 2;
    QTest::newRow("none") << QList<int>{} << QStringList{} << M{{0, "none"}, {1, "none"}} << 0;
    QTest::newRow("a module added") << QList<int>{2} << QStringList{"add 1"}
                                    << M{{1, "clean"}, {2, "clean"}, {0, "garbled"}} << 0;
    QTest::newRow("a module added where one is")
        << QList<int>{1, 3} << QStringList{"add 1"} << M{{1, "garbled"}, {3, "clean"}} << 0;
    // `off` and `on` take a module's number in order of adding, while `add` takes an address. In
    // these rows the two happen to be equal.
    QTest::newRow("one taken off") << QList<int>{1, 2, 3} << QStringList{"off 2"}
                                   << M{{1, "clean"}, {2, "none"}, {3, "clean"}} << 0;
    // With module 2 silent, station 0 has a single answerer again and its reply is clean.
    QTest::newRow("one of two taken off")
        << QList<int>{1, 2} << QStringList{"off 2"} << M{{1, "clean"}, {0, "clean"}} << 0;
    QTest::newRow("taken off and back on")
        << QList<int>{1, 2} << QStringList{"off 2", "on 2"} << M{{2, "clean"}, {0, "garbled"}} << 0;
}

void TestSimBus::population()
{
    QFETCH(QList<int>, stations);
    QFETCH(QStringList, control);
    QFETCH(Expectations, expect);
    QFETCH(int, delayedModule);

    BusRig rig;
    FaultOptions late;
    late.delayMs = 50;
    // size() + 1 is the number of the module about to be added. It is at least 1, so a
    // delayedModule of 0 matches none.
    for (const int s : stations)
        rig.add(quint8(s), rig.bus.size() + 1 == delayedModule ? late : FaultOptions{});
    for (const QString &line : control) {
        const ControlCommand c = parseControlLine(line);
        QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
        // Whatever is not Add or On is treated as Off here, so the rows may hold only these three
        // commands.
        if (c.kind == ControlCommand::Kind::Add)
            rig.add(quint8(c.number));
        else
            rig.bus.setOnline(c.number, c.kind == ControlCommand::Kind::On);
    }
    for (auto it = expect.begin(); it != expect.end(); ++it) {
        const quint8 station = quint8(it.key());
        // The random ID: it differs from module to module.
        const QByteArray got = rig.transact(request(station, 3, Reg::RandomId, 1));
        const QString what = QStringLiteral("station %1: %2").arg(station).arg(got.toHex(' '));
        // Told of a collision exactly when replies overlapped.
        QCOMPARE(rig.notes.size(), *it == u"garbled" ? 1 : 0);
        if (*it == u"clean") {
            QVERIFY2(cleanReply(got, station, 1), qPrintable(what));
        } else if (*it == u"two") {
            // Two 7-byte frames end to end. They must also differ, which the random IDs ensure, or
            // one module answering twice would pass.
            QVERIFY2(cleanReply(got.left(7), station, 1) && cleanReply(got.mid(7), station, 1) &&
                         got.left(7) != got.mid(7),
                     qPrintable(what));
        } else if (*it == u"garbled") {
            QVERIFY2(!got.isEmpty(), qPrintable(what));
            // Neither the whole nor its first seven bytes may pass as a reply; the second check
            // catches an intact reply with stray bytes after it.
            QVERIFY2(!CheckFrameCRC(got, got.size()), qPrintable(what));
            QVERIFY2(!cleanReply(got.left(7), station, 1), qPrintable(what));
        } else {
            QVERIFY2(got.isEmpty(), qPrintable(what));
        }
    }
}

void TestSimBus::oneModuleAsAlone()
{
    // The same module and request with and without the bus: the same bytes at the same times.
    BusRig rig;
    rig.add(1);
    auto regs = Ht08Module::defaultRegisters();
    // kBaseSeed is what the rig's first module gets from moduleSeed(), and both sides take the
    // request at time 0; otherwise bytes or times would differ.
    Ht08Module module(Ht08Module::Config{regs, {}, {}, kBaseSeed}, 0);
    SimEngine engine(
        module, {}, [&rig] { return rig.tool; }, kBaseSeed, 0);

    QList<std::pair<qint64, QByteArray>> alone;
    const QByteArray read = request(1, 3, Reg::Physical, 8);
    engine.receive(read, 0);
    rig.transact(read);
    for (qint64 now = 0; now <= kExchangeUs;) {
        const QByteArray b = engine.advance(now);
        if (!b.isEmpty())
            alone.append({now, b});
        // Goes to the next deadline, but by at least 1 µs so the loop always advances, and no
        // further than just past the window, so an idle engine ends it.
        now = std::max(now + 1, std::min(engine.nextDeadlineUs(), kExchangeUs + 1));
    }
    QCOMPARE(rig.writes, alone);
    // One write per byte: 3 of header, 16 of data, 2 of CRC. This also keeps two empty lists from
    // counting as equal.
    QCOMPARE(alone.size(), 21);
}

void TestSimBus::replyAloneIsIntact_data()
{
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");

    // The slowest row: 21 bytes of 10 bits at 1200 take 175 ms, well inside the exchange window.
    QTest::newRow("1200 8N1") << 2 << 0 << 0;
    QTest::newRow("9600 8E1") << 5 << 2 << 0;
    QTest::newRow("9600 8O1.5") << 5 << 1 << 1;
    QTest::newRow("115200 8N2") << 11 << 0 << 2;
}

void TestSimBus::replyAloneIsIntact()
{
    // Every byte value, at every framing, read back by the tool's UART as it was sent.
    QFETCH(int, baudCode);
    QFETCH(int, parity);
    QFETCH(int, stop);
    BusRig rig;
    auto regs = Ht08Module::defaultRegisters();
    regs[Reg::BaudCode] = quint16(baudCode);
    regs[Reg::ParityCode] = quint16(parity);
    regs[Reg::StopCode] = quint16(stop);
    // Each channel gets its own value, so a register read from the wrong place shows: 0x1234,
    // 0x2468 and so on. The eighth, 0x91A0, still fits 16 bits.
    for (int k = 0; k < kChannels; ++k)
        regs[quint16(Reg::Upper + k)] = quint16(0x1234 * (k + 1));
    // Added directly, as BusRig::add() would start from the default registers and change only the
    // address.
    rig.bus.add(
        std::make_unique<Ht08Module>(Ht08Module::Config{regs, {}, {}, 1}, 0), {},
        [&rig] { return rig.tool; }, 1, 0);
    const LineSettings line = rig.bus.module(1).line();
    // The tool follows the module's own idea of its line, set after the module was added. It knows
    // only one or two stop bits, so 1.5 counts as two.
    rig.tool.outSpeed = rig.tool.inSpeed = line.baud;
    rig.tool.twoStopBits = line.stop != StopBits::One;
    const QByteArray got = rig.transact(request(1, 3, Reg::Upper, 8));
    QVERIFY(cleanReply(got, 1, 8));
    for (int k = 0; k < kChannels; ++k)
        QCOMPARE(wordAt(got, 3 + 2 * k), quint16(0x1234 * (k + 1)));
}

void TestSimBus::restartTouchesOneModule()
{
    BusRig rig;
    rig.add(1);
    rig.add(2);
    QVERIFY(!rig.transact(request(2, 6, Reg::Restart, kRestartGuard)).isEmpty());
    // The exchange has already moved the clock 500 ms and the module is still restarting. Module 2
    // is asked straight away, before module 1, because every further exchange gives it another 500
    // ms to come up.
    QVERIFY(!rig.bus.module(2).isUp());
    QVERIFY(rig.bus.module(1).isUp());
    QVERIFY(rig.transact(request(2, 3, Reg::RandomId, 1)).isEmpty());
    QVERIFY(cleanReply(rig.transact(request(1, 3, Reg::RandomId, 1)), 1, 1));
}

void TestSimBus::offLineKeepsState()
{
    BusRig rig;
    rig.add(1);
    rig.add(2);
    QVERIFY(!rig.transact(request(2, 6, Reg::Upper, 777)).isEmpty());
    rig.bus.setOnline(2, false);
    // Off line, the write of 555 gets no answer and must not reach the registers either: 777 stays
    // stored.
    QVERIFY(rig.transact(request(2, 6, Reg::Upper, 555)).isEmpty());
    QCOMPARE(rig.bus.module(2).stored().at(Reg::Upper), quint16(777));
    // Only the write of 777 counts as a change; module 1 was never written to.
    QCOMPARE(rig.bus.takeStoredChanged(), QList<int>{2});
    rig.bus.setOnline(2, true);
    const QByteArray got = rig.transact(request(2, 3, Reg::Upper, 1));
    QVERIFY(cleanReply(got, 2, 1));
    QCOMPARE(wordAt(got, 3), quint16(777));
    // A module taken off while it answers stops at once.
    rig.bus.receive(request(2, 3, Reg::Upper, 8), rig.now);
    // At 9600 a 21-byte reply needs about 22 ms, so 15 ms stops the clock before it can be
    // complete.
    rig.runUntil(rig.now + 15'000);
    rig.writes.clear();
    rig.bus.setOnline(2, false);
    rig.runUntil(rig.now + kExchangeUs);
    QVERIFY(rig.writes.size() < 21);
    // Module 1 is idle, so a deadline left here could only come from the reply that was cut off.
    QCOMPARE(rig.bus.nextDeadlineUs(), SimBus::kNever);
}

void TestSimBus::controlLines_data()
{
    QTest::addColumn<QString>("line");
    // -1 stands for a line that must be refused; it is no value of the enum.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");

    using K = ControlCommand::Kind;
    QTest::newRow("off 2") << "off 2" << int(K::Off) << 2;
    QTest::newRow("on 12, spaced") << "  on   12 " << int(K::On) << 12;
    QTest::newRow("add 1") << "add 1" << int(K::Add) << 1;
    QTest::newRow("add 247") << "add 247" << int(K::Add) << 247;
    QTest::newRow("list") << "list" << int(K::List) << 0;
    // An empty line is no error. It shares Kind::None with refused lines, and only the error text
    // tells them apart.
    QTest::newRow("empty") << "" << int(K::None) << 0;
    // Addresses run from 1 to 247; this row and the next lie just outside each end.
    QTest::newRow("add 0") << "add 0" << -1 << 0;
    QTest::newRow("add 248") << "add 248" << -1 << 0;
    QTest::newRow("off 0") << "off 0" << -1 << 0;
    QTest::newRow("off") << "off" << -1 << 0;
    QTest::newRow("off 1 2") << "off 1 2" << -1 << 0;
    QTest::newRow("reboot 1") << "reboot 1" << -1 << 0;
}

void TestSimBus::controlLines()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(int, number);
    const ControlCommand c = parseControlLine(line);
    if (kind < 0) {
        // A refused line yields no command as well as an error, so acting on the kind alone does
        // nothing.
        QCOMPARE(c.kind, ControlCommand::Kind::None);
        QVERIFY(!c.error.isEmpty());
        return;
    }
    QVERIFY(c.error.isEmpty());
    QCOMPARE(int(c.kind), kind);
    QCOMPARE(c.number, number);
}

void TestSimBus::stationLists_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("stations"); // empty: refused

    QTest::newRow("1-3,5,7") << QStringList{"--stations", "1-3,5,7"} << QList<int>{1, 2, 3, 5, 7};
    // A repeated address is accepted and kept twice: it puts two modules at one address.
    QTest::newRow("1,1") << QStringList{"--stations=1,1"} << QList<int>{1, 1};
    QTest::newRow("247") << QStringList{"--stations", "247"} << QList<int>{247};
    QTest::newRow("3-1") << QStringList{"--stations", "3-1"} << QList<int>{};
    QTest::newRow("0-2") << QStringList{"--stations", "0-2"} << QList<int>{};
    QTest::newRow("1,,2") << QStringList{"--stations", "1,,2"} << QList<int>{};
    QTest::newRow("with --address")
        << QStringList{"--stations", "1,2", "--address", "3"} << QList<int>{};
    QTest::newRow("--module 2 with --state")
        << QStringList{"--stations", "1,2", "--module", "2:--state x"} << QList<int>{};
    QTest::newRow("--module without a number")
        << QStringList{"--stations", "1,2", "--module", "--delay=5"} << QList<int>{};
    // A mistake inside one module's options refuses the whole command line, though the rest of it
    // is valid.
    QTest::newRow("--module 2 with a bad delay")
        << QStringList{"--stations", "1,2", "--module", "2:--delay=x"} << QList<int>{};
}

void TestSimBus::stationLists()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, stations);
    const SimOptionsResult r = parseSimOptions(args);
    // One comparison covers both directions: an error exactly when the row expects no stations.
    QCOMPARE(r.error.isEmpty(), !stations.isEmpty());
    QList<int> got;
    for (const quint8 s : r.options.stations)
        got << s;
    if (!stations.isEmpty())
        QCOMPARE(got, stations);
}

void TestSimBus::moduleOptionsLayered()
{
    // Options outside --module apply to all three modules, and a module's own are laid over them.
    const SimOptionsResult r = parseSimOptions(
        {"--stations", "1-3", "--delay", "20", "--baud", "19200", "--module",
         "2:--silent --delay=50 --open 1,2", "--module", "3:--baud 9600", "--seed", "9"});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    const SimOptions one = moduleOptions(r.options, 1, 1);
    const SimOptions two = moduleOptions(r.options, 2, 2);
    const SimOptions three = moduleOptions(r.options, 3, 3);
    QCOMPARE(one.faults.delayMs, 20);
    QVERIFY(!one.faults.silent);
    // The module's own delay replaces the common 20 rather than adding to it.
    QCOMPARE(two.faults.delayMs, 50);
    QVERIFY(two.faults.silent);
    // Channels are counted from 1 on the command line and from 0 in the array: "1,2" sets elements
    // 0 and 1, the rest stay false.
    QCOMPARE(two.openLoop, (std::array<bool, kChannels>{true, true}));
    QCOMPARE(*one.baud, 19200u);
    QCOMPARE(*three.baud, 9600u);
    QCOMPARE(*three.address, quint16(3));
    QCOMPARE(one.seed, std::optional<quint32>(9));
    // The first module keeps the given seed, so a run with one module is the same with or without
    // the bus; later modules each need another, or their random IDs would match.
    QCOMPARE(moduleSeed(9, 1), 9u);
    QVERIFY(moduleSeed(9, 2) != moduleSeed(9, 3));
    QVERIFY(moduleSeed(9, 2) != 9u);
}

QTEST_GUILESS_MAIN(TestSimBus)
#include "tst_simbus.moc"
