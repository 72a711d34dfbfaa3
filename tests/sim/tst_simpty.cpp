// The real simulator on a pseudo-terminal: line-settings gate, pacing, link, signals, state file.

#include "simtestutil.h"
#include "toolport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace SimTest;

// Starts the simulator as a separate process, opens the device it reports as a master would, and
// checks the Modbus RTU replies, the log, the exit code and the files left behind. A typical test
// starts the process, opens and configures the port, exchanges frames, and then stops the process
// if it needs the exit code or the final files. Tests share nothing, since each starts its own
// simulator. The command-line test differs: it runs the program to its end and opens no port.
class TestSimPty : public QObject
{
    Q_OBJECT
private slots:
    void gate_data();
    void gate();
    void portReopened();
    void endsOnSignal_data();
    void endsOnSignal();
    void stateFile();
    void commandLine_data();
    void commandLine();
    void strictFraming();
    void replyGarbledAfterRateChange();
    void heldLevels();
    void verboseNamesParity();
    void lineOfModules();
};

void TestSimPty::gate_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("toolSpeed");   // Bxxxx; 0: leave the side as the pty made it
    QTest::addColumn<unsigned>("custom"); // > 0: this rate through termios2
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<int>("baud"); // the rate the reply is paced at; 0: no reply

    QTest::newRow("9600 8N1") << QStringList{} << int(B9600) << 0u << false << 9600;
    QTest::newRow("19200 to a 9600 module") << QStringList{} << int(B19200) << 0u << false << 0;
    // With speed 0 the port is opened but not configured, so it keeps the 38400 a Linux
    // pseudo-terminal starts with. The next row sets the module to that rate and does get a reply.
    QTest::newRow("side not configured (38400)") << QStringList{} << 0 << 0u << false << 0;
    QTest::newRow("module at 38400, side not configured")
        << QStringList{"--baud", "38400"} << 0 << 0u << false << 38400;
    QTest::newRow("2 stop bits both")
        << QStringList{"--stop", "2"} << int(B9600) << 0u << true << 9600;
    QTest::newRow("1 stop bit to a 2 stop module")
        << QStringList{"--stop", "2"} << int(B9600) << 0u << false << 0;
    // 56000 has no Bxxxx constant, so the custom rate must take the place of the B9600 given here.
    QTest::newRow("56000 through termios2")
        << QStringList{"--baud", "56000"} << int(B9600) << 56000u << false << 56000;
    // The rates are less than 3 % apart, which a real receiver might tolerate, but the gate wants
    // an exact match.
    QTest::newRow("57600 to a 56000 module")
        << QStringList{"--baud", "56000"} << int(B57600) << 0u << false << 0;
    QTest::newRow("1200, paced") << QStringList{"--baud", "1200"} << int(B1200) << 0u << false
                                 << 1200;
}

void TestSimPty::gate()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, toolSpeed);
    QFETCH(unsigned, custom);
    QFETCH(bool, twoStop);
    QFETCH(int, baud);
    SimProcess sim;
    QVERIFY(sim.start(simArgs));
    ToolPort port;
    QVERIFY(port.open(sim.device));
    if (toolSpeed)
        QVERIFY(port.configure(speed_t(toolSpeed), twoStop, custom));

    qint64 elapsed = 0;
    // Rows that expect silence use a 300 ms limit to keep the run short; the others get 1500 ms.
    const QByteArray reply = port.transact(request(1, 3, 0x28, 1), baud ? 1500 : 300, &elapsed);
    if (baud == 0) {
        QVERIFY2(reply.isEmpty(), reply.toHex(' ').constData());
        return;
    }
    // Address, function, byte count, one register of two bytes and two bytes of CRC make 7.
    QCOMPARE(reply.size(), 7);
    QVERIFY(CheckFrameCRC(reply, 7));
    QCOMPARE(reply.left(3), QByteArray::fromHex("010302"));
    // Request and reply take their wire time at least (15 bytes of 10 or 11 bits).
    const double wireMs = 15 * 10 * 1000.0 / baud;
    qInfo("reply after %lld ms, wire time %.1f ms", elapsed, wireMs);
    QVERIFY(elapsed >= qint64(wireMs));
}

void TestSimPty::portReopened()
{
    SimProcess sim;
    QVERIFY(sim.start({}));
    // The same process must serve a new port object each time, so a tool can come and go without a
    // restart of the simulator.
    for (int session = 0; session < 3; ++session) {
        ToolPort port;
        QVERIFY(port.open(sim.device));
        QVERIFY(port.configure(B9600, false));
        // Station 0 gets an answer here, as one module is on the line. Five registers give 3 + 10
        // + 2 = 15 bytes.
        QCOMPARE(port.transact(request(0, 3, 0x00, 5), 1500).size(), 15);
    }
}

void TestSimPty::endsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSimPty::endsOnSignal()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    SimProcess sim;
    QVERIFY(sim.start({"--link", link, "-v"}));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.device);
    ToolPort port;
    QVERIFY(port.open(link));
    QVERIFY(port.configure(B9600, false));
    QCOMPARE(port.transact(request(1, 3, 0x1E, 1), 1500),
             withCrc(QByteArray::fromHex("0103020001")));
    port.close();
    // Exit code 0 shows that the signal led to an orderly end, which is also what removes the
    // link.
    QCOMPARE(sim.stop(signal), 0);
    // exists() follows the link and is false for a dangling one, so isSymLink() is needed to
    // notice a link left behind.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    // -v logged the frames both ways.
    const QByteArray log = sim.stderrText();
    QVERIFY2(log.contains("RX 01 03 00 1E 00 01") && log.contains("TX 01 03 02 00 01"),
             log.constData());
}

void TestSimPty::stateFile()
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("ht08.state"));
    {
        SimProcess sim;
        QVERIFY(sim.start({"--state", state}));
        ToolPort port;
        QVERIFY(port.open(sim.device));
        QVERIFY(port.configure(B9600, false));
        // A reply to function 6 repeats the request, so the frame sent is also the one expected.
        const QByteArray write = request(1, 6, 0x3C, 300);
        QCOMPARE(port.transact(write, 1500), write);
        // This changes the station address from 1 to 12. The request still goes to 1, the address
        // in force when it arrives.
        QCOMPARE(port.transact(request(1, 6, 0x1E, 12), 1500).size(), 8);
        QCOMPARE(sim.stop(), 0);
    }
    QFile f(state);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("\n003C=300\n"));

    SimProcess sim;
    QVERIFY(sim.start({"--state", state}));
    ToolPort port;
    QVERIFY(port.open(sim.device));
    QVERIFY(port.configure(B9600, false));
    // The stored address applies at this power-up.
    QCOMPARE(port.transact(request(12, 3, 0x3C, 1), 1500),
             withCrc(QByteArray::fromHex("0C0302012C")));
}

void TestSimPty::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("text"); // in stdout or stderr

    // The help has to say that parity cannot be checked, a limit of pseudo-terminals that
    // verboseNamesParity() also works around.
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("因此无法检查校验");
    QTest::newRow("bad rate") << QStringList{"--baud", "300"} << 2 << QByteArray("--baud");
    QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << QByteArray("--fast");
    // Exit code 1 stands for a failed start, 2 for arguments that were refused.
    QTest::newRow("state file in a missing folder: a start error, no device")
        << QStringList{"--state", "/nonexistent/ht08.state"} << 1
        << QByteArray("无法写入状态文件 /nonexistent/ht08.state");
}

void TestSimPty::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, text);
    const ProgramHome home;
    const ProgramRun r = RunProgram(QStringLiteral(HT08_SIM), args, home.environment(), 3000);
    // A crash has to be told apart from a nonzero exit code, so the status is checked first.
    QVERIFY(r.status == QProcess::NormalExit);
    QCOMPARE(r.exitCode, exitCode);
    // Standard output is kept apart for the device check below, while the expected text may be in
    // either stream.
    const QByteArray stdoutText = r.out;
    const QByteArray out = r.out + r.err;
    QVERIFY2(out.contains(text), out.constData());
    // A failed start names no device for a tool to open.
    QVERIFY(exitCode == 0 || !stdoutText.contains("/dev/"));
}

void TestSimPty::strictFraming()
{
    SimProcess sim;
    QVERIFY(sim.start({}));
    ToolPort port;
    QVERIFY(port.open(sim.device));
    QVERIFY(port.configure(B9600, false));
    const QByteArray read = request(1, 3, 0x1E, 1);
    // The first 8 bytes are a valid request, but the extra byte in the same burst makes the whole
    // frame invalid. A stray byte in front, as on the next line, has the same effect.
    QCOMPARE(port.transact(read + QByteArray(1, '\0'), 300), QByteArray());
    QCOMPARE(port.transact(QByteArray(1, '\xFF') + read, 300), QByteArray());
    // The plain request is answered at once, so the two rejected bursts left nothing behind that
    // could spoil it.
    QCOMPARE(port.transact(read, 1500), withCrc(QByteArray::fromHex("0103020001")));
}

void TestSimPty::replyGarbledAfterRateChange()
{
    SimProcess sim;
    // The delay must be long enough to see the request in the log and change the port's rate
    // before the reply goes out.
    constexpr int kDelayMs = 2000;
    QVERIFY(sim.start({"--delay", QString::number(kDelayMs), "-v"}));
    ToolPort port;
    QVERIFY(port.open(sim.device));
    QVERIFY(port.configure(B9600, false));
    QElapsedTimer t;
    const QByteArray write = request(1, 6, 0x3C, 77);
    // The request is sent and the reply collected in separate steps, because transact() would wait
    // for the reply and leave no room for the rate change.
    QVERIFY(port.send(write, &t));
    // Heard at 9600 (its log says so), the echo still on its way.
    QByteArray log;
    // The log is gathered over the polls, so a match split between two reads is still found.
    // Changing the rate before this point could make the request itself go unheard.
    QTRY_VERIFY_WITH_TIMEOUT((log += sim.stderrText()).contains(" RX "), kLoadedWaitMs);
    QVERIFY(port.configure(B19200, false));
    const QByteArray got = port.collect(t, kDelayMs + kLoadedWaitMs);
    // The reply is damaged, not dropped: all 8 bytes arrive, but the CRC no longer fits.
    QCOMPARE(got.size(), 8);
    QVERIFY2(!CheckFrameCRC(got, 8), got.toHex(' ').constData());
    // The write was carried out all the same.
    QVERIFY(port.configure(B9600, false));
    // The delay applies to this read too, hence the long limit. 0x4D is the 77 written above.
    QCOMPARE(port.transact(request(1, 3, 0x3C, 1), kDelayMs + kLoadedWaitMs),
             withCrc(QByteArray::fromHex("010302004D")));
}

void TestSimPty::heldLevels()
{
    SimProcess sim;
    // CH3 is 1-5V and CH8 4~20mA at power-up; CH8 is no longer open once it has a level.
    QVERIFY(sim.start({"--level", "CH3=over", "--level", "CH8=12", "--level", "CH1=open"}));
    ToolPort port;
    QVERIFY(port.open(sim.device));
    QVERIFY(port.configure(B9600, false));
    // Input registers are one per channel from 0x190, so CH3 is 0x192 and CH8 is 0x197. Over range
    // reads as 0x7FFF.
    QCOMPARE(port.transact(request(1, 3, 0x192, 1), 1500),
             withCrc(QByteArray::fromHex("0103027FFF")));
    QCOMPARE(port.transact(request(1, 3, 0x197, 1), 1500),
             withCrc(QByteArray::fromHex("0103022710")));
    // 12 mA is halfway through 4~20mA, (12 - 4) / 16 = 0.5, and 0x01F4 is 500, half of 1000.
    QCOMPARE(port.transact(request(1, 3, 0x2F, 1), 1500),
             withCrc(QByteArray::fromHex("01030201F4")));
    // CH1 is 0~5V: an open wire reads 0 V.
    QCOMPARE(port.transact(request(1, 3, 0x190, 1), 1500),
             withCrc(QByteArray::fromHex("0103020000")));
}

void TestSimPty::verboseNamesParity()
{
    SimProcess sim;
    QVERIFY(sim.start({"-v", "--parity", "E"}));
    ToolPort port;
    QVERIFY(port.open(sim.device));
    // Linux clears a pseudo-terminal's parity flag, so the tool side always reads as N.
    QVERIFY(port.configure(B19200, true));
    QCOMPARE(port.transact(request(1, 3, 0x1E, 1), 300), QByteArray());
    QCOMPARE(sim.stop(), 0);
    const QByteArray log = sim.stderrText();
    QVERIFY2(log.contains("station 1, 9600 8E1"), log.constData());
    // The stop bits differ as well, 2 against 1, but the expected reason names just the baud rate.
    // The parity shown for the tool side is N, for the reason given above.
    QVERIFY2(log.contains("not heard: tool side 19200 8N2, module 9600 8E1 (baud rate differs)"),
             log.constData());
}

void TestSimPty::lineOfModules()
{
    // Two modules; the second taken off, a third added at the factory address of a third.
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("line"));
    SimProcess sim;
    QVERIFY(sim.startControlled({"--stations", "1,2", "--state", state, "--seed", "3"}));
    ToolPort port;
    QVERIFY(port.open(sim.device));
    QVERIFY(port.configure(B9600, false));
    auto read = [&](quint8 station) { return port.transact(request(station, 3, 0x21, 1), 600); };
    // The cast matters where char is signed: a station above 127 would otherwise compare as
    // negative.
    auto clean = [](const QByteArray &got, quint8 station) {
        return got.size() == 7 && quint8(got[0]) == station && CheckFrameCRC(got, 7);
    };

    QVERIFY(clean(read(1), 1));
    QVERIFY(clean(read(2), 2));
    // Both modules answer station 0 at once, so their replies collide. Bytes must arrive, but
    // without a valid CRC.
    const QByteArray both = read(0);
    QVERIFY2(!both.isEmpty() && !CheckFrameCRC(both, both.size()), both.toHex(' ').constData());
    QVERIFY(sim.control("off 2"));
    QVERIFY(read(2).isEmpty());
    // With module 2 off there is no collision, and the reply carries station 0 as asked, not the
    // module's own 1.
    QVERIFY(clean(read(0), 0));
    QVERIFY(sim.control("add 9"));
    // control() succeeds for an unknown command too. The refusal shows up in the log, checked
    // after the stop, and the line must go on working, as the next read proves.
    QVERIFY(sim.control("bogus"));
    QVERIFY(clean(read(9), 9));
    QVERIFY(sim.control("on 2"));
    QVERIFY(clean(read(2), 2));

    // This value, written to module 2 alone, is what the second run looks for.
    QCOMPARE(port.transact(request(2, 6, 0x3C, 321), 600), request(2, 6, 0x3C, 321));

    QCOMPARE(sim.stop(), 0);
    QVERIFY(!QFileInfo::exists(sim.controlPath));
    // With several modules the state path is a folder holding one file per module. The files are
    // numbered by position: station 9 is in module-3.json.
    for (const char *name : {"module-1.json", "module-2.json", "module-3.json"})
        QVERIFY2(QFileInfo::exists(QDir(state).filePath(QLatin1String(name))), name);
    QVERIFY(sim.stderrText().contains("bogus"));

    // Each module's registers come back from its own file.
    SimProcess again;
    QVERIFY(again.start({"--stations", "1,2", "--state", state}));
    ToolPort port2;
    QVERIFY(port2.open(again.device));
    QVERIFY(port2.configure(B9600, false));
    const QByteArray upper = port2.transact(request(2, 3, 0x3C, 1), 600);
    QVERIFY(clean(upper, 2));
    QCOMPARE(wordAt(upper, 3), quint16(321));
    // Module 1 still has the default 1000, so the write to module 2 did not end up in its file.
    // The data word starts at byte 3, after address, function and byte count.
    QCOMPARE(wordAt(port2.transact(request(1, 3, 0x3C, 1), 600), 3), quint16(1000));
}

QTEST_GUILESS_MAIN(TestSimPty)
#include "tst_simpty.moc"
