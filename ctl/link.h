#pragma once

#include "exceptiontext.h"
#include "rtumaster.h"
#include "sio.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

enum class LineParity { None, Odd, Even };

// The PC side of the line: 8 data bits always.
struct LineParams
{
    int baud = 9600;
    LineParity parity = LineParity::None;
    int stopBits = 1; // 1 or 2

    bool operator==(const LineParams &) const = default;
};

// Wire time of one character in microseconds: start, 8 data, parity, stop bits.
qint64 CharTimeUs(const LineParams &line);
// The silence that ends a frame: 3.5 characters, and at least 1750 us above 19200 bits/s.
qint64 FrameGapUs(const LineParams &line);
// The line's character format, as the master counts it.
LineFormat FormatOf(const LineParams &line);
// "9600 8N1"
QString LineText(const LineParams &line);

// Time and waiting of a link; tests put a fake in its place.
class LinkClock
{
public:
    virtual ~LinkClock() = default;
    virtual qint64 nowUs() = 0;
    // Returns once bytes may be waiting on the port, at untilUs at the latest.
    virtual void waitForInput(SerialLibrary &lib, int port, qint64 untilUs) = 0;

    static LinkClock &system();
};

enum class LinkStatus {
    Ok,
    Exception, // the module refused: exceptionCode
    NoReply,   // nothing came within the time-out, every attempt
    BadReply,  // something came, never a valid reply
    PortError, // writing failed or the device went away
    NotSent,   // the request never went out (the line never fell silent): detail says why
};

struct LinkResult
{
    LinkStatus status = LinkStatus::NoReply;
    QByteArray reply;        // the accepted frame with its CRC (Ok, Exception)
    QByteArray heard;        // the last reception that was not credited (a failed attempt's)
    bool strayBytes = false; // bytes that could begin no reply came and were dropped
    bool collided = false;   // an attempt's reception: replies of several modules
    std::uint8_t exceptionCode = 0;
    QString detail; // why the last attempt failed (one that collided, if any), for messages
    int attempts = 0;
    // On the link's clock: when the reply's first byte was read (Ok, Exception); else -1.
    qint64 replyAtUs = -1;

    bool ok() const { return status == LinkStatus::Ok; }
};

// A failed result as one line of text.
QString LinkFailureText(const LinkResult &result);

// Modbus RTU transactions on one port of the serial library, driven by the master's engine
// (RtuMaster): the response time-out runs to the reply's first byte, a reply ends at its
// expected length or after a pause of kReplyPauseUs and must have the right CRC, station,
// function and byte count with every register asked for (a write's reply repeats the
// request). A time-out or a bad reply is tried again `retries` times, each time only after
// the line has been silent for a full time-out; what comes meanwhile is dropped and told
// through the warning sink. An exception reply is final. Stray bytes before a reply or after
// an answered exchange are dropped as the master says (-v shows them). A request that the
// line never let out is NotSent.
class ModbusLink
{
public:
    enum class Direction { Sent, Received };
    // Every frame written and every reception, with a note on what was wrong with it.
    using FrameLog = std::function<void(Direction, const QByteArray &, const QString &note)>;
    // A line for stderr: late replies dropped.
    using Warning = std::function<void(const QString &)>;

    static constexpr int kDefaultTimeoutMs = kDefaultResponseTimeoutMs;
    static constexpr int kDefaultRetries = ::kDefaultRetries;
    // Bytes are timed when they are read, not when they reach the port: a busy machine, or a
    // USB adapter's latency timer, can hold the rest of a reply back for far longer than 3.5
    // characters. A pause shorter than this does not end a reply (one of known length ends
    // at its last byte all the same).
    static constexpr qint64 kReplyPauseUs = 100'000;

    explicit ModbusLink(SerialLibrary &lib, LinkClock &clock = LinkClock::system());
    ~ModbusLink();
    ModbusLink(const ModbusLink &) = delete;
    ModbusLink &operator=(const ModbusLink &) = delete;

    // Opens port n of the library with these settings: SIO_OK or the library's failure code
    // (SIO_BADPARM for a rate the library has no code for).
    int open(int port, const LineParams &line);
    // The open port at other settings, without closing it: SIO_OK or the library's code
    // (SIO_BADPARM for a rate it has no code for; the port then keeps its settings).
    int setLine(const LineParams &line);
    void close();
    bool isOpen() const { return m_open; }
    int port() const { return m_port; }
    const LineParams &line() const { return m_line; }

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }
    void setRetries(int n) { m_retries = n; }
    int retries() const { return m_retries; }
    // How long a request to station 0 waits for an answer that it need not get.
    void setBroadcastWaitMs(int ms) { m_broadcastWaitMs = ms; }
    void setFrameLog(FrameLog log) { m_log = std::move(log); }
    void setWarning(Warning warning) { m_warning = std::move(warning); }
    // Late replies (whole frames) dropped since the port was opened.
    int lateReplies() const { return m_lateReplies; }

    // One request frame (CRC included) and its reply.
    LinkResult transact(const QByteArray &request);
    // Function 03 or 04: count registers from reg. On success `values` holds them.
    LinkResult readRegisters(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
                             int count, QList<std::uint16_t> &values);
    // Function 06.
    LinkResult writeRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
    // The next request goes out at once, without the silence the master waits for after a
    // failed one: for a caller that tells a late reply by what it is (a scan's next trial).
    void skipRecovery();
    // Listens to the line until untilUs on the link's clock: late bytes are dropped and told
    // as they end, a run still open at untilUs once it ends (kReplyPauseUs later at most).
    // False when the port went away.
    bool idleUntil(qint64 untilUs);
    qint64 nowUs() { return m_clock.nowUs(); }

private:
    static int ModeOf(const LineParams &line);
    void setWriteTimeout(int port, const LineParams &line);
    RtuMaster::Settings masterSettings() const;
    // Reads what waits, runs the engine once and handles its events; true when the exchange
    // in progress ended (then `result` holds its outcome) or the port failed.
    bool step(LinkResult &result, bool &heard);
    void logFrame(Direction d, const QByteArray &bytes, const QString &note = {});

    SerialLibrary &m_lib;
    LinkClock &m_clock;
    RtuMaster m_master;
    FrameLog m_log;
    Warning m_warning;
    LineParams m_line;
    int m_port = 0;
    bool m_open = false;
    bool m_lost = false;
    int m_timeoutMs = kDefaultTimeoutMs;
    int m_retries = kDefaultRetries;
    int m_broadcastWaitMs = kDefaultBroadcastTurnaroundMs;
    int m_lateReplies = 0;
};
