// Whether a reply answers the request in flight, and how long to wait for it.

#include "decode.h"
#include "module1.h"
#include "replymatch.h"
#include "replytimeout.h"

#include <QTest>

// Makes ReplyMatch known to Qt's meta-type system, through which a data table stores its columns
// and QFETCH reads them back by type.
Q_DECLARE_METATYPE(ReplyMatch)

namespace {

// A frame from its bytes before the CRC.
QByteArray F(const QString &hex)
{
    // The hex text must be one that BuildFrame accepts: its result is dereferenced without a look
    // at whether it holds a frame.
    return *BuildFrame(hex);
}

} // namespace

// Qt Test pairs a slot with the slot of the same name plus _data: the _data slot fills a table,
// then the test slot runs once per row. The tests hold no members, so the rows do not depend on
// their order.
class TestExchange : public QObject
{
    Q_OBJECT
private slots:
    void match_data();
    void match();
    void longestReply_data();
    void longestReply();
    void timeout_data();
    void timeout();
    void probeTimeout_data();
    void probeTimeout();
    void writeFailureTexts();
};

void TestExchange::match_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyMatch>("expect");

    // Station 01, function 03, first register 0x0028, one register. A fitting reply carries
    // station, function, a byte count of twice the registers, then the data: 01 03 02 00 FD.
    const QByteArray readCh1 = F("01 03 00 28 00 01");
    const QByteArray readAll = F("01 03 00 28 00 08");
    const QByteArray write = F("01 06 00 3C 01 F4");
    // The count 0x10 is 16 bytes, two for each of the eight registers that readAll asks for.
    const QByteArray all8 = F("01 03 10 00 FD FF FB 00 01 00 02 00 03 00 04 00 05 00 06");
    using M = ReplyMatch;

    QTest::newRow("read answered") << readCh1 << F("01 03 02 00 FD") << M::Answers;
    QTest::newRow("another station") << readCh1 << F("02 03 02 00 FD") << M::OtherStation;
    // Station 0 addresses every station, so a reply may come from whichever one is connected; the
    // station byte is not compared then.
    QTest::newRow("broadcast, station 1 answers")
        << F("00 03 00 28 00 01") << F("01 03 02 00 FD") << M::Answers;
    QTest::newRow("broadcast, station 247 answers")
        << F("00 03 00 28 00 01") << F("F7 03 02 00 FD") << M::Answers;
    // An exception sets the top bit of the function, 0x03 becoming 0x83, and carries one code
    // byte. 0x84 therefore refuses a function 04 request, not this one.
    QTest::newRow("exception") << readCh1 << F("01 83 02") << M::Exception;
    QTest::newRow("exception of another function") << readCh1 << F("01 84 02") << M::OtherFunction;
    QTest::newRow("exception too long") << readCh1 << F("01 83 02 00") << M::BadLength;
    // The station decides before the function is looked at: this would otherwise be a well-formed
    // exception to the read.
    QTest::newRow("exception from another station") << readCh1 << F("02 83 02") << M::OtherStation;
    QTest::newRow("function 04 to a 03 read") << readCh1 << F("01 04 02 00 FD") << M::OtherFunction;
    QTest::newRow("count says 4, 2 bytes follow") << readCh1 << F("01 03 04 00 FD") << M::BadLength;
    QTest::newRow("count says 2, 4 bytes follow")
        << readAll << F("01 03 02 00 FD FF FB") << M::BadLength;
    // The count agrees with the one byte that follows, but a register takes two, so the length is
    // still wrong.
    QTest::newRow("odd count") << readAll << F("01 03 01 FD") << M::BadLength;
    QTest::newRow("no registers") << readAll << F("01 03 00") << M::BadLength;
    // Fewer registers than requested still count as an answer, here two of eight; more than
    // requested do not, as the one-register read below shows.
    QTest::newRow("read all answered with two registers")
        << readAll << F("01 03 04 00 FD FF FB") << M::Answers;
    QTest::newRow("read all answered whole") << readAll << all8 << M::Answers;
    QTest::newRow("a read-all reply to a one-register read") << readCh1 << all8 << M::BadLength;
    QTest::newRow("input registers") << F("01 04 00 02 00 01") << F("01 04 02 80 00") << M::Answers;
    QTest::newRow("write echoed") << write << write << M::Answers;
    QTest::newRow("write echoed with another value")
        << write << F("01 06 00 3C 01 F5") << M::EchoDiffers;
    QTest::newRow("write echoed for another register")
        << write << F("01 06 00 3D 01 F4") << M::EchoDiffers;
    // Station and function fit, but an echo has six bytes before the CRC and this has five. Length
    // is judged before contents, so the verdict is not EchoDiffers.
    QTest::newRow("write answered like a read") << write << F("01 06 02 01 F4") << M::BadLength;
    QTest::newRow("write refused") << write << F("01 86 03") << M::Exception;
    // The echo differs from the request in its station byte, 01 against 00, and so in its CRC as
    // well; neither may enter the comparison after a broadcast.
    QTest::newRow("broadcast write echoed by station 1")
        << F("00 06 00 3C 01 F4") << write << M::Answers;
    QTest::newRow("read answer to a write") << write << F("01 03 02 00 FD") << M::OtherFunction;
    QTest::newRow("station and CRC only") << readCh1 << F("01") << M::BadLength;
}

void TestExchange::match()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(ReplyMatch, expect);
    // Shows that the reply has a valid CRC, so the verdict below rests on its contents.
    QVERIFY(CheckFrameCRC(reply, reply.size()));
    QCOMPARE(MatchReply(request, reply), expect);
    // A refusal belongs to the request just as data does; the remaining verdicts must leave it
    // unanswered.
    QCOMPARE(BelongsToRequest(MatchReply(request, reply)),
             expect == ReplyMatch::Answers || expect == ReplyMatch::Exception);
}

// A read reply takes 5 + 2n bytes for n registers: station, function, count, data and a two-byte
// CRC. One register gives 7, eight give 21, 125 give 255.
void TestExchange::longestReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("size");

    QTest::newRow("read one") << F("01 03 00 28 00 01") << 7;
    QTest::newRow("read eight") << F("01 03 00 28 00 08") << 21;
    QTest::newRow("read 125, the most a reply holds") << F("01 03 00 00 00 7D") << 255;
    // 200 registers would need 400 data bytes, but the count byte cannot exceed 255, hence 5 + 255
    // = 260.
    QTest::newRow("read 200: the count byte caps it") << F("01 03 00 00 00 C8") << 260;
    QTest::newRow("read none: an exception at most") << F("01 04 00 00 00 00") << 5;
    QTest::newRow("write") << F("01 06 00 25 55 AA") << 8;
    QTest::newRow("another function") << F("01 10 00 00 00 01") << 256;
}

void TestExchange::longestReply()
{
    QFETCH(QByteArray, request);
    QFETCH(int, size);
    QCOMPARE(LongestReplySize(request), qsizetype(size));
}

void TestExchange::timeout_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("expectMs");

    // The expected time is the two delays, the turnaround and the wire time of request plus
    // longest reply, rounded up, with the floor applied last.
    const QByteArray read1 = F("01 03 00 28 00 01");
    const QByteArray readAll = F("01 03 00 28 00 08");
    const QByteArray write = F("01 06 00 3C 01 F4");
    // Delays of the window's port object: 200 ms to see a burst end, 300 ms reply timer;
    // 200 ms turnaround. At 9600 the wire adds 16 ms: the floor holds.
    QTest::newRow("9600 read") << read1 << 9600 << false << 1 << 1000;
    QTest::newRow("115200 read all") << readAll << 115200 << false << 1 << 1000;
    // 15 characters of 10 bits at 300 bit/s: 500 ms on the wire.
    QTest::newRow("300 read") << read1 << 300 << false << 1 << 1200;
    // 8 + 21 = 29 characters of 10 bits at 300 bit/s take 966.7 ms, rounded up to 967; with 700 ms
    // of delays that is 1667.
    QTest::newRow("300 read all") << readAll << 300 << false << 1 << 1667;
    // Start, 8 data, parity and 2 stop bits make 12 bits: 29 * 12 / 300 s = 1160 ms, plus 700.
    QTest::newRow("300 8E2 read all") << readAll << 300 << true << 2 << 1860;
    QTest::newRow("600 write") << write << 600 << false << 1 << 1000;
    QTest::newRow("600 8O1 read all") << readAll << 600 << true << 1 << 1232;
    QTest::newRow("4800 read 125") << F("01 03 00 00 00 7D") << 4800 << false << 1 << 1248;
    // A rate of 0 must not be divided by; the floor is the result.
    QTest::newRow("no rate") << readAll << 0 << false << 1 << 1000;
}

void TestExchange::timeout()
{
    QFETCH(QByteArray, request);
    QFETCH(int, baud);
    QFETCH(bool, parity);
    QFETCH(int, stopBits);
    QFETCH(int, expectMs);
    const LineFormat line{baud, parity, stopBits};
    const ReceiveDelays delays{200, 300};
    QCOMPARE(ReplyTimeoutMs(request, line, delays), expectMs);
    // Never under the floor, and every part counts.
    QVERIFY(ReplyTimeoutMs(request, line, {}) >= kMinReplyTimeoutMs);
    const int withoutDelays = ReplyTimeoutMs(request, line, {});
    // Taking out the 200 and 300 ms delays lowers the result by 500, down to the floor at most:
    // 1860 becomes 1360, 1200 becomes 1000. A row already at the floor does not reveal its
    // unclamped sum, so it is left out.
    if (expectMs > kMinReplyTimeoutMs)
        QCOMPARE(withoutDelays, std::max(kMinReplyTimeoutMs, expectMs - 500));
}

void TestExchange::probeTimeout_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<int>("expectMs");
    // The 200 ms turnaround and one character: 10 bits at 9600 are 1.04 ms, 11 at 300 are 36.7.
    QTest::newRow("9600 8N1") << 9600 << false << 202;
    QTest::newRow("115200 8N1") << 115200 << false << 201;
    QTest::newRow("300 8E1") << 300 << true << 237;
    // Without a rate there is no character time to add, which leaves the turnaround alone.
    QTest::newRow("no rate") << 0 << false << 200;
}

// A walk's probe waits for the first byte of a reply only, with no floor: most stations are
// silent.
void TestExchange::probeTimeout()
{
    QFETCH(int, baud);
    QFETCH(bool, parity);
    QFETCH(int, expectMs);
    QCOMPARE(ProbeTimeoutMs(LineFormat{baud, parity, 1}), expectMs);
}

void TestExchange::writeFailureTexts()
{
    // The exception code ends the text as two upper-case hex digits, so 0x0B appears as 0B.
    QCOMPARE(WriteRefusedMessage(0x03), QStringLiteral("设置失败: 非法数据值 (03)"));
    QCOMPARE(WriteRefusedMessage(0x0B), QStringLiteral("设置失败: 网关后的设备无应答 (0B)"));
    QCOMPARE(WriteRefusedMessage(0x07), QStringLiteral("设置失败: 异常应答 (07)"));
    QCOMPARE(kMsgNoReply, QStringLiteral("无应答"));
}

// Runs the tests without an application object. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestExchange)
#include "tst_exchange.moc"
