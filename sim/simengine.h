#pragma once

#include "framer.h"
#include "ht08module.h"
#include "linesettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <random>

// Faults the module can be told to make.
struct FaultOptions
{
    qint64 delayMs = 0;  // extra time before each reply
    qint64 splitMs = 0;  // > 0: each reply in two bursts this far apart
    int badCrcEvery = 0; // > 0: every N-th reply with a wrong CRC
    bool noise = false;  // stray bytes on the line now and then, between frames
    bool silent = false; // hears everything, answers nothing
};

// The module on its line: framing of what arrives, the line-settings gate both ways, the
// module's answer, and the paced sending of replies. Pure: the caller passes time in and writes
// whatever advance() returns. A byte leaves intact only while the tool side is set as the
// module is; otherwise the tool side would see framing errors, and gets garbage.
class SimEngine
{
public:
    enum class Direction { Received, Sent, Note };
    struct LogEntry
    {
        qint64 us;
        Direction direction;
        QByteArray bytes;
        QString note;
    };
    // One character on the wire, as the module drives it: its start bit at startUs, each bit
    // bitUs long, the line high again at endUs.
    struct WireChar
    {
        qint64 startUs;
        qint64 endUs;
        double bitUs;
        char byte;
        LineSettings line;

        // The line's level (true: high, idle) at t.
        bool levelAt(double t) const;
        // Bit position of the first stop bit.
        int stopBit() const { return line.parity == Parity::None ? 9 : 10; }
    };
    using LineProbe = std::function<ToolLine()>;
    using Logger = std::function<void(const LogEntry &)>;

    // From the end of a request (its last byte and the silence after it) to the reply's start.
    static constexpr qint64 kTurnaroundUs = 3000;
    static constexpr qint64 kNever = RtuFramer::kNever;

    SimEngine(Ht08Module &module, FaultOptions faults, LineProbe probe, quint32 seed, qint64 nowUs);

    void setLogger(Logger logger) { m_logger = std::move(logger); }

    // Bytes read from the line just now.
    void receive(const QByteArray &bytes, qint64 nowUs);
    // Runs what is due and returns the bytes to put on the line now.
    QByteArray advance(qint64 nowUs);
    // The same, each byte with its time on the wire.
    QList<WireChar> advanceWire(qint64 nowUs);
    // Where the next character to go out starts on the wire; kNever with none pending.
    qint64 nextCharStartUs() const;
    // Drops whatever is still to go out (the module was taken off the line).
    void cancelOutput();
    // Moves every reply this much later: modules on one line never turn round at the same µs.
    void setReplySkewUs(qint64 skewUs) { m_skewUs = skewUs; }
    // When advance() has something to do next; kNever when only new input can change anything.
    qint64 nextDeadlineUs() const;

    // True once after a write changed a kept register.
    bool takeStoredChanged() { return std::exchange(m_storedChanged, false); }
    int repliesSent() const { return m_replies; }
    bool transmitting() const { return !m_out.empty(); }

private:
    struct Pending
    {
        qint64 dueUs;
        char byte;
        bool lastOfBurst;
        LineSettings line;
    };
    struct Burst
    {
        QByteArray bytes;
        QString note;
    };

    void process(const RtuFramer::Frame &frame, qint64 nowUs);
    void schedule(const QByteArray &bytes, qint64 startUs, const LineSettings &line, qint64 splitUs,
                  const QString &note);
    void followModule(qint64 nowUs);
    void log(qint64 us, Direction d, const QByteArray &bytes, const QString &note = {});
    // Empty while the tool side's settings match the module's; otherwise what differs.
    QString toolMismatch() const;
    // What the tool side receives of a byte sent now.
    char deliver(char byte, const QString &mismatch);

    Ht08Module &m_module;
    FaultOptions m_faults;
    LineProbe m_probe;
    Logger m_logger;
    RtuFramer m_framer;
    std::mt19937 m_rng;
    std::deque<Pending> m_out;
    std::deque<Burst> m_bursts;
    QByteArray m_delivered;   // of the burst on the line, as the tool side got it
    QString m_garbledBecause; // why part of that burst was garbled; empty when none was
    qint64 m_noiseAtUs = kNever;
    bool m_wasUp = true;
    bool m_storedChanged = false;
    int m_replies = 0;
    qint64 m_skewUs = 0;
};
