/*
 * Sends Modbus requests over one port and waits for their outcome, while an RtuMaster decides when
 * to send, when to retry and what a reception means. transact starts a request and calls step
 * until it is done; step feeds received bytes to the master, then acts on its events by writing
 * frames, logging and filling in the LinkResult. Time and waiting go through a LinkClock, so
 * another clock can take the system's place. open must succeed before transact, setLine or
 * idleUntil do any work, and after a hangup they fail until the port is opened again.
 */
#include "link.h"

#include "ctltext.h"
#include "exceptiontext.h"
#include "fields.h"
#include "global.h"
#include "module1.h"
#include "monitortext.h"
#include "opencause.h"
#include "registers.h"
#include "replymatch.h"
#include "replytimeout.h"
#include "stopsignals.h"

#include <QCoreApplication>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>

// Warnings only by default, so the debug lines below need the category switched on.
Q_LOGGING_CATEGORY(lcLink, "ht08.ctl.link", QtWarningMsg)

namespace {

constexpr qint64 kUsPerSecond = 1'000'000;
constexpr int kMinWriteTimeoutMs = 100;
// Also the size of a request as sent here: station, function, two 16-bit words and the CRC make 1
// + 1 + 4 + 2 = 8 bytes. setWriteTimeout counts on that.
constexpr int kWriteReplySize = 8;
// The Modbus limit for one read: 250 data bytes, which the reply's one-byte count can still hold.
constexpr int kMaxReadCount = 125;
constexpr int kReadChunk = 256;
// The longest a wait for input may last before the link looks again.
constexpr qint64 kMaxWaitUs = kUsPerSecond;

// Counts from its own construction, so its times mean something only against each other.
class SystemLinkClock final : public LinkClock
{
public:
    SystemLinkClock() { m_timer.start(); }
    qint64 nowUs() override { return m_timer.nsecsElapsed() / 1000; }
    void waitForInput(SerialLibrary &lib, int port, qint64 untilUs) override
    {
        // A deadline already past returns at once. The cap below keeps a distant one within an
        // int.
        const qint64 left = untilUs - nowUs();
        if (left > 0)
            lib.waitForReadyRead(port, int(qMin<qint64>(left, kUsPerSecond)));
    }

private:
    QElapsedTimer m_timer;
};

// Modbus sends the high byte first: 0x01 0x2C gives 300. The casts keep a byte of 0x80 or more
// from being extended as a negative char.
std::uint16_t Word(const QByteArray &f, int at)
{
    return std::uint16_t(std::uint8_t(f[at]) << 8 | std::uint8_t(f[at + 1]));
}

// What was wrong with a reception that was taken for the reply to a request to station.
QString FaultText(const RtuMaster::Event &e, int station)
{
    const QByteArray &f = e.bytes;
    switch (e.fault) {
    case RtuMaster::Fault::None:
        return {};
    case RtuMaster::Fault::NoReply:
        return CtlText::tr("无应答");
    case RtuMaster::Fault::LineBusy:
        return QCoreApplication::translate("ht08ctl", "线路一直不静默");
    case RtuMaster::Fault::TooShort:
        return CtlText::tr("应答过短 (%1 字节)").arg(f.size());
    case RtuMaster::Fault::BadCrc:
        return CtlText::tr("CRC 错误");
    case RtuMaster::Fault::Incomplete:
        return CtlText::tr("字节数 %1").arg(std::uint8_t(f[2]));
    case RtuMaster::Fault::Collision:
        return CollisionText(station == kBroadcastStation);
    case RtuMaster::Fault::Unmatched:
        break;
    }
    // Reached only for Unmatched: the bytes were a frame, but not the answer asked for, and match
    // says in what way.
    switch (e.match) {
    case ReplyMatch::OtherStation:
        return CtlText::tr("来自站 %1").arg(std::uint8_t(f[0]));
    case ReplyMatch::OtherFunction:
        return CtlText::tr("功能码 %1").arg(TwoDigitHex(std::uint8_t(f[1])));
    case ReplyMatch::EchoDiffers:
        return CtlText::tr("回显与请求不符");
    case ReplyMatch::BadLength:
        // Tested first because an exception reply has its code in byte 2, where a read reply has
        // its byte count.
        if (HasExceptionFlag(f))
            return CtlText::tr("异常应答格式错误");
        return CtlText::tr("字节数 %1").arg(f.size() > 2 ? std::uint8_t(f[2]) : 0);
    case ReplyMatch::Answers:
    case ReplyMatch::Exception:
        break;
    }
    return CtlText::tr("应答与请求不符");
}

} // namespace

LinkClock &LinkClock::system()
{
    static SystemLinkClock clock;
    return clock;
}

LineFormat FormatOf(const LineParams &line)
{
    // Timing depends on whether there is a parity bit, not on its being odd or even.
    return LineFormat{line.baud, line.parity != LineParity::None, line.stopBits};
}

qint64 CharTimeUs(const LineParams &line)
{
    return CharTimeUs(FormatOf(line));
}

qint64 FrameGapUs(const LineParams &line)
{
    return FrameGapUs(FormatOf(line));
}

QString LineText(const LineParams &line)
{
    // For example "9600 8N1". The 8 is fixed, as BIT_8 is in ModeOf.
    const char parity = line.parity == LineParity::None  ? 'N'
                        : line.parity == LineParity::Odd ? 'O'
                                                         : 'E';
    return QStringLiteral("%1 8%2%3").arg(line.baud).arg(QLatin1Char(parity)).arg(line.stopBits);
}

QString LinkFailureText(const LinkResult &r)
{
    switch (r.status) {
    case LinkStatus::Ok:
        return {};
    case LinkStatus::Exception:
        return ExceptionText(r.exceptionCode);
    case LinkStatus::NoReply:
        if (r.exceptionCode) // a gateway's word for it
            return CtlText::tr("无应答: %1").arg(ExceptionText(r.exceptionCode));
        return CtlText::tr("无应答 (%1 次尝试)").arg(r.attempts);
    case LinkStatus::BadReply:
        return CtlText::tr("无有效应答 (%1 次尝试; 最后一次: %2)").arg(r.attempts).arg(r.detail);
    case LinkStatus::PortError:
        return r.detail;
    case LinkStatus::NotSent:
        return QCoreApplication::translate("ht08ctl", "未发送: %1").arg(r.detail);
    }
    return {};
}

// Keeps references only, so the library and the clock must outlive the link, whose destructor
// still closes the port through the library.
ModbusLink::ModbusLink(SerialLibrary &lib, LinkClock &clock) : m_lib(lib), m_clock(clock) {}

ModbusLink::~ModbusLink()
{
    close();
}

int ModbusLink::open(int port, const LineParams &line)
{
    // The old port is given up before the new parameters are checked, so a failed open leaves the
    // link closed.
    close();
    const int code = BaudToCode(line.baud);
    if (code == kNoBaudCode || (line.stopBits != 1 && line.stopBits != 2))
        return SIO_BADPARM;
    int r = m_lib.sio_open(port);
    if (r != SIO_OK)
        return r;
    // The first call that fails stops the chain and its code is returned. The port has to be
    // closed here, since m_open is not yet set and close() would do nothing.
    if ((r = m_lib.sio_ioctl(port, code, ModeOf(line))) != SIO_OK ||
        (r = m_lib.sio_flowctrl(port, 0)) || (r = m_lib.sio_DTR(port, 1)) ||
        (r = m_lib.sio_RTS(port, 1))) {
        m_lib.sio_close(port);
        return r;
    }
    setWriteTimeout(port, line);
    m_port = port;
    m_line = line;
    m_open = true;
    // The one place where a hangup is forgotten, so a lost port has to be opened again. Bytes and
    // requests from before must not carry over either, hence the reset below.
    m_lost = false;
    m_lateReplies = 0;
    m_master.reset();
    qCDebug(lcLink) << "opened port" << port << LineText(line);
    return SIO_OK;
}

int ModbusLink::ModeOf(const LineParams &line)
{
    const int parity = line.parity == LineParity::None  ? P_NONE
                       : line.parity == LineParity::Odd ? P_ODD
                                                        : P_EVEN;
    // Anything but 2 counts as one stop bit, so open and setLine check the number before they call
    // this.
    return parity | BIT_8 | (line.stopBits == 2 ? STOP_2 : STOP_1);
}

void ModbusLink::setWriteTimeout(int port, const LineParams &line)
{
    // Long enough for the longest request at this rate, with room to spare.
    const qint64 frameMs = CharTimeUs(line) * kWriteReplySize / 1000;
    // At 1000 us a character the frame takes 8 ms, three times that is 24, and the floor of 100 ms
    // holds. At 10000 us it takes 80 ms and the timeout is 240.
    m_lib.sio_SetWriteTimeouts(port, std::uint32_t(qMax<qint64>(kMinWriteTimeoutMs, 3 * frameMs)));
}

int ModbusLink::setLine(const LineParams &line)
{
    if (!m_open || m_lost)
        return SIO_BADPORT;
    const int code = BaudToCode(line.baud);
    if (code == kNoBaudCode || (line.stopBits != 1 && line.stopBits != 2))
        return SIO_BADPARM;
    // m_line changes only after the port has taken the new mode, so on failure the timing still
    // fits the line in use. The reset then drops what the master gathered at the old rate.
    if (const int r = m_lib.sio_ioctl(m_port, code, ModeOf(line)); r != SIO_OK)
        return r;
    setWriteTimeout(m_port, line);
    m_line = line;
    m_master.reset();
    qCDebug(lcLink) << "port" << m_port << "now at" << LineText(line);
    return SIO_OK;
}

// Can be called at any time, also twice: open and the destructor both do. A port that hung up is
// closed here as well.
void ModbusLink::close()
{
    if (!m_open)
        return;
    m_lib.sio_close(m_port);
    m_open = false;
}

void ModbusLink::logFrame(Direction d, const QByteArray &bytes, const QString &note)
{
    if (m_log)
        m_log(d, bytes, note);
}

// Built afresh for each request, so a changed timeout, retry count or line takes effect with the
// next one.
RtuMaster::Settings ModbusLink::masterSettings() const
{
    RtuMaster::Settings s;
    s.line = FormatOf(m_line);
    s.responseTimeoutMs = m_timeoutMs;
    s.retries = m_retries;
    s.broadcastTurnaroundMs = m_broadcastWaitMs;
    s.wholeReads = true; // a block read must bring every register asked for
    // The longer of the line's own frame gap and the reply pause, so a fast line with a very short
    // gap still waits out the pause.
    s.frameGapUs = std::max(FrameGapUs(m_line), kReplyPauseUs);
    s.framing = m_lib.portKind(m_port) == PortKind::ModbusTcp ? Framing::Mbap : Framing::Rtu;
    return s;
}

// Does what can be done now without waiting. True means the request is over and r is filled in;
// false means call again after some input or the next deadline. heard must be the same variable
// through the whole request.
bool ModbusLink::step(LinkResult &r, bool &heard)
{
    char buf[kReadChunk];
    // Empties the input before the master is advanced, so that a deadline is not judged while
    // bytes that came in time are still unread.
    for (;;) {
        const int n = m_lib.sio_read(m_port, buf, int(sizeof buf));
        if (n == SIO_HANGUP) {
            m_lost = true;
            m_master.reset();
            r.status = LinkStatus::PortError;
            r.detail = CtlText::tr("串口已断开");
            return true;
        }
        // Nothing to read and errors other than a hangup both end the loop; the master's timeouts
        // then decide.
        if (n <= 0)
            break;
        m_master.receive(QByteArray(buf, n), m_clock.nowUs());
    }
    const qint64 now = m_clock.nowUs();
    for (const RtuMaster::Event &e : m_master.advance(now)) {
        using Kind = RtuMaster::Event::Kind;
        switch (e.kind) {
        case Kind::Send: {
            r.attempts = e.attempt;
            const int written = m_lib.sio_write(m_port, e.bytes.constData(), int(e.bytes.size()));
            logFrame(Direction::Sent, e.bytes);
            // Catches both a short write and a negative error code. Without the abort the master
            // would still hold a request that the caller has been told has failed.
            if (written != e.bytes.size()) {
                m_master.abort(m_clock.nowUs());
                r.status = LinkStatus::PortError;
                r.detail = CtlText::tr("发送失败: %1")
                               .arg(WriteFailureText(written, m_lib.lastSystemError(m_port)));
                return true;
            }
            break;
        }
        case Kind::AttemptFailed:
            // Once replies have collided, a later attempt's silence or broken bytes is more of
            // the same: the collision stays the verdict.
            if (!r.collided || e.fault == RtuMaster::Fault::Collision)
                r.detail = FaultText(e, std::uint8_t(m_master.request()[0]));
            r.collided = r.collided || e.fault == RtuMaster::Fault::Collision;
            // These are the bytes of the last failed attempt, even if empty. The flag heard below
            // is another matter: once set it stays, so a CRC error followed by silence ends as
            // BadReply, not NoReply.
            r.heard = e.bytes;
            if (e.fault != RtuMaster::Fault::NoReply) {
                heard = true;
                // A collision told by what came before (noise, shown) brings no bytes of its own.
                if (const QByteArray &shown = e.wire.isEmpty() ? e.bytes : e.wire; !shown.isEmpty())
                    logFrame(Direction::Received, shown, r.detail);
            }
            qCDebug(lcLink) << "attempt" << e.attempt << "failed:" << r.detail;
            break;
        case Kind::Answered:
            // The log gets the bytes as they were on the wire where those are kept apart; callers
            // get e.bytes, in which readRegisters counts its offsets.
            logFrame(Direction::Received, e.wire.isEmpty() ? e.bytes : e.wire);
            r.reply = e.bytes;
            r.replyAtUs = e.firstByteUs;
            // Only over TCP framing can such a code come from a gateway. With RTU framing it falls
            // to the branch below, as an exception from the station itself.
            if (e.match == ReplyMatch::Exception && m_master.settings().framing == Framing::Mbap &&
                IsGatewayException(e.exceptionCode)) {
                // The gateway answers for a module that did not: nobody is there.
                r.status = LinkStatus::NoReply;
                r.exceptionCode = e.exceptionCode;
                r.detail = ExceptionText(e.exceptionCode);
            } else if (e.match == ReplyMatch::Exception) {
                r.status = LinkStatus::Exception;
                r.exceptionCode = e.exceptionCode;
            } else {
                r.status = LinkStatus::Ok;
            }
            return true;
        case Kind::Unanswered:
        case Kind::BroadcastDone:
            // A broadcast that went out ends here as NoReply too, as no station answers one.
            r.status = heard ? LinkStatus::BadReply : LinkStatus::NoReply;
            // A retry that could not go out leaves the attempts' verdict; no attempt at all is
            // a request not sent, never a module that did not answer.
            if (e.fault == RtuMaster::Fault::LineBusy && e.attempt == 0) {
                r.status = LinkStatus::NotSent;
                r.detail = FaultText(e, std::uint8_t(m_master.request()[0]));
            }
            if (r.detail.isEmpty())
                r.detail = CtlText::tr("无应答");
            return true;
        case Kind::Noise:
            // Line noise only shows with -v; a late reply is worth a warning.
            r.strayBytes = true;
            logFrame(Direction::Received, e.bytes, CtlText::tr("杂散字节, 已丢弃"));
            break;
        case Kind::Late:
            ++m_lateReplies;
            logFrame(Direction::Received, e.bytes, CtlText::tr("迟到, 已丢弃"));
            if (m_warning)
                m_warning(CtlText::tr("迟到的应答已丢弃: %1").arg(BytesToHexText(e.bytes)));
            break;
        }
    }
    return false;
}

LinkResult ModbusLink::transact(const QByteArray &request)
{
    LinkResult r;
    if (!m_open || m_lost) {
        r.status = LinkStatus::PortError;
        r.detail = m_lost ? CtlText::tr("串口已断开") : CtlText::tr("串口未打开");
        return r;
    }
    // A stop signal ends the work before the next frame goes out, and cuts a wait short.
    if (StopSignal()) {
        r.status = LinkStatus::PortError;
        r.detail = CtlText::tr("已停止 (收到信号)");
        return r;
    }
    // The settings must be in place before start, which hands the request to the master under
    // them.
    m_master.setSettings(masterSettings());
    if (!m_master.start(request)) {
        r.status = LinkStatus::PortError;
        r.detail = CtlText::tr("请求无效");
        return r;
    }
    bool heard = false;
    // The first pass runs without waiting, so a frame that may go out at once does. Each later
    // pass follows a wait for input or for the master's next deadline.
    while (!step(r, heard)) {
        if (StopSignal()) {
            // Leaves the master idle, so that a later call does not find this request still under
            // way.
            m_master.abort(m_clock.nowUs());
            r.status = LinkStatus::PortError;
            r.detail = CtlText::tr("已停止 (收到信号)");
            return r;
        }
        const qint64 due = m_master.nextDeadlineUs();
        m_clock.waitForInput(m_lib, m_port, qMin(due, m_clock.nowUs() + kMaxWaitUs));
    }
    return r;
}

// Makes the master forget what it kept from earlier requests. With a request under way it does
// nothing, since the reset would lose it.
void ModbusLink::skipRecovery()
{
    if (!m_master.busy())
        m_master.reset();
}

// Keeps reading while no request is out, so stray bytes and late replies are logged now and not
// found in the next reply. False means the port is closed or lost; true also comes early, on a
// stop signal.
bool ModbusLink::idleUntil(qint64 untilUs)
{
    if (!m_open || m_lost)
        return false;
    m_master.setSettings(masterSettings());
    LinkResult unused;
    bool heard = false;
    for (;;) {
        step(unused, heard);
        if (m_lost)
            return false;
        const qint64 now = m_clock.nowUs();
        // Idle, the master has a deadline only for dropped bytes not yet told.
        const qint64 due = m_master.nextDeadlineUs();
        const bool untold = due != RtuMaster::kNever;
        // Bytes dropped just before the end get up to kReplyPauseUs more to be reported. That
        // extra time is bounded, so steady noise cannot hold the loop.
        if (StopSignal() || (now >= untilUs && (!untold || now >= untilUs + kReplyPauseUs)))
            return true;
        m_clock.waitForInput(
            m_lib, m_port,
            std::min({due, untold ? untilUs + kReplyPauseUs : untilUs, now + kMaxWaitUs}));
    }
}

LinkResult ModbusLink::readRegisters(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
                                     int count, QList<std::uint16_t> &values)
{
    // Cleared first, so after a failure the list is empty and holds no values of an earlier read.
    values.clear();
    Q_ASSERT(count >= 1 && count <= kMaxReadCount);
    LinkResult r = transact(RequestFrame(station, function, reg, std::uint16_t(count)));
    // The data start after station, function and byte count, so register i is at 3 + 2 * i: the
    // third (i = 2) is bytes 7 and 8. No length check is needed, as wholeReads lets only a
    // complete block count as an answer.
    if (r.ok())
        for (int i = 0; i < count; ++i)
            values.append(Word(r.reply, 3 + 2 * i));
    return r;
}

// The reply should repeat the request, and one that does not is counted as a failed attempt.
// Retries apply as they do to reads, so the module may receive the same write more than once.
LinkResult ModbusLink::writeRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value)
{
    return transact(RequestFrame(station, kFnWriteSingle, reg, value));
}
