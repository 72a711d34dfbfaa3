// Register map, value model, own settings and their timing of the simulated module.

#include "guards.h"
#include "ht08module.h"
#include "simtestutil.h"

#include <QTest>
#include <cmath>

using namespace SimTest;

// heldLevels() takes this type from a test column, which needs it known to Qt's meta-type system;
// the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(InputLevel)

namespace {

// The tool's conversions of a raw count back to volts or milliamps, by format and type code.
double decodeP1(quint8 code, quint16 u)
{
    // Zero-based and bipolar types share a scale centred on 32767, so a 0~5V input uses its upper
    // half only: 65534 is 5 V, 32767 is 0 V. Types that start at 1, 2 or 4 use all 65536 counts:
    // 0x42 with 32768 gives 12 mA. The .0 keeps the division from being an integer one.
    switch (code) {
    case 0x2A:
    case 0x2B:
        return (u - 32767.0) * 5 / 32767;
    case 0x2C:
        return u * 4.0 / 65535 + 1;
    case 0x2D:
    case 0x2E:
        return (u - 32767.0) * 10 / 32767;
    case 0x2F:
        return u * 8.0 / 65535 + 2;
    case 0x40:
    case 0x41:
        return (u - 32767.0) * 20 / 32767;
    default:
        return u * 16.0 / 65535 + 4;
    }
}

double decodeP2(quint8 code, quint16 u)
{
    // Bipolar types are read as two's complement here, the others as an unsigned count over the
    // full scale: 0x2B with 0x8001 is -32767, thus -5 V, while 0x2A with 0xFFFF is 5 V.
    const qint16 s = qint16(u);
    switch (code) {
    case 0x2A:
        return u * 5.0 / 65535;
    case 0x2B:
        return s * 5.0 / 32767;
    case 0x2C:
        return u * 4.0 / 65535 + 1;
    case 0x2D:
        return u * 10.0 / 65535;
    case 0x2E:
        return s * 10.0 / 32767;
    case 0x2F:
        return u * 8.0 / 65535 + 2;
    case 0x40:
        return u * 20.0 / 65535;
    case 0x41:
        return s * 20.0 / 32767;
    default:
        return u * 16.0 / 65535 + 4;
    }
}

double decodeZavbus(quint8 code, quint16 u)
{
    // The step depends on the type. 0x2A needs the unsigned count, since 5 V is 50000 and would
    // turn negative as a signed value; 0x2C has the same 50000 at its top end but is signed, so it
    // can only express inputs up to about 3.6 V. 0x42 gives 10000 for 12 mA.
    const qint16 s = qint16(u);
    switch (code) {
    case 0x2A:
        return u / 10000.0;
    case 0x2C:
        return s * 4.0 / 50000 + 1;
    case 0x2F:
        return s * 8.0 / 10000 + 2;
    case 0x42:
        return s * 16.0 / 20000 + 4;
    default:
        return s / 1000.0;
    }
}

// Puts frames to the module without an engine or a line, at the millisecond time in now, which the
// test moves itself. read() and write() address station 1 and so work only while the module
// answers there; after a restart with another address, tests call handle() directly. now starts at
// 0 whatever t0 is.
struct Bench
{
    explicit Bench(qint64 t0 = 0, std::array<bool, kChannels> open = {},
                   std::array<InputLevel, kChannels> levels = {}, bool answerBroadcasts = true)
        : module(Ht08Module::Config{Ht08Module::defaultRegisters(), open, levels, 42,
                                    answerBroadcasts},
                 t0)
    {
    }
    Ht08Module::Outcome send(quint8 st, quint8 fn, quint16 a, quint16 b)
    {
        return module.handle(request(st, fn, a, b), now);
    }
    quint16 read(quint16 reg, quint8 fn = 3)
    {
        const auto out = send(1, fn, reg, 1);
        const auto w = replyWords(out.reply);
        // A check macro of QTest only leaves the function it stands in; qFatal() ends the program,
        // so no test goes on with a value that was never read.
        if (!out.answered || w.size() != 1)
            qFatal("read of %04X failed", reg);
        return w[0];
    }
    void write(quint16 reg, quint16 value)
    {
        const auto out = send(1, 6, reg, value);
        if (out.reply != request(1, 6, reg, value))
            qFatal("write of %04X refused", reg);
    }
    Ht08Module module;
    qint64 now = 0;
};

} // namespace

// Every test builds a Bench of its own from the default registers and passes time in by hand, so
// rows do not influence each other and seconds of silence cost nothing.
class TestSimModule : public QObject
{
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void notAnswered_data();
    void notAnswered();
    void broadcastsAsAModbusSlave_data();
    void broadcastsAsAModbusSlave();
    void settingsApplyAtRestart();
    void resetWindow_data();
    void resetWindow();
    void rawCountsGiveBackTheInput_data();
    void rawCountsGiveBackTheInput();
    void errorCodes_data();
    void errorCodes();
    void liveValues();
    void heldLevels_data();
    void heldLevels();
};

void TestSimModule::reads_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("exception"); // 0: a reply with count registers

    QTest::newRow("eight channels") << 3 << 0x28 << 8 << 0;
    QTest::newRow("scan probe") << 3 << 0x00 << 5 << 0;
    QTest::newRow("input registers") << 4 << 0x00 << 8 << 0;
    QTest::newRow("own settings 001E..0023") << 3 << 0x1E << 6 << 0;
    QTest::newRow("ZAVBUS block") << 3 << 0x190 << 8 << 0;
    QTest::newRow("enables") << 3 << 0x258 << 8 << 0;
    QTest::newRow("calibration") << 3 << 0x17C << 8 << 0;
    QTest::newRow("sensor type") << 3 << 0xDC << 1 << 0;
    QTest::newRow("past the channels") << 3 << 0x28 << 9 << 2;
    // 0x1E plus 7 reaches 0x25; one missing register in the range refuses the whole read.
    QTest::newRow("gap at 0024") << 3 << 0x1E << 8 << 2;
    QTest::newRow("undefined 0030") << 3 << 0x30 << 1 << 2;
    // Restart and reset exist for writing only: a read gives code 2, while a write of the wrong
    // value, in writes_data(), gives code 3.
    QTest::newRow("restart is write-only") << 3 << 0x25 << 1 << 2;
    QTest::newRow("reset is write-only") << 3 << 0x109 << 1 << 2;
    QTest::newRow("input past 0007") << 4 << 0x07 << 2 << 2;
    QTest::newRow("input register 0028") << 4 << 0x28 << 1 << 2;
    QTest::newRow("wraps past FFFF") << 3 << 0xFFFF << 2 << 2;
    QTest::newRow("count 0") << 3 << 0x28 << 0 << 3;
    // 125 is the most Modbus allows in one read. The block from 0x00 also covers undefined
    // registers such as 0x30, so code 3 in place of 2 shows that the count is judged before the
    // addresses.
    QTest::newRow("count 126") << 3 << 0x00 << 126 << 3;
    QTest::newRow("function 01") << 1 << 0x00 << 1 << 1;
    QTest::newRow("function 10") << 0x10 << 0x3C << 1 << 1;
}

void TestSimModule::reads()
{
    QFETCH(int, function);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, exception);
    Bench b;
    const auto out = b.send(1, quint8(function), quint16(start), quint16(count));
    QVERIFY(out.answered);
    QVERIFY(CheckFrameCRC(out.reply, out.reply.size()));
    QCOMPARE(exceptionCode(out.reply), exception);
    QCOMPARE(quint8(out.reply[0]), quint8(1));
    if (exception == 0) {
        QCOMPARE(quint8(out.reply[1]), quint8(function));
        QCOMPARE(out.reply.size(), 5 + 2 * count);
        QCOMPARE(replyWords(out.reply).size(), count);
    } else {
        QCOMPARE(quint8(out.reply[1]), quint8(function | 0x80));
    }
}

void TestSimModule::writes_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("exception"); // 0: echoed and read back

    QTest::newRow("upper limit 30.0") << 0x3C << 300 << 0;
    QTest::newRow("lower limit -3.2") << 0x57 << 0xFFE0 << 0;
    QTest::newRow("analog type 0~20mA") << 0xC8 << 0x40 << 0;
    QTest::newRow("analog type unknown") << 0xC9 << 0x30 << 3;
    QTest::newRow("sensor type N") << 0xDC << 0x17 << 0;
    QTest::newRow("sensor type unknown") << 0xDC << 0x18 << 3;
    QTest::newRow("calibration 12.7") << 0x17C << 127 << 0;
    QTest::newRow("calibration -12.8") << 0x183 << 0xFF80 << 0;
    // One above the largest signed byte, 127; the register is 16 bits wide, so the range has to be
    // checked explicitly.
    QTest::newRow("calibration 12.8") << 0x17C << 128 << 3;
    QTest::newRow("enable off") << 0x258 << 0 << 0;
    QTest::newRow("enable 2") << 0x258 << 2 << 3;
    QTest::newRow("address 247") << 0x1E << 247 << 0;
    QTest::newRow("address 0") << 0x1E << 0 << 3;
    QTest::newRow("address 248") << 0x1E << 248 << 3;
    QTest::newRow("baud code 2 (1200)") << 0x1F << 2 << 0;
    QTest::newRow("baud code 9 (56000)") << 0x1F << 9 << 0;
    QTest::newRow("baud code 1 (no rate)") << 0x1F << 1 << 3;
    QTest::newRow("baud code 12") << 0x1F << 12 << 3;
    QTest::newRow("stop 1.5") << 0x22 << 1 << 0;
    QTest::newRow("stop 3") << 0x22 << 3 << 3;
    QTest::newRow("parity even") << 0x23 << 2 << 0;
    QTest::newRow("parity 3") << 0x23 << 3 << 3;
    QTest::newRow("physical value is read-only") << 0x28 << 1 << 2;
    QTest::newRow("temperature is read-only") << 0x20 << 1 << 2;
    QTest::newRow("raw count is read-only") << 0x00 << 1 << 2;
    QTest::newRow("undefined 0030") << 0x30 << 1 << 2;
    QTest::newRow("restart, wrong value") << 0x25 << 1 << 3;
    QTest::newRow("reset, wrong value") << 0x109 << 1 << 3;
}

void TestSimModule::writes()
{
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(int, exception);
    Bench b;
    // Copied before the request, so that a refused write can be shown to have left all stored
    // registers alone, not just the addressed one.
    const auto before = b.module.stored();
    const QByteArray req = request(1, 6, quint16(reg), quint16(value));
    const auto out = b.module.handle(req, 0);
    QVERIFY(out.answered);
    QCOMPARE(exceptionCode(out.reply), exception);
    if (exception == 0) {
        QCOMPARE(out.reply, req);
        QVERIFY(out.storedChanged);
        QCOMPARE(b.read(quint16(reg)), quint16(value));
    } else {
        QCOMPARE(quint8(out.reply[1]), quint8(0x86));
        QVERIFY(!out.storedChanged);
        QVERIFY(b.module.stored() == before);
    }
}

void TestSimModule::notAnswered_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("answered");

    const QByteArray good = request(1, 3, 0x28, 1);
    QByteArray badCrc = good;
    badCrc[7] = char(badCrc[7] ^ 1);
    QByteArray swapped = good;
    std::swap(swapped[6], swapped[7]);

    QTest::newRow("own station") << good << true;
    QTest::newRow("station 0") << request(0, 3, 0x28, 1) << true;
    QTest::newRow("write to station 0") << request(0, 6, 0x3C, 5) << true;
    QTest::newRow("other station") << request(2, 3, 0x28, 1) << false;
    // The station is judged first: a function this module would refuse with code 1 gets no reply
    // at all when meant for another.
    QTest::newRow("other station, unknown function") << request(9, 0x2B, 0, 0) << false;
    QTest::newRow("bad CRC") << badCrc << false;
    QTest::newRow("CRC bytes swapped") << swapped << false;
    // The CRC is valid here, but a read request has 8 bytes; a wrong length is dropped without an
    // exception.
    QTest::newRow("read of 9 bytes") << withCrc(QByteArray::fromHex("01030028000100")) << false;
    QTest::newRow("too short") << QByteArray::fromHex("0103") << false;
}

void TestSimModule::notAnswered()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, answered);
    Bench b;
    const auto out = b.module.handle(frame, 0);
    QCOMPARE(out.answered, answered);
    // The first two bytes return station and function as sent, so a request to station 0 is
    // answered with 0 and not with the module's own address.
    if (answered)
        QCOMPARE(out.reply.left(2), frame.left(2));
    else
        QVERIFY(!out.note.isEmpty());
}

void TestSimModule::broadcastsAsAModbusSlave_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("upperLimitAfter"); // CH1's, 0x3C

    QTest::newRow("write to station 0: executed, no reply") << request(0, 6, 0x3C, 5) << false << 5;
    QTest::newRow("refused write to station 0: no reply")
        << request(0, 6, 0xDC, 0x18) << false << int(Ht08Module::defaultRegisters().at(0x3C));
    QTest::newRow("read from station 0: ignored")
        << request(0, 3, 0x28, 1) << false << int(Ht08Module::defaultRegisters().at(0x3C));
    QTest::newRow("write to its own station: answered") << request(1, 6, 0x3C, 7) << true << 7;
}

// With silent broadcasts the module behaves as Modbus asks of a slave.
void TestSimModule::broadcastsAsAModbusSlave()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, answered);
    QFETCH(int, upperLimitAfter);
    Bench b(0, {}, {}, false);
    const auto out = b.module.handle(frame, 0);
    QCOMPARE(out.answered, answered);
    QVERIFY(out.answered || out.reply.isEmpty());
    // Read back through station 1, which stays answered in this mode, so the stored effect shows
    // even when there was no reply.
    QCOMPARE(int(b.read(0x3C)), upperLimitAfter);
}

void TestSimModule::settingsApplyAtRestart()
{
    Bench b(0);
    b.now = 5000;
    b.write(0x1E, 7);
    b.write(0x1F, 6); // 19200
    b.write(0x22, 2);
    b.write(0x23, 2);
    // The writes reach the stored registers only; address and line in use stay as they were at
    // power-up. b.read() keeps working because of this, and register 0x1E already returns the new
    // 7.
    QCOMPARE(b.module.address(), quint8(1));
    QCOMPARE(b.module.line(), LineSettings{});
    QCOMPARE(b.read(0x1E), quint16(7));
    const quint16 id = b.read(0x21);

    const QByteArray restart = request(1, 6, 0x25, kRestartGuard);
    QCOMPARE(b.module.handle(restart, 5000).reply, restart);
    // Down at once, with the reply already handed out; the second of silence runs from the time
    // passed to handle(), 5000, to 6000.
    QVERIFY(!b.module.isUp());
    QCOMPARE(b.module.nextEventMs(), std::optional<qint64>(5000 + kRestartSilenceMs));

    // Silent through the second after the echo, to the old and the new address.
    QVERIFY(!b.module.handle(request(1, 3, 0x28, 1), 5999).answered);
    QVERIFY(!b.module.handle(request(7, 3, 0x28, 1), 5999).answered);
    b.module.tick(5999);
    QVERIFY(!b.module.isUp());

    b.module.tick(6000);
    QVERIFY(b.module.isUp());
    QCOMPARE(b.module.powerUpMs(), qint64(6000));
    QCOMPARE(b.module.address(), quint8(7));
    QCOMPARE(b.module.line(), (LineSettings{19200, Parity::Even, StopBits::Two}));
    QVERIFY(!b.module.handle(request(1, 3, 0x28, 1), 6001).answered);
    // Built by hand because Bench::read() still speaks to station 1, which no longer answers.
    const auto out = b.module.handle(request(7, 3, 0x21, 1), 6001);
    QVERIFY(out.answered);
    QVERIFY(replyWords(out.reply) !=
            QList<quint16>{id}); // a new identifier at each power-up (seeded)
}

void TestSimModule::resetWindow_data()
{
    QTest::addColumn<qint64>("restartAt"); // -1: no restart, the window counts from start
    QTest::addColumn<qint64>("sendAt");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("at power-up") << qint64(-1) << qint64(0) << true;
    QTest::newRow("at 2 s") << qint64(-1) << qint64(2000) << true;
    QTest::newRow("just after 2 s") << qint64(-1) << qint64(2001) << false;
    // Powered up again at 11000, one second after the restart request, so 12500 is 1.5 s into the
    // window and 13500 is 2.5 s. The limit itself counts as inside: 2000 passes, 2001 does not.
    QTest::newRow("1.5 s after a restart") << qint64(10000) << qint64(12500) << true;
    QTest::newRow("2.5 s after a restart") << qint64(10000) << qint64(13500) << false;
}

void TestSimModule::resetWindow()
{
    QFETCH(qint64, restartAt);
    QFETCH(qint64, sendAt);
    QFETCH(bool, accepted);
    Bench b(0);
    b.write(0x1E, 9);
    b.write(0x1F, 7); // 38400
    b.write(0x22, 2);
    b.write(0x23, 1);
    if (restartAt >= 0) {
        QVERIFY(b.module.handle(request(1, 6, 0x25, kRestartGuard), restartAt).answered);
        b.module.tick(restartAt + kRestartSilenceMs);
        QCOMPARE(b.module.address(), quint8(9));
    }
    // The address in use, which is 9 after a restart and still 1 without one, although 9 is stored
    // in both cases.
    const quint8 station = b.module.address();
    const LineSettings lineBefore = b.module.line();
    const QByteArray reset = request(station, 6, 0x109, kResetGuard);
    const auto out = b.module.handle(reset, sendAt);
    QVERIFY(out.answered);
    if (accepted) {
        QCOMPARE(out.reply, reset);
        // Unlike ordinary settings, the reset acts at once, without a restart. In the rows without
        // one, address and line were at their defaults already, so there the stored registers are
        // the real evidence.
        QCOMPARE(b.module.address(), quint8(1));
        QCOMPARE(b.module.line(), LineSettings{});
        for (auto [reg, value] : {std::pair{0x1E, 1}, {0x1F, 5}, {0x22, 0}, {0x23, 0}})
            QCOMPARE(b.module.stored().at(quint16(reg)), quint16(value));
    } else {
        QCOMPARE(exceptionCode(out.reply), 3);
        QCOMPARE(b.module.address(), station);
        QCOMPARE(b.module.line(), lineBefore);
        QCOMPARE(b.module.stored().at(Reg::Address), quint16(9));
    }
}

void TestSimModule::rawCountsGiveBackTheInput_data()
{
    QTest::addColumn<int>("code");
    for (int code : {0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x40, 0x41, 0x42})
        QTest::newRow(qPrintable(QString::number(code, 16))) << code;
}

void TestSimModule::rawCountsGiveBackTheInput()
{
    QFETCH(int, code);
    const AnalogRange *range = analogRange(quint16(code));
    QVERIFY(range);
    Bench b;
    // Limits other than the defaults, one negative, so that scaling and offset both show: the span
    // is 50.0 + 20.0, or 700 tenths.
    b.write(0x3C, 500);           // upper 50.0
    b.write(0x50, quint16(-200)); // lower -20.0
    b.write(0xC8, quint16(code));
    for (qint64 t : {1000, 17000, 33000}) {
        b.now = t;
        const double x = b.module.input(0, t);
        QVERIFY(x > range->low && x < range->high);
        // Wider than the coarsest step of the three scales, 0.001 for ZAVBUS counts in
        // thousandths, so rounding passes but a wrong scale does not.
        const double tol = 0.002;
        QVERIFY2(std::abs(decodeP1(quint8(code), b.read(0x00)) - x) < tol, "protocol 1");
        QVERIFY2(std::abs(decodeP2(quint8(code), b.read(0x00, 4)) - x) < tol, "protocol 2");
        QVERIFY2(std::abs(decodeZavbus(quint8(code), b.read(0x190)) - x) < tol, "ZAVBUS");
        // Linear between the limits: 12 mA on 4~20mA is half the span, -200 + 0.5 * 700 = 150,
        // read as 15.0. The register is a whole number of tenths, hence the allowance of 0.5.
        const double physical = -200 + (x - range->low) / range->span() * 700;
        QVERIFY2(std::abs(qint16(b.read(0x28)) - physical) <= 0.5, "physical value");
    }
}

void TestSimModule::errorCodes_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("physical"); // -1: a number, not the error code
    QTest::addColumn<int>("zavbus");   // -1: a count, not a status

    QTest::newRow("disabled 0~5V") << 0 << 0x2A << false << false << 0xF800 << 0x7FF0;
    QTest::newRow("disabled 4~20mA") << 7 << 0x42 << false << false << 0xF800 << 0x7FF0;
    QTest::newRow("open 4~20mA") << 7 << 0x42 << true << true << 0xF800 << 0x7FF0;
    QTest::newRow("open 1-5V") << 2 << 0x2C << true << true << 0xF800 << 0x7FF0;
    // A type that starts at zero cannot tell an open loop from a real 0 V, so it yields a plain 0;
    // 4~20mA and 1-5V can, because their lowest valid signal is above zero.
    QTest::newRow("open 0~10V reads 0 V") << 3 << 0x2D << true << true << 0 << 0;
    QTest::newRow("live 4~20mA") << 7 << 0x42 << true << false << -1 << -1;
    // At 3.84 V the 1-5V count does not fit below the status codes.
    QTest::newRow("1-5V beyond the ZAVBUS counts") << 5 << 0x2C << true << false << -1 << 0x7FFF;
}

void TestSimModule::errorCodes()
{
    QFETCH(int, channel);
    QFETCH(int, code);
    QFETCH(bool, enabled);
    QFETCH(bool, open);
    QFETCH(int, physical);
    QFETCH(int, zavbus);
    std::array<bool, kChannels> openLoop{};
    openLoop[size_t(channel)] = open;
    Bench b(0, openLoop);
    b.write(quint16(0xC8 + channel), quint16(code));
    b.write(quint16(0x258 + channel), enabled ? 1 : 0);
    const quint16 p = b.read(quint16(0x28 + channel));
    const quint16 z = b.read(quint16(0x190 + channel));
    if (physical >= 0)
        QCOMPARE(p, quint16(physical));
    else
        QVERIFY(p != 0xF800);
    if (zavbus >= 0)
        QCOMPARE(z, quint16(zavbus));
    else
        QVERIFY(z < 0x7FF0);
    // The all-channels read carries the same value in the channel's place.
    const auto all = replyWords(b.send(1, 3, 0x28, 8).reply);
    QCOMPARE(all.size(), 8);
    if (physical >= 0)
        QCOMPARE(all[channel], quint16(physical));
}

void TestSimModule::liveValues()
{
    Bench b;
    // Inputs drift: raw counts differ from one read to the next, values stay near their level.
    b.now = 1000;
    const quint16 first = b.read(0x00);
    const quint16 firstPhysical = b.read(0x28);
    b.now = 6000;
    QVERIFY(b.read(0x00) != first);
    // Five seconds of drift must change the raw count but move the value by less than 6.0; the
    // casts keep a pair of readings on either side of zero close together.
    QVERIFY(std::abs(qint16(b.read(0x28)) - qint16(firstPhysical)) < 60);

    const qint16 temp = qint16(b.read(0x20));
    QVERIFY(temp > 250 && temp < 400);
    const quint16 id = b.read(0x21);
    b.now = 60000;
    QCOMPARE(b.read(0x21), id); // kept through a power-up
    QCOMPARE(b.read(0xDC), quint16(0x00));
}

void TestSimModule::heldLevels_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<InputLevel>("level");
    QTest::addColumn<int>("physical"); // tenths over the default limits 0 … 100.0
    QTest::addColumn<int>("zavbus");   // the ZAVBUS register as a signed count

    using K = InputLevel::Kind;
    QTest::newRow("4~20mA at 12 mA") << 0x42 << InputLevel{K::Fixed, 12} << 500 << 10000;
    // 21 mA lies 17 above the start of a span of 16: 17 / 16 * 1000 = 1062.5, rounded to 1063, and
    // 17 * 1250 = 21250.
    QTest::newRow("4~20mA at 21 mA, within the margin")
        << 0x42 << InputLevel{K::Fixed, 21} << 1063 << 21250;
    // OverRange puts the input at 120 % of the span, 23.2 mA here, so the physical value goes on
    // to 1200 while ZAVBUS gives its code 0x7FFF.
    QTest::newRow("4~20mA over range: short circuit")
        << 0x42 << InputLevel{K::OverRange, 0} << 1200 << 0x7FFF;
    // Both registers carry the codes of an open loop, -2048 being 0xF800 as a signed value.
    QTest::newRow("4~20mA at 1.5 mA reads open")
        << 0x42 << InputLevel{K::Fixed, 1.5} << -2048 << 0x7FF0;
    QTest::newRow("1-5V at 5.6 V is over range")
        << 0x2C << InputLevel{K::Fixed, 5.6} << 1150 << 0x7FFF;
    QTest::newRow("1-5V over range") << 0x2C << InputLevel{K::OverRange, 0} << 1200 << 0x7FFF;
    QTest::newRow("±5V at -3.2 V") << 0x2B << InputLevel{K::Fixed, -3.2} << 180 << -3200;
    // 1.2 * 10 V is 12 V, or 12000 thousandths; the ZAVBUS register gives that count and not
    // 0x7FFF.
    QTest::newRow("0~10V beyond its end is a plain count")
        << 0x2D << InputLevel{K::OverRange, 0} << 1200 << 12000;
}

void TestSimModule::heldLevels()
{
    QFETCH(int, code);
    QFETCH(InputLevel, level);
    QFETCH(int, physical);
    QFETCH(int, zavbus);
    const int k = 2;
    std::array<InputLevel, kChannels> levels{};
    levels[size_t(k)] = level;
    Bench b(0, {}, levels);
    b.write(quint16(0xC8 + k), quint16(code));
    for (qint64 t : {1000, 23000}) { // held: no drift, no jitter
        b.now = t;
        QCOMPARE(qint16(b.read(quint16(0x28 + k))), qint16(physical));
        QCOMPARE(qint16(b.read(quint16(0x190 + k))), qint16(zavbus));
    }
    // The neighbours keep drifting at their own levels.
    QVERIFY(b.read(quint16(0x28 + k + 1)) != 0xF800);
}

QTEST_APPLESS_MAIN(TestSimModule)
#include "tst_simmodule.moc"
