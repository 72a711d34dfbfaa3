#include "simbus.h"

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
    return qint64(k - 1) * kSkewStepUs % kSkewSpanUs;
}

int SimBus::add(std::unique_ptr<Ht08Module> module, FaultOptions faults, SimEngine::LineProbe probe,
                quint32 seed, qint64 nowUs)
{
    Station s;
    s.engine = std::make_unique<SimEngine>(*module, faults, std::move(probe), seed, nowUs);
    s.module = std::move(module);
    s.engine->setReplySkewUs(skewUs(size() + 1));
    m_stations.push_back(std::move(s));
    return size();
}

void SimBus::setOnline(int k, bool online)
{
    Station &s = m_stations[size_t(k - 1)];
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
    for (Station &s : m_stations) {
        const QList<SimEngine::WireChar> chars = s.engine->advanceWire(nowUs);
        if (!s.online)
            continue;
        m_wire.insert(m_wire.end(), chars.begin(), chars.end());
        added |= !chars.isEmpty();
    }
    if (!added)
        return {};
    std::stable_sort(m_wire.begin(), m_wire.end(),
                     [](const auto &a, const auto &b) { return a.startUs < b.startUs; });
    return decode();
}

bool SimBus::lineHigh(double t) const
{
    return std::all_of(m_wire.begin(), m_wire.end(),
                       [t](const SimEngine::WireChar &c) { return c.levelAt(t); });
}

double SimBus::fallingEdge(double fromUs, const SimEngine::WireChar **driver) const
{
    // The level changes only where some character's bit does.
    std::vector<double> times{fromUs};
    for (const SimEngine::WireChar &c : m_wire) {
        for (int bit = 0; double(c.startUs) + bit * c.bitUs < double(c.endUs); ++bit)
            if (const double t = double(c.startUs) + bit * c.bitUs; t > fromUs)
                times.push_back(t);
        if (double(c.endUs) > fromUs)
            times.push_back(double(c.endUs));
    }
    std::sort(times.begin(), times.end());
    bool seenHigh = false;
    for (const double t : times) {
        if (lineHigh(t)) {
            seenHigh = true;
        } else if (seenHigh) {
            for (const SimEngine::WireChar &c : m_wire)
                if (!c.levelAt(t)) {
                    *driver = &c;
                    break;
                }
            return t;
        }
    }
    return -1;
}

QByteArray SimBus::decode()
{
    QByteArray out;
    for (;;) {
        const SimEngine::WireChar *driver = nullptr;
        const double edge = fallingEdge(m_searchUs, &driver);
        if (edge < 0)
            break;
        const double bitUs = driver->bitUs;
        const double stopAt = edge + (driver->stopBit() + kMidBit) * bitUs;
        // A character still to come could pull the line low before this one's stop bit.
        for (const Station &s : m_stations)
            if (s.online && double(s.engine->nextCharStartUs()) < stopAt)
                return out;
        quint8 byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (lineHigh(edge + (1 + bit + kMidBit) * bitUs))
                byte |= quint8(1 << bit);
        out.append(char(byte));
        m_searchUs = stopAt;
        std::erase_if(m_wire, [this](const auto &c) { return double(c.endUs) <= m_searchUs; });
    }
    return out;
}

qint64 SimBus::nextDeadlineUs() const
{
    qint64 next = kNever;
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
