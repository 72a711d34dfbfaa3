// Command line and state file of the simulator.

#include "simoptions.h"

#include <QTest>

// Checks how command-line arguments become simulator options, and how those options, a saved state
// and the defaults combine into the registers a module powers up with. The parse test is table
// driven: each row pairs arguments with a one-line summary, and the test rebuilds that summary
// from the parsed result. A new option therefore needs a row and a piece of the summary. The other
// two tests call the register and state functions directly. The tests share no state and start no
// simulator process.
class TestSimOptions : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void powerUpPrecedence();
    void stateRoundTrip();
};

void TestSimOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expect"); // summary of the result, or "error"

    QTest::newRow("defaults") << QStringList{} << "addr - baud - open 8 faults 0/0/0/0/0 v0";
    // Lower-case e is accepted and becomes code 2, and 1.5 stop bits become code 1. The summary
    // shows these codes, not the text typed.
    QTest::newRow("line") << QStringList{"--address", "17", "--baud", "56000",
                                         "--parity",  "e",  "--stop", "1.5"}
                          << "addr 17 baud 56000 parity 2 stop 1 open 8 faults 0/0/0/0/0 v0";
    QTest::newRow("faults, = form") << QStringList{"--delay=20", "--split", "150",      "--bad-crc",
                                                   "3",          "--noise", "--silent", "-v"}
                                    << "addr - baud - open 8 faults 20/150/3/1/1 v1";
    QTest::newRow("open channels")
        << QStringList{"--open", "1,3"} << "addr - baud - open 1,3 faults 0/0/0/0/0 v0";
    // The two spaces before "faults" belong there: the list of open channels is empty, so nothing
    // stands between its separators.
    QTest::newRow("no open channel")
        << QStringList{"--open", "none"} << "addr - baud - open  faults 0/0/0/0/0 v0";
    // Levels come out in channel order, whatever order they were given in. Channel 8, open by
    // default, leaves the open list because it now has a level.
    QTest::newRow("held levels")
        << QStringList{"--level", "CH3=12.5", "--level=ch8=over", "--level", "CH2=-3.2"}
        << "addr - baud - open  faults 0/0/0/0/0 v0 level 2=-3.2,3=12.5,8=over";
    // An open level ends up as an open loop, so the channel shows in the open list and not under
    // "level".
    QTest::newRow("level open") << QStringList{"--open", "none", "--level", "CH1=open"}
                                << "addr - baud - open 1 faults 0/0/0/0/0 v0";
    QTest::newRow("level channel 9") << QStringList{"--level", "CH9=1"} << "error";
    QTest::newRow("level without value") << QStringList{"--level", "CH2="} << "error";
    QTest::newRow("level not a number") << QStringList{"--level", "CH2=1,5"} << "error";
    QTest::newRow("level without CH") << QStringList{"--level", "2=1"} << "error";
    QTest::newRow("silent broadcasts")
        << QStringList{"--broadcast", "silent"}
        << "addr - baud - open 8 faults 0/0/0/0/0 v0 broadcasts silent";
    QTest::newRow("broadcast neither") << QStringList{"--broadcast=maybe"} << "error";
    QTest::newRow("address 0") << QStringList{"--address", "0"} << "error";
    QTest::newRow("baud not in the module list") << QStringList{"--baud", "9601"} << "error";
    QTest::newRow("baud 300") << QStringList{"--baud", "300"} << "error";
    QTest::newRow("parity X") << QStringList{"--parity", "X"} << "error";
    QTest::newRow("stop 3") << QStringList{"--stop", "3"} << "error";
    // 0 is what the summary shows when this fault is off, but it is refused as an explicit value.
    QTest::newRow("bad-crc 0") << QStringList{"--bad-crc", "0"} << "error";
    QTest::newRow("delay negative") << QStringList{"--delay", "-1"} << "error";
    QTest::newRow("open 9") << QStringList{"--open", "9"} << "error";
    QTest::newRow("missing value") << QStringList{"--link"} << "error";
    QTest::newRow("unknown") << QStringList{"--fast"} << "error";
}

void TestSimOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expect);
    const SimOptionsResult r = parseSimOptions(args);
    // Error rows need some message, whatever its wording, and end before the options are looked
    // at.
    if (expect == u"error") {
        QVERIFY(!r.error.isEmpty());
        return;
    }
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    const SimOptions &o = r.options;
    QStringList open;
    for (int k = 0; k < kChannels; ++k)
        if (o.openLoop[size_t(k)])
            open << QString::number(k + 1);
    // A dash marks an option that was not given. That differs from one given its default value:
    // only the former lets the state file decide at power-up.
    QString s = QStringLiteral("addr %1 baud %2")
                    .arg(o.address ? QString::number(*o.address) : QStringLiteral("-"),
                         o.baud ? QString::number(*o.baud) : QStringLiteral("-"));
    if (o.parity)
        s += QStringLiteral(" parity %1").arg(int(*o.parity));
    if (o.stop)
        s += QStringLiteral(" stop %1").arg(int(*o.stop));
    s += QStringLiteral(" open %1 faults %2/%3/%4/%5/%6 v%7")
             .arg(open.join(u','))
             .arg(o.faults.delayMs)
             .arg(o.faults.splitMs)
             .arg(o.faults.badCrcEvery)
             .arg(int(o.faults.noise))
             .arg(int(o.faults.silent))
             .arg(int(o.verbose));
    QStringList levels;
    for (int k = 0; k < kChannels; ++k) {
        const InputLevel &l = o.levels[size_t(k)];
        if (l.kind == InputLevel::Kind::Fixed)
            levels << QStringLiteral("%1=%2").arg(k + 1).arg(l.value);
        else if (l.kind == InputLevel::Kind::OverRange)
            levels << QStringLiteral("%1=over").arg(k + 1);
    }
    if (!levels.isEmpty())
        s += QStringLiteral(" level ") + levels.join(u',');
    if (!o.answerBroadcasts)
        s += QStringLiteral(" broadcasts silent");
    QCOMPARE(s, expect);
}

void TestSimOptions::powerUpPrecedence()
{
    // Defaults, then the state file, then what the command line gives.
    const Ht08Module::RegisterMap state = {
        {Reg::Address, 5}, {Reg::BaudCode, 7}, {Reg::Upper + 2, 222}};
    // The baud rate is also in the state, so code 2 must replace the stored 7. The stop bits are
    // not, so code 2 replaces the default.
    const SimOptions opt = parseSimOptions({"--baud", "1200", "--stop", "2"}).options;
    const auto regs = powerUpRegisters(opt, state);
    QCOMPARE(regs.at(Reg::Address), quint16(5));
    QCOMPARE(regs.at(Reg::BaudCode), quint16(2));
    QCOMPARE(regs.at(Reg::StopCode), quint16(2));
    QCOMPARE(regs.at(Reg::ParityCode), quint16(0));
    QCOMPARE(regs.at(quint16(Reg::Upper + 2)), quint16(222));
    // The state held Upper + 2 but not Upper itself, so this one keeps its default.
    QCOMPARE(regs.at(Reg::Upper), quint16(1000));
}

void TestSimOptions::stateRoundTrip()
{
    auto regs = Ht08Module::defaultRegisters();
    // A value with the top bit set must come back unsigned: 0xFFE0 is written as 65504, not -32.
    // Keys are four hex digits, values decimal.
    regs[quint16(Reg::Lower + 7)] = 0xFFE0;
    regs[Reg::SensorType] = 0x17;
    QCOMPARE(parseState(formatState(regs)), regs);
    QVERIFY(formatState(regs).contains("\n0057=65504\n"));

    QStringList warnings;
    const auto parsed =
        parseState("# comment\n001E=9\n0028=5\n00C8=99\n017C=x\nnonsense\n\n003C=300\n", &warnings);
    QCOMPARE(parsed, (Ht08Module::RegisterMap{{Reg::Address, 9}, {Reg::Upper, 300}}));
    QCOMPARE(warnings.size(), 4);
}

QTEST_APPLESS_MAIN(TestSimOptions)
#include "tst_simoptions.moc"
