/*
 * Merges what several modules send into the one byte stream a tool's UART would read. receive
 * hands the same bytes to each online engine; advance gathers the characters the engines put on
 * the wire in m_wire, sorted by start, and decode reads bytes from their combined level. Decoding
 * stops at the horizon, the start of the next character still to come, because later characters
 * could change the level from there on. m_searchUs and m_lineWasHigh carry the UART's place from
 * one call to the next.
 */
#include "simbus.h"

#include <QStringList>

#include <algorithm>

namespace {
// Module k lags (k - 1) steps, wrapped into the span; the step and the span share no factor,
// so numbers below the span never share a lag.
constexpr qint64 kSkewStepUs = 173;
constexpr qint64 kSkewSpanUs = 600;
// The UART samples a bit in its middle.
constexpr double kMidBit = 0.5;
} // namespace

qint64 SimBus::skewUs(int k)
{
    // Modules 1, 2 and 4 lag 0, 173 and 519 µs; for module 5 it is 692, wrapped to 92.
    return qint64(k - 1) * kSkewStepUs % kSkewSpanUs;
}

int SimBus::add(std::unique_ptr<Ht08Module> module, FaultOptions faults, SimEngine::LineProbe probe,
                quint32 seed, qint64 nowUs)
{
    Station s;
    // The engine is built on the module before its owner moves into the station; the move does not
    // shift the object itself.
    s.engine = std::make_unique<SimEngine>(*module, faults, std::move(probe), seed, nowUs);
    s.module = std::move(module);
    // The station is not in the list yet, so size() + 1 is this module's own number.
    s.engine->setReplySkewUs(skewUs(size() + 1));
    m_stations.push_back(std::move(s));
    return size();
}

void SimBus::setOnline(int k, bool online)
{
    Station &s = m_stations[size_t(k - 1)];
    // Output is cancelled only on the change from on to off. Characters already in m_wire stay and
    // are still decoded.
    if (s.online && !online)
        s.engine->cancelOutput();
    s.online = online;
}

void SimBus::receive(const QByteArray &bytes, qint64 nowUs)
{
    for (Station &s : m_stations)
        if (s.online)
            s.engine->receive(bytes, nowUs);
}

QByteArray SimBus::advance(qint64 nowUs)
{
    bool added = false;
    for (int k = 1; k <= size(); ++k) {
        Station &s = m_stations[size_t(k - 1)];
        // An offline engine is advanced too; what it returns is dropped.
        const QList<SimEngine::WireChar> chars = s.engine->advanceWire(nowUs);
        if (!s.online)
            continue;
        for (const SimEngine::WireChar &c : chars)
            m_wire.push_back(OnWire{c, k});
        added |= !chars.isEmpty();
    }
    if (!added)
        return {};
    // Sorted anew because a character from one module can start before one already waiting from
    // another.
    std::stable_sort(m_wire.begin(), m_wire.end(),
                     [](const auto &a, const auto &b) { return a.c.startUs < b.c.startUs; });
    return decode();
}

bool SimBus::lineHigh(double t) const
{
    // With no character on the wire this is true: an idle line is high.
    return std::all_of(m_wire.begin(), m_wire.end(),
                       [t](const OnWire &w) { return w.c.levelAt(t); });
}

double SimBus::horizonUs() const
{
    double horizon = double(kNever);
    for (const Station &s : m_stations)
        if (s.online)
            horizon = std::min(horizon, double(s.engine->nextCharStartUs()));
    return horizon;
}

double SimBus::fallingEdge(const SimEngine::WireChar **driver)
{
    // The level changes only where some character's bit does.
    std::vector<double> times{m_searchUs};
    for (const auto &[c, module] : m_wire) {
        // Lists the bit boundaries after m_searchUs. The character's end is added apart, since the
        // line may go high there.
        for (int bit = 0; double(c.startUs) + bit * c.bitUs < double(c.endUs); ++bit)
            if (const double t = double(c.startUs) + bit * c.bitUs; t > m_searchUs)
                times.push_back(t);
        if (double(c.endUs) > m_searchUs)
            times.push_back(double(c.endUs));
    }
    std::sort(times.begin(), times.end());
    // Before the horizon the level is settled: the search need not look there again.
    const double horizon = horizonUs();
    // A low level counts as an edge only once the line has been seen high; until then it is passed
    // over.
    for (const double t : times) {
        if (t >= horizon)
            break;
        m_searchUs = t;
        if (lineHigh(t)) {
            m_lineWasHigh = true;
        } else if (m_lineWasHigh) {
            // The earliest character holding the line low lends its bit length to the UART. The
            // pointer reaches into m_wire, so it is good only until something is erased there.
            for (const OnWire &w : m_wire)
                if (!w.c.levelAt(t)) {
                    *driver = &w.c;
                    break;
                }
            return t;
        }
    }
    // Reached only without an edge; characters that ended by m_searchUs can no longer affect the
    // search.
    std::erase_if(m_wire, [this](const auto &w) { return double(w.c.endUs) <= m_searchUs; });
    return -1;
}

QByteArray SimBus::decode()
{
    QByteArray out;
    for (;;) {
        const SimEngine::WireChar *driver = nullptr;
        const double edge = fallingEdge(&driver);
        if (edge < 0) {
            // Every character known has left the wire (each came when its end was due): with
            // none still to come the line is free.
            if (horizonUs() == double(kNever)) {
                m_wire.clear();
                noteCollision();
            }
            break;
        }
        const double bitUs = driver->bitUs;
        // The middle of the stop bit: with stopBit() 9 and bitUs 104 it lies 988 µs after the
        // edge. If the horizon comes sooner, the loop stops with m_searchUs on the edge and
        // m_lineWasHigh still set, so the next call finds the same edge again.
        const double stopAt = edge + (driver->stopBit() + kMidBit) * bitUs;
        // A character still to come could pull the line low before this one's stop bit.
        if (horizonUs() < stopAt)
            break;
        quint8 byte = 0;
        // Lowest bit first; the 1 skips the start bit, so with 104 µs per bit the first sample is
        // at 156 µs.
        for (int bit = 0; bit < 8; ++bit)
            if (lineHigh(edge + (1 + bit + kMidBit) * bitUs))
                byte |= quint8(1 << bit);
        out.append(char(byte));
        // Modules with a character on the wire between the edge and the stop sample; two or more
        // mean this byte was mixed.
        std::set<int> drivers;
        for (const OnWire &w : m_wire)
            if (double(w.c.startUs) < stopAt && double(w.c.endUs) > edge)
                drivers.insert(w.module);
        if (drivers.size() > 1)
            m_colliding.insert(drivers.begin(), drivers.end());
        // If the line is still low at the stop bit, no new character starts until it has gone
        // high.
        m_searchUs = stopAt;
        m_lineWasHigh = false;
        std::erase_if(m_wire, [this](const auto &w) { return double(w.c.endUs) <= m_searchUs; });
    }
    return out;
}

// Called once the line is free, so a run of overlapping bytes gives one message. The set is
// emptied even when no logger is there.
void SimBus::noteCollision()
{
    if (m_colliding.empty())
        return;
    QStringList modules;
    for (const int k : m_colliding)
        modules << QString::number(k);
    m_colliding.clear();
    if (m_logger)
        m_logger(QStringLiteral("replies of modules %1 overlapped on the line: the tool got what "
                                "its UART made of them")
                     .arg(modules.join(QStringLiteral(", "))));
}

qint64 SimBus::nextDeadlineUs() const
{
    qint64 next = kNever;
    // Offline stations count as well, since advance runs their engines too.
    for (const Station &s : m_stations)
        next = std::min(next, s.engine->nextDeadlineUs());
    return next;
}

QList<int> SimBus::takeStoredChanged()
{
    QList<int> changed;
    for (int k = 1; k <= size(); ++k)
        if (m_stations[size_t(k - 1)].engine->takeStoredChanged())
            changed << k;
    return changed;
}
