#pragma once

#include "reading.h"

#include <QList>
#include <optional>

// A round of periodic reading over several stations: each read in turn, one request on the line
// at a time, each a full reading of all eight channels. A station that does not answer is
// missing for that round (a reading without values) and the round goes on with the next.
class PollRound
{
public:
    void setStations(const QList<int> &stations);
    // A round under way keeps its stations; the next round reads the new list.
    const QList<int> &stations() const { return m_wanted; }

    // Starts a round: the first station to read, none without stations.
    std::optional<int> begin();
    bool running() const { return m_next >= 0; }
    // The station whose reading is awaited.
    std::optional<int> current() const;
    // The reading of the current station (without values when it did not answer): the next
    // station to read, or none when the round is complete (then `completed` holds it).
    std::optional<int> take(const Reading &reading);
    // Ends a round early (the port went away); what it had read is dropped.
    void abort();
    // The last complete round, one entry per station in the order of the list.
    const QList<StationReading> &completed() const { return m_completed; }

private:
    QList<int> m_wanted;
    QList<int> m_stations; // of the round under way
    QList<StationReading> m_taken;
    QList<StationReading> m_completed;
    qsizetype m_next = -1; // index of the station awaited; -1 between rounds
};
