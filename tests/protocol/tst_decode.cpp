/*
 * Feeds literal reply frames to DecodeReply and checks texts, choices, captions, messages and
 * numbers against one expected string per row. Qt Test runs each _data slot to fill a table, then
 * runs the slot of the same name once per row. Frames come from Raw or F, and the Joined overloads
 * flatten result lists so that order and length are compared along with content. decode and rawAd
 * share one column layout and one checking body, while values looks only at the numbers. The
 * tenths text and the type tables are tested directly, without a frame.
 */
#include "decode.h"
#include "guards.h"
#include "module1.h"
#include "registers.h"
#include "values.h"

#include <QTest>

namespace {

// A frame as written, CRC included.
QByteArray Raw(const QString &hex)
{
    // The result is dereferenced unchecked, so the text must parse as hex. The CRC is typed by
    // hand, which lets a row carry a bad one: 79 C5 becomes C5 79 in "CRC swapped".
    return *HexTextToBytes(hex);
}
// A frame from its bytes before the CRC.
QByteArray F(const QString &hex)
{
    // The CRC is computed over whatever is given, so a frame cut short still passes the CRC check
    // and reaches the code that handles missing bytes.
    return *BuildFrame(hex);
}

// "CH1=25.3;CH2=-0.5" in decode order.
QString Joined(const QList<QPair<QString, QString>> &pairs)
{
    // An empty list joins to "", so a row expecting "" also proves that nothing extra was decoded.
    QStringList out;
    for (const auto &p : pairs)
        out << p.first + u'=' + p.second;
    return out.join(u';');
}
QString Joined(const QList<QPair<QString, int>> &pairs)
{
    QStringList out;
    for (const auto &p : pairs)
        out << p.first + u'=' + QString::number(p.second);
    return out.join(u';');
}

// Passed by rows whose kind does not depend on an input range. The raw AD rows use the same -1 for
// "nothing selected".
const int kNoRange = -1;

// "253 error short" in reply order: tenths, or the state of a value without a number.
QString Joined(const QList<ChannelValue> &values)
{
    QStringList out;
    for (const ChannelValue &v : values) {
        // There is no default branch. A state not listed here would add no word, and the joined
        // text would come out one entry short.
        switch (v.state) {
        case ChannelValue::State::Value:
            out << QString::number(v.tenths);
            break;
        case ChannelValue::State::Error:
            out << QStringLiteral("error");
            break;
        case ChannelValue::State::Short:
            out << QStringLiteral("short");
            break;
        case ChannelValue::State::Refused:
            out << QStringLiteral("refused");
            break;
        case ChannelValue::State::Missing:
            out << QStringLiteral("missing");
            break;
        }
    }
    return out.join(u' ');
}

} // namespace

class TestDecode : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the table for a test by name, so each _data slot must keep the name of its
    // test plus the suffix.
    void tenthsText_data();
    void tenthsText();
    void typeMaps();
    void decode_data();
    void decode();
    void values_data();
    void values();
    void rawAd_data();
    void rawAd();

private:
    // Kept out of the slots section because Qt Test would otherwise run it as a test of its own.
    void columns();
};

void TestDecode::tenthsText_data()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<QString>("text");
    QTest::newRow("253") << 0x00 << 0xFD << "25.3";
    QTest::newRow("250") << 0x00 << 0xFA << "25";
    // The two bytes form a signed 16-bit number of tenths: FF FB is -5, shown as -0.5. Whole
    // results drop the decimal, so FF F6 is -10 and shows as -1.
    QTest::newRow("-5") << 0xFF << 0xFB << "-0.5";
    QTest::newRow("0") << 0x00 << 0x00 << "0";
    QTest::newRow("-10") << 0xFF << 0xF6 << "-1";
    // One above F8 00, the word that the channel rows further down decode as an error rather than
    // a temperature.
    QTest::newRow("-2047") << 0xF8 << 0x01 << "-204.7";
    QTest::newRow("most") << 0x7F << 0xFF << "3276.7";
    QTest::newRow("least") << 0x80 << 0x00 << "-3276.8";
}

void TestDecode::tenthsText()
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(QString, text);
    // No row expects this start value, so a conversion that left v untouched would fail. The cast
    // to int below loses nothing, since a float holds every 16-bit integer exactly.
    float v = 12345;
    byte_to_Integer(v, std::uint8_t(hi), std::uint8_t(lo));
    QCOMPARE(TenthsText(int(v)), text);
}

// Each map is the inverse of the other; anything outside the table leaves outData alone.
void TestDecode::typeMaps()
{
    // One entry per table: position to code, code to position, and the number of positions, which
    // run from 0 to size - 1.
    struct Pair
    {
        bool (*toCode)(std::uint8_t, std::uint8_t &);
        bool (*toPos)(std::uint8_t, std::uint8_t &);
        int size;
    };
    const Pair pairs[] = {{ListIndex_to_type, type_to_ListIndex, 10},
                          {Analog_ListIndex_to_type, Analog_type_to_ListIndex, 9}};
    for (const Pair &p : pairs) {
        int codes = 0;
        for (int x = 0; x < 256; ++x) {
            // A marker that shows whether a failed lookup wrote to its output.
            std::uint8_t code = 0xEE;
            const bool found = p.toCode(std::uint8_t(x), code);
            QCOMPARE(found, x < p.size);
            if (!found) {
                QCOMPARE(code, 0xEE);
                continue;
            }
            // 0xEE is 238, beyond the positions of either list, so it cannot pass for a correct
            // answer.
            std::uint8_t back = 0xEE;
            QVERIFY(p.toPos(code, back));
            QCOMPARE(int(back), x);
        }
        // The loop above proved that size different codes map back. Counting over all byte values
        // proves that no further code is accepted.
        for (int c = 0; c < 256; ++c) {
            std::uint8_t pos = 0xEE;
            if (p.toPos(std::uint8_t(c), pos))
                ++codes;
            else
                QCOMPARE(pos, 0xEE);
        }
        QCOMPARE(codes, p.size);
    }
    // The round trip would also pass if both maps had the same two entries swapped, so one known
    // pair per table pins the actual order.
    std::uint8_t code = 0;
    QVERIFY(ListIndex_to_type(2, code));
    QCOMPARE(code, 0x10); // K
    QVERIFY(Analog_ListIndex_to_type(8, code));
    QCOMPARE(code, 0x42); // 4~20mA
}

// Rows must stream their values in exactly this order and with these types. decode() fetches them
// by name, so a renamed column has to be changed there too.
void TestDecode::columns()
{
    QTest::addColumn<int>("cmdType");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("range");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("texts");
    QTest::addColumn<QString>("choices");
    QTest::addColumn<QString>("mav"); // "" none
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("exception");
}

void TestDecode::decode_data()
{
    columns();
    // Covers rows that expect no caption and no exception line; those columns and the range are
    // filled with fixed values.
    const auto row = [](const char *name, int kind, const QByteArray &frame, const char *texts,
                        const char *choices = "", const char *messages = "", bool accepted = true) {
        QTest::newRow(name) << kind << frame << kNoRange << accepted << QString::fromUtf8(texts)
                            << QString::fromUtf8(choices) << QString()
                            << QString::fromUtf8(messages) << QString();
    };
    const QByteArray v253 = Raw("01 03 02 00 FD 79 C5");
    // F8 00 is -2048. Channel and module temperature kinds take it as the error mark, but
    // calibration and limit kinds take it as a number, giving -204.8. The same frame is therefore
    // tried under both.
    const QByteArray error = Raw("01 03 02 F8 00 FB 84");
    row("channel 1", 2, v253, "CH1=25.3");
    row("channel 1 negative", 2, Raw("01 03 02 FF FB B8 37"), "CH1=-0.5");
    row("channel 1 error", 2, error, "CH1=错误");
    row("channel 4 error", 5, error, "CH4=错误");
    row("channel 5", 11, v253, "CH5=25.3");
    row("channel 8 error", 14, error, "CH8=错误");
    row("module temperature error", 8, error, "NtcTemp=错误");
    row("all, one register error", 6, error, "CH1=错误");
    row("calibration -2048", 31, error, "just1=-204.8");
    row("upper limit -2048", 54, error, "Conversion_H=-204.8");
    row("lower limit -2048", 55, error, "Conversion_L=-204.8");
    // With the "all" kind, the registers present decide how many channels are filled, starting
    // from CH1.
    row("all, two registers fill two channels", 6, Raw("01 03 04 00 FD FF FB 6B B0"),
        "CH1=25.3;CH2=-0.5");
    row("all, eight registers", 6, F("01 03 10 00 01 00 02 00 03 00 04 00 05 00 06 00 07 F8 00"),
        "CH1=0.1;CH2=0.2;CH3=0.3;CH4=0.4;CH5=0.5;CH6=0.6;CH7=0.7;CH8=错误");
    // The header announces four data bytes but three follow. The complete register is decoded and
    // the odd byte gives no text.
    row("all, half a register", 6, F("01 03 04 00 FD FF"), "CH1=25.3");
    // Read as unsigned: 01 2C is 300, and FF FF in the next row is 65535, not -1.
    row("station address", 9, Raw("01 03 02 01 2C B8 09"), "fhGPRSaddr=300");
    row("random id", 15, Raw("01 03 02 FF FF B9 F4"), "random_ID=65535");
    // The register holds a code that need not equal the list position: 8 selects entry 5, while 0B
    // selects entry 11. 0C selects nothing, though the frame is still accepted.
    row("baud 43000 shown as 9600", 10, Raw("01 03 02 00 08 B9 82"), "", "bt=5");
    row("baud last entry", 10, F("01 03 02 00 0B"), "", "bt=11");
    row("baud past last entry", 10, F("01 03 02 00 0C"), "");
    row("sensor type K", 20, Raw("01 03 02 00 10 B9 88"), "", "Array_type=2");
    row("sensor type unknown code", 20, F("01 03 02 00 20"), "");
    row("analog type 0~20mA", 21, Raw("01 03 02 00 40 B9 B4"), "", "Analog_type1=6");
    row("analog type unknown code", 21, F("01 03 02 00 30"), "");
    // These settings use the register value directly as the list position. A value past the end
    // gives no choice.
    row("stop bits", 50, F("01 03 02 00 02"), "", "usart_stop=2");
    row("parity", 51, F("01 03 02 00 02"), "", "usart_PS=2");
    row("parity past last entry", 51, F("01 03 02 00 05"), "");
    row("analog enable", 56, F("01 03 02 00 01"), "", "CV_EN=1");
    row("sensor enable past last entry", 57, F("01 03 02 00 02"), "");
    row("list position, short frame", 50, F("01 03 02 00"), "");
    // The guard word is split from the constant, so these rows follow if kResetGuard changes. The
    // success message needs both bytes to match; one byte alone or 00 00 gives none.
    const QString guardHi = TwoDigitHex(kResetGuard >> 8);
    const QString guardLo = TwoDigitHex(kResetGuard & 0xFF);
    row("reset echo", 7, F("01 06 01 09 " + guardHi + ' ' + guardLo), "", "", "复位成功");
    row("reset, other echo", 7, F("01 06 01 09 00 00"), "");
    row("reset, too short", 7, F("01 06 01 09 " + guardHi), "");
    row("write echo", 0, F("01 06 00 1E 00 05"), "");
    // An unknown kind is accepted with nothing decoded, whereas -1 in the next row turns down even
    // a good frame.
    row("kind not listed", 99, v253, "");
    row("scan running", -1, v253, "", "", "", false);
    row("empty", 2, QByteArray(), "", "", "", false);
    row("one byte", 2, Raw("01"), "", "", "", false);
    row("two bytes", 2, Raw("01 03"), "", "", "", false);
    row("CRC swapped", 2, Raw("01 03 02 00 FD C5 79"), "", "", "", false);
    // Each half is a good frame by itself, but the pair is rejected whole instead of the first
    // half being decoded.
    row("two frames together", 2, v253 + v253, "", "", "", false);

    // An exception reply counts as accepted: the frame is sound, and only the exception line is
    // filled.
    const auto exception = [](const char *name, int kind, const char *hex, const char *line) {
        QTest::newRow(name) << kind << F(hex) << kNoRange << true << QString() << QString()
                            << QString() << QString() << QString::fromUtf8(line);
    };
    // Modbus reports an exception by setting the top bit of the function code, so 83 answers
    // function 03 and 86 answers 06. The line shows the code as received.
    exception("exception to a read", 2, "01 83 02", "异常应答: 功能码 83, 异常码 02");
    exception("exception to the reset", 7, "01 86 04", "异常应答: 功能码 86, 异常码 04");
    exception("exception to a raw AD read", 60, "01 83 02", "异常应答: 功能码 83, 异常码 02");
    exception("exception to a write", 0, "01 86 03", "异常应答: 功能码 86, 异常码 03");
    // Codes 0A and 0B get their own wording in place of the plain exception number.
    exception("01 83 0A: a gateway without a path", 2, "01 83 0A",
              "异常应答: 功能码 83, 网关无可用路径 (0A)");
    exception("01 83 0B: a gateway whose module did not answer", 2, "01 83 0B",
              "异常应答: 功能码 83, 网关后的设备无应答 (0B)");
}

void TestDecode::decode()
{
    QFETCH(int, cmdType);
    QFETCH(QByteArray, frame);
    QFETCH(int, range);
    QFETCH(bool, accepted);
    QFETCH(QString, texts);
    QFETCH(QString, choices);
    QFETCH(QString, mav);
    QFETCH(QString, messages);
    QFETCH(QString, exception);

    // The table stores the kind as an int so that rows can also try values such as 99.
    const DecodeResult r = DecodeReply(CmdKind(cmdType), frame, range);
    QCOMPARE(r.accepted, accepted);
    QCOMPARE(Joined(r.texts), texts);
    QCOMPARE(Joined(r.choices), choices);
    // An absent caption and an empty one compare equal here, as do absent and empty exception
    // lines.
    QCOMPARE(r.mavCaption.value_or(QString()), mav);
    QCOMPARE(r.messages.join(u'|'), messages);
    QCOMPARE(r.exceptionLine.value_or(QString()), exception);
}

// The numbers a reply holds, as the trend and the recording take them.
void TestDecode::values_data()
{
    QTest::addColumn<int>("cmdType");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("values");
    const QByteArray error = Raw("01 03 02 F8 00 FB 84");
    QTest::newRow("01 03 02 00 FD: channel 1") << 2 << Raw("01 03 02 00 FD 79 C5") << "253";
    QTest::newRow("01 03 02 F8 00: channel 1 error") << 2 << error << "error";
    QTest::newRow("01 03 02 F8 00: calibration -2048") << 31 << error << "-2048";
    QTest::newRow("01 03 10 ...: all eight")
        << 6 << F("01 03 10 00 01 00 02 00 03 00 04 00 05 00 06 00 07 F8 00")
        << "1 2 3 4 5 6 7 error";
    // The list still has eight entries, so each position keeps its channel: the first is complete
    // and the other seven are marked short.
    QTest::newRow("01 03 04 00 FD FF: all, half a register")
        << 6 << F("01 03 04 00 FD FF") << "253 short short short short short short short";
    // A refusal marks all eight channels, which keeps it distinct from 0B below, where they are
    // marked missing.
    QTest::newRow("01 83 02: all refused")
        << 6 << F("01 83 02") << "refused refused refused refused refused refused refused refused";
    QTest::newRow("01 83 02: raw AD refused") << 60 << F("01 83 02") << "";
    QTest::newRow("01 83 0B: no module answered the gateway")
        << 6 << F("01 83 0B") << "missing missing missing missing missing missing missing missing";
    QTest::newRow("01 03 02 01 2C: station address") << 9 << Raw("01 03 02 01 2C B8 09") << "";
    // The echo of a write yields its value when the register holds a limit or a calibration: 01 F4
    // is 500. The station address echo yields none.
    QTest::newRow("01 06 00 3E 01 F4: upper limit of channel 3 written")
        << 0 << F("01 06 00 3E 01 F4") << "500";
    QTest::newRow("01 06 01 7C FF FB: calibration written") << 0 << F("01 06 01 7C FF FB") << "-5";
    QTest::newRow("01 06 00 1E 00 05: station address written")
        << 0 << F("01 06 00 1E 00 05") << "";
    QTest::newRow("01 06 00 3C 01: echo cut short") << 0 << F("01 06 00 3C 01") << "";
    QTest::newRow("01 03 02 00 FD, CRC swapped") << 2 << Raw("01 03 02 00 FD C5 79") << "";
}

void TestDecode::values()
{
    QFETCH(int, cmdType);
    QFETCH(QByteArray, frame);
    QFETCH(QString, values);
    // Acceptance is not compared here, so the row with the swapped CRC shows only that a rejected
    // frame leaves no numbers.
    const DecodeResult r = DecodeReply(CmdKind(cmdType), frame, kNoRange);
    QCOMPARE(Joined(r.values), values);
}

void TestDecode::rawAd_data()
{
    columns();
    const auto row = [](const char *name, int kind, const char *count, int range, const char *box,
                        const char *mav, const char *messages = "") {
        // Kind 61 is answered with function 04, the other two with 03. The byte count stays 02
        // even when a row passes a single data byte, which is how the short replies are made.
        const char *func = kind == 61 ? "04" : "03";
        const QByteArray frame = F(QStringLiteral("01 %1 02 %2").arg(func, count));
        QTest::newRow(name) << kind << frame << range << true << QString::fromUtf8(box) << QString()
                            << QString::fromUtf8(mav) << QString::fromUtf8(messages) << QString();
    };
    // Protocol 1: offset count.
    row("p1 0~5V zero", 60, "7F FF", 0, "CH_data16Bit=32767", "0.000V");
    row("p1 0~5V bottom", 60, "00 00", 0, "CH_data16Bit=0", "-5.000V");
    row("p1 0~5V top", 60, "FF FF", 0, "CH_data16Bit=65535", "5.000V");
    // One step below zero is about -0.00015 V. It rounds to zero and must appear without a minus
    // sign.
    row("p1 0~5V just below zero", 60, "7F FE", 0, "CH_data16Bit=32766", "0.000V");
    row("p1 ±5V top within limit", 60, "FF FF", 1, "CH_data16Bit=65535", "5.000V");
    row("p1 1-5V top", 60, "FF FF", 2, "CH_data16Bit=65535", "5.000V");
    row("p1 ±10V top within limit", 60, "FF FF", 4, "CH_data16Bit=65535", "10.000V");
    // Zero lies at 32767, so FF FF is 32768 steps above it. Unlimited, 20 * 32768 / 32767 =
    // 20.0006 would print as 20.001. On the ±5V and ±10V rows the excess vanishes in rounding.
    row("p1 0~20mA top limited", 60, "FF FF", 6, "CH_data16Bit=65535", "20.000mA");
    row("p1 ±20mA top limited", 60, "FF FF", 7, "CH_data16Bit=65535", "20.000mA");
    row("p1 ±20mA bottom", 60, "00 00", 7, "CH_data16Bit=0", "-20.000mA");
    row("p1 4~20mA top", 60, "FF FF", 8, "CH_data16Bit=65535", "20.000mA");
    // The raised zero is added to the scaled count: 4 + 16 * 0 / 65535 = 4, and 65535 gives 20.
    row("p1 4~20mA bottom", 60, "00 00", 8, "CH_data16Bit=0", "4.000mA");
    // Protocol 2: unsigned or signed.
    row("p2 0~5V top", 61, "FF FF", 0, "CH_data16BitX2=65535", "5.000V");
    row("p2 ±20mA bottom limited", 61, "80 00", 7, "CH_data16BitX2=32768", "-20.000mA");
    row("p2 ±5V bottom within limit", 61, "80 00", 1, "CH_data16BitX2=32768", "-5.000V");
    // The unsigned count reaches exactly 20 at 65535, so there is no excess to cut off, unlike 80
    // 00 on ±20mA above.
    row("p2 0~20mA has no limit", 61, "FF FF", 6, "CH_data16BitX2=65535", "20.000mA");
    row("p2 2~10V top", 61, "FF FF", 5, "CH_data16BitX2=65535", "10.000V");
    // ZAVBUS: milli units, raised zeros and status words.
    row("zv 0~5V shows u", 62, "9C 40", 0, "CH_data16BitZV=40000", "4.0000V");
    row("zv ±5V shows s", 62, "9C 40", 1, "CH_data16BitZV=-25536", "-25.536V");
    // 7F F0 and 7F FF are status words only on ranges whose zero is raised. On ±5V and 0~20mA the
    // same words are ordinary counts, as the rows below check.
    row("zv 1-5V open", 62, "7F F0", 2, "CH_data16BitZV=32752", "开路");
    row("zv 1-5V over", 62, "7F FF", 2, "CH_data16BitZV=32767", "超限");
    row("zv 2~10V open", 62, "7F F0", 5, "CH_data16BitZV=32752", "开路");
    row("zv 4~20mA short", 62, "7F FF", 8, "CH_data16BitZV=32767", "短路");
    row("zv ±5V status code is a count", 62, "7F FF", 1, "CH_data16BitZV=32767", "32.767V");
    row("zv 0~20mA status code is a count", 62, "7F F0", 6, "CH_data16BitZV=32752", "32.752mA");
    row("zv 4~20mA top", 62, "4E 20", 8, "CH_data16BitZV=20000", "20.000mA");
    row("zv 4~20mA zero", 62, "00 00", 8, "CH_data16BitZV=0", "4.000mA");
    // Raised zeros are added after scaling: 1 + 25000 * 4 / 50000 = 3.000 here, and 2 + 5000 * 8 /
    // 10000 = 6.000 in the next row.
    row("zv 1-5V middle", 62, "61 A8", 2, "CH_data16BitZV=25000", "3.000V");
    row("zv 2~10V", 62, "13 88", 5, "CH_data16BitZV=5000", "6.000V");
    // No range: the count, then the message; MAV untouched.
    const char *msg = "请选读取输入类型\r\n";
    row("p1 no range", 60, "7F FF", -1, "CH_data16Bit=32767", "", msg);
    row("zv no range shows s", 62, "9C 40", -1, "CH_data16BitZV=-25536", "", msg);
    // Positions end at 8, so 9 is treated like no selection: the count is shown, the message
    // follows, and there is no caption.
    row("range past the list", 61, "00 01", 9, "CH_data16BitX2=1", "", msg);
    // The range message does not depend on a complete reply, but the count does. With a range
    // chosen, the short reply in the next row produces nothing at all.
    row("short reply, no range", 60, "7F", -1, "", "", msg);
    row("short reply with range", 60, "7F", 0, "", "");
}

void TestDecode::rawAd()
{
    // QFETCH reads the current row of whichever test is running, so the same body works on this
    // table because both were built by columns().
    decode();
}

// Runs the tests without creating an application object. The moc include below is needed because a
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestDecode)
#include "tst_decode.moc"
