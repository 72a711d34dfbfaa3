// Frame routines and monitor texts.
#include "module1.h"
#include "monitortext.h"

#include <QTest>

// Pins down the exact output of the serial frame routines: the CRC, hex text in both directions,
// the conversions from number to register, and the Chinese lines shown in the monitor. Qt Test
// runs each private slot on its own; where a slot has a twin ending in _data, the twin fills a
// table first and the slot then runs once per row, fetching the columns by name. The slots share
// no state, so their order does not matter. Expected values are written out literally, so a change
// of wording, spacing or line breaks in a monitor text fails here.
class TestCodec : public QObject
{
    Q_OBJECT
private slots:
    void receiveMonitorText()
    {
        // fromHex skips the spaces, which only set off header, value and CRC.
        QCOMPARE(ReceiveMonitorText(QByteArray::fromHex("010302 00FD 79C5")),
                 QStringLiteral("接收: \r\n01 03 02 00 FD 79 C5"));
    }

    void exchangeMonitorTexts()
    {
        const QByteArray request = QByteArray::fromHex("010300280001 0402");
        QCOMPARE(NoReplyMonitorText(request), QStringLiteral("无应答: 01 03 00 28 00 01 04 02"));
        QCOMPARE(MismatchMonitorText(QByteArray::fromHex("020302 00FD 7A3F")),
                 QStringLiteral("接收: \r\n02 03 02 00 FD 7A 3F\r\n应答与请求不符"));
        QCOMPARE(QueueFullMonitorText(QStringLiteral("Command8")),
                 QStringLiteral("请求过多, 未发送: Command8"));
        // The 23 ms must be padded to three digits, .023, and the hour to two.
        QCOMPARE(StampedMonitorText(SendMonitorText(request), QTime(8, 5, 1, 23)),
                 QStringLiteral("08:05:01.023 发送: \r\n01 03 00 28 00 01 04 02"));
        QCOMPARE(NotSentMonitorText(request, LineBusyText()),
                 QStringLiteral("未发送: 01 03 00 28 00 01 04 02, 线路上一直有数据"));
        // Without a reason the text ends at the bracket; the next check passes one and expects it
        // after a comma.
        QCOMPARE(PortLostMonitorText(QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0")),
                 QStringLiteral("串口已断开: COM3 (/dev/ttyUSB0)"));
        QCOMPARE(PortLostMonitorText(QStringLiteral("COM5"), QStringLiteral("tcp://10.0.0.7:4001"),
                                     QStringLiteral("串口服务器关闭了连接")),
                 QStringLiteral("串口已断开: COM5 (tcp://10.0.0.7:4001), 串口服务器关闭了连接"));
        QCOMPARE(CollisionText(true),
                 QStringLiteral("多个模块同时应答: 站 0 只适用于线上只有一个模块时"));
        QCOMPARE(CollisionText(false), QStringLiteral("多个模块同时应答: 站地址重复?"));
    }

    void crcOfCheckString()
    {
        // 0x4B37 is the published check value of CRC-16/MODBUS for these nine digits.
        QCOMPARE(Crc16("123456789", 9), std::uint16_t(0x4B37));
        std::uint8_t lo = 0, hi = 0;
        CalcCRC16(QByteArray("123456789"), 9, lo, hi);
        QCOMPARE(int(lo), 0x37);
        QCOMPARE(int(hi), 0x4B);
    }

    void frames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("frame");
        QTest::newRow("read CH1") << "01 03 00 28 00 01"
                                  << "01 03 00 28 00 01 04 02";
        QTest::newRow("scan probe") << "00 03 00 00 00 05"
                                    << "00 03 00 00 00 05 84 18";
        QTest::newRow("read all") << "01 03 00 28 00 08"
                                  << "01 03 00 28 00 08 C4 04";
        // Blanks around the text are tolerated, unlike a doubled blank between bytes, which
        // badTextIsRefused covers.
        QTest::newRow("spaces around") << "  01 03 00 28 00 01   "
                                       << "01 03 00 28 00 01 04 02";
        QTest::newRow("lower case, one digit") << "1 3 0 28 0 1"
                                               << "01 03 00 28 00 01 04 02";
    }
    void frames()
    {
        QFETCH(QString, text);
        QFETCH(QString, frame);
        const auto built = BuildFrame(text);
        QVERIFY(built);
        QCOMPARE(BytesToHexText(*built), frame);
        QVERIFY(CheckFrameCRC(*built, built->size()));
    }

    void badTextIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("two spaces in a row") << "01  03";
        QTest::newRow("not hex") << "01 0G";
        QTest::newRow("over FF") << "01 100";
        QTest::newRow("sign") << "01 -1";
        // QChar::isDigit accepts this character too, so a parser relying on it would let the text
        // through.
        QTest::newRow("full-width digit") << "01 ０３";
    }
    void badTextIsRefused()
    {
        QFETCH(QString, text);
        QVERIFY(!HexTextToBytes(text, u' '));
        QVERIFY(!BuildFrame(text));
    }

    void frameCheck_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::newRow("one byte") << QByteArray::fromHex("01") << false;
        // The Modbus CRC of no data is its start value FFFF, so these two bytes would match as a
        // frame without content; the length has to rule them out.
        QTest::newRow("two bytes") << QByteArray::fromHex("FFFF") << false;
        QTest::newRow("good reply") << QByteArray::fromHex("01030200FD79C5") << true;
        // The CRC travels low byte first, so the right bytes in the wrong order must fail.
        QTest::newRow("CRC bytes swapped") << QByteArray::fromHex("01030200FDC579") << false;
        QTest::newRow("one bit off") << QByteArray::fromHex("01030200FC79C5") << false;
    }
    void frameCheck()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        QCOMPARE(CheckFrameCRC(data, data.size()), ok);
        // Asked again, the check must answer the same, so it may neither alter the buffer nor
        // carry state over.
        QCOMPARE(CheckFrameCRC(data, data.size()), ok);
    }

    void hexText()
    {
        QCOMPARE(BytesToHexText(QByteArray::fromHex("000AFF")), QStringLiteral("00 0A FF"));
        QCOMPARE(BytesToHexText({}), QString());
    }

    void twoDigitHex_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("hex");
        QTest::newRow("7") << 7.0 << "07";
        QTest::newRow("220") << 220.0 << "DC";
        // 300 is 0x12C, and only 2C is kept.
        QTest::newRow("300 keeps the low byte") << 300.0 << "2C";
        QTest::newRow("-1") << -1.0 << "FF";
        // Rounding half up would give 03 here; the 3.5 row alone could not tell the two rules
        // apart.
        QTest::newRow("2.5 rounds to even") << 2.5 << "02";
        QTest::newRow("3.5 rounds to even") << 3.5 << "04";
    }
    void twoDigitHex()
    {
        QFETCH(double, value);
        QFETCH(QString, hex);
        QCOMPARE(TwoDigitHex(value), hex);
    }

    void signedTenths_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("reg"); // -1: refused
        QTest::newRow("12.7") << 12.7 << 0x007F;
        // -0.5 is -5 tenths, in two's complement 0xFFFB.
        QTest::newRow("-0.5") << -0.5 << 0xFFFB;
        QTest::newRow("30") << 30.0 << 0x012C;
        QTest::newRow("-3.2") << -3.2 << 0xFFE0;
        QTest::newRow("0.05 rounds half to even") << 0.05 << 0x0000;
        QTest::newRow("12.5") << 12.5 << 0x007D;
        QTest::newRow("largest") << 3276.7 << 0x7FFF;
        QTest::newRow("smallest") << -3276.8 << 0x8000;
        // 32768 tenths is one more than a signed 16-bit register holds; it must be refused, not
        // wrapped to 0x8000.
        QTest::newRow("too large") << 3276.8 << -1;
        QTest::newRow("too small") << -3276.9 << -1;
    }
    void signedTenths()
    {
        QFETCH(double, value);
        QFETCH(int, reg);
        const auto r = TenthsToRegister(value);
        // Widened to int, a register lies in 0 to 65535, so -1 can stand for a refusal without
        // clashing with 0xFFFF.
        QCOMPARE(r ? int(*r) : -1, reg);
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
