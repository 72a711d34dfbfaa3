/*
 * Keeps one TrendStore per station in a map and answers questions over them all. add() reaches the
 * stores through store(), which makes a missing one and shrinks the others, so that they divide
 * one capacity equally.
 */
#include "stationtrends.h"

#include <algorithm>

void StationTrends::add(const QList<StationReading> &round)
{
    for (const StationReading &r : round)
        add(r.station, r.reading);
}

TrendStore &StationTrends::store(int station)
{
    auto it = m_stores.find(station);
    if (it != m_stores.end())
        return it->second;
    // With a capacity of 1000 readings, a third station cuts the two others from 500 to 333 each,
    // dropping their oldest readings; their summaries stay.
    const qsizetype share = m_capacity / qsizetype(m_stores.size() + 1);
    for (auto &[other, store] : m_stores)
        store.setCapacity(share);
    return m_stores.emplace(station, TrendStore(share)).first->second;
}

const TrendStore *StationTrends::find(int station) const
{
    const auto it = m_stores.find(station);
    return it == m_stores.end() ? nullptr : &it->second;
}

QList<int> StationTrends::stations() const
{
    QList<int> out;
    for (const auto &[station, store] : m_stores)
        out << station;
    return out;
}

std::optional<qint64> StationTrends::firstTimeMs() const
{
    std::optional<qint64> first;
    for (const auto &[station, store] : m_stores) {
        // A store made by store() but not yet filled has no time and is passed over.
        if (const auto t = store.firstTimeMs())
            first = first ? std::min(*first, *t) : *t;
    }
    return first;
}

std::optional<qint64> StationTrends::lastTimeMs() const
{
    std::optional<qint64> last;
    for (const auto &[station, store] : m_stores) {
        if (const auto t = store.lastTimeMs())
            last = last ? std::max(*last, *t) : *t;
    }
    return last;
}

std::size_t StationTrends::bytesHeld() const
{
    std::size_t bytes = 0;
    for (const auto &[station, store] : m_stores)
        bytes += store.bytesHeld();
    return bytes;
}
