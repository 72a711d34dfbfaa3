#pragma once

#include "mbapframing.h"
#include "replymatch.h"
#include "replytimeout.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <limits>

// How long a master waits for a reply's first byte, unless told otherwise.
inline constexpr int kDefaultResponseTimeoutMs = 1000;
// How often a master that watches a module tries a request again after a failed attempt.
inline constexpr int kDefaultRetries = 2;
// How long a request to station 0 (broadcast) holds the line when nothing answers.
inline constexpr int kDefaultBroadcastTurnaroundMs = kTurnaroundAllowanceMs;

// Wire time of one character in microseconds, rounded up.
qint64 CharTimeUs(const LineFormat &line);
// The silence that ends a frame: 3.5 characters, and at least 1750 us above 19200 bits/s.
qint64 FrameGapUs(const LineFormat &line);

// One Modbus RTU master's transactions, without I/O: handed the time and the bytes read, it
// says what to do next (events of advance()) and when it next needs to be asked
// (nextDeadlineUs()). One exchange at a time.
//
// - The response time-out runs from the end of the request on the wire to the reply's first
//   byte. Once bytes come the reply gets its wire time and the frame gap: it ends at its
//   expected length (known from its header), or at a frame gap of silence once its wire time
//   has passed, and is then checked: CRC, MatchReply, and with wholeReads every register
//   asked for.
// - A request to station 0 expects no reply: it ends with BroadcastDone when nothing has come
//   within the broadcast turnaround. A reply that comes anyway is checked as any reply: one
//   that fails ends the exchange Unanswered.
// - Noise: while a reply is awaited, leading bytes that cannot start it (another station,
//   another function, a lone byte followed by silence) are dropped as Noise and the reply
//   is awaited on; the time-out still runs to the first byte of the reply itself. A reception
//   that is no reply as a whole is searched for a reply that it ends with (junk in front): one
//   with a right CRC that answers the request and began within the time-out is credited.
//   After an answered exchange no request can still be answering: stray bytes that are no
//   frame then only need a frame gap of silence before the next request.
// - Recovery: after a time-out, a broken or unmatched reply, a whole frame that nobody asked
//   for or bytes glued to a reply, nothing is sent (no retry, no next request) until the line
//   has been silent for one full response time-out; until then every byte restarts that wait,
//   except after a reply that came whole with a wrong CRC (the module has answered): then only
//   a frame or a run that begins like a reply does, and noise needs its frame gap.
//   What arrives meanwhile is reported as Late (a whole frame) or Noise and never credited.
//   A request that waits kMaxQuietWaitTimeouts time-outs for that silence ends Unanswered
//   (LineBusy) without being sent. A reply later than twice the time-out can still land in the
//   next request's wait; if it answers that request's shape nothing can tell it apart, so the
//   time-out must exceed the module's worst delay.
// - Collisions: replies of several modules at once (a request to station 0, which every
//   module answers, or two modules at one address) overlap on the wire and arrive as other
//   bytes, often more or fewer. An attempt is a Collision, not a BadCrc or NoReply, when
//   * a reception that begins with a reply's whole header (the station asked, the function,
//     and a read's byte count or a write's register) and is no frame is longer than the reply
//     it begins, or holds that header again; or a whole reply has another one's first bytes
//     right behind it (a reply to station 0 is credited only after the line's frame gap, so
//     that such a second one shows);
//   * at station 0, a reception taken for the reply breaks and the line then falls silent;
//   * no reply came, but a run of bytes that began none (kMinGarbledRun at least; at
//     station 0 even one byte) did, and the line has been silent since.
//   Noise that goes on to the time-out is none of these. One module's broken reply to its own
//   address, at its length or shorter, stays BadCrc; two replies merged byte for byte into one
//   of that length cannot be told from it.
//
// Bytes handed in before advance() has seen a deadline pass count as come in time: a driver
// hands over what it has read, then advances.
//
// With Framing::Mbap (a Modbus TCP gateway) requests are still handed in, and replies handed
// out, as RTU frames: the Send events carry the MBAP ADU to write, and what is received goes
// through MbapFraming first. A reply with the transaction identifier of the attempt on the
// line is taken as a whole RTU frame; one of an earlier attempt is Late and never credited;
// bytes that are no ADU are Noise.
class RtuMaster
{
public:
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    // A request that has waited this many response time-outs for a silent line is given up.
    static constexpr int kMaxQuietWaitTimeouts = 3;
    // A run of dropped bytes is reported once it is this long, even while it goes on.
    static constexpr qsizetype kMaxDiscardRun = 256;

    struct Settings
    {
        LineFormat line;
        int responseTimeoutMs = kDefaultResponseTimeoutMs;
        int retries = 0; // further attempts after a failed one
        int broadcastTurnaroundMs = kDefaultBroadcastTurnaroundMs;
        // The silence that ends a frame; 0: the line's frame gap. A driver that sees bytes
        // late and in bursts sets its own, and may end a frame earlier with lineSilent().
        qint64 frameGapUs = 0;
        // A read's reply must bring every register asked for (fewer are a broken reply).
        bool wholeReads = false;
        Framing framing = Framing::Rtu;
    };

    // Why an attempt brought no reply that could be credited.
    enum class Fault {
        None,
        NoReply,    // nothing came within the response time-out
        TooShort,   // fewer bytes than the shortest frame
        BadCrc,     // bytes that are no frame
        Unmatched,  // a frame that does not answer the request (see match)
        Incomplete, // a read's reply with fewer registers than asked (wholeReads)
        LineBusy,   // the line never fell silent long enough to send (Unanswered only)
        Collision,  // replies of several modules overlapped (see above)
    };

    struct Event
    {
        enum class Kind {
            Send,          // write bytes now: the request (attempt 1, 2, ...)
            AttemptFailed, // this attempt failed (fault, with what came); another may follow
            Answered,      // the exchange ends with the reply in bytes, credited to it
            Unanswered,    // the exchange ends without a credited reply (the last fault)
            BroadcastDone, // a broadcast's exchange ends: nothing came within its turnaround
            Late,          // a whole frame that belongs to no request (a late reply), dropped
            Noise,         // bytes that are no frame and belong to no request, dropped
        };
        Kind kind;
        QByteArray bytes;
        Fault fault = Fault::None;
        ReplyMatch match = ReplyMatch::Answers; // Answered, and AttemptFailed with Unmatched
        int attempt = 0;
        // Answered, Late, Noise and AttemptFailed with bytes: when their first byte was handed in.
        qint64 firstByteUs = 0;
        // Answered with ReplyMatch::Exception: the module's exception code.
        std::uint8_t exceptionCode = 0;
        // With Framing::Mbap, Answered and AttemptFailed: the ADUs their frame came in, as they
        // came (bytes has no header and a CRC that never travelled).
        QByteArray wire{};
    };

    RtuMaster();
    explicit RtuMaster(const Settings &settings);

    // Applies to the next exchange (a time-out being counted keeps its end).
    void setSettings(const Settings &settings) { m_settings = settings; }
    const Settings &settings() const { return m_settings; }
    qint64 responseTimeoutUs() const { return qint64(m_settings.responseTimeoutMs) * 1000; }
    qint64 frameGapUs() const;

    // Takes one request frame (CRC included); it is sent by a later advance() once the line is
    // free. False while an exchange is in progress.
    bool start(const QByteArray &request);
    // Bytes read from the line just now.
    void receive(const QByteArray &bytes, qint64 nowUs);
    // The driver has seen the line fall silent: what has come is a whole frame, and a new one
    // may follow at once.
    void lineSilent(qint64 nowUs);
    // Runs what is due at nowUs.
    QList<Event> advance(qint64 nowUs);
    // When advance() has something to do next; kNever when only new bytes or a request can
    // change anything.
    qint64 nextDeadlineUs() const;
    // The exchange in progress ends without a reply (its write failed, the port went away);
    // nothing is reported for it. The line is treated as just used.
    void abort(qint64 nowUs);
    // Forgets everything but the gateway's next transaction identifier: a port opened afresh.
    void reset();

    // An exchange is in progress (waiting to be sent, sent, or its reply coming in).
    bool busy() const { return m_state != State::Idle; }
    // The request sent and its reply not yet decided.
    bool onLine() const { return m_state == State::AwaitingReply || m_state == State::Receiving; }
    const QByteArray &request() const { return m_request; }
    int attempt() const { return m_attempt; }
    // Until when nothing may be sent; at or before now when the line is free.
    qint64 quietUntilUs() const;

private:
    enum class State { Idle, WaitingToSend, AwaitingReply, Receiving };

    bool isBroadcast() const;
    void receiveFrame(const QByteArray &bytes, qint64 nowUs);
    void takeReceptions(const QList<MbapFraming::Reception> &receptions);
    qint64 giveUpUs() const;
    qint64 silenceEndUs() const;
    // The reply's length as far as its first bytes tell.
    qsizetype expectedLength() const;
    // The reply has its expected length and a right CRC there: nothing more is awaited.
    bool completeAtLength() const;
    // When a reply complete at its length may be taken.
    qint64 completeEndUs() const;
    // Whether these bytes can begin a reply to the request (its station and function).
    bool canStartReply(const QByteArray &bytes) const;
    // Several replies overlap in this reception taken for the reply (no frame), or in the one
    // being received.
    bool overlapping(const QByteArray &frame, qsizetype expected, bool endedInSilence) const;
    // A reply whole at its expected length, with another reply's first bytes behind it.
    bool secondReplyBehind(const QByteArray &reception, qsizetype expected) const;
    // Bytes for the reply being awaited or received; what cannot begin it goes to m_leading.
    void takeReplyBytes(const QByteArray &bytes, qint64 nowUs, QByteArray &surplus);
    // The fault of a frame taken for the reply (None: it is credited).
    Fault verdict(const QByteArray &frame, ReplyMatch &match) const;
    // The run of leading bytes before any reply has ended.
    void leadingEnded(QList<Event> &out);
    // Waiting for the reply's first byte: the end of leading noise, the time-out.
    void awaitFirstByte(qint64 nowUs, QList<Event> &out);
    void evaluate(qint64 nowUs, QList<Event> &out);
    void answer(const QByteArray &frame, ReplyMatch match, qint64 firstByteUs, QList<Event> &out);
    // The quiet wait that follows counts from fromUs.
    void failAttempt(Fault fault, const QByteArray &bytes, ReplyMatch match, qint64 fromUs,
                     QList<Event> &out, qint64 firstByteUs = 0);
    void discard(const QByteArray &bytes, qint64 firstUs);
    void flushDiscarded(QList<Event> &out);
    void recoverFrom(qint64 nowUs);

    Settings m_settings;
    MbapFraming m_mbap;
    QList<Event> m_framed;  // Late and Noise that the framing found, for the next advance()
    QByteArray m_replyWire; // the ADUs taken for the reply to the attempt on the line
    State m_state = State::Idle;
    QByteArray m_request;
    int m_attempt = 0;
    qint64 m_waitingSinceUs = kNever;      // the request waits for the line from then
    qint64 m_firstByteDeadlineUs = kNever; // also the broadcast turnaround's end
    qint64 m_replyStartUs = 0;
    qint64 m_replyHardEndUs = kNever;
    QByteArray m_reply;
    QList<qint64> m_replyByteUs; // when each byte of m_reply was handed in
    QByteArray m_leading;        // bytes of this attempt before the reply that cannot begin it
    qint64 m_leadingFirstUs = 0;
    bool m_silentSeen = false; // lineSilent() while receiving
    bool m_gapSeen = false;    // lineSilent() since the last byte
    bool m_replyEnded = false; // a credited reply's last byte is the last byte seen
    // Another reply began right behind a whole one.
    bool m_secondReply = false;
    // This attempt's longest run of bytes that could begin no reply.
    qsizetype m_strayBytes = 0;
    Fault m_lastFault = Fault::None;
    bool m_anyFailure = false;

    qint64 m_lastByteUs = std::numeric_limits<qint64>::min() / 2;
    qint64 m_recoverFromUs = std::numeric_limits<qint64>::min() / 2; // error; kept while > now
    bool m_recovering = false;
    bool m_replyCameWhole = false; // the failed attempt's reply had its length, a wrong CRC
    QByteArray m_failedRequest;    // the request of the last failed attempt
    QByteArray m_discarded;        // bytes of no request, reported once they end
    qint64 m_discardedFirstUs = 0;
    bool m_discardEnded = false;
};
