#pragma once

#include "reading.h"

#include <QVector>
#include <array>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// The readings a trend is drawn from, oldest first, up to a capacity (the oldest go first).
// An error code, a missed reading or a value beyond the channel's limits is a gap in the line,
// with a mark where it happened. A span of readings is thinned to at most a few points per
// bucket: the first, lowest, highest and last value of the run that enters the bucket and of
// the one that leaves it, a break where the first gap is, the lowest and highest value between
// its gaps as dots, and each kind of mark once. Summaries of that form are kept as readings
// come, per channel, for fixed slots of 10 s, 100 s and 1000 s (`kLevelMs`), each for its own
// time (`kLevelKeepMs`: the newest day, week and eight weeks), also after their readings are
// gone. A long span is drawn from the coarsest slots no wider than its buckets, so drawing a
// week costs about as much as drawing an hour while every peak, gap and mark stays visible;
// zoomed into a time whose readings are gone, the line shows the first, lowest, highest and
// last value of each slot still kept at their own times. A value between gaps (or alone) is
// named apart, so that it is drawn although no line reaches it.
class TrendStore
{
public:
    // A day at 5 Hz and more (about 40 bytes a reading).
    static constexpr qsizetype kDefaultCapacity = 1000000;

    enum class Mark : std::uint8_t { Error, OverRange, Missing };

    // A channel's line over a span: keys in seconds since 1970 (UTC), NaN values break the line.
    struct Series
    {
        QVector<double> keys;
        QVector<double> values;
        QVector<double> markKeys;
        QVector<double> markValues; // the value beyond the limits, else NaN (draw it at the edge)
        QVector<Mark> markKinds;
        // The drawn values with no drawn neighbour in keys/values: a line does not show them.
        // Thinned, the lowest and highest of each bucket.
        QVector<double> loneKeys;
        QVector<double> loneValues;
        // Lowest and highest drawn value, when any.
        std::optional<std::pair<double, double>> range;
    };
    using Channels = std::array<bool, kChannelCount>;

    explicit TrendStore(qsizetype capacity = kDefaultCapacity);
    ~TrendStore();
    TrendStore(TrendStore &&) noexcept;
    TrendStore &operator=(TrendStore &&) noexcept;

    // Readings come in time order; one older than the newest is put at the newest's time.
    void add(Reading reading);
    void clear();
    // The readings still kept; older ones may still be drawn from their summaries.
    qsizetype size() const { return qsizetype(m_readings.size()); }
    qsizetype capacity() const { return m_capacity; }
    // The oldest readings go when there are more (their summaries stay).
    void setCapacity(qsizetype capacity);
    const Reading &at(qsizetype i) const { return m_readings[size_t(i)]; }
    // The oldest time drawn: of a reading, or of a summary whose readings are gone.
    std::optional<qint64> firstTimeMs() const;
    std::optional<qint64> lastTimeMs() const;
    // About the bytes the readings and summaries take.
    std::size_t bytesHeld() const;

    // The channel's range in tenths (either order); a value outside it is over range. Without
    // one only the 16-bit extremes, where the module's value saturates, are.
    void setLimits(int channel, std::optional<std::pair<std::int16_t, std::int16_t>> limits);
    bool isOverRange(int channel, std::int16_t tenths) const;

    // The readings from fromMs to toMs (both included) of one channel, thinned to about
    // `buckets` buckets; no thinning when there are few readings.
    Series series(int channel, qint64 fromMs, qint64 toMs, int buckets) const;
    // The same for several channels in one pass over the readings (empty series for the
    // channels not asked for).
    std::array<Series, kChannelCount> series(const Channels &channels, qint64 fromMs, qint64 toMs,
                                             int buckets) const;
    // Lowest and highest drawn value (not a gap) of the channels in `channels` over the span.
    std::optional<std::pair<double, double>>
    valueRange(const std::array<bool, kChannelCount> &channels, qint64 fromMs, qint64 toMs) const;
    // Lowest and highest drawn value over all of the series, when any has one.
    static std::optional<std::pair<double, double>>
    rangeOf(const std::array<Series, kChannelCount> &series);

    // The slots summaries are kept for, finest first.
    static constexpr std::array<qint64, 3> kLevelMs{10000, 100000, 1000000};
    static constexpr qint64 kDayMs = 24LL * 3600 * 1000;
    static constexpr std::array<qint64, 3> kLevelKeepMs{kDayMs, 7 * kDayMs, 56 * kDayMs};

private:
    struct Level;
    // A reading's channel as drawn: its value, or no value with the mark.
    std::optional<double> drawn(const ChannelValue &v, int channel, Mark *mark) const;
    std::pair<size_t, size_t> span(qint64 fromMs, qint64 toMs) const;
    void summarize(const Reading &reading);
    void rebuildSummaries();

    qsizetype m_capacity;
    std::deque<Reading> m_readings;
    std::vector<Level> m_levels;
    std::array<std::optional<std::pair<std::int16_t, std::int16_t>>, kChannelCount> m_limits{};
};
