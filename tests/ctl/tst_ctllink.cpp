// The transaction layer, the block reader and the settings file check, on a scripted line
// with an injected clock.

#include "commands.h"
#include "frames.h"
#include "guards.h"
#include "link.h"
#include "loopcheck.h"
#include "monitortext.h"
#include "reading.h"
#include "registers.h"
#include "scan.h"
#include "settings.h"
#include "stations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>

namespace {

// Simulated time for the link: it stands still while code runs and moves on only in waitForInput
// or when a test sets now. Time-outs of a second or more therefore cost no real time, and a test
// can compare moments exactly, to the microsecond.
class FakeLinkClock : public LinkClock
{
public:
    qint64 now = 0;
    // Set by the ScriptedLine built on this clock, so that a wait can end at the next scripted
    // byte. Left empty, it counts as -1 and a wait runs its full length.
    std::function<qint64()> nextArrival; // when the line next has bytes, or -1
    qint64 nowUs() override { return now; }
    void waitForInput(SerialLibrary &, int, qint64 untilUs) override
    {
        const qint64 next = nextArrival ? nextArrival() : -1;
        // Jumps to whichever comes first, the next arrival or the end of the wait, and never back.
        // With now 0 and a wait until 1000000, bytes due at 3000 stop the clock at 3000; bytes due
        // at 1500000 leave it at 1000000 and stay queued. Bytes that are overdue leave now as it
        // is.
        now = next >= 0 && next < untilUs ? qMax(now, next) : qMax(now, untilUs);
    }
};

// A line whose far end answers each request with chunks of bytes at given delays.
class ScriptedLine : public SerialLibrary
{
public:
    struct Chunk
    {
        qint64 afterUs; // from the write
        QByteArray bytes;
    };
    using Responder = std::function<QList<Chunk>(const QByteArray &request, int index)>;

    // Hooks itself into the clock by its own address, so the line must still exist when the clock
    // waits, and a second line on the same clock would take the hook over. Moving a unique_ptr to
    // the line into a Session is fine: the object keeps its address.
    explicit ScriptedLine(FakeLinkClock &clock) : m_clock(clock)
    {
        clock.nextArrival = [this] { return m_pending.empty() ? -1 : m_pending.front().first; };
    }
    // The index is the request's place in written, from 0. A test that clears written between
    // reads therefore starts the count again, which matters to a responder that picks its answer
    // by index.
    Responder responder;
    // Holds the requests that were accepted; a write made to fail through writeResult is not
    // recorded and draws no answer.
    QList<QByteArray> written;
    // Parallel to written as long as a test clears neither list: entry i is the clock at the
    // moment request i was handed over.
    QList<qint64> writtenAtUs;
    int writeResult = 0; // below 0: every write fails so, with writeErrno kept
    int writeErrno = 0;

    // Bytes that come at a time of the clock, whatever is written.
    void inject(qint64 atUs, const QByteArray &bytes) { insert({atUs, bytes}); }

    PortKind kind = PortKind::Device; // what stands behind the port

    bool isPortPresent(int) override { return true; }
    PortKind portKind(int) const override { return kind; }
    int sio_open(int) override { return SIO_OK; }
    int sio_close(int) override { return SIO_OK; }
    int sio_ioctl(int, int, int) override { return SIO_OK; }
    int sio_flowctrl(int, int) override { return SIO_OK; }
    int sio_DTR(int, int) override { return SIO_OK; }
    int sio_RTS(int, int) override { return SIO_OK; }
    // Reports 9600 whatever rate was set, as the line itself models no rate. A test in which the
    // rate or the parity matters has to track it in its own opener and responder.
    int sio_getbaud(int) override { return 9600; }
    int sio_GetWriteTimeouts(int, std::uint32_t *t) override
    {
        *t = 100;
        return SIO_OK;
    }
    int sio_SetWriteTimeouts(int, std::uint32_t) override { return SIO_OK; }
    // Hands over at most one chunk per call, and only once the clock has reached its time; until
    // then it returns 0, as a port with nothing to read. Chunk borders thus reach the link just as
    // the test laid them out.
    int sio_read(int, char *buf, int len) override
    {
        if (m_pending.empty() || m_pending.front().first > m_clock.now)
            return 0;
        const QByteArray b = m_pending.front().second;
        m_pending.pop_front();
        // A chunk has to fit the caller's buffer whole, because it has already left the queue and
        // no remainder is kept.
        Q_ASSERT(b.size() <= len);
        std::copy(b.begin(), b.end(), buf);
        return int(b.size());
    }
    int lastSystemError(int) const override { return writeErrno; }
    // Records the request, then queues the responder's chunks at times counted from now. Writing
    // does not move the clock, so a chunk with a delay of 0 can be read straight away.
    int sio_write(int, const char *buf, int len) override
    {
        if (writeResult < 0)
            return writeResult;
        const QByteArray request(buf, len);
        written << request;
        writtenAtUs << m_clock.now;
        if (responder)
            for (const Chunk &c : responder(request, int(written.size()) - 1))
                insert({m_clock.now + c.afterUs, c.bytes});
        return len;
    }

private:
    // Keeps the queue sorted by time, which sio_read and the clock's hook rely on when they look
    // at the front alone. upper_bound puts a chunk behind those with the same time, so equal times
    // keep the order in which they were added.
    void insert(const std::pair<qint64, QByteArray> &p)
    {
        m_pending.insert(
            std::upper_bound(m_pending.begin(), m_pending.end(), p,
                             [](const auto &a, const auto &b) { return a.first < b.first; }),
            p);
    }

    FakeLinkClock &m_clock;
    std::deque<std::pair<qint64, QByteArray>> m_pending;
};

// The good reply to "01 03 00 28 00 02": two registers, 25.3 and -0.5.
const QByteArray kGoodReply = WithCrc(Hex("01 03 04 00 FD FF FB"));
// Time from a request to its reply where a test sets no other. It goes into the expected clock
// values, so a change here shifts both sides of those comparisons.
constexpr qint64 kTurnaroundUs = 3000;

// A module behind the scripted line: registers, reads of defined ones, writes, and a restart
// that brings a new station address into force.
struct ModuleModel
{
    // A register that is not in this map does not exist for the module: a read that touches it
    // gets exception 02, a write to it exception 03. Tests remove an entry to make a block read
    // fail.
    QMap<std::uint16_t, std::uint16_t> regs;
    QSet<std::uint16_t> ignoresWrites; // echoes the write, keeps its value
    QSet<std::uint16_t> refusesWrites; // exception 03
    std::uint8_t station = 1;
    // Filled before the outcome is decided, so refused writes, ignored ones and the restart are
    // listed too. Requests that reach a dead module are not.
    QList<std::uint16_t> writes; // registers written, in order
    // Counted from 0 over the writes list, so 1 means the second write; -1 matches none.
    int diesAtWrite = -1;        // this write is taken but not answered, and nothing after it
    bool dead = false;

    // The block loop has to come first: it sets its registers to 0, and the values after it would
    // be lost if the order were turned round.
    ModuleModel()
    {
        // Every register ht08ctl reads holds 0 but these.
        for (const RegisterBlock &b : ModuleBlocks())
            if (b.function == kFnReadHolding)
                for (int i = 0; i < b.count; ++i)
                    regs[std::uint16_t(b.start + i)] = 0;
        regs[kRegStationAddress] = 1;
        regs[kRegBaudRate] = 5; // 9600
        regs[kRegModuleTemp] = 253;
        regs[kRegRandomId] = 4660;
        regs[kRegSensorType] = 0;
        for (int k = 0; k < kChannelCount; ++k) {
            regs[std::uint16_t(kRegAnalogType + k)] = 0x2A;
            regs[std::uint16_t(kRegInputEnable + k)] = 1;
        }
    }

    // Takes a complete RTU request and gives the chunks the module would send, or none for
    // silence. The request's CRC is not checked. A restart can change station, so the same request
    // may be answered before it and ignored after it.
    QList<ScriptedLine::Chunk> answer(const QByteArray &req)
    {
        // A request for station 0 is met with silence as well, since it does not equal station. A
        // test that wants an answer to it has to readdress the request first.
        if (dead || std::uint8_t(req[0]) != station)
            return {};
        const std::uint8_t fn = std::uint8_t(req[1]);
        // The bytes go through uint8_t before they are shifted or joined: where char is signed,
        // 0xFD would widen to a negative number and spoil the high byte.
        const std::uint16_t reg = std::uint16_t(std::uint8_t(req[2]) << 8 | std::uint8_t(req[3]));
        // The same two bytes mean different things: the value for a single write, the number of
        // registers for a read.
        const std::uint16_t v = std::uint16_t(std::uint8_t(req[4]) << 8 | std::uint8_t(req[5]));
        // Builds an exception reply: the station, the function with its top bit set and the code.
        // A refused read with function 03 at station 1 becomes 01 83 02 and its CRC.
        auto refuse = [&](char code) {
            return QList<ScriptedLine::Chunk>{
                {kTurnaroundUs, WithCrc(req.left(1) + char(fn | 0x80) + code)}};
        };
        if (fn == kFnWriteSingle) {
            writes << reg;
            // The register is already in writes here, so its size less one is this write's index.
            // With diesAtWrite 1 the second write stores its value and goes unanswered. Retries of
            // it stop at the dead check above and are not listed again.
            if (int(writes.size()) - 1 == diesAtWrite) {
                dead = true;
                // The value is kept though nobody hears of it: the module has changed, and the
                // sender cannot know. This is the state that has to be reported as written but not
                // verified.
                regs[reg] = v;
                return {};
            }
            // Matched before the map is asked, so the restart register need not be among regs.
            // Until this point a new station address is just a stored value, and the module goes
            // on answering at the old one.
            if (reg == kRegRestart && v == kRestartGuard)
                station = std::uint8_t(regs[kRegStationAddress]);
            else if (refusesWrites.contains(reg) || !regs.contains(reg))
                return refuse(3);
            else if (!ignoresWrites.contains(reg))
                regs[reg] = v;
            // A successful write is confirmed by the request itself, CRC included. An ignored
            // write gets the same echo, so only a read-back can tell the two apart.
            return {{kTurnaroundUs, req}};
        }
        // The byte count is twice the number of registers: 2 registers give 04, 8 give 10 in hex.
        QByteArray reply = req.left(2) + char(2 * v);
        for (std::uint16_t r = reg; r < reg + v; ++r) {
            // Protocol 2 lives in the input registers: the same map serves here.
            if (!regs.contains(r))
                return refuse(2);
            // Registers go out high byte first: 253 is sent as 00 FD.
            reply += char(regs[r] >> 8);
            reply += char(regs[r] & 0xFF);
        }
        return {{kTurnaroundUs, WithCrc(reply)}};
    }
};

} // namespace

// Qt Test calls a slot named with _data once to fill the table, then runs the slot of the same
// name once per row, where QFETCH takes the columns by name. The tests share no members: each
// builds its own clock, line and link where it needs them, so their order does not matter.
class TestCtlLink : public QObject
{
    Q_OBJECT
private slots:
    void transact_data();
    void transact();
    void throughAGateway_data();
    void throughAGateway();
    void endsAtExpectedLengthNotAtSilence();
    void refusedBlockIsReadOneByOneFromThenOn();
    void silentModuleEndsTheReadEarly();
    void lateReplyNeverFillsTheNextBlock();
    void idleTellsALateReplyEndingAtItsEnd();
    void scanWaitsOneTimeOutAndTellsALateReply_data();
    void scanWaitsOneTimeOutAndTellsALateReply();
    void scanRepeatsASilentTrialAfterGarbage();
    void scanTriesEveryParityUsualFirst_data();
    void scanTriesEveryParityUsualFirst();
    void scanListsEveryStation_data();
    void scanListsEveryStation();
    void singlesOnlyWhereTheBlockKeepsFailing();
    void blocksComeBackOnceTheLineIsWell();
    void deadlineLeavesTheRestMissing();
    void busyLineIsNotSent();
    void failedWriteSaysSo();
    void settingsFile_data();
    void settingsFile();
    void settingsFileWrites();
    void settingsFileRoundTrip_data();
    void settingsFileRoundTrip();
    void apply_data();
    void apply();
    void moduleReadingAppliesBack();
    void partialApplyTellsEverySetting_data();
    void partialApplyTellsEverySetting();
    void stationList_data();
    void stationList();
    void stationsServedInTurn();
    void expectationsPerStation_data();
    void expectationsPerStation();
};

void TestCtlLink::transact_data()
{
    using Chunks = QList<ScriptedLine::Chunk>;
    QTest::addColumn<QList<Chunks>>("answers"); // per attempt; missing: silence
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("detail");

    const QByteArray good = kGoodReply;
    const QByteArray badCrc = [&] {
        QByteArray b = good;
        // Flipping one bit of the last CRC byte leaves length, station, function and data right,
        // so the checksum alone can give this reply away.
        b[b.size() - 1] = char(b[b.size() - 1] ^ 0x01);
        return b;
    }();
    QTest::newRow("whole reply") << QList<Chunks>{{{kTurnaroundUs, good}}} << int(LinkStatus::Ok)
                                 << 1 << "";
    // A character of ten bits at 9600 baud takes about 1.04 ms, so 3.5 of them take about 3.6 ms;
    // the gaps of 2 ms here lie below that.
    QTest::newRow("in chunks, gaps under 3.5 characters")
        << QList<Chunks>{{{kTurnaroundUs, good.left(3)},
                          {kTurnaroundUs + 2000, good.mid(3, 2)},
                          {kTurnaroundUs + 4000, good.mid(5)}}}
        << int(LinkStatus::Ok) << 1 << "";
    // The module has understood the request and refused it, so asking again would bring the same
    // answer: one attempt, where a garbled reply gets further ones.
    QTest::newRow("exception is final")
        << QList<Chunks>{{{kTurnaroundUs, WithCrc(Hex("01 83 02"))}}} << int(LinkStatus::Exception)
        << 1 << "";
    QTest::newRow("bad CRC, then good")
        << QList<Chunks>{{{kTurnaroundUs, badCrc}}, {{kTurnaroundUs, good}}} << int(LinkStatus::Ok)
        << 2 << "";
    // The frame is whole and its CRC fits, so it is the station byte, 02 against the 01 asked,
    // that makes it a bad reply. With the link's default retries that makes three attempts.
    QTest::newRow("another station, every time")
        << QList<Chunks>(3, {{kTurnaroundUs, WithCrc(Hex("02 03 04 00 FD FF FB"))}})
        << int(LinkStatus::BadReply) << 3 << "来自站 2";
    // Two registers need four data bytes. This reply announces 2, with a CRC that fits, so the
    // length it claims has to be checked against the request.
    QTest::newRow("wrong byte count")
        << QList<Chunks>(3, {{kTurnaroundUs, WithCrc(Hex("01 03 02 00 FD"))}})
        << int(LinkStatus::BadReply) << 3 << "字节数 2";
    // An adapter that hears its own sending gives the request back. Read as a reply, the third
    // byte of 01 03 00 28 00 02 is a byte count of 0, which is what the detail names.
    QTest::newRow("echo of the request")
        << QList<Chunks>(3, {{0, WithCrc(Hex("01 03 00 28 00 02"))}}) << int(LinkStatus::BadReply)
        << 3 << "字节数 0";
    QTest::newRow("silent, then good on the last try")
        << QList<Chunks>{{}, {}, {{kTurnaroundUs, good}}} << int(LinkStatus::Ok) << 3 << "";
    QTest::newRow("silent") << QList<Chunks>{} << int(LinkStatus::NoReply) << 3 << "无应答";
    // Bytes are timed as read: a busy machine can hold part of a reply back.
    QTest::newRow("a pause of 20 ms, far over 3.5 characters, within one reply")
        << QList<Chunks>{{{kTurnaroundUs, good.left(4)}, {kTurnaroundUs + 20000, good.mid(4)}}}
        << int(LinkStatus::Ok) << 1 << "";
    // The second half of the first reply arrives when that attempt has been given up. The second
    // attempt must still give the two right values, so the leftover bytes may not be joined to its
    // reply.
    QTest::newRow("frame broken by a pause the link allows no more, then good")
        << QList<Chunks>{{{kTurnaroundUs, good.left(4)},
                          {kTurnaroundUs + 2 * ModbusLink::kReplyPauseUs, good.mid(4)}},
                         {{kTurnaroundUs, good}}}
        << int(LinkStatus::Ok) << 2 << "";
}

// Runs one read of two registers against the row's answers and checks status, attempts and values.
// The number of requests on the wire is compared as well, so the attempts reported have to be the
// attempts made.
void TestCtlLink::transact()
{
    QFETCH(QList<QList<ScriptedLine::Chunk>>, answers);
    QFETCH(int, status);
    QFETCH(int, attempts);
    QFETCH(QString, detail);

    FakeLinkClock clock;
    ScriptedLine line(clock);
    line.responder = [&](const QByteArray &, int i) {
        // Attempts beyond the row's list meet silence, so a row needs to script only the attempts
        // that are answered.
        return i < answers.size() ? answers[i] : QList<ScriptedLine::Chunk>{};
    };
    ModbusLink link(line, clock);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    QList<std::uint16_t> values;
    const LinkResult r = link.readRegisters(1, kFnReadHolding, kRegPhysical, 2, values);
    QCOMPARE(int(r.status), status);
    QCOMPARE(r.attempts, attempts);
    QCOMPARE(line.written.size(), attempts);
    // Compared only where the row names a detail, so an empty one leaves the text open rather than
    // demanding an empty text.
    if (!detail.isEmpty())
        QCOMPARE(r.detail, detail);
    // 0x00FD is 253, or 25.3 in tenths; 0xFFFB is -5 as a signed word, or -0.5.
    if (r.ok())
        QCOMPARE(values, (QList<std::uint16_t>{0x00FD, 0xFFFB}));
    if (r.status == LinkStatus::Exception) {
        QCOMPARE(r.exceptionCode, std::uint8_t(2));
        QCOMPARE(LinkFailureText(r), QStringLiteral("非法数据地址 (02)"));
    }
}

// Behind a Modbus TCP gateway the link writes ADUs and takes replies by their transaction; the
// gateway's 0A and 0B say that no module answered.
void TestCtlLink::throughAGateway_data()
{
    QTest::addColumn<QByteArray>("reply"); // after the request's transaction identifier
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failure");
    // After the transaction identifier come protocol 00 00 and a length that counts what follows
    // it: 00 07 is unit, function, byte count and four data bytes. The exception rows have 00 03
    // for unit, function and code.
    QTest::newRow("00 00 00 07 01 03 04 00 FD FF FB")
        << Hex("00 00 00 07 01 03 04 00 FD FF FB") << int(LinkStatus::Ok) << "";
    QTest::newRow("00 00 00 03 01 83 02")
        << Hex("00 00 00 03 01 83 02") << int(LinkStatus::Exception) << "非法数据地址 (02)";
    QTest::newRow("00 00 00 03 01 83 0A")
        << Hex("00 00 00 03 01 83 0A") << int(LinkStatus::NoReply) << "无应答: 网关无可用路径 (0A)";
    QTest::newRow("00 00 00 03 01 83 0B") << Hex("00 00 00 03 01 83 0B") << int(LinkStatus::NoReply)
                                          << "无应答: 网关后的设备无应答 (0B)";
}

void TestCtlLink::throughAGateway()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, failure);
    FakeLinkClock clock;
    ScriptedLine line(clock);
    // This kind makes the link talk in Modbus TCP frames instead of RTU ones over the same
    // scripted calls.
    line.kind = PortKind::ModbusTcp;
    line.responder = [&](const QByteArray &request, int) {
        // The reply takes the first two bytes of the request, its transaction identifier, since
        // the link matches replies by it. The table rows hold what follows those two bytes.
        return QList<ScriptedLine::Chunk>{{kTurnaroundUs, request.left(2) + reply}};
    };
    ModbusLink link(line, clock);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    QList<std::uint16_t> values;
    const LinkResult r = link.readRegisters(1, kFnReadHolding, kRegPhysical, 2, values);
    // Transaction 1, protocol 0, length 6, then unit, function, register 0x28 and count 2. A TCP
    // frame carries no CRC, so nothing follows the count.
    QCOMPARE(line.written.value(0), Hex("00 01 00 00 00 06 01 03 00 28 00 02"));
    QCOMPARE(int(r.status), status);
    QCOMPARE(line.written.size(), 1); // an exception, the gateway's too, is final
    QCOMPARE(LinkFailureText(r), failure);
    if (r.ok())
        QCOMPARE(values, (QList<std::uint16_t>{0x00FD, 0xFFFB}));
}

// The reply's length follows from the request, so the link need not wait for silence to know that
// it is complete. The rate is set to 115200, and the fake clock shows any extra wait as a later
// time.
void TestCtlLink::endsAtExpectedLengthNotAtSilence()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    line.responder = [](const QByteArray &, int) {
        return QList<ScriptedLine::Chunk>{{kTurnaroundUs, kGoodReply}};
    };
    ModbusLink link(line, clock);
    LineParams fast;
    fast.baud = 115200;
    QCOMPARE(link.open(1, fast), int(SIO_OK));
    QList<std::uint16_t> values;
    QVERIFY(link.readRegisters(1, kFnReadHolding, kRegPhysical, 2, values).ok());
    // Done the moment the last expected byte is in, not a frame gap later.
    QCOMPARE(clock.now, kTurnaroundUs);
}

void TestCtlLink::refusedBlockIsReadOneByOneFromThenOn()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    // A module that refuses reads of more than one register.
    line.responder = [](const QByteArray &req, int) {
        // The register count is the last word before the CRC. The module accepts a count of 1 and
        // answers larger ones with exception 02.
        const int count = std::uint8_t(req[4]) << 8 | std::uint8_t(req[5]);
        // The reply to a single read is byte count 02, high byte 00 and the low byte of the
        // register's own address, so register 0x28 reads as 0x28. A value stored under the wrong
        // register would show at once.
        const QByteArray reply = count == 1 ? WithCrc(req.left(2) + Hex("02 00") + req.mid(3, 1))
                                            : WithCrc(req.left(1) + Hex("83 02"));
        return QList<ScriptedLine::Chunk>{{kTurnaroundUs, reply}};
    };
    ModbusLink link(line, clock);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    BlockReader reader(link, 1);
    const QList<RegisterBlock> blocks = {ChannelValueBlock()};

    BlockReader::Result r = reader.read(blocks);
    QCOMPARE(r.exitCode, ExitCode::Done);
    // One refused block request and then one request for each channel register: 9 with 8 channels.
    QCOMPARE(line.written.size(), 1 + kChannelCount);
    for (int k = 0; k < kChannelCount; ++k)
        QCOMPARE(r.image.holding(std::uint16_t(kRegPhysical + k)), std::uint16_t(kRegPhysical + k));

    // Cleared so that the next count covers the second read alone.
    line.written.clear();
    r = reader.read(blocks);
    QCOMPARE(r.exitCode, ExitCode::Done);
    QCOMPARE(line.written.size(), kChannelCount); // no second try of the block
    QCOMPARE(reader.singleBlockCount(), 1);
}

// With no responder the line is silent throughout. One lone register is tried after the failed
// block to tell a module that dislikes blocks from one that is not there. When that fails too the
// read ends, rather than spending time-outs on the remaining blocks.
void TestCtlLink::silentModuleEndsTheReadEarly()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModbusLink link(line, clock);
    link.setRetries(1);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    BlockReader reader(link, 1);
    const BlockReader::Result r = reader.read(ModuleBlocks());
    QCOMPARE(r.exitCode, ExitCode::Module);
    // The first block, then its first register alone: each tried twice.
    QCOMPARE(line.written.size(), 4);
    QCOMPARE(reader.singleBlockCount(), 0); // silence teaches nothing
}

// A block whose reply comes after the time-out: the reply is dropped (and told), the block is
// asked again only after a full time-out of silence, and no block gets another's values.
void TestCtlLink::lateReplyNeverFillsTheNextBlock()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModuleModel module;
    // The two blocks get values from separate ranges, 1000 and up and 2000 and up, so a reply
    // credited to the wrong block is plain to see. Both blocks have the same length, so the byte
    // count could not tell them apart.
    for (int k = 0; k < kChannelCount; ++k) {
        module.regs[std::uint16_t(kRegUpperLimit + k)] = std::uint16_t(1000 + k);
        module.regs[std::uint16_t(kRegLowerLimit + k)] = std::uint16_t(2000 + k);
    }
    constexpr qint64 kLateUs = 1'500'000; // 1.5 times the time-out
    line.responder = [&](const QByteArray &req, int i) {
        QList<ScriptedLine::Chunk> reply = module.answer(req);
        // Only the first request is answered late, at 1503000 us against a time-out of 1000000.
        // The request that repeats it and the one for the second block get their replies after the
        // usual 3 ms.
        if (i == 0)
            reply.first().afterUs += kLateUs;
        return reply;
    };
    ModbusLink link(line, clock);
    QStringList warnings;
    link.setWarning([&](const QString &w) { warnings << w; });
    // The delay above is chosen against this default; if the default grew past it, the reply would
    // be in time and the test would check nothing.
    QCOMPARE(link.timeoutMs(), 1000);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    BlockReader reader(link, 1);
    const BlockReader::Result r = reader.read({{kFnReadHolding, kRegUpperLimit, kChannelCount},
                                               {kFnReadHolding, kRegLowerLimit, kChannelCount}});
    QCOMPARE(r.exitCode, ExitCode::Done);
    for (int k = 0; k < kChannelCount; ++k) {
        QCOMPARE(r.image.holding(std::uint16_t(kRegUpperLimit + k)), std::uint16_t(1000 + k));
        QCOMPARE(r.image.holding(std::uint16_t(kRegLowerLimit + k)), std::uint16_t(2000 + k));
    }
    // The first block twice and the second block once.
    QCOMPARE(line.written.size(), 3);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("迟到的应答已丢弃: 01 03 10")),
             qPrintable(warnings.first()));
    // The second try a full time-out after the late reply came (in one piece here).
    QCOMPARE(line.writtenAtUs[1], line.writtenAtUs[0] + kTurnaroundUs + kLateUs + 1'000'000);
}

// An address scan on one line: a trial that hears nothing costs one time-out, the next goes at
// once; a reply later than the time-out comes in the next trial's wait, is told for its own
// station and credited to none, and the trial it spoiled is made again.
void TestCtlLink::scanWaitsOneTimeOutAndTellsALateReply_data()
{
    QTest::addColumn<qint64>("lateUs"); // the module's extra delay
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<int>("found");        // the address found, or -1
    QTest::addColumn<QStringList>("late"); // the stations told late
    QTest::addColumn<int>("writes");
    // With a time-out of 500 ms and a delay of 650 ms, the reply misses its own trial and falls
    // into the 500 ms after it. In the second row that is the trial of address 2, which is made
    // again, hence 3 writes. In the last row no trial follows, so listening on is enough and there
    // are 2.
    QTest::newRow("on time at the second address")
        << qint64(0) << QList<int>{2, 1} << 1 << QStringList{} << 2;
    QTest::newRow("late, heard in the next trial")
        << qint64(650'000) << QList<int>{1, 2} << -1 << QStringList{"1"} << 3;
    QTest::newRow("late at the last address: heard a time-out after it")
        << qint64(650'000) << QList<int>{2, 1} << -1 << QStringList{"1"} << 2;
}

void TestCtlLink::scanWaitsOneTimeOutAndTellsALateReply()
{
    QFETCH(qint64, lateUs);
    QFETCH(QList<int>, addresses);
    QFETCH(int, found);
    QFETCH(QStringList, late);
    QFETCH(int, writes);
    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModuleModel module;
    line.responder = [&](const QByteArray &req, int) {
        QList<ScriptedLine::Chunk> reply = module.answer(req);
        // An address at which no module sits gives an empty list, which has no first chunk to
        // delay.
        if (!reply.isEmpty())
            reply.first().afterUs += lateUs;
        return reply;
    };
    constexpr int kTimeoutMs = 500;
    ModbusLink link(line, clock);
    link.setTimeoutMs(kTimeoutMs);
    // Without retries a trial is a single request, so the writes count trials, the repeated one
    // included.
    link.setRetries(0);
    // The scan asks this callback for a link at given line parameters and learns through code
    // whether opening worked. The link belongs to the test and has to outlive the scan.
    PortScan scan(
        [&](const LineParams &l, int *code) {
            *code = link.open(1, l);
            return &link;
        },
        kTimeoutMs);
    QStringList told;
    scan.onLate = [&](const LineParams &, int a) { told << QString::number(a); };
    // True means that the scan ran to its end, not that it found something: it holds in the rows
    // that expect no address too.
    QVERIFY(scan.run({LineParams{}}, addresses));
    QCOMPARE(scan.found() ? scan.found()->address : -1, found);
    QCOMPARE(told, late);
    QCOMPARE(line.written.size(), writes);
    // Consecutive probes ask for different counts: a late reply answers only its own.
    QCOMPARE(line.written[0].at(5) == line.written[1].at(5), false);
    // The second probe one time-out after the first has gone out.
    const qint64 probeUs = CharTimeUs(LineParams{}) * line.written[0].size();
    QCOMPARE(line.writtenAtUs[1], line.writtenAtUs[0] + probeUs + kTimeoutMs * 1000);
}

// The default trials cover the module's parities and both stop bits: every rate at no parity
// first (8N1, then 8N2), then at even and at odd; a module at another format is found there,
// the trials before it heard nothing.
void TestCtlLink::scanTriesEveryParityUsualFirst_data()
{
    QTest::addColumn<LineParams>("module");
    QTest::addColumn<int>("trials"); // up to and with the one that finds it
    // 9600 N1 N2, 19200 N1 N2, 9600 E1 E2, 19200 E1 E2, 9600 O1 O2, 19200 O1 O2.
    QTest::newRow("9600 8N1: the first trial") << LineParams{9600, LineParity::None, 1} << 1;
    QTest::newRow("19200 8N1: before any parity") << LineParams{19200, LineParity::None, 1} << 3;
    QTest::newRow("19200 8E1") << LineParams{19200, LineParity::Even, 1} << 7;
    QTest::newRow("19200 8O2: the last trial") << LineParams{19200, LineParity::Odd, 2} << 12;
}

void TestCtlLink::scanTriesEveryParityUsualFirst()
{
    QFETCH(LineParams, module);
    QFETCH(int, trials);
    // Two rates, three parities and two stop bits make 12 lines. Parity varies slowest and stop
    // bits fastest, so 19200 without parity, at index 2, comes before 9600 with parity.
    const QList<LineParams> lines = ScanLines({9600, 19200}, ScanParities(), {1, 2});
    QCOMPARE(lines.size(), 12);
    // Each rate at 8N1 before anything else.
    QCOMPARE(lines[0], (LineParams{9600, LineParity::None, 1}));
    QCOMPARE(lines[2], (LineParams{19200, LineParity::None, 1}));
    // Compared as text, so that two entries for the same format would shrink the set below the
    // length of the list.
    QSet<QString> distinct;
    for (const LineParams &l : lines)
        distinct << LineText(l);
    QCOMPARE(distinct.size(), lines.size());

    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModuleModel model;
    // The format the port is set to at the moment. The responder answers only while it equals the
    // module's, so a trial at a wrong format meets silence.
    LineParams open;
    line.responder = [&](const QByteArray &req, int) {
        return open == module ? model.answer(req) : QList<ScriptedLine::Chunk>{};
    };
    constexpr int kTimeoutMs = 500;
    ModbusLink link(line, clock);
    link.setTimeoutMs(kTimeoutMs);
    link.setRetries(0);
    PortScan scan(
        [&](const LineParams &l, int *code) {
            // Noted in the opener, ahead of the probe that follows, as the responder needs to know
            // the format when that probe is written.
            open = l;
            *code = link.open(1, l);
            return &link;
        },
        kTimeoutMs);
    QList<LineParams> tried;
    scan.onTrial = [&](const LineParams &l, int) { tried << l; };
    QVERIFY(scan.run(lines, {1}));
    QVERIFY(scan.found());
    QCOMPARE(scan.found()->line, module);
    // The list of trials has to end with the one that found the module: neither a trial left out
    // before it nor one made after it would pass.
    QCOMPARE(tried, lines.mid(0, trials));
}

// How the replies of several modules to one request reach the line.
enum class Overlap { BackToBack, Merged };
// Makes the enum known to Qt's type system, through which addColumn and QFETCH carry a column's
// values.
Q_DECLARE_METATYPE(Overlap)

// Modules on one line, each at its station (twice: two at one address); every one answers
// station 0 too, with 0 in its reply. A scan lists every station, after station 0 drew the
// overlapping replies of several or where given addresses were asked; its station trials wait
// the time-out of the line.
void TestCtlLink::scanListsEveryStation_data()
{
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<Overlap>("overlap");
    QTest::addColumn<QList<int>>("addresses"); // empty: station 0, then 1-247 on a collision
    QTest::addColumn<QList<int>>("found");
    QTest::addColumn<QStringList>("failures"); // the trials that drew a bad reply
    const QList<int> line{1, 2, 3, 5, 7};
    // Laid out as the result callback in the test joins address and detail. The argument tells the
    // two texts apart: true for a collision at station 0, false for one at a given address.
    const QString zero = "0: " + CollisionText(true);
    QTest::newRow("1,2,3,5,7, station 0 draws replies back to back: all five")
        << line << Overlap::BackToBack << QList<int>{} << line << QStringList{zero};
    QTest::newRow("1,2,3,5,7, station 0 draws replies merged: all five")
        << line << Overlap::Merged << QList<int>{} << line << QStringList{zero};
    // One module alone answers station 0 cleanly. It is expected under its own address, 4, not
    // under the 0 that was asked, and no further stations are tried.
    QTest::newRow("4 alone: station 0 finds it")
        << QList<int>{4} << Overlap::BackToBack << QList<int>{} << QList<int>{4} << QStringList{};
    QTest::newRow("2,9 with addresses 1-10: both")
        << QList<int>{2, 9} << Overlap::BackToBack << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
        << QList<int>{2, 9} << QStringList{};
    // Two modules at one address answer together whenever it is asked, so neither can be listed.
    // Address 3 therefore shows up among the failures and 6 is the only station found.
    QTest::newRow("3,3,6 with addresses 1-8: the pair at 3 named")
        << QList<int>{3, 3, 6} << Overlap::BackToBack << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
        << QList<int>{6} << QStringList{"3: " + CollisionText(false)};
}

void TestCtlLink::scanListsEveryStation()
{
    QFETCH(QList<int>, stations);
    QFETCH(Overlap, overlap);
    QFETCH(QList<int>, addresses);
    QFETCH(QList<int>, found);
    QFETCH(QStringList, failures);
    FakeLinkClock clock;
    ScriptedLine line(clock);
    QList<ModuleModel> modules(stations.size());
    for (qsizetype i = 0; i < stations.size(); ++i) {
        modules[i].station = std::uint8_t(stations[i]);
        modules[i].regs[kRegStationAddress] = std::uint16_t(stations[i]);
        // Each module gets an identifier made from its place in the list, so the id found with an
        // address proves which module it came from.
        modules[i].regs[kRegRandomId] = std::uint16_t(1000 + i);
    }
    // Plays several modules on one wire: it collects what each would answer to the request and
    // joins the answers into a single chunk, as if they had come together.
    line.responder = [&](const QByteArray &req, int) {
        QList<QByteArray> replies;
        for (ModuleModel &m : modules) {
            const bool toZero = req[0] == 0;
            QByteArray asked = req;
            // The model knows nothing of station 0, so the request is rewritten to the module's
            // own address. The five bytes taken over are the function, the register and the count.
            if (toZero)
                asked = WithCrc(char(m.station) + req.mid(1, 5));
            for (const ScriptedLine::Chunk &c : m.answer(asked))
                replies << (toZero ? WithCrc(char(0) + c.bytes.mid(1, c.bytes.size() - 3))
                                   : c.bytes);
        }
        if (replies.isEmpty())
            return QList<ScriptedLine::Chunk>{};
        QByteArray bytes = replies.first();
        for (const QByteArray &r : replies.mid(1)) {
            // Back to back, the replies follow each other and the result is too long. Merged, the
            // bytes are ORed over the shorter length, so the result keeps the length of one reply
            // while its content is mixed.
            if (overlap == Overlap::BackToBack)
                bytes += r;
            else
                for (qsizetype i = 0; i < bytes.size() && i < r.size(); ++i)
                    bytes[i] = char(bytes[i] | r[i]);
        }
        return QList<ScriptedLine::Chunk>{{kTurnaroundUs, bytes}};
    };
    constexpr int kTimeoutMs = 500;
    ModbusLink link(line, clock);
    link.setTimeoutMs(kTimeoutMs);
    link.setRetries(0);
    PortScan scan(
        [&](const LineParams &l, int *code) {
            *code = link.open(1, l);
            return &link;
        },
        kTimeoutMs);
    // Given addresses are to be tried to the end: with modules at 2 and 9, stopping at the first
    // find would miss the second. With station 0 the scan goes on to single stations only after a
    // collision.
    scan.everyStation = !addresses.isEmpty();
    for (int a = kFirstStationAddress; a <= kLastStationAddress; ++a)
        scan.stationsOnCollision << a;
    // Passes the function itself, so the scan can work out the time-out from the line in use.
    scan.stationTimeoutMs = StationProbeTimeoutMs;
    int collisions = 0;
    scan.onCollision = [&](const LineParams &) { ++collisions; };
    QStringList failed;
    // Collects bad replies only. Silence is the normal result at an unused address and would fill
    // the list with up to 247 entries.
    scan.onResult = [&](const LineParams &, int a, const LinkResult &r) {
        if (r.status == LinkStatus::BadReply)
            failed << QStringLiteral("%1: %2").arg(a).arg(r.detail);
    };
    QVERIFY(scan.run({LineParams{}}, addresses.isEmpty() ? QList<int>{0} : addresses));
    QList<int> seen;
    for (const PortScan::Found &f : scan.stations()) {
        seen << f.address;
        // Ids run from 1000 in list order: in the row 1,2,3,5,7, station 7 has index 4 and must
        // report 1004.
        QCOMPARE(f.id, std::optional<int>(1000 + int(stations.indexOf(f.address))));
    }
    QCOMPARE(seen, found);
    QCOMPARE(failed, failures);
    // One collision is expected where several modules were asked through station 0, and none where
    // addresses were given or a single module answered.
    QCOMPARE(collisions, addresses.isEmpty() && stations.size() > 1 ? 1 : 0);
    // A station that is not there costs its request and the line's probe time-out, no more.
    const QList<int> asked =
        addresses.isEmpty() && stations.size() > 1 ? scan.stationsOnCollision : addresses;
    const qint64 probeUs = CharTimeUs(LineParams{}) * line.written[0].size();
    // Looks at the gap from one request to the next, so it leaves out the last, which has no
    // successor. It also skips the first, the only one that can go to station 0 in these rows.
    for (qsizetype i = 1; i + 1 < line.written.size(); ++i) {
        const int station = std::uint8_t(line.written[i][0]);
        // A station that is present ends its trial early with its reply, so the gap after it says
        // nothing about the time-out.
        if (station == 0 || stations.contains(station) || !asked.contains(station))
            continue;
        QCOMPARE(line.writtenAtUs[i + 1] - line.writtenAtUs[i],
                 probeUs + StationProbeTimeoutMs(LineParams{}) * 1000);
    }
}

// A late reply at the first rate comes as garbage in the second rate's wait: the scan repeats
// the first trial and listens a time-out after it, tells the reply there, then makes the
// second trial again; nothing is credited.
void TestCtlLink::scanRepeatsASilentTrialAfterGarbage()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    constexpr qint64 kLateUs = 700'000;
    const QByteArray reply = WithCrc(Hex("00 03 0A 00 01 00 05 00 FD 12 34 00 00"));
    // Request 0 goes out at 9600 and its reply, 700 ms later, falls into the wait of request 1 at
    // 19200, where it reads as garbage. Request 2 repeats 9600 and its reply is heard whole in the
    // extra listening. Request 3 repeats 19200 on a quiet line.
    line.responder = [&](const QByteArray &, int i) {
        if (i == 0) // garbled by the second trial's rate
            return QList<ScriptedLine::Chunk>{{kLateUs, Hex("F3 9C 11 0A 77")}};
        if (i == 2) // the repeat: whole, and as late
            return QList<ScriptedLine::Chunk>{{kLateUs, reply}};
        return QList<ScriptedLine::Chunk>{};
    };
    constexpr int kTimeoutMs = 500;
    ModbusLink link(line, clock);
    link.setTimeoutMs(kTimeoutMs);
    link.setRetries(0);
    link.setBroadcastWaitMs(kTimeoutMs); // as a scan's session sets it
    QList<int> opened;
    PortScan scan(
        [&](const LineParams &l, int *code) {
            // Notes the rate of each trial. The link is opened once and switched with setLine
            // after that, so the port is not closed between trials while a late reply may be under
            // way.
            opened << l.baud;
            *code = link.isOpen() ? link.setLine(l) : link.open(1, l);
            return &link;
        },
        kTimeoutMs);
    QStringList told, results;
    // Rate and address together, since the late reply has to be told for the trial that asked for
    // it and not for the one during which it was heard.
    scan.onLate = [&](const LineParams &l, int a) {
        told << QStringLiteral("%1/%2").arg(l.baud).arg(a);
    };
    scan.onResult = [&](const LineParams &l, int, const LinkResult &r) {
        results << QStringLiteral("%1 %2").arg(l.baud).arg(int(r.status));
    };
    LineParams first, second;
    second.baud = 19200;
    QVERIFY(scan.run({first, second}, {0}));
    // A module did answer, but too late for its trial, and a late reply is reported without being
    // counted as a find.
    QVERIFY(!scan.found());
    QCOMPARE(told, QStringList{"9600/0"});
    QCOMPARE(opened, (QList<int>{9600, 19200, 9600, 19200}));
    QCOMPARE(line.written.size(), 4);
    // The second trial's first result is not told: it was made again.
    QCOMPARE(results, (QStringList{QStringLiteral("9600 %1").arg(int(LinkStatus::NoReply)),
                                   QStringLiteral("19200 %1").arg(int(LinkStatus::NoReply))}));
}

// A late reply that comes just before the end of the listening after a failed try (a scan's)
// is told all the same: its end is seen a pause later.
void TestCtlLink::idleTellsALateReplyEndingAtItsEnd()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    constexpr qint64 kLateUs = 1'900'000;
    line.responder = [](const QByteArray &, int) {
        // Comes 1.9 s after the write, well past the default time-out of 1 s, so the read itself
        // ends without a reply and only the listening after it can hear this one.
        return QList<ScriptedLine::Chunk>{{kLateUs, kGoodReply}};
    };
    ModbusLink link(line, clock);
    link.setRetries(0);
    QStringList warnings;
    link.setWarning([&](const QString &w) { warnings << w; });
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    QList<std::uint16_t> values;
    QCOMPARE(int(link.readRegisters(1, kFnReadHolding, kRegPhysical, 2, values).status),
             int(LinkStatus::NoReply));
    // Listening ends 1 ms after the reply arrives. That is less than the pause that marks the end
    // of a frame, so the reply is in but not yet known to be complete when the time is up.
    const qint64 until = line.writtenAtUs[0] + kLateUs + 1000;
    QVERIFY(link.idleUntil(until));
    QCOMPARE(link.lateReplies(), 1);
    QCOMPARE(warnings.size(), 1);
    // The link may run over the given time to finish a frame it has begun, but by no more than one
    // reply pause.
    QVERIFY(clock.now <= until + ModbusLink::kReplyPauseUs);
}

// A module that is silent to block reads and answers single ones: singles fill the first
// block's values at once, and stand in for the block after a second failed block, for one
// read, then for two, and so on, told once; the block is tried again in between.
void TestCtlLink::singlesOnlyWhereTheBlockKeepsFailing()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModuleModel module;
    // Silence, not an exception, is the answer to a block here. An exception would settle the
    // matter at once; silence could be the line's fault, so the reader has to keep trying the
    // block.
    line.responder = [&](const QByteArray &req, int) {
        const int count = std::uint8_t(req[4]) << 8 | std::uint8_t(req[5]);
        return count == 1 ? module.answer(req) : QList<ScriptedLine::Chunk>{};
    };
    ModbusLink link(line, clock);
    link.setRetries(0);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    BlockReader reader(link, 1);
    QStringList notices;
    reader.setNotice([&](const QString &n) { notices << n; });
    const QList<RegisterBlock> blocks = {ChannelValueBlock()};
    QList<int> writes;
    for (int pass = 0; pass < 7; ++pass) {
        line.written.clear();
        const BlockReader::Result r = reader.read(blocks);
        QCOMPARE(r.exitCode, ExitCode::Done);
        // The last register of the block stands for the whole of it: it is there only if the
        // single reads went through to the end.
        QVERIFY(r.image.holding(kRegPhysical + kChannelCount - 1).has_value());
        writes << int(line.written.size());
    }
    const int both = 1 + kChannelCount, singles = kChannelCount;
    // With 8 channels: 9 requests when the block fails and singles fill in, 8 when singles stand
    // alone. Passes 0 and 1 fail the block, pass 2 uses singles, pass 3 tries the block again,
    // passes 4 and 5 use singles, and pass 6 tries once more. The stretches of singles double: 1,
    // 2, then 4 reads.
    QCOMPARE(writes, (QList<int>{both, both, singles, both, singles, singles, both}));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(reader.singleBlockCount(), 1); // four reads of singles to come
}

// A line that spoils two block reads in a row (noise): the first leaves the read empty, after
// the second singles fill in for one read, and then the block comes back for good.
void TestCtlLink::blocksComeBackOnceTheLineIsWell()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModuleModel module;
    int blockReads = 0;
    line.responder = [&](const QByteArray &req, int) {
        const int count = std::uint8_t(req[4]) << 8 | std::uint8_t(req[5]);
        // The counter moves for block reads only, as the test of count comes first and cuts the
        // rest off. Block reads 2 and 3 are answered with noise; the first one and those from the
        // fourth on are good.
        if (count > 1 && ++blockReads >= 2 && blockReads <= 3)
            return QList<ScriptedLine::Chunk>{{kTurnaroundUs, Hex("AA 01 03 55")}};
        return module.answer(req);
    };
    ModbusLink link(line, clock);
    link.setRetries(0);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    BlockReader reader(link, 1);
    const QList<RegisterBlock> blocks = {ChannelValueBlock()};
    QList<int> writes;
    QList<int> filled;
    for (int pass = 0; pass < 6; ++pass) {
        line.written.clear();
        const BlockReader::Result r = reader.read(blocks);
        int n = 0;
        for (int k = 0; k < kChannelCount; ++k)
            n += r.image.holding(std::uint16_t(kRegPhysical + k)).has_value() ? 1 : 0;
        filled << n;
        writes << int(line.written.size());
    }
    const int all = kChannelCount;
    // Pass 1 loses its block and sends nothing more, unlike a module that has not yet answered a
    // block at all. Pass 2 loses it again and adds 8 singles, pass 3 uses singles alone, and pass
    // 4 finds the block working again.
    QCOMPARE(writes, (QList<int>{1, 1, 1 + all, all, 1, 1}));
    // Pass 1 reports no values at all rather than the ones from pass 0: a failed read must not
    // pass off old values as new.
    QCOMPARE(filled, (QList<int>{all, 0, all, all, all, all}));
    QCOMPARE(reader.singleBlockCount(), 0);
}

// A read with a deadline begins no request at or after it: the blocks after it are missing,
// never filled from anything else; the result carries the first reply's arrival.
void TestCtlLink::deadlineLeavesTheRestMissing()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModuleModel module;
    constexpr qint64 kSlowUs = 300'000;
    line.responder = [&](const QByteArray &req, int) {
        QList<ScriptedLine::Chunk> reply = module.answer(req);
        reply.first().afterUs += kSlowUs;
        return reply;
    };
    ModbusLink link(line, clock);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    BlockReader reader(link, 1);
    const QList<RegisterBlock> &blocks = ModuleBlocks();
    // The checks below need at least one block beyond the two that are read in time.
    QVERIFY(blocks.size() > 2);
    // A start other than 0 shows whether deadline and arrival are handled as points on the clock;
    // a duration taken for one of them would miss by a whole second.
    clock.now = 1'000'000;
    const BlockReader::Result r = reader.read(blocks, clock.now + 500'000);
    // The first at 1 s, the second at 1.3 s, before the deadline; then it has passed.
    QCOMPARE(line.written.size(), 2);
    // Running out of time is not a failure of the module: what was asked was answered, so the read
    // still counts as done.
    QCOMPARE(r.exitCode, ExitCode::Done);
    QCOMPARE(r.firstReplyUs, 1'000'000 + kTurnaroundUs + kSlowUs);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const RegisterBlock &b = blocks[i];
        for (int k = 0; k < b.count; ++k) {
            const std::uint16_t reg = std::uint16_t(b.start + k);
            // The second request goes out at about 1.303 s and is answered at about 1.606 s, after
            // the deadline of 1.5 s. Its values count all the same, since the deadline limits when
            // a request may begin and not when its reply comes.
            QCOMPARE(r.image.value(b.function, reg).has_value(), i < 2);
            if (i >= 2)
                QVERIFY(!r.image.failure(b.function, reg).isEmpty());
        }
    }
}

// A line that never falls silent: the request is not sent, and said so, never as no reply.
void TestCtlLink::busyLineIsNotSent()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModuleModel module;
    line.responder = [&](const QByteArray &req, int) { return module.answer(req); };
    // One byte every half pause for ten seconds: the gaps are too short to pass as silence, so the
    // link finds no moment at which it may send.
    for (qint64 t = 0; t < 10'000'000; t += ModbusLink::kReplyPauseUs / 2)
        line.inject(t, Hex("AA"));
    ModbusLink link(line, clock);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    QList<std::uint16_t> values;
    const LinkResult r = link.readRegisters(1, kFnReadHolding, kRegPhysical, 2, values);
    QCOMPARE(r.status, LinkStatus::NotSent);
    QVERIFY(line.written.isEmpty());
    QCOMPARE(LinkFailureText(r), QStringLiteral("未发送: 线路一直不静默"));
    // A read of which nothing went out says so, not that the module is silent.
    BlockReader reader(link, 1);
    const BlockReader::Result read = reader.read({ChannelValueBlock()});
    QVERIFY(line.written.isEmpty());
    QCOMPARE(read.error, QStringLiteral("未发送: 线路一直不静默"));
    QCOMPARE(read.image.failure(kFnReadHolding, kRegPhysical), read.error);
}

void TestCtlLink::failedWriteSaysSo()
{
    FakeLinkClock clock;
    ScriptedLine line(clock);
    ModbusLink link(line, clock);
    QCOMPARE(link.open(1, LineParams{}), int(SIO_OK));
    // Set after the port was opened, so that it is the request that fails and not the opening.
    line.writeResult = SIO_FAIL;
    line.writeErrno = EPIPE;
    QList<std::uint16_t> values;
    LinkResult r = link.readRegisters(1, kFnReadHolding, kRegPhysical, 1, values);
    QCOMPARE(r.status, LinkStatus::PortError);
    // With a plain failure the reason comes from the system error that the port keeps, here the
    // text for EPIPE.
    QCOMPARE(LinkFailureText(r),
             QStringLiteral("发送失败: ") + QString::fromLocal8Bit(std::strerror(EPIPE)));
    QCOMPARE(clock.now, 0); // said at once, not after a time-out
    // A write time-out has a result code of its own, so the text must come from that code; the
    // system error is 0 and has nothing to add.
    line.writeResult = SIO_WRITETIMEOUT;
    line.writeErrno = 0;
    r = link.readRegisters(1, kFnReadHolding, kRegPhysical, 1, values);
    QCOMPARE(LinkFailureText(r), QStringLiteral("发送失败: 写超时"));
}

void TestCtlLink::settingsFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: the file is good

    // A snapshot must be usable as a settings file, so the keys that only report something, such
    // as time, line, id, temperature, value and status, are passed over without an error.
    QTest::newRow("snapshot keys, read-only ones ignored")
        << QByteArray(R"({"time": "x", "tool": "y", "line": {"port": "COM1"},
             "module": {"station_address": 7, "baud": "19200", "id": 5, "temperature": 25.3},
             "channels": [{"channel": 1, "value": null, "status": "ok", "raw": {},
                           "analog_type": "4~20mA", "enabled": false, "upper_limit": 5.5,
                           "lower_limit": -3276.8, "calibration": -12.8}]})")
        << "";
    QTest::newRow("unknown key") << QByteArray(R"({"module": {"colour": "red"}})")
                                 << "module.colour: 未知的键";
    QTest::newRow("unknown top key") << QByteArray(R"({"modules": {}})") << "modules: 未知的键";
    QTest::newRow("not an entry")
        << QByteArray(R"({"channels": [{"channel": 3, "analog_type": "4~21mA"}]})")
        << "CH3.analog_type: \"4~21mA\" 不是 0~5V, ±5V, 1-5V, 0~10V, ±10V, 2~10V, 0~20mA, "
           "±20mA, 4~20mA 之一";
    // Limits are kept as tenths in a signed 16-bit register: 5000 would be 50000 tenths, and the
    // highest is 32767, or 3276.7.
    QTest::newRow("limit out of range")
        << QByteArray(R"({"channels": [{"channel": 1, "upper_limit": 5000}]})")
        << "CH1.upper_limit: 5000 超出范围 -3276.8 .. 3276.7";
    QTest::newRow("string for a number")
        << QByteArray(R"({"channels": [{"channel": 2, "lower_limit": "10"}]})")
        << "CH2.lower_limit: \"10\" 是字符串, 不是数字";
    QTest::newRow("finer than tenths")
        << QByteArray(R"({"channels": [{"channel": 2, "lower_limit": 1.25}]})")
        << "CH2.lower_limit: 1.25 的小数多于一位";
    QTest::newRow("1e-07: no tenth, though it rounds to 0")
        << QByteArray(R"({"channels": [{"channel": 1, "upper_limit": 1e-07}]})")
        << "CH1.upper_limit: 1e-07 的小数多于一位";
    // Shows that the number is judged as it is written: after rounding to tenths,
    // 0.30000000000000004 and 0.3 could no longer be told apart.
    QTest::newRow("0.30000000000000004: no tenth, though it rounds to 0.3")
        << QByteArray(R"({"channels": [{"channel": 1, "calibration": 0.30000000000000004}]})")
        << "CH1.calibration: 0.30000000000000004 的小数多于一位";
    QTest::newRow("calibration beyond what the register holds")
        << QByteArray(R"({"channels": [{"channel": 2, "calibration": 3276.8}]})")
        << "CH2.calibration: 3276.8 超出范围 -3276.8 .. 3276.7";
    // The blank after 4800 is part of the value. Names are compared exactly, not trimmed to fit an
    // entry.
    QTest::newRow("rate without a bt entry")
        << QByteArray(R"({"module": {"baud": "4800 "}})")
        << "module.baud: \"4800 \" 不是 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, "
           "57600, 115200 之一";
    // Cut to 16 bits, 65536 would become 0, so the range has to be checked before the value is
    // turned into a register word.
    QTest::newRow("station address beyond the register")
        << QByteArray(R"({"module": {"station_address": 65536}})")
        << "module.station_address: 65536 不是站地址 1 .. 247";
    QTest::newRow("enable as a number")
        << QByteArray(R"({"channels": [{"channel": 1, "enabled": 1}]})")
        << "CH1.enabled: 1 是数字, 不是 true 或 false";
    // The channel number is what is wrong here, so the message names the entry by its place in the
    // array, counted from 0, instead of as CH9.
    QTest::newRow("channel out of range") << QByteArray(R"({"channels": [{"channel": 9}]})")
                                          << "channels[0].channel: 9 不是通道号 1 .. 8";
    QTest::newRow("not JSON") << QByteArray("{") << "不是有效的 JSON: 第 1 行第 2 列";
    QTest::newRow("duplicate key: the last would win, so refused")
        << QByteArray("{\"module\": {\"baud\": \"9600\",\n \"baud\": \"19200\"}}")
        << "不是有效的 JSON: 第 2 行第 2 列: 键 “baud” 重复";
    QTest::newRow(".5: not a JSON number")
        << QByteArray(R"({"channels": [{"channel": 1, "upper_limit": .5}]})")
        << "不是有效的 JSON: 第 1 行第 45 列: “.5” 不是 JSON 数字";
}

void TestCtlLink::settingsFileRoundTrip_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("warning");     // empty: none
    QTest::addColumn<QString>("unreachable"); // empty: the write is safe
    QTest::addColumn<int>("writes");

    // What a module can hold applies back; the tooltip's span is only a warning.
    QTest::newRow("calibration -204.8 as a module holds it")
        << QByteArray(R"({"channels": [{"channel": 6, "calibration": -204.8}]})")
        << "CH6.calibration: -204.8 超出模块说明的范围 -12.8 .. 12.7"
        << "" << 1;
    // Three settings for channel 1 and one for channel 2 make the 4 writes. 1e-1 is exactly one
    // tenth, so an exponent is accepted where the value fits.
    QTest::newRow("tenths as JSON writes them")
        << QByteArray(R"({"channels": [{"channel": 1, "upper_limit": 0.3, "lower_limit": -0.1,
                           "calibration": 1e-1}, {"channel": 2, "upper_limit": 3276.7}]})")
        << ""
        << "" << 4;
    // Each null gives a warning of its own and no write, so a setting whose value is unknown is
    // not changed to some default.
    QTest::newRow("null where the module did not answer: left alone")
        << QByteArray(
               R"({"module": {"baud": null}, "channels": [{"channel": 1, "enabled": null}]})")
        << "module.baud: 没有值 (null)"
        << "" << 0;
    QTest::newRow("the as-left record's apply section is read-only")
        << QByteArray(R"({"apply": {"result": "partial"}, "module": {"parity": "ODD"}})") << ""
        << "" << 1;
    // Not an error in the file, as the register can hold 0. The write is kept and carries the
    // reason why the module would be out of reach, for the code that applies it to act on.
    QTest::newRow("station address 0: held, but the module out of reach")
        << QByteArray(R"({"module": {"station_address": 0}})") << ""
        << "0 不是站地址 1 .. 247" << 1;
    QTest::newRow("43000: a module rate no PC can set")
        << QByteArray(R"({"module": {"baud": "43000"}})") << ""
        << "PC 端无法设置" << 1;
}

void TestCtlLink::settingsFileRoundTrip()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, warning);
    QFETCH(QString, unreachable);
    QFETCH(int, writes);
    const SettingsFile f = ParseSettingsFile(json);
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join(u'\n')));
    QCOMPARE(f.writes.size(), writes);
    // The row with nulls has two of them and so two warnings; the other rows that name a warning
    // have one.
    QCOMPARE(f.warnings.size(), warning.isEmpty() ? 0 : warning.contains(u"null") ? 2 : 1);
    if (!warning.isEmpty())
        QVERIFY2(f.warnings.first().startsWith(warning), qPrintable(f.warnings.first()));
    for (const SettingWrite &w : f.writes)
        QVERIFY2(unreachable.isEmpty() ? w.unreachable.isEmpty()
                                       : w.unreachable.contains(unreachable),
                 qPrintable(w.unreachable));
}

void TestCtlLink::settingsFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const SettingsFile f = ParseSettingsFile(json);
    if (error.isEmpty()) {
        QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join(u'\n')));
        return;
    }
    // Exactly one error: a single mistake must not draw follow-up messages. The text is compared
    // from its start, which leaves room for more detail at the end.
    QCOMPARE(f.errors.size(), 1);
    QVERIFY2(f.errors.first().startsWith(error), qPrintable(f.errors.first()));
}

void TestCtlLink::settingsFileWrites()
{
    const SettingsFile f = ParseSettingsFile(R"({"module": {"baud": "19200", "sensor_type": "K"},
        "channels": [{"channel": 3, "analog_type": "0~20mA", "lower_limit": -0.5, "enabled": true}]})");
    QVERIFY(f.errors.isEmpty());
    QMap<QString, QPair<int, int>> got; // path -> register, value
    for (const SettingWrite &w : f.writes)
        got.insert(w.path(), {w.reg, w.word});
    QCOMPARE(got.value("module.baud"), qMakePair(int(kRegBaudRate), 6));
    QCOMPARE(got.value("module.sensor_type"), qMakePair(int(kRegSensorType), 0x10));
    // Channel 3 is the third register of its group, so the offset is 2.
    QCOMPARE(got.value("CH3.analog_type"), qMakePair(kRegAnalogType + 2, 0x40));
    // -0.5 is -5 tenths, which as a 16-bit word is 0xFFFB.
    QCOMPARE(got.value("CH3.lower_limit"), qMakePair(kRegLowerLimit + 2, 0xFFFB));
    QCOMPARE(got.value("CH3.enabled"), qMakePair(kRegInputEnable + 2, 1));
}

void TestCtlLink::apply_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<std::uint16_t>>("ignores");
    QTest::addColumn<QList<std::uint16_t>>("refuses");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<std::uint16_t>>("written"); // registers, in order
    QTest::addColumn<QString>("printed");

    const QByteArray both = R"({"module": {"station_address": 7},
                                "channels": [{"channel": 1, "upper_limit": 50, "lower_limit": 0}]})";
    // The lower limit is missing from the expected writes because the module already holds 0. The
    // upper limit goes first, at the old address; the new address takes effect with the restart,
    // and the check after it is made at station 7.
    QTest::newRow("settings, then the address, the restart and a read at station 7")
        << both << QList<std::uint16_t>{} << QList<std::uint16_t>{} << 0
        << QList<std::uint16_t>{kRegUpperLimit, kRegStationAddress, kRegRestart}
        << "模块在 9600 8N1、站 7 应答";
    // The module echoes the write but keeps 1000, which is 100.0. A difference found on reading
    // back stops the apply before the station address, so the module stays reachable where it was.
    QTest::newRow("a read-back that differs: exit 4, communication settings left alone")
        << both << QList<std::uint16_t>{kRegUpperLimit} << QList<std::uint16_t>{} << 4
        << QList<std::uint16_t>{kRegUpperLimit} << "CH1.upper_limit: 100 -> 50  不符: 回读为 100";
    QTest::newRow("a refused write: exit 3")
        << both << QList<std::uint16_t>{} << QList<std::uint16_t>{kRegUpperLimit} << 3
        << QList<std::uint16_t>{kRegUpperLimit} << "失败: 非法数据值 (03)";
    QTest::newRow("nothing differs: nothing written")
        << QByteArray(R"({"module": {"station_address": 1}})") << QList<std::uint16_t>{}
        << QList<std::uint16_t>{} << 0 << QList<std::uint16_t>{} << "无需更改";
}

void TestCtlLink::apply()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<std::uint16_t>, ignores);
    QFETCH(QList<std::uint16_t>, refuses);
    QFETCH(int, exitCode);
    QFETCH(QList<std::uint16_t>, written);
    QFETCH(QString, printed);

    FakeLinkClock clock;
    // The line is made on the heap because the session takes it over. Clock, module and console
    // stay with the test and are declared before the session, so they outlive it.
    auto line = std::make_unique<ScriptedLine>(clock);
    ModuleModel module;
    module.regs[kRegUpperLimit] = 1000;
    module.ignoresWrites = QSet<std::uint16_t>(ignores.begin(), ignores.end());
    module.refusesWrites = QSet<std::uint16_t>(refuses.begin(), refuses.end());
    line->responder = [&](const QByteArray &req, int) { return module.answer(req); };

    QString out, err;
    // Catches both outputs as text, so the tests can look at what a user would have read.
    Console console([&](const QString &t) { out += t; }, [&](const QString &t) { err += t; });
    Reporter reporter(console, QString());
    const SettingsFile file = ParseSettingsFile(json);
    QVERIFY(file.errors.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wanted.json"));
    Session session(std::move(line), clock, PortTarget{1, "COM1", "/dev/null", "COM1"},
                    LineOptions{}, reporter);
    QCOMPARE(session.open(), 0);
    QCOMPARE(ApplySettings(session, console, QString(), file.writes, path, false), exitCode);
    QCOMPARE(module.writes, written);
    QVERIFY2(out.contains(printed), qPrintable(out));
    // The as-found record is written before anything else.
    QCOMPARE(QDir(dir.path()).entryList({"wanted.as-found-COM1-*.json"}).size(), 1);
}

void TestCtlLink::moduleReadingAppliesBack()
{
    // A module holding a calibration its tooltip does not document, a key it does not answer
    // and a setting beside a high byte: its own reading is still valid input, and changes
    // nothing.
    FakeLinkClock clock;
    auto line = std::make_unique<ScriptedLine>(clock);
    ModuleModel module;
    module.regs[kRegCalibration + 5] = 0xF800; // -204.8
    module.regs[kRegAnalogType + 2] = 0x99;    // no analog type: null in the reading
    // The reading gives this as 9600, whose code is 5. Comparing that with the whole word would
    // see 5 against 0x0105 and write a change that nobody asked for.
    module.regs[kRegBaudRate] = 0x0105;        // 9600
    line->responder = [&](const QByteArray &req, int) { return module.answer(req); };
    QString out, err;
    Console console([&](const QString &t) { out += t; }, [&](const QString &t) { err += t; });
    Reporter reporter(console, QString());
    Session session(std::move(line), clock, PortTarget{1, "COM1", "/dev/null", "COM1"},
                    LineOptions{}, reporter);
    QCOMPARE(session.open(), 0);
    const FullReading found = ReadEverything(session);
    QCOMPARE(found.exitCode, 0);
    const QByteArray snapshot =
        JsonText(SnapshotDocument(QDateTime::currentDateTimeUtc(), session.info(), found.document));
    const SettingsFile file = ParseSettingsFile(snapshot);
    QVERIFY2(file.errors.isEmpty(), qPrintable(file.errors.join(u'\n')));
    // One warning for the calibration outside the documented range and one for the null of channel
    // 3's analog type.
    QCOMPARE(file.warnings.size(), 2);
    QVERIFY2(file.warnings.join(u'\n').contains(u"CH6.calibration: -204.8 超出模块说明的范围"),
             qPrintable(file.warnings.join(u'\n')));
    QTemporaryDir dir;
    ApplyOptions options;
    options.file = dir.filePath(QStringLiteral("found.json"));
    const ApplyResult r = ApplySettings(session, console, QString(), file.writes, options);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(module.writes.isEmpty());
    QVERIFY2(out.contains(u"无需更改"), qPrintable(out));
    QCOMPARE(r.result, QStringLiteral("unchanged"));
    // No record names were set in the options, so the name is made from the settings file's. The
    // as-left record is written even though nothing was changed.
    QCOMPARE(QDir(dir.path()).entryList({"found.as-left-COM1-*.json"}).size(), 1);
}

void TestCtlLink::partialApplyTellsEverySetting_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("dieAt"); // -1: the line stays up
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<std::uint16_t>>("written");
    QTest::addColumn<QString>("result"); // the as-left record's; empty: no records at all
    QTest::addColumn<QStringList>("printed");

    const QByteArray four = R"({"module": {"station_address": 7, "baud": "19200"},
                                "channels": [{"channel": 1, "upper_limit": 50, "lower_limit": -5}]})";
    // Writes are counted from 0, so 1 is the lower limit. The upper limit was read back before it
    // and counts as verified. Address and rate were not reached, which is why a single scan line
    // at 9600 and address 1 is enough to find the module again.
    QTest::newRow("dead at the second write: no further write, each setting told")
        << four << 1 << 3 << QList<std::uint16_t>{kRegUpperLimit, kRegLowerLimit} << "partial"
        << QStringList{
               "应用未完成: 线路在写入 CH1.lower_limit 时中断",
               "  CH1.upper_limit: 100 -> 50  已写入并核实",
               "  CH1.lower_limit: 0 -> -5  已写入，未核实",
               "  module.station_address: 1 -> 7  未写入",
               "  module.baud: 9600 -> 19200  未写入",
               "模块上电后使用: 站地址 1，波特率 9600，校验 NONE，停止位 1.0",
               "查找模块: ht08ctl scan --ports COM1 --bauds 9600 --stop-bits 1 --addresses 1"};
    // The address register was written but not confirmed, so after power-up the module may use 1
    // or 7. Both go into the scan command, while the rate, not yet written, is still certain.
    QTest::newRow("dead at the station address: old or new after power-up")
        << four << 2 << 3
        << QList<std::uint16_t>{kRegUpperLimit, kRegLowerLimit, kRegStationAddress} << "partial"
        << QStringList{"  module.station_address: 1 -> 7  已写入，未核实",
                       "  module.baud: 9600 -> 19200  未写入", "站地址 1 或 7，波特率 9600",
                       "查找模块: ht08ctl scan --ports COM1 --bauds 9600 --stop-bits 1 "
                       "--addresses 1,7"};
    // Refused before the first write, so there is no result and neither record is made; the exit
    // code is 1, against the 3 of a line that breaks down.
    QTest::newRow("a station address the module cannot be reached at: nothing written")
        << QByteArray(R"({"module": {"station_address": 0}})") << -1 << 1 << QList<std::uint16_t>{}
        << "" << QStringList{};
}

void TestCtlLink::partialApplyTellsEverySetting()
{
    QFETCH(QByteArray, json);
    QFETCH(int, dieAt);
    QFETCH(int, exitCode);
    QFETCH(QList<std::uint16_t>, written);
    QFETCH(QString, result);
    QFETCH(QStringList, printed);

    FakeLinkClock clock;
    auto line = std::make_unique<ScriptedLine>(clock);
    // Kept because the unique_ptr is empty once the session has taken the line; it is valid for as
    // long as the session lives.
    ScriptedLine *wire = line.get();
    ModuleModel module;
    module.regs[kRegUpperLimit] = 1000;
    module.diesAtWrite = dieAt;
    line->responder = [&](const QByteArray &req, int) { return module.answer(req); };
    QString out, err;
    Console console([&](const QString &t) { out += t; }, [&](const QString &t) { err += t; });
    Reporter reporter(console, QString());
    const SettingsFile file = ParseSettingsFile(json);
    QVERIFY(file.errors.isEmpty());
    QTemporaryDir dir;
    ApplyOptions options;
    options.file = dir.filePath(QStringLiteral("wanted.json"));
    // Both record names are given here, so the test can ask for exactly these files instead of
    // searching for a pattern.
    options.asFound = dir.filePath(QStringLiteral("found.json"));
    options.asLeft = dir.filePath(QStringLiteral("left.json"));
    Session session(std::move(line), clock, PortTarget{1, "COM1", "/dev/null", "COM1"},
                    LineOptions{}, reporter);
    QCOMPARE(session.open(), 0);
    const ApplyResult r = ApplySettings(session, console, QString(), file.writes, options);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(module.writes, written);
    for (const QString &text : printed)
        QVERIFY2(out.contains(text), qPrintable(out));
    if (dieAt >= 0) {
        // The write that found the line dead was tried its retries' worth, nothing after it.
        const QByteArray last = wire->written.last();
        // The last request on the wire is the write that went unanswered, and it appears once plus
        // its retries. As it is the last, no read-back or further write was sent after it.
        QCOMPARE(std::count(wire->written.begin(), wire->written.end(), last),
                 ModbusLink::kDefaultRetries + 1);
        QCOMPARE(std::uint8_t(last[1]), kFnWriteSingle);
    }
    QCOMPARE(QFile::exists(options.asFound), !result.isEmpty());
    QCOMPARE(QFile::exists(options.asLeft), !result.isEmpty());
    if (result.isEmpty()) {
        QVERIFY2(err.contains(u"0 不是站地址"), qPrintable(err));
        return;
    }
    QFile f(options.asLeft);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject left = QJsonDocument::fromJson(f.readAll()).object();
    // The file and the object handed back must agree, so a caller can use either.
    QCOMPARE(left, r.asLeft);
    QCOMPARE(left[u"apply"][u"result"].toString(), result);
    QCOMPARE(left[u"apply"][u"read_back"].toBool(), false);
    // What is known of each write: verified values as they read back, unverified ones unknown,
    // the others as found.
    const QJsonArray settings = left[u"apply"][u"settings"].toArray();
    QCOMPARE(settings.size(), 4);
    for (const QJsonValue &v : settings) {
        const QJsonObject s = v.toObject();
        const QStringList key = s[u"key"].toString().split(u'.');
        // A key such as CH1.upper_limit is split at the dot: module leads to the module object,
        // and CH1 to the entry at index 0 of the channels, its number less one.
        const QJsonObject holder =
            key[0] == u"module" ? left[u"module"].toObject()
                                : left[u"channels"].toArray()[key[0].mid(2).toInt() - 1].toObject();
        const QString outcome = s[u"outcome"].toString();
        // Verified settings show the wanted value, unverified ones null, and settings that were
        // not written the value from before. With the line dead at the lower limit, that one must
        // be null, neither 0 nor -5.
        const QJsonValue expected = outcome == u"verified"     ? s[u"wanted"]
                                    : outcome == u"unverified" ? QJsonValue()
                                                               : s[u"before"];
        // A missing key would read as undefined, which is not equal to null, so an unknown value
        // has to be present in the record as an explicit null.
        QVERIFY2(holder[key[1]] == expected, qPrintable(s[u"key"].toString()));
    }
    // A record that is itself valid input.
    const SettingsFile again = ParseSettingsFile(JsonText(left));
    // The nulls left by unverified writes give warnings, not errors, so the record can be applied
    // later as it stands.
    QVERIFY2(again.errors.isEmpty(), qPrintable(again.errors.join(u'\n')));
}

void TestCtlLink::stationList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("stations"); // empty: refused
    QTest::addColumn<QString>("why");
    QTest::newRow("7") << "7" << QList<int>{7} << "";
    QTest::newRow("1-3,5,7") << "1-3,5,7" << QList<int>{1, 2, 3, 5, 7} << "";
    // The stations are served in the order typed, so the list is not sorted.
    QTest::newRow("order kept: 9,2") << "9,2" << QList<int>{9, 2} << "";
    QTest::newRow("0 alone") << "0" << QList<int>{0} << "";
    QTest::newRow("247") << "1,247" << QList<int>{1, 247} << "";
    QTest::newRow("1,1") << "1,1" << QList<int>{} << "站地址 1 给了不止一次";
    // Ranges are spread out before duplicates are looked for: 2-4 already holds 3.
    QTest::newRow("2-4,3") << "2-4,3" << QList<int>{} << "站地址 3 给了不止一次";
    QTest::newRow("0,1") << "0,1" << QList<int>{} << "站地址 0 (广播) 只能单独给出";
    QTest::newRow("248") << "1,248" << QList<int>{} << "站地址应为 0..247";
    QTest::newRow("-1") << "-1" << QList<int>{} << "站地址应为 0..247";
    // A range that runs backwards is refused rather than turned round or taken as empty.
    QTest::newRow("5-3") << "5-3" << QList<int>{} << "站地址应为 0..247";
    QTest::newRow("1,,2") << "1,,2" << QList<int>{} << "站地址应为 0..247";
    QTest::newRow("empty") << "" << QList<int>{} << "站地址应为 0..247";
    QTest::newRow("a") << "a" << QList<int>{} << "站地址应为 0..247";
}

void TestCtlLink::stationList()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, stations);
    QFETCH(QString, why);
    QString error;
    const auto list = ParseStationList(text, &error);
    QCOMPARE(list.value_or(QList<int>{}), stations);
    // The error text is set exactly when there is no list, so a caller may go by either.
    QCOMPARE(error.isEmpty(), list.has_value());
    // The message has to quote the option and the text as typed, so the user sees which argument
    // is meant.
    if (!list)
        QVERIFY2(error.contains(why) && error.startsWith(QStringLiteral("--address ") + text),
                 qPrintable(error));
}

void TestCtlLink::stationsServedInTurn()
{
    // Modules at 1 and 3 on one line; 2 is asked for and is not there. Station 1 refuses the
    // channel block: only its own reads go register by register from then on.
    FakeLinkClock clock;
    auto line = std::make_unique<ScriptedLine>(clock);
    ScriptedLine &wire = *line;
    ModuleModel one, three;
    three.station = 3;
    three.regs[kRegStationAddress] = 3;
    // Without its last register the channel block draws exception 02, while the other registers
    // still answer singly. That pushes station 1 alone into single reads.
    one.regs.remove(kRegPhysical + kChannelCount - 1);
    // Requests for station 2 go to the second model too, which sits at 3 and stays silent, as
    // nobody would answer on a real line.
    line->responder = [&](const QByteArray &req, int) {
        return std::uint8_t(req[0]) == 1 ? one.answer(req) : three.answer(req);
    };
    QString out, err;
    Console console([&](const QString &t) { out += t; }, [&](const QString &t) { err += t; });
    Reporter reporter(console, QString());
    LineOptions options;
    options.retries = 0;
    Session session(std::move(line), clock, PortTarget{1, "COM1", "/dev/null", "COM1"}, options,
                    reporter);
    QCOMPARE(session.open(), 0);
    const LineParams faster{19200, LineParity::None, 1};
    QList<int> served;
    QMap<int, QSet<int>> asked; // station: the stations its requests went to
    QList<int> reopened;
    const int code = ForEachStation(session, {1, 2, 3}, options.line, [&](int station) -> int {
        // Each station starts at the given line, whatever the one before left.
        if (session.line() != options.line)
            return 99;
        served << station;
        // Marks where this station's requests begin, as written runs on over all three.
        const qsizetype before = wire.written.size();
        const FullReading r = ReadEverything(session);
        for (qsizetype i = before; i < wire.written.size(); ++i)
            asked[station].insert(std::uint8_t(wire.written[i][0]));
        reopened << session.reopen(faster); // as an apply that changed the line
        return r.exitCode;
    });
    QCOMPARE(served, (QList<int>{1, 2, 3}));
    QCOMPARE(reopened, (QList<int>{0, 0, 0}));
    // The overall code is station 2's failure, though station 3 went well after it: one missing
    // station neither stops the round nor is covered up by a later success.
    QCOMPARE(code, int(ExitCode::Module));
    for (int station : served)
        QCOMPARE(asked[station], QSet<int>{station});
    QVERIFY2(err.contains(u"[S2] COM1: 模块无应答 (站 2"), qPrintable(err));
    QVERIFY2(err.endsWith(u"站 1: 退出码 0\n站 2: 退出码 3\n站 3: 退出码 0\n"), qPrintable(err));
    // The refused block is station 1's alone.
    session.setAddress(1);
    QVERIFY(session.reader().singleBlockCount() > 0);
    session.setAddress(3);
    QCOMPARE(session.reader().singleBlockCount(), 0);
}

void TestCtlLink::expectationsPerStation_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<int>("station");
    // Station 0 marks an expectation that was given without a prefix and so holds for whichever
    // station is served.
    QTest::addColumn<QString>("held"); // "station:channel=value" in the order held
    QTest::newRow("unprefixed: every station")
        << QStringList{"CH1=1±1", "CH2=2±1"} << 5 << "0:1=1 0:2=2";
    // For station 5 its own CH1 takes the place of the general one, so the value 1 is gone and not
    // checked beside 9. CH2 has no override and stays.
    QTest::newRow("prefixed replaces the channel for its station")
        << QStringList{"CH1=1±1", "CH2=2±1", "S5.CH1=9±1"} << 5 << "0:2=2 5:1=9";
    // Small letters, blanks and +- in place of ± are accepted in the same argument.
    QTest::newRow("another station's left out")
        << QStringList{"CH1=1±1", "S5.CH1=9±1", "s7.ch3 = 3 +- 1"} << 7 << "0:1=1 7:3=3";
    QTest::newRow("only prefixed: none for the others") << QStringList{"S5.CH1=9±1"} << 1 << "";
}

void TestCtlLink::expectationsPerStation()
{
    QFETCH(QStringList, given);
    QFETCH(int, station);
    QFETCH(QString, held);
    QList<Expectation> all;
    for (const QString &text : given) {
        QString error;
        const auto e = ParseExpectation(text, &error);
        QVERIFY2(e, qPrintable(error));
        all << *e;
    }
    QStringList shown;
    for (const Expectation &e : ExpectationsFor(all, station))
        shown << QStringLiteral("%1:%2=%3").arg(e.station).arg(e.channel).arg(e.value);
    QCOMPARE(shown.join(u' '), held);
    QString error;
    // S0 is refused, as 0 is the broadcast address and no single module could be held to a value
    // under it; leaving the prefix out is the way to mean every station.
    QVERIFY(!ParseExpectation(QStringLiteral("S0.CH1=1±1"), &error));
    QVERIFY2(error.contains(u"站地址应为 S1 .. S247"), qPrintable(error));
}

// Supplies a main with a core application, so the tests run without a display. The moc file
// included below is needed because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestCtlLink)
#include "tst_ctllink.moc"
