#include "rtumaster.h"

#include "module1.h"
#include "registers.h"

#include <algorithm>

namespace {

constexpr qint64 kUsPerSecond = 1'000'000;
constexpr qint64 kFastLineGapUs = 1750; // fixed frame gap above 19200 bits/s
constexpr int kFastLineBaud = 19200;
constexpr std::uint8_t kBroadcast = 0;
constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr qsizetype kExceptionSize = 5;
constexpr qsizetype kReadReplyOverhead = 5; // station, function, byte count, CRC
constexpr qsizetype kMinFrame = 4;          // station, function, CRC

std::uint8_t At(const QByteArray &f, qsizetype i)
{
    return std::uint8_t(f[i]);
}

bool IsRead(const QByteArray &request)
{
    return request.size() > 1 &&
           (At(request, 1) == kFnReadHolding || At(request, 1) == kFnReadInput);
}

} // namespace

qint64 CharTimeUs(const LineFormat &line)
{
    if (line.baud <= 0)
        return 0;
    return (qint64(BitsPerChar(line)) * kUsPerSecond + line.baud - 1) / line.baud;
}

qint64 FrameGapUs(const LineFormat &line)
{
    const qint64 gap = CharTimeUs(line) * 7 / 2;
    return line.baud > kFastLineBaud ? std::max(gap, kFastLineGapUs) : gap;
}

RtuMaster::RtuMaster() : RtuMaster(Settings{}) {}

RtuMaster::RtuMaster(const Settings &settings) : m_settings(settings) {}

qint64 RtuMaster::frameGapUs() const
{
    return m_settings.frameGapUs > 0 ? m_settings.frameGapUs : FrameGapUs(m_settings.line);
}

bool RtuMaster::isBroadcast() const
{
    return !m_request.isEmpty() && At(m_request, 0) == kBroadcast;
}

qint64 RtuMaster::quietUntilUs() const
{
    // The line's own frame gap before a new frame, unless the driver has seen the silence.
    qint64 until = m_gapSeen ? m_lastByteUs : m_lastByteUs + FrameGapUs(m_settings.line);
    if (m_recovering)
        until = std::max(until, std::max(m_recoverFromUs, m_lastByteUs) + responseTimeoutUs());
    return until;
}

bool RtuMaster::start(const QByteArray &request)
{
    if (busy() || request.size() < kMinFrame)
        return false;
    m_request = request;
    m_attempt = 0;
    m_lastFault = Fault::None;
    m_state = State::WaitingToSend;
    m_waitingSinceUs = kNever;
    return true;
}

qsizetype RtuMaster::expectedLength() const
{
    const qsizetype longest = LongestReplySize(m_request);
    if (m_reply.size() < 2)
        return longest;
    const std::uint8_t function = At(m_request, 1);
    if (At(m_reply, 1) == (function | kExceptionFlag))
        return kExceptionSize;
    if (IsRead(m_request) && m_reply.size() >= 3 && At(m_reply, 1) == function) {
        // A count no reply can have leaves the end to the silence.
        const qsizetype count = At(m_reply, 2);
        if (count > 0 && count % 2 == 0 && kReadReplyOverhead + count <= longest)
            return kReadReplyOverhead + count;
    }
    return longest;
}

void RtuMaster::receive(const QByteArray &bytes, qint64 nowUs)
{
    if (bytes.isEmpty())
        return;
    m_lastByteUs = nowUs;
    m_gapSeen = false;
    QByteArray surplus;
    switch (m_state) {
    case State::AwaitingReply:
        m_state = State::Receiving;
        m_replyStartUs = nowUs;
        // However the bytes trickle in, a reply is decided by then.
        m_replyHardEndUs =
            nowUs + 2 * CharTimeUs(m_settings.line) * LongestReplySize(m_request) + frameGapUs();
        m_reply = bytes;
        m_silentSeen = false;
        break;
    case State::Receiving:
        m_reply += bytes;
        break;
    case State::Idle:
    case State::WaitingToSend:
        surplus = bytes;
        break;
    }
    if (m_state == State::Receiving) {
        // Whatever follows the reply's expected end belongs to no reply.
        const qsizetype expected = expectedLength();
        if (m_reply.size() > expected) {
            surplus = m_reply.mid(expected);
            m_reply.truncate(expected);
        }
    }
    if (!surplus.isEmpty()) {
        m_discarded += surplus;
        m_discardEnded = false;
        recoverFrom(nowUs);
    }
}

void RtuMaster::lineSilent(qint64)
{
    m_gapSeen = true;
    if (m_state == State::Receiving)
        m_silentSeen = true;
    if (!m_discarded.isEmpty())
        m_discardEnded = true;
}

void RtuMaster::recoverFrom(qint64 nowUs)
{
    m_recovering = true;
    m_recoverFromUs = std::max(m_recoverFromUs, nowUs);
}

void RtuMaster::flushDiscarded(QList<Event> &out)
{
    out.append(
        Event{Event::Kind::Discarded, m_discarded, Fault::None, ReplyMatch::Answers, m_attempt});
    m_discarded.clear();
    m_discardEnded = false;
}

QList<RtuMaster::Event> RtuMaster::advance(qint64 nowUs)
{
    QList<Event> out;
    if (!m_discarded.isEmpty() && (m_discardEnded || nowUs >= m_lastByteUs + frameGapUs() ||
                                   m_discarded.size() >= kMaxDiscardRun))
        flushDiscarded(out);

    switch (m_state) {
    case State::Idle:
        break;
    case State::WaitingToSend:
        if (m_waitingSinceUs == kNever)
            m_waitingSinceUs = nowUs;
        if (!m_discarded.isEmpty() || nowUs < quietUntilUs()) {
            if (nowUs >= giveUpUs()) {
                m_state = State::Idle;
                out.append(Event{
                    Event::Kind::Unanswered, {}, Fault::LineBusy, ReplyMatch::Answers, m_attempt});
            }
            break;
        }
        m_waitingSinceUs = kNever;
        m_recovering = false;
        ++m_attempt;
        m_state = State::AwaitingReply;
        m_firstByteDeadlineUs =
            nowUs + CharTimeUs(m_settings.line) * m_request.size() +
            (isBroadcast() ? qint64(m_settings.broadcastTurnaroundMs) * 1000 : responseTimeoutUs());
        out.append(
            Event{Event::Kind::Send, m_request, Fault::None, ReplyMatch::Answers, m_attempt});
        break;
    case State::AwaitingReply:
        if (nowUs < m_firstByteDeadlineUs)
            break;
        if (isBroadcast()) {
            m_state = State::Idle;
            out.append(
                Event{Event::Kind::BroadcastDone, {}, Fault::None, ReplyMatch::Answers, m_attempt});
            break;
        }
        failAttempt(Fault::NoReply, {}, ReplyMatch::Answers, nowUs, out);
        break;
    case State::Receiving:
        if (m_silentSeen || m_reply.size() >= expectedLength() || nowUs >= silenceEndUs() ||
            nowUs >= m_replyHardEndUs)
            evaluate(nowUs, out);
        break;
    }
    return out;
}

void RtuMaster::evaluate(qint64 nowUs, QList<Event> &out)
{
    const QByteArray frame = std::exchange(m_reply, {});
    ReplyMatch match = ReplyMatch::Answers;
    Fault fault = Fault::None;
    if (frame.size() < kMinFrame) {
        fault = Fault::TooShort;
    } else if (!CheckFrameCRC(frame, int(frame.size()))) {
        fault = Fault::BadCrc;
    } else {
        match = MatchReply(m_request, frame);
        if (!BelongsToRequest(match))
            fault = Fault::Unmatched;
        else if (m_settings.wholeReads && match == ReplyMatch::Answers && IsRead(m_request) &&
                 frame.size() != LongestReplySize(m_request))
            fault = Fault::Incomplete;
    }
    if (fault == Fault::None) {
        m_state = State::Idle;
        out.append(Event{Event::Kind::Answered, frame, Fault::None, match, m_attempt});
        return;
    }
    failAttempt(fault, frame, match, nowUs, out);
}

void RtuMaster::failAttempt(Fault fault, const QByteArray &bytes, ReplyMatch match, qint64 nowUs,
                            QList<Event> &out)
{
    out.append(Event{Event::Kind::AttemptFailed, bytes, fault, match, m_attempt});
    m_lastFault = fault;
    recoverFrom(nowUs);
    if (!isBroadcast() && m_attempt <= m_settings.retries) {
        m_state = State::WaitingToSend;
        return;
    }
    m_state = State::Idle;
    out.append(Event{isBroadcast() ? Event::Kind::BroadcastDone : Event::Kind::Unanswered, bytes,
                     fault, match, m_attempt});
}

qint64 RtuMaster::silenceEndUs() const
{
    // While the reply's own wire time runs, a pause (a busy sender, the PC's scheduling, a USB
    // adapter's latency) does not end it; after that, a frame gap of silence does.
    const qint64 wire = CharTimeUs(m_settings.line) * expectedLength();
    return std::max(m_lastByteUs, m_replyStartUs + wire) + frameGapUs();
}

qint64 RtuMaster::giveUpUs() const
{
    // Not yet waiting: the next advance() starts the count.
    if (m_waitingSinceUs == kNever)
        return std::numeric_limits<qint64>::min() / 2;
    return m_waitingSinceUs + kMaxQuietWaitTimeouts * responseTimeoutUs();
}

qint64 RtuMaster::nextDeadlineUs() const
{
    qint64 due = kNever;
    if (!m_discarded.isEmpty())
        due = m_discardEnded || m_discarded.size() >= kMaxDiscardRun ? m_lastByteUs
                                                                     : m_lastByteUs + frameGapUs();
    switch (m_state) {
    case State::Idle:
        break;
    case State::WaitingToSend:
        // A run of discarded bytes still coming delays the send past its end.
        if (m_discarded.isEmpty())
            due = std::min(due, quietUntilUs());
        due = std::min(due, giveUpUs());
        break;
    case State::AwaitingReply:
        due = std::min(due, m_firstByteDeadlineUs);
        break;
    case State::Receiving:
        if (m_silentSeen || m_reply.size() >= expectedLength())
            due = std::min(due, m_lastByteUs);
        else
            due = std::min(due, std::min(silenceEndUs(), m_replyHardEndUs));
        break;
    }
    return due;
}

void RtuMaster::abort(qint64 nowUs)
{
    m_state = State::Idle;
    m_reply.clear();
    recoverFrom(nowUs);
}

void RtuMaster::reset()
{
    *this = RtuMaster(m_settings);
}
