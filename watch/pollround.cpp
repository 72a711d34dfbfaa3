/*
 * Steps through stations one at a time: begin() copies the wanted list and gives the first, take()
 * files a reading under the station awaited and gives the next, and m_next at -1 means no round
 * runs.
 */
#include "pollround.h"

void PollRound::setStations(const QList<int> &stations)
{
    // A round under way keeps its own stations; the next one has the new list.
    m_wanted = stations;
}

std::optional<int> PollRound::begin()
{
    m_taken.clear();
    m_stations = m_wanted;
    if (m_stations.isEmpty()) {
        m_next = -1;
        return std::nullopt;
    }
    m_next = 0;
    return m_stations.front();
}

std::optional<int> PollRound::current() const
{
    if (!running())
        return std::nullopt;
    return m_stations[m_next];
}

std::optional<int> PollRound::take(const Reading &reading)
{
    if (!running())
        return std::nullopt;
    m_taken << StationReading{m_stations[m_next], reading};
    if (++m_next < m_stations.size())
        return m_stations[m_next];
    m_next = -1;
    // Replaced only here, so completed() keeps the previous round while another runs or is
    // aborted.
    m_completed = std::move(m_taken);
    m_taken = {};
    return std::nullopt;
}

void PollRound::abort()
{
    m_next = -1;
    m_taken.clear();
}
