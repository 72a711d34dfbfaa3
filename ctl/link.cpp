#include "link.h"

#include "exceptiontext.h"
#include "fields.h"
#include "global.h"
#include "module1.h"
#include "registers.h"
#include "replymatch.h"
#include "replytimeout.h"
#include "stopsignals.h"

#include <QCoreApplication>

#include <QElapsedTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLink, "ht08.ctl.link", QtWarningMsg)

namespace {

constexpr qint64 kUsPerSecond = 1'000'000;
constexpr qint64 kFastLineGapUs = 1750; // fixed frame gap above 19200 bits/s
constexpr int kFastLineBaud = 19200;
constexpr int kMinWriteTimeoutMs = 100;
constexpr int kExceptionReplySize = 5;
constexpr int kWriteReplySize = 8;
constexpr int kMinFrame = 4; // station, function, CRC
constexpr int kMaxReadCount = 125;

class SystemLinkClock final : public LinkClock
{
public:
    SystemLinkClock() { m_timer.start(); }
    qint64 nowUs() override { return m_timer.nsecsElapsed() / 1000; }
    void waitForInput(SerialLibrary &lib, int port, qint64 untilUs) override
    {
        const qint64 left = untilUs - nowUs();
        if (left > 0)
            lib.waitForReadyRead(port, int(qMin<qint64>(left, kUsPerSecond)));
    }

private:
    QElapsedTimer m_timer;
};

std::uint16_t Word(const QByteArray &f, int at)
{
    return std::uint16_t(std::uint8_t(f[at]) << 8 | std::uint8_t(f[at + 1]));
}

} // namespace

LinkClock &LinkClock::system()
{
    static SystemLinkClock clock;
    return clock;
}

qint64 CharTimeUs(const LineParams &line)
{
    const qint64 bits =
        BitsPerChar(LineFormat{line.baud, line.parity != LineParity::None, line.stopBits});
    return (bits * kUsPerSecond + line.baud - 1) / line.baud;
}

qint64 FrameGapUs(const LineParams &line)
{
    const qint64 gap = CharTimeUs(line) * 7 / 2;
    return line.baud > kFastLineBaud ? qMax(gap, kFastLineGapUs) : gap;
}

QString LineText(const LineParams &line)
{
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
        return QCoreApplication::translate("ht08ctl", "无应答 (试了 %1 次)").arg(r.attempts);
    case LinkStatus::BadReply:
        return QCoreApplication::translate("ht08ctl", "无有效应答 (试了 %1 次; 最后一次: %2)")
            .arg(r.attempts)
            .arg(r.detail);
    case LinkStatus::PortError:
        return r.detail;
    }
    return {};
}

ModbusLink::ModbusLink(SerialLibrary &lib, LinkClock &clock) : m_lib(lib), m_clock(clock) {}

ModbusLink::~ModbusLink()
{
    close();
}

int ModbusLink::open(int port, const LineParams &line)
{
    close();
    const int code = BaudToCode(line.baud);
    if (code == kNoBaudCode || (line.stopBits != 1 && line.stopBits != 2))
        return SIO_BADPARM;
    int r = m_lib.sio_open(port);
    if (r != SIO_OK)
        return r;
    const int parity = line.parity == LineParity::None  ? P_NONE
                       : line.parity == LineParity::Odd ? P_ODD
                                                        : P_EVEN;
    const int mode = parity | BIT_8 | (line.stopBits == 2 ? STOP_2 : STOP_1);
    if ((r = m_lib.sio_ioctl(port, code, mode)) != SIO_OK || (r = m_lib.sio_flowctrl(port, 0)) ||
        (r = m_lib.sio_DTR(port, 1)) || (r = m_lib.sio_RTS(port, 1))) {
        m_lib.sio_close(port);
        return r;
    }
    // Long enough for the longest request at this rate, with room to spare.
    const qint64 frameMs = CharTimeUs(line) * kWriteReplySize / 1000;
    m_lib.sio_SetWriteTimeouts(port, std::uint32_t(qMax<qint64>(kMinWriteTimeoutMs, 3 * frameMs)));
    m_port = port;
    m_line = line;
    m_open = true;
    qCDebug(lcLink) << "opened port" << port << LineText(line);
    return SIO_OK;
}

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

void ModbusLink::drainInput()
{
    char buf[256];
    QByteArray stale;
    int n = 0;
    while ((n = m_lib.sio_read(m_port, buf, int(sizeof buf))) > 0)
        stale.append(buf, n);
    if (!stale.isEmpty())
        logFrame(Direction::Received, stale,
                 QCoreApplication::translate("ht08ctl", "残留, 已丢弃"));
}

void ModbusLink::settle()
{
    // The rest of a broken reply must not run into the next attempt's.
    const qint64 gapUs = FrameGapUs(m_line);
    const qint64 limit = m_clock.nowUs() + qint64(m_timeoutMs) * 1000;
    qint64 quietSince = m_clock.nowUs();
    QByteArray late;
    char buf[256];
    for (;;) {
        const int n = m_lib.sio_read(m_port, buf, int(sizeof buf));
        const qint64 now = m_clock.nowUs();
        if (n > 0) {
            late.append(buf, n);
            quietSince = now;
            continue;
        }
        if (n < 0 || now >= quietSince + gapUs || now >= limit || StopSignal())
            break;
        m_clock.waitForInput(m_lib, m_port, qMin(quietSince + gapUs, limit));
    }
    if (!late.isEmpty())
        logFrame(Direction::Received, late, QCoreApplication::translate("ht08ctl", "迟到, 已丢弃"));
}

ModbusLink::Attempt ModbusLink::attempt(const QByteArray &request, int expected,
                                        QByteArray &received)
{
    drainInput();
    const int written = m_lib.sio_write(m_port, request.constData(), int(request.size()));
    logFrame(Direction::Sent, request);
    if (written != request.size())
        return Attempt::WriteFailed;

    const qint64 charUs = CharTimeUs(m_line);
    const qint64 gapUs = FrameGapUs(m_line);
    // The request is still on the wire when the write returns.
    const qint64 sentUs = m_clock.nowUs() + charUs * request.size();
    const qint64 firstByteDeadline = sentUs + qint64(m_timeoutMs) * 1000;
    // However noisy the line, an attempt ends: the reply's own wire time twice over after the
    // time-out.
    const qint64 hardDeadline = firstByteDeadline + 2 * charUs * expected;
    const std::uint8_t exceptionFunction = std::uint8_t(request[1]) | 0x80;

    received.clear();
    qint64 lastByteUs = 0;
    char buf[256];
    for (;;) {
        const int n = m_lib.sio_read(m_port, buf, int(sizeof buf));
        const qint64 now = m_clock.nowUs();
        if (n == SIO_HANGUP)
            return Attempt::PortLost;
        if (n > 0) {
            received.append(buf, n);
            lastByteUs = now;
            if (received.size() >= 2 && std::uint8_t(received[1]) == exceptionFunction)
                expected = kExceptionReplySize;
            if (received.size() >= expected) {
                received.truncate(expected); // what follows belongs to no reply of ours
                return Attempt::Complete;
            }
            continue;
        }
        if (StopSignal())
            return Attempt::Stopped;
        qint64 until = 0;
        if (received.isEmpty()) {
            if (now >= firstByteDeadline)
                return Attempt::Silent;
            until = firstByteDeadline;
        } else {
            if (now >= lastByteUs + gapUs || now >= hardDeadline)
                return Attempt::Garbled;
            until = qMin(lastByteUs + gapUs, hardDeadline);
        }
        m_clock.waitForInput(m_lib, m_port, until);
    }
}

QString ModbusLink::check(const QByteArray &request, const QByteArray &reply) const
{
    if (reply.size() < kMinFrame)
        return QCoreApplication::translate("ht08ctl", "太短 (%1 字节)").arg(reply.size());
    if (!CheckFrameCRC(reply, reply.size()))
        return QCoreApplication::translate("ht08ctl", "CRC 错误");
    switch (MatchReply(request, reply)) {
    case ReplyMatch::Exception:
        return {};
    case ReplyMatch::OtherStation:
        return QCoreApplication::translate("ht08ctl", "来自站 %1").arg(std::uint8_t(reply[0]));
    case ReplyMatch::OtherFunction:
        return QCoreApplication::translate("ht08ctl", "功能码 %1")
            .arg(TwoDigitHex(std::uint8_t(reply[1])));
    case ReplyMatch::EchoDiffers:
        return QCoreApplication::translate("ht08ctl", "回显与请求不同");
    case ReplyMatch::BadLength:
        if (std::uint8_t(reply[1]) & 0x80)
            return QCoreApplication::translate("ht08ctl", "异常应答格式错误");
        return QCoreApplication::translate("ht08ctl", "字节数 %1").arg(std::uint8_t(reply[2]));
    case ReplyMatch::Answers:
        break;
    }
    // A block read must bring every register asked for (the window's decoder takes fewer).
    if (reply.size() != LongestReplySize(request))
        return QCoreApplication::translate("ht08ctl", "字节数 %1").arg(std::uint8_t(reply[2]));
    return {};
}

LinkResult ModbusLink::transact(const QByteArray &request)
{
    LinkResult r;
    if (!m_open) {
        r.status = LinkStatus::PortError;
        r.detail = QCoreApplication::translate("ht08ctl", "串口未打开");
        return r;
    }
    const int expected = int(LongestReplySize(request));
    bool heardSomething = false;
    for (int i = 0; i <= m_retries; ++i) {
        QByteArray received;
        // A stop signal ends the work before the next frame goes out.
        const Attempt a = StopSignal() ? Attempt::Stopped : attempt(request, expected, received);
        if (a != Attempt::Stopped)
            ++r.attempts;
        switch (a) {
        case Attempt::Stopped:
            r.status = LinkStatus::PortError;
            r.detail = QCoreApplication::translate("ht08ctl", "已停止 (收到信号)");
            return r;
        case Attempt::WriteFailed:
            r.status = LinkStatus::PortError;
            r.detail = QCoreApplication::translate("ht08ctl", "写入串口失败");
            return r;
        case Attempt::PortLost:
            r.status = LinkStatus::PortError;
            r.detail = QCoreApplication::translate("ht08ctl", "设备已断开");
            return r;
        case Attempt::Silent:
            r.detail = QCoreApplication::translate("ht08ctl", "超时");
            qCDebug(lcLink) << "no reply, attempt" << r.attempts;
            continue;
        case Attempt::Complete:
        case Attempt::Garbled:
            break;
        }
        const QString fault = check(request, received);
        logFrame(Direction::Received, received, fault);
        if (!fault.isEmpty()) {
            heardSomething = true;
            settle();
            r.detail = fault;
            qCDebug(lcLink) << "bad reply:" << fault;
            continue;
        }
        r.reply = received;
        if (std::uint8_t(received[1]) & 0x80) {
            r.status = LinkStatus::Exception;
            r.exceptionCode = std::uint8_t(received[2]);
        } else {
            r.status = LinkStatus::Ok;
        }
        return r;
    }
    r.status = heardSomething ? LinkStatus::BadReply : LinkStatus::NoReply;
    return r;
}

LinkResult ModbusLink::readRegisters(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
                                     int count, QList<std::uint16_t> &values)
{
    values.clear();
    Q_ASSERT(count >= 1 && count <= kMaxReadCount);
    const auto frame = BuildFrame(CommandText(station, function, reg, std::uint16_t(count)));
    LinkResult r = transact(*frame);
    if (r.ok())
        for (int i = 0; i < count; ++i)
            values.append(Word(r.reply, 3 + 2 * i));
    return r;
}

LinkResult ModbusLink::writeRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value)
{
    return transact(*BuildFrame(CommandText(station, kFnWriteSingle, reg, value)));
}
