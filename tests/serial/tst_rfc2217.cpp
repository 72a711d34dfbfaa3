// The Telnet COM-PORT client as bytes in and bytes out.
#include "rfc2217.h"

#include <QTest>

namespace {
// Takes ints so that values such as 255 can be written plainly in a braced list; each is narrowed
// to one char, so 255 is stored as the byte 0xFF. Values must stay within 0 to 255, since nothing
// here checks them.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}
using T = TelnetComPort;
} // namespace

// Qt Test runs the private slots. A slot with a matching _data slot runs once per row, and each
// QFETCH must name a column added there with the same type. Each run builds its own T, so no
// parser state passes from row to row.
class TestRfc2217 : public QObject
{
    Q_OBJECT
private slots:
    void escapeDoublesIac_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("01 03 00") << bytes({1, 3, 0}) << bytes({1, 3, 0});
        QTest::newRow("FF") << bytes({255}) << bytes({255, 255});
        QTest::newRow("01 FF FF 02")
            << bytes({1, 255, 255, 2}) << bytes({1, 255, 255, 255, 255, 2});
        // CR NUL and CR LF pass through unchanged: 0xFF is the only byte that escaping alters.
        QTest::newRow("0D 00 0D 0A stays") << bytes({13, 0, 13, 10}) << bytes({13, 0, 13, 10});
    }
    void escapeDoublesIac()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, wire);
        QCOMPARE(T::escape(data), wire);
        // And back, fed one byte at a time: a doubled 0xFF split across reads is still one.
        T t;
        QByteArray out, reply;
        // Since feed() sees a single char per call, the first 0xFF of a pair has to be remembered
        // in t until the next call. Output gathers in out over the whole loop.
        for (char c : wire)
            t.feed(&c, 1, out, reply);
        QCOMPARE(out, data);
        QVERIFY(reply.isEmpty());
    }

    // What the server says, and what the client answers or takes from it.
    void negotiation_data()
    {
        QTest::addColumn<QByteArray>("fromServer");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("comPort");
        const int asked = int(T::ComPortState::Asked), agreed = int(T::ComPortState::Agreed),
                  refused = int(T::ComPortState::Refused);
        // ser2net's greeting: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY,
        // DO COM-PORT. Everything but echo was asked for by start(): nothing to answer, echo
        // refused.
        QTest::newRow("greeting") << bytes({255, 251, 3,   255, 253, 3,   255, 251, 1,   255, 254,
                                            1,   255, 253, 0,   255, 251, 0,   255, 253, 44})
                                  << QByteArray() << bytes({255, 254, 1}) << agreed;
        QTest::newRow("agreements repeated are not answered again")
            << bytes({255, 253, 44, 255, 253, 44, 255, 251, 0, 255, 251, 0}) << QByteArray()
            << QByteArray() << agreed;
        // The offer was still open, so a refusal only settles the state and needs no reply.
        QTest::newRow("DONT COM-PORT")
            << bytes({255, 254, 44}) << QByteArray() << QByteArray() << refused;
        QTest::newRow("DO unknown option 24")
            << bytes({255, 253, 24}) << QByteArray() << bytes({255, 252, 24}) << asked;
        QTest::newRow("WILL unknown option 31")
            << bytes({255, 251, 31}) << QByteArray() << bytes({255, 254, 31}) << asked;
        // WILL 44 offers the option in the opposite direction. It is declined with DONT, while the
        // client's own offer stays at Asked.
        QTest::newRow("server-side COM-PORT refused")
            << bytes({255, 251, 44}) << QByteArray() << bytes({255, 254, 44}) << asked;
        QTest::newRow("data around NOP and a modem report")
            << bytes({1, 255, 241, 2, 255, 250, 44, 107, 0x30, 255, 240, 3}) << bytes({1, 2, 3})
            << QByteArray() << asked;
        // Here DONT changes an option already in force, so it is acknowledged with WONT (252),
        // unlike the DONT COM-PORT row.
        QTest::newRow("agreed then withdrawn") << bytes({255, 253, 44, 255, 254, 44})
                                               << QByteArray() << bytes({255, 252, 44}) << refused;
    }
    void negotiation()
    {
        QFETCH(QByteArray, fromServer);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, reply);
        QFETCH(int, comPort);
        T t;
        // start() must come before feed(): the rows expect silence for options already requested
        // here, and Asked as the state when the server says nothing about COM-PORT.
        QCOMPARE(t.start(),
                 bytes({255, 251, 44, 255, 251, 0, 255, 251, 3, 255, 253, 0, 255, 253, 3}));
        QByteArray gotData, gotReply;
        t.feed(fromServer.constData(), fromServer.size(), gotData, gotReply);
        QCOMPARE(gotData, data);
        QCOMPARE(gotReply, reply);
        QCOMPARE(int(t.comPort()), comPort);
    }

    void commandsAndAnswers_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QByteArray>("wire");
        // The rate travels as four bytes, highest first: 19200 is 0x00004B00, hence 0, 0, 0x4b, 0.
        QTest::newRow("rate 19200") << int(T::SetBaudRate) << quint32(19200)
                                    << bytes({255, 250, 44, 1, 0, 0, 0x4b, 0, 255, 240});
        // 65535 is 0x0000FFFF. Its two FF bytes become four, and the fifth 255 belongs to the
        // closing 255, 240.
        QTest::newRow("rate 65535 has FF bytes doubled")
            << int(T::SetBaudRate) << quint32(65535)
            << bytes({255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240});
        QTest::newRow("8 data bits")
            << int(T::SetDataSize) << quint32(8) << bytes({255, 250, 44, 2, 8, 255, 240});
        QTest::newRow("even parity")
            << int(T::SetParity) << quint32(T::ParityEven) << bytes({255, 250, 44, 3, 3, 255, 240});
        QTest::newRow("two stop bits")
            << int(T::SetStopSize) << quint32(T::StopTwo) << bytes({255, 250, 44, 4, 2, 255, 240});
        QTest::newRow("DTR on") << int(T::SetControl) << quint32(T::DtrOn)
                                << bytes({255, 250, 44, 5, 8, 255, 240});
    }
    void commandsAndAnswers()
    {
        QFETCH(int, command);
        QFETCH(quint32, value);
        QFETCH(QByteArray, wire);
        T t;
        const auto cmd = T::Command(command);
        QCOMPARE(t.command(cmd, value), wire);
        QVERIFY(!t.answer(cmd));
        // The server's answer is the same subnegotiation with the code + 100; fed in two
        // pieces cut inside it.
        QByteArray answer = wire;
        // Index 3 is the command code, after 255, 250, 44. For SetBaudRate it turns from 1 into
        // 101.
        answer[3] = char(command + T::kServerOffset);
        QByteArray data, reply;
        // A 7-byte answer is cut at 4, between code and value. The 12-byte one for 65535 is cut at
        // 7, between the two halves of a doubled 0xFF.
        const qsizetype cut = answer.size() / 2 + 1;
        t.feed(answer.constData(), cut, data, reply);
        // A partial subnegotiation must not yield a value; the answer appears only once the
        // closing 255, 240 has arrived.
        QVERIFY(!t.answer(cmd));
        t.feed(answer.constData() + cut, answer.size() - cut, data, reply);
        QCOMPARE(t.answer(cmd), std::optional<std::uint32_t>(value));
        QVERIFY(data.isEmpty());
        // Sending the command again forgets the old answer.
        t.command(cmd, value);
        QVERIFY(!t.answer(cmd));
    }

    void serverReports()
    {
        T t;
        QByteArray data, reply;
        // Three reports back to back: 107 with modem state, 106 with line state, and 108, which
        // carries no value and suspends sending. The final 7 is ordinary data.
        const QByteArray in = bytes({255,  250, 44,  107, 0xB0, 255, 240, 255, 250, 44, 106,
                                     0x60, 255, 240, 255, 250,  44,  108, 255, 240, 7});
        t.feed(in.constData(), in.size(), data, reply);
        QCOMPARE(t.modemState(), std::optional<std::uint8_t>(0xB0));
        QCOMPARE(t.lineState(), std::optional<std::uint8_t>(0x60));
        QVERIFY(t.suspended());
        QCOMPARE(data, bytes({7}));
        const QByteArray resume = bytes({255, 250, 44, 109, 255, 240});
        t.feed(resume.constData(), resume.size(), data, reply);
        QVERIFY(!t.suspended());
        // A subnegotiation far too long is dropped whole, and the data after it still comes.
        QByteArray longSub = bytes({255, 250, 44, 101});
        // Code 101 would be a baud rate answer if its length were sane, so the oversized body must
        // leave answer() empty rather than be cut down to a value.
        longSub += QByteArray(200, 'x') + bytes({255, 240, 9});
        // feed() appends, so the 7 from the earlier call has to go before the comparison.
        data.clear();
        t.feed(longSub.constData(), longSub.size(), data, reply);
        QCOMPARE(data, bytes({9}));
        QVERIFY(!t.answer(T::SetBaudRate));
    }
};

// No application object is created, as the tests only pass byte arrays around and need no event
// loop.
QTEST_APPLESS_MAIN(TestRfc2217)
#include "tst_rfc2217.moc"
