#pragma once

#include "reading.h"
#include "trendstore.h"

#include <QList>
#include <map>
#include <optional>

// The trend of every station read: one TrendStore per station, made when its first reading
// comes, each with its own gaps, marks and limits. A station that missed a round has a missing
// reading there, a gap in its lines. The stations share one capacity of readings, in equal
// parts: the readings held are as many for 32 stations as for one (each station's summaries
// are kept for their own times, as a single store's are).
class StationTrends
{
public:
    explicit StationTrends(qsizetype capacity = TrendStore::kDefaultCapacity) : m_capacity(capacity)
    {
    }

    void add(int station, const Reading &reading) { store(station).add(reading); }
    void add(const QList<StationReading> &round);
    // The station's store, made empty when it had none.
    TrendStore &store(int station);
    const TrendStore *find(int station) const;
    // The stations with a store, rising.
    QList<int> stations() const;
    bool isEmpty() const { return m_stores.empty(); }
    void clear() { m_stores.clear(); }

    // Over every station's store.
    std::optional<qint64> firstTimeMs() const;
    std::optional<qint64> lastTimeMs() const;
    std::size_t bytesHeld() const;

private:
    qsizetype m_capacity;
    std::map<int, TrendStore> m_stores;
};
