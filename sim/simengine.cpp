/*
 * Simulates one module on a serial line, in microseconds the caller supplies. Bytes given to
 * receive() are cut into frames by m_framer; process() decides whether each is answered, and
 * schedule() queues the reply one character at a time in m_out. advanceWire() first brings module
 * and framer up to the present, then hands out the characters that are due. m_bursts runs in step
 * with m_out, one entry for each character flagged lastOfBurst, so the two must be filled and
 * cleared together.
 */
#include "simengine.h"

#include "module1.h"

#include <bit>

namespace {
constexpr qint64 kNoiseMinUs = 300'000;
constexpr qint64 kNoiseMaxUs = 1'500'000;
constexpr qint64 kNoiseRetryUs = 50'000;
} // namespace

SimEngine::SimEngine(Ht08Module &module, FaultOptions faults, LineProbe probe, quint32 seed,
                     qint64 nowUs)
    : m_module(module), m_faults(faults), m_probe(std::move(probe)), m_rng(seed ^ 0x5EED)
{
    m_framer.setCharUs(charTimeUs(m_module.line()));
    // Without noise m_noiseAtUs stays kNever and so never shortens nextDeadlineUs().
    if (m_faults.noise)
        m_noiseAtUs =
            nowUs + std::uniform_int_distribution<qint64>(kNoiseMinUs, kNoiseMaxUs)(m_rng);
}

void SimEngine::log(qint64 us, Direction d, const QByteArray &bytes, const QString &note)
{
    if (m_logger)
        m_logger(LogEntry{us, d, bytes, note});
}

// Ticks the module first, since that can bring it up with other line settings, then gives the
// framer the character time of those settings. m_wasUp starts true, so the initial state logs no
// power-up.
void SimEngine::followModule(qint64 nowUs)
{
    m_module.tick(nowUs / 1000);
    if (m_module.isUp() && !m_wasUp)
        log(nowUs, Direction::Note, {},
            QStringLiteral("power-up: address %1, %2")
                .arg(m_module.address())
                .arg(describeLine(m_module.line())));
    m_wasUp = m_module.isUp();
    m_framer.setCharUs(charTimeUs(m_module.line()));
}

void SimEngine::receive(const QByteArray &bytes, qint64 nowUs)
{
    followModule(nowUs);
    m_framer.feed(bytes, nowUs);
    while (m_framer.hasFrame())
        process(m_framer.takeFrame(), nowUs);
}

void SimEngine::process(const RtuFramer::Frame &frame, qint64 nowUs)
{
    log(nowUs, Direction::Received, frame.bytes);
    if (!frame.crcOk) {
        log(nowUs, Direction::Note, {}, QStringLiteral("no frame (bad CRC or garbage), ignored"));
        return;
    }
    if (m_faults.silent) {
        log(nowUs, Direction::Note, {}, QStringLiteral("silent, not answered"));
        return;
    }
    // Copied before handle(), so a reply to a request that changes the settings still goes out at
    // the old ones.
    const LineSettings line = m_module.line();
    const QString mismatch = toolMismatch();
    if (!mismatch.isEmpty()) {
        log(nowUs, Direction::Note, {}, QStringLiteral("not heard: %1").arg(mismatch));
        return;
    }

    const Ht08Module::Outcome outcome = m_module.handle(frame.bytes, nowUs / 1000);
    m_storedChanged |= outcome.storedChanged;
    // Recorded here because the unanswered path below returns before followModule(); a module that
    // went down would otherwise come back without its power-up note.
    m_wasUp = m_module.isUp();
    if (!outcome.answered) {
        log(nowUs, Direction::Note, {}, outcome.note);
        return;
    }
    if (!outcome.note.isEmpty())
        log(nowUs, Direction::Note, {}, outcome.note);

    QByteArray reply = outcome.reply;
    QString note;
    ++m_replies;
    // With badCrcEvery at 3, replies 3, 6 and 9 are spoiled; unanswered requests do not count.
    if (m_faults.badCrcEvery > 0 && m_replies % m_faults.badCrcEvery == 0) {
        reply[reply.size() - 1] = char(reply[reply.size() - 1] ^ 0xFF);
        reply[reply.size() - 2] = char(reply[reply.size() - 2] ^ 0xFF);
        note = QStringLiteral("CRC spoiled on purpose");
    }
    // The module knows the request has ended only once the silence after it has passed.
    schedule(reply,
             frame.lastUs + m_framer.silenceUs() + kTurnaroundUs + m_faults.delayMs * 1000 +
                 m_skewUs,
             line, m_faults.splitMs * 1000, note);
    followModule(nowUs);
}

void SimEngine::schedule(const QByteArray &bytes, qint64 startUs, const LineSettings &line,
                         qint64 splitUs, const QString &note)
{
    // Due times in m_out must not decrease, as the code that reads it looks at the front alone. A
    // new burst therefore waits for the last queued character.
    if (!m_out.empty())
        startUs = std::max(startUs, m_out.back().dueUs);
    const qint64 charUs = charTimeUs(line);
    const qsizetype half = bytes.size() / 2;
    qint64 due = startUs;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The gap falls before the character at index half: 8 bytes go out as 4 and 4, 5 bytes as
        // 2 and 3.
        if (splitUs > 0 && i == half)
            due += splitUs;
        due += charUs;
        m_out.push_back(Pending{due, bytes[i], i + 1 == bytes.size(), line});
    }
    m_bursts.push_back(Burst{bytes, note});
}

QByteArray SimEngine::advance(qint64 nowUs)
{
    QByteArray out;
    for (const WireChar &c : advanceWire(nowUs))
        out.append(c.byte);
    return out;
}

QList<SimEngine::WireChar> SimEngine::advanceWire(qint64 nowUs)
{
    followModule(nowUs);
    // Lets a frame end by silence alone, when no further byte arrives to close it.
    m_framer.poll(nowUs);
    while (m_framer.hasFrame())
        process(m_framer.takeFrame(), nowUs);

    // Noise starts only with nothing queued and the framer idle, so it does not land inside a
    // request or reply; otherwise it tries again 50 ms later.
    if (m_faults.noise && nowUs >= m_noiseAtUs) {
        if (m_out.empty() && m_framer.idle()) {
            QByteArray junk;
            const int n = std::uniform_int_distribution<int>(1, 3)(m_rng);
            for (int i = 0; i < n; ++i)
                junk.append(char(std::uniform_int_distribution<int>(0, 255)(m_rng)));
            schedule(junk, nowUs, m_module.line(), 0, QStringLiteral("noise"));
            m_noiseAtUs =
                nowUs + std::uniform_int_distribution<qint64>(kNoiseMinUs, kNoiseMaxUs)(m_rng);
        } else {
            m_noiseAtUs = nowUs + kNoiseRetryUs;
        }
    }

    QList<WireChar> out;
    if (m_out.empty() || m_out.front().dueUs > nowUs)
        return out;
    // Asked once per call, so characters delivered together are judged by the same tool settings.
    const QString mismatch = toolMismatch();
    while (!m_out.empty() && m_out.front().dueUs <= nowUs) {
        const Pending p = m_out.front();
        m_out.pop_front();
        m_delivered.append(deliver(p.byte, mismatch));
        // Reads m_delivered.back(), so for the last byte of a burst it must run after the CRC
        // check below has had its chance to alter that byte.
        auto put = [&] {
            out.append(WireChar{p.dueUs - charTimeUs(p.line), p.dueUs, 1e6 / double(p.line.baud),
                                m_delivered.back(), p.line});
        };
        if (!p.lastOfBurst) {
            put();
            continue;
        }
        // A garbled burst must not pass for a frame by chance.
        if (!m_garbledBecause.isEmpty() && CheckFrameCRC(m_delivered, m_delivered.size()))
            m_delivered.back() = char(m_delivered.back() ^ 0x01);
        put();
        const Burst burst = std::move(m_bursts.front());
        m_bursts.pop_front();
        if (m_garbledBecause.isEmpty()) {
            log(nowUs, Direction::Sent, burst.bytes, burst.note);
        } else {
            log(nowUs, Direction::Sent, m_delivered,
                QStringLiteral("garbled, was %1: %2")
                    .arg(BytesToHexText(burst.bytes), m_garbledBecause));
        }
        m_delivered.clear();
        m_garbledBecause.clear();
    }
    return out;
}

qint64 SimEngine::nextCharStartUs() const
{
    if (m_out.empty())
        return kNever;
    return m_out.front().dueUs - charTimeUs(m_out.front().line);
}

// Also drops the half-delivered burst; its bytes would otherwise count towards the CRC check and
// log entry of the next one.
void SimEngine::cancelOutput()
{
    m_out.clear();
    m_bursts.clear();
    m_delivered.clear();
    m_garbledBecause.clear();
}

bool SimEngine::WireChar::levelAt(double t) const
{
    if (t < double(startUs) || t >= double(endUs))
        return true;
    // Bit 0 is the start bit and data follows lowest bit first. At 9600 baud a bit lasts about 104
    // µs, so 250 µs in is bit 2, which is data bit 1.
    const int bit = int((t - double(startUs)) / bitUs);
    if (bit == 0)
        return false;
    const auto data = quint8(byte);
    if (bit <= 8)
        return (data >> (bit - 1)) & 1;
    if (bit == 9 && line.parity != Parity::None) {
        // Data 0x07 has three ones: even parity sends 1 to make four, odd parity sends 0.
        const bool odd = std::popcount(data) & 1;
        return line.parity == Parity::Even ? odd : !odd;
    }
    return true;
}

QString SimEngine::toolMismatch() const
{
    const ToolLine tool = m_probe ? m_probe() : ToolLine{};
    const LineSettings line = m_module.line();
    const QString why = lineMismatch(tool, line);
    if (why.isEmpty())
        return why;
    return QStringLiteral("tool side %1, module %2 (%3)")
        .arg(tool.describe(), describeLine(line), why);
}

char SimEngine::deliver(char byte, const QString &mismatch)
{
    if (mismatch.isEmpty())
        return byte;
    // The first reason is kept for the whole burst, even if the settings match again before it
    // ends.
    if (m_garbledBecause.isEmpty())
        m_garbledBecause = mismatch;
    // A UART at other settings samples the wrong bits: what it keeps bears no relation to
    // the byte sent.
    return char(std::uniform_int_distribution<int>(0, 255)(m_rng));
}

qint64 SimEngine::nextDeadlineUs() const
{
    qint64 next = std::min(m_framer.deadlineUs(), m_noiseAtUs);
    if (!m_out.empty())
        next = std::min(next, m_out.front().dueUs);
    if (const auto ms = m_module.nextEventMs())
        next = std::min(next, *ms * 1000);
    return next;
}
