#include "rtumaster.h"

#include "module1.h"
#include "registers.h"

#include <algorithm>

namespace {

constexpr qint64 kUsPerSecond = 1'000'000;
constexpr qint64 kFastLineGapUs = 1750; // fixed frame gap above 19200 bits/s
constexpr int kFastLineBaud = 19200;
constexpr std::uint8_t kBroadcast = 0;
constexpr qsizetype kReadReplyOverhead = 5; // station, function, byte count, CRC
constexpr qsizetype kMinFrame = 4;          // station, function, CRC
constexpr qsizetype kWriteReplyHeader = 4;  // station, function, register
// Stray bytes in a wait, and then silence, that are garbled replies rather than a lone spike.
// Every module answers station 0, and the wired AND of many replies leaves only a few bytes;
// at a station, where two replies mean a duplicate address, as many as the shortest reply,
// since line noise comes a few bytes at a time.
constexpr qsizetype kMinGarbledRunAtZero = 2;
// By the end of a wait at station 0 with nothing credited, even a lone stray byte: many
// replies ANDed can leave no more, and a module alone there would have answered.
constexpr qsizetype kMinStrayAtZero = 1;
constexpr qsizetype kMinGarbledRun = kExceptionReplySize;

std::uint8_t At(const QByteArray &f, qsizetype i)
{
    return std::uint8_t(f[i]);
}

// Bytes that make a frame of their own: a station, a function and a right CRC.
bool IsWholeFrame(const QByteArray &bytes)
{
    return bytes.size() >= kMinFrame && CheckFrameCRC(bytes, bytes.size());
}

// Whether bytes can begin a reply to the request: its station (any, for a broadcast) and its
// function or that function's exception.
bool CanStartReplyTo(const QByteArray &request, const QByteArray &bytes)
{
    if (bytes.isEmpty() || request.size() < 2)
        return true;
    if (At(request, 0) != kBroadcast && At(bytes, 0) != At(request, 0))
        return false;
    const std::uint8_t function = At(request, 1);
    return bytes.size() < 2 || At(bytes, 1) == function ||
           At(bytes, 1) == (function | kExceptionFlag);
}

bool IsRead(const QByteArray &request)
{
    return request.size() > 1 &&
           (At(request, 1) == kFnReadHolding || At(request, 1) == kFnReadInput);
}

// How many first bytes every reply to the request that these bytes begin has alike: the
// request's station (0 too: what a module answers station 0 with), the function, and a read's
// byte count for the registers asked or a write's register (an exception: station and
// function). 0 when they begin no such reply.
qsizetype ReplyHeaderSize(const QByteArray &request, const QByteArray &bytes)
{
    if (request.size() < 2 || bytes.size() < 2 || At(bytes, 0) != At(request, 0) ||
        !CanStartReplyTo(request, bytes.left(2)))
        return 0;
    const std::uint8_t function = At(request, 1);
    if (At(bytes, 1) != function)
        return 2;
    if (IsRead(request)) {
        const qsizetype count = LongestReplySize(request) - kReadReplyOverhead;
        return bytes.size() > 2 && At(bytes, 2) == count ? 3 : 0;
    }
    if (function == kFnWriteSingle)
        return bytes.size() >= kWriteReplyHeader && bytes.mid(2, 2) == request.mid(2, 2)
                   ? kWriteReplyHeader
                   : 0;
    return 2;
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
    if (m_recovering) {
        // After a whole broken reply only the bytes that may be a reply count (see advance()).
        const qint64 from =
            m_replyCameWhole ? m_recoverFromUs : std::max(m_recoverFromUs, m_lastByteUs);
        until = std::max(until, from + responseTimeoutUs());
    }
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
        return kExceptionReplySize;
    if (IsRead(m_request) && m_reply.size() >= 3 && At(m_reply, 1) == function) {
        // A count no reply can have leaves the end to the silence.
        const qsizetype count = At(m_reply, 2);
        if (count > 0 && count % 2 == 0 && kReadReplyOverhead + count <= longest)
            return kReadReplyOverhead + count;
    }
    return longest;
}

bool RtuMaster::completeAtLength() const
{
    const qsizetype expected = expectedLength();
    return !m_secondReply && m_reply.size() >= expected && CheckFrameCRC(m_reply, int(expected));
}

qint64 RtuMaster::completeEndUs() const
{
    // Every module answers station 0: a second reply right behind the first must show.
    return isBroadcast() && !m_gapSeen ? m_lastByteUs + FrameGapUs(m_settings.line) : m_lastByteUs;
}

bool RtuMaster::secondReplyBehind(const QByteArray &reception, qsizetype expected) const
{
    const QByteArray rest = reception.mid(expected);
    const qsizetype header = ReplyHeaderSize(m_request, reception);
    return header > 0 && rest.size() >= 2 && reception.startsWith(rest.left(header));
}

bool RtuMaster::overlapping(const QByteArray &frame, qsizetype expected, bool endedInSilence) const
{
    if (m_secondReply)
        return true;
    // Every module answers station 0: what breaks there and then falls silent is their mix
    // (continuous noise runs on to the reply's hard end instead).
    if (isBroadcast())
        return endedInSilence && frame.size() >= kMinGarbledRunAtZero;
    const qsizetype header = ReplyHeaderSize(m_request, frame);
    if (header == 0)
        return false;
    if (frame.size() > expected)
        return true;
    for (qsizetype at = 1; at + header <= frame.size(); ++at)
        if (frame.mid(at, header) == frame.left(header))
            return true;
    return false;
}

bool RtuMaster::canStartReply(const QByteArray &bytes) const
{
    return CanStartReplyTo(m_request, bytes);
}

void RtuMaster::takeReplyBytes(const QByteArray &bytes, qint64 nowUs, QByteArray &surplus)
{
    m_reply += bytes;
    m_replyByteUs.append(QList<qint64>(bytes.size(), nowUs));
    // Only the first two bytes decide; once they can begin the reply nothing more is dropped.
    qsizetype drop = 0;
    while (drop < m_reply.size() && !canStartReply(m_reply.mid(drop, 2)))
        ++drop;
    if (drop > 0) {
        if (m_leading.isEmpty())
            m_leadingFirstUs = m_replyByteUs.first();
        m_leading += m_reply.left(drop);
        m_reply.remove(0, drop);
        m_replyByteUs.remove(0, drop);
    }
    if (m_reply.isEmpty()) {
        m_state = State::AwaitingReply;
        return;
    }
    if (m_state == State::AwaitingReply) {
        m_state = State::Receiving;
        m_replyStartUs = m_replyByteUs.first();
        // However the bytes trickle in, a reply is decided by then.
        m_replyHardEndUs = m_replyStartUs +
                           2 * CharTimeUs(m_settings.line) * LongestReplySize(m_request) +
                           frameGapUs();
        m_silentSeen = false;
    }
    // Whatever follows a whole reply belongs to no reply; a reception that is no frame at its
    // expected length is kept whole: the reply may sit at its end.
    // A reply to station 0 is kept whole until the line's frame gap: evaluate() splits it.
    if (completeAtLength() && !isBroadcast()) {
        const qsizetype expected = expectedLength();
        // Another reply's first bytes right behind a whole one: a second module answers too,
        // and the reception is kept whole until it ends.
        if (secondReplyBehind(m_reply, expected)) {
            m_secondReply = true;
            return;
        }
        surplus = m_reply.mid(expected);
        m_reply.truncate(expected);
        m_replyByteUs.resize(expected);
    }
}

void RtuMaster::receive(const QByteArray &bytes, qint64 nowUs)
{
    if (m_settings.framing == Framing::Mbap)
        takeReceptions(m_mbap.feed(bytes, nowUs));
    else
        receiveFrame(bytes, nowUs);
}

void RtuMaster::takeReceptions(const QList<MbapFraming::Reception> &receptions)
{
    for (const MbapFraming::Reception &r : receptions) {
        if (r.kind == MbapFraming::Reception::Kind::Reply && onLine()) {
            // A whole frame: nothing more of it follows.
            m_replyWire += r.adu;
            receiveFrame(r.bytes, r.firstByteUs);
            lineSilent(r.firstByteUs);
            continue;
        }
        // The last request's reply after its exchange has ended is late like any other.
        const bool late = r.kind != MbapFraming::Reception::Kind::Noise;
        Event e{late ? Event::Kind::Late : Event::Kind::Noise,
                r.kind == MbapFraming::Reception::Kind::Reply ? r.adu : r.bytes, Fault::None,
                ReplyMatch::Answers, m_attempt};
        e.firstByteUs = r.firstByteUs;
        m_framed.append(e);
    }
}

void RtuMaster::receiveFrame(const QByteArray &bytes, qint64 nowUs)
{
    if (bytes.isEmpty())
        return;
    // Within the line's frame gap of a credited reply's last byte: part of its transmission.
    bool glued = std::exchange(m_replyEnded, false) && !m_gapSeen &&
                 nowUs < m_lastByteUs + FrameGapUs(m_settings.line);
    m_lastByteUs = nowUs;
    m_gapSeen = false;
    QByteArray surplus;
    switch (m_state) {
    case State::AwaitingReply:
    case State::Receiving:
        takeReplyBytes(bytes, nowUs, surplus);
        // What follows a reply in the same reception: judged as stray bytes are, once the reply
        // is decided (a broken one makes the quiet wait anyway).
        break;
    case State::Idle:
    case State::WaitingToSend:
        surplus = bytes;
        break;
    }
    if (surplus.isEmpty())
        return;
    if (m_discarded.isEmpty())
        m_discardedFirstUs = nowUs;
    m_discarded += surplus;
    m_discardEnded = false;
    // Bytes glued to a reply, or anything while a reply may still come, restart the quiet wait.
    // Stray bytes after an answered exchange need only the frame gap (and a whole frame among
    // them the wait: see advance()).
    if (glued || (m_recovering && !m_replyCameWhole))
        recoverFrom(nowUs);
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

void RtuMaster::discard(const QByteArray &bytes, qint64 firstUs)
{
    if (bytes.isEmpty())
        return;
    if (m_discarded.isEmpty())
        m_discardedFirstUs = firstUs;
    m_discarded += bytes;
    m_discardEnded = true;
}

void RtuMaster::flushDiscarded(QList<Event> &out)
{
    // A whole frame is a reply that came after its exchange had ended; anything else is noise.
    Event e{IsWholeFrame(m_discarded) ? Event::Kind::Late : Event::Kind::Noise, m_discarded,
            Fault::None, ReplyMatch::Answers, m_attempt};
    e.firstByteUs = m_discardedFirstUs;
    out.append(e);
    m_discarded.clear();
    m_discardEnded = false;
}

QList<RtuMaster::Event> RtuMaster::advance(qint64 nowUs)
{
    if (m_settings.framing == Framing::Mbap)
        takeReceptions(m_mbap.flush(nowUs));
    QList<Event> out = std::exchange(m_framed, {});
    if (!m_discarded.isEmpty() && (m_discardEnded || nowUs >= m_lastByteUs + frameGapUs() ||
                                   m_discarded.size() >= kMaxDiscardRun)) {
        // A whole frame on a line where no reply was awaited: a late reply, more may follow.
        // After a whole broken reply, so is a run that begins like a reply.
        const bool frame = IsWholeFrame(m_discarded);
        const bool replyLike = m_recovering && m_replyCameWhole && m_discarded.size() >= 2 &&
                               (canStartReply(m_discarded.left(2)) ||
                                CanStartReplyTo(m_failedRequest, m_discarded.left(2)));
        if (!onLine() && (frame || replyLike))
            recoverFrom(m_lastByteUs);
        flushDiscarded(out);
    }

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
        m_replyCameWhole = false;
        ++m_attempt;
        m_state = State::AwaitingReply;
        m_reply.clear();
        m_replyWire.clear();
        m_replyByteUs.clear();
        m_leading.clear();
        m_secondReply = false;
        m_strayBytes = 0;
        m_firstByteDeadlineUs =
            nowUs + CharTimeUs(m_settings.line) * m_request.size() +
            (isBroadcast() ? qint64(m_settings.broadcastTurnaroundMs) * 1000 : responseTimeoutUs());
        out.append(Event{Event::Kind::Send,
                         m_settings.framing == Framing::Mbap ? m_mbap.wrap(m_request) : m_request,
                         Fault::None, ReplyMatch::Answers, m_attempt});
        break;
    case State::AwaitingReply:
        awaitFirstByte(nowUs, out);
        break;
    case State::Receiving:
        if (m_silentSeen || (completeAtLength() && nowUs >= completeEndUs()) ||
            nowUs >= silenceEndUs() || nowUs >= m_replyHardEndUs)
            evaluate(nowUs, out);
        break;
    }
    return out;
}

RtuMaster::Fault RtuMaster::verdict(const QByteArray &frame, ReplyMatch &match) const
{
    match = ReplyMatch::Answers;
    if (frame.size() < kMinFrame)
        return Fault::TooShort;
    if (!CheckFrameCRC(frame, int(frame.size())))
        return Fault::BadCrc;
    match = MatchReply(m_request, frame);
    if (!BelongsToRequest(match))
        return Fault::Unmatched;
    if (m_settings.wholeReads && match == ReplyMatch::Answers && IsRead(m_request) &&
        frame.size() != LongestReplySize(m_request))
        return Fault::Incomplete;
    return Fault::None;
}

void RtuMaster::leadingEnded(QList<Event> &out)
{
    const QByteArray leading = std::exchange(m_leading, {});
    m_strayBytes = std::max(m_strayBytes, leading.size());
    ReplyMatch match = ReplyMatch::Answers;
    // A whole frame, though not one that could answer: it is taken for the reply and fails.
    if (IsWholeFrame(leading)) {
        const Fault fault = verdict(leading, match);
        failAttempt(fault == Fault::None ? Fault::Unmatched : fault, leading, match, m_lastByteUs,
                    out, m_leadingFirstUs);
        return;
    }
    discard(leading, m_leadingFirstUs);
    flushDiscarded(out);
}

void RtuMaster::answer(const QByteArray &frame, ReplyMatch match, qint64 firstByteUs,
                       QList<Event> &out)
{
    m_state = State::Idle;
    m_replyEnded = true;
    Event e{Event::Kind::Answered, frame, Fault::None, match, m_attempt};
    e.firstByteUs = firstByteUs;
    e.wire = std::exchange(m_replyWire, {});
    if (match == ReplyMatch::Exception)
        e.exceptionCode = At(frame, kExceptionCodePos);
    out.append(e);
}

void RtuMaster::evaluate(qint64 nowUs, QList<Event> &out)
{
    const qsizetype expected = expectedLength();
    const bool whole = m_reply.size() >= expected;
    const bool endedInSilence = m_silentSeen || nowUs >= silenceEndUs();
    QByteArray frame = std::exchange(m_reply, {});
    QList<qint64> byteUs = std::exchange(m_replyByteUs, {});
    const QByteArray leading = std::exchange(m_leading, {});
    // A broadcast's whole reply with what came behind it within the line's frame gap.
    if (!m_secondReply && frame.size() > expected && CheckFrameCRC(frame, int(expected))) {
        if (secondReplyBehind(frame, expected)) {
            m_secondReply = true;
        } else {
            discard(frame.mid(expected), byteUs[expected]);
            m_discardEnded = false;
            frame.truncate(expected);
            byteUs.resize(expected);
        }
    }
    ReplyMatch match = ReplyMatch::Answers;
    const Fault fault = verdict(frame, match);
    // Replies overlapping: no reply in them is credited, not even a whole one at their end.
    const bool broken = fault == Fault::BadCrc || fault == Fault::TooShort;
    if (m_secondReply || (broken && overlapping(frame, expected, endedInSilence))) {
        m_secondReply = false;
        discard(leading, m_leadingFirstUs);
        if (!leading.isEmpty())
            flushDiscarded(out);
        failAttempt(Fault::Collision, frame, ReplyMatch::Answers, m_lastByteUs, out,
                    byteUs.first());
        return;
    }
    if (fault == Fault::None) {
        answer(frame, match, byteUs.first(), out);
        discard(leading, m_leadingFirstUs);
        if (!leading.isEmpty())
            flushDiscarded(out);
        return;
    }
    // Noise with the reply's first bytes by chance, and the reply after it: the reply is the
    // end of the reception, and must have begun within the time-out.
    if (fault != Fault::TooShort) {
        for (qsizetype at = 1; at + kMinFrame <= frame.size(); ++at) {
            if (byteUs[at] > m_firstByteDeadlineUs)
                break;
            const QByteArray tail = frame.mid(at);
            ReplyMatch tailMatch = ReplyMatch::Answers;
            if (!canStartReply(tail.left(2)) || verdict(tail, tailMatch) != Fault::None)
                continue;
            answer(tail, tailMatch, byteUs[at], out);
            discard(leading + frame.left(at),
                    leading.isEmpty() ? byteUs.first() : m_leadingFirstUs);
            flushDiscarded(out);
            return;
        }
    }
    // A whole frame from someone else, seen as noise and then a start by chance.
    const QByteArray all = leading + frame;
    if (!leading.isEmpty() && IsWholeFrame(all)) {
        ReplyMatch allMatch = ReplyMatch::Answers;
        const Fault allFault = verdict(all, allMatch);
        failAttempt(allFault == Fault::None ? Fault::Unmatched : allFault, all, allMatch,
                    m_lastByteUs, out, m_leadingFirstUs);
        return;
    }
    // A lone byte that ended in silence begins nothing: noise, and the reply is awaited on.
    if (frame.size() == 1) {
        m_strayBytes = std::max(m_strayBytes, all.size());
        discard(all, leading.isEmpty() ? byteUs.first() : m_leadingFirstUs);
        flushDiscarded(out);
        m_state = State::AwaitingReply;
        awaitFirstByte(nowUs, out);
        return;
    }
    discard(leading, m_leadingFirstUs);
    if (!leading.isEmpty())
        flushDiscarded(out);
    // A broken reply: the quiet wait counts from its last byte. One that came whole (the
    // length its header gives, a wrong CRC) was the module's answer: after it, noise does not
    // restart the wait.
    failAttempt(fault, frame, match, m_lastByteUs, out, byteUs.first());
    m_replyCameWhole = whole && fault == Fault::BadCrc;
}

void RtuMaster::awaitFirstByte(qint64 nowUs, QList<Event> &out)
{
    if (!m_leading.isEmpty() &&
        (m_gapSeen || nowUs >= m_lastByteUs + frameGapUs() || m_leading.size() >= kMaxDiscardRun ||
         nowUs >= m_firstByteDeadlineUs)) {
        leadingEnded(out);
        if (m_state != State::AwaitingReply)
            return;
    }
    if (nowUs < m_firstByteDeadlineUs)
        return;
    // A run of bytes that began no reply, and the line silent since (told, or a frame gap):
    // replies of several
    // modules garbled on the wire, where a spike is one byte and noise goes on or comes in
    // short bursts.
    const bool garbled = m_strayBytes >= (isBroadcast() ? kMinStrayAtZero : kMinGarbledRun) &&
                         (m_gapSeen || nowUs >= m_lastByteUs + frameGapUs());
    if (isBroadcast() && !garbled) {
        m_state = State::Idle;
        out.append(
            Event{Event::Kind::BroadcastDone, {}, Fault::None, ReplyMatch::Answers, m_attempt});
        return;
    }
    failAttempt(garbled ? Fault::Collision : Fault::NoReply, {}, ReplyMatch::Answers, nowUs, out);
}

void RtuMaster::failAttempt(Fault fault, const QByteArray &bytes, ReplyMatch match, qint64 fromUs,
                            QList<Event> &out, qint64 firstByteUs)
{
    Event failed{Event::Kind::AttemptFailed, bytes, fault, match, m_attempt};
    failed.firstByteUs = firstByteUs;
    failed.wire = std::exchange(m_replyWire, {});
    out.append(failed);
    m_lastFault = fault;
    m_failedRequest = m_request;
    m_replyCameWhole = false;
    m_reply.clear();
    m_replyByteUs.clear();
    if (!m_leading.isEmpty()) {
        discard(std::exchange(m_leading, {}), m_leadingFirstUs);
        flushDiscarded(out);
    }
    recoverFrom(fromUs);
    if (!isBroadcast() && m_attempt <= m_settings.retries) {
        m_state = State::WaitingToSend;
        return;
    }
    // A broadcast that something answered, and not well, is no broadcast done.
    m_state = State::Idle;
    out.append(Event{Event::Kind::Unanswered, bytes, fault, match, m_attempt});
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
    if (m_settings.framing == Framing::Mbap)
        due = m_framed.isEmpty() ? m_mbap.nextDeadlineUs() : m_framed.first().firstByteUs;
    if (!m_discarded.isEmpty())
        due = std::min(due, m_discardEnded || m_discarded.size() >= kMaxDiscardRun
                                ? m_lastByteUs
                                : m_lastByteUs + frameGapUs());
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
        if (!m_leading.isEmpty())
            due = std::min(due, m_gapSeen || m_leading.size() >= kMaxDiscardRun
                                    ? m_lastByteUs
                                    : m_lastByteUs + frameGapUs());
        break;
    case State::Receiving:
        if (m_silentSeen)
            due = std::min(due, m_lastByteUs);
        else if (completeAtLength())
            due = std::min(due, completeEndUs());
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
    m_replyByteUs.clear();
    m_leading.clear();
    m_secondReply = false;
    recoverFrom(nowUs);
}

void RtuMaster::reset()
{
    // A gateway's transaction identifiers go on: a reply still coming to an earlier one is late.
    MbapFraming mbap = std::move(m_mbap);
    mbap.clear();
    *this = RtuMaster(m_settings);
    m_mbap = std::move(mbap);
}
