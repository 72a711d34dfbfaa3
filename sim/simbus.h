#pragma once

#include "ht08module.h"
#include "simengine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <vector>

// Several modules on one RS-485 line. Every module on the line hears every request and
// decides on its own whether and when it answers. What the tool receives is what its UART
// makes of the line: the line is low while any module drives a 0 bit (a wired AND), and the
// UART starts a character at each falling edge after a stop bit and samples each bit in its
// middle. A reply alone arrives intact; replies that overlap in time arrive as the bytes the
// UART read from the mix, often more or fewer of them, and with a CRC that fails.
class SimBus
{
public:
    static constexpr qint64 kNever = SimEngine::kNever;
    using Logger = std::function<void(const QString &)>;

    // Told when replies of several modules have overlapped on the line.
    void setLogger(Logger logger) { m_logger = std::move(logger); }

    // Adds module number size() + 1 on the line; it stays in the bus's keeping.
    int add(std::unique_ptr<Ht08Module> module, FaultOptions faults, SimEngine::LineProbe probe,
            quint32 seed, qint64 nowUs);
    int size() const { return int(m_stations.size()); }
    // k: 1..size()
    Ht08Module &module(int k) { return *m_stations[size_t(k - 1)].module; }
    SimEngine &engine(int k) { return *m_stations[size_t(k - 1)].engine; }
    bool online(int k) const { return m_stations[size_t(k - 1)].online; }
    // Off the line a module hears nothing and what it was sending stops; it keeps its state.
    void setOnline(int k, bool online);

    void receive(const QByteArray &bytes, qint64 nowUs);
    // Runs what is due and returns the bytes the tool receives now.
    QByteArray advance(qint64 nowUs);
    qint64 nextDeadlineUs() const;

    // Modules whose kept registers changed since the last call.
    QList<int> takeStoredChanged();

    // The fixed lag of module k's replies behind module 1's: a few hundred µs, distinct for
    // every number, so that replies collide as on a real line, and the same every run.
    static qint64 skewUs(int k);

private:
    struct Station
    {
        std::unique_ptr<Ht08Module> module;
        std::unique_ptr<SimEngine> engine;
        bool online = true;
    };

    struct OnWire
    {
        SimEngine::WireChar c;
        int module;
    };

    bool lineHigh(double t) const;
    // Where the next character still to be handed over starts: the line's level is known
    // before it.
    double horizonUs() const;
    // The first falling edge after the line has been high, from m_searchUs on; < 0 when there
    // is none before the horizon. Moves m_searchUs up to what it has settled.
    double fallingEdge(const SimEngine::WireChar **driver);
    QByteArray decode();
    void noteCollision();

    std::vector<Station> m_stations;
    std::vector<OnWire> m_wire; // characters on the line, by start
    double m_searchUs = 0;      // the tool's UART waits for a start bit from here
    bool m_lineWasHigh = false; // ... and has seen the line high since
    Logger m_logger;
    std::set<int> m_colliding; // modules whose characters mixed since the line was last free
};
