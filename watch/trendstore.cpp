#include "trendstore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kTenth = 0.1;
constexpr double kMsPerSecond = 1000.0;

double seconds(qint64 ms)
{
    return double(ms) / kMsPerSecond;
}

// A run of drawn values inside one bucket: its first, lowest, highest and last point.
struct Run
{
    bool any = false;
    std::pair<qint64, double> first, low, high, last;

    void add(qint64 t, double v)
    {
        if (!any) {
            any = true;
            first = low = high = last = {t, v};
            return;
        }
        if (v < low.second)
            low = {t, v};
        if (v > high.second)
            high = {t, v};
        last = {t, v};
    }
    // Its points in time order, each once.
    void flush(TrendStore::Series &s)
    {
        if (!any)
            return;
        std::array<std::pair<qint64, double>, 4> pts{first, low, high, last};
        std::stable_sort(pts.begin(), pts.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        const std::pair<qint64, double> *prev = nullptr;
        for (const auto &p : pts) {
            if (prev && *prev == p)
                continue;
            s.keys << seconds(p.first);
            s.values << p.second;
            prev = &p;
        }
        any = false;
    }
};
} // namespace

TrendStore::TrendStore(qsizetype capacity) : m_capacity(std::max<qsizetype>(1, capacity)) {}

void TrendStore::add(Reading reading)
{
    if (!m_readings.empty() && reading.timeMs < m_readings.back().timeMs)
        reading.timeMs = m_readings.back().timeMs;
    m_readings.push_back(reading);
    while (qsizetype(m_readings.size()) > m_capacity)
        m_readings.pop_front();
}

void TrendStore::clear()
{
    m_readings.clear();
}

std::optional<qint64> TrendStore::firstTimeMs() const
{
    if (m_readings.empty())
        return std::nullopt;
    return m_readings.front().timeMs;
}

std::optional<qint64> TrendStore::lastTimeMs() const
{
    if (m_readings.empty())
        return std::nullopt;
    return m_readings.back().timeMs;
}

void TrendStore::setLimits(int channel, std::optional<std::pair<std::int16_t, std::int16_t>> limits)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    if (limits && limits->first > limits->second)
        std::swap(limits->first, limits->second);
    m_limits[size_t(channel)] = limits;
}

bool TrendStore::isOverRange(int channel, std::int16_t tenths) const
{
    if (tenths == std::numeric_limits<std::int16_t>::min() ||
        tenths == std::numeric_limits<std::int16_t>::max())
        return true;
    const auto &limits = m_limits[size_t(channel)];
    return limits && (tenths < limits->first || tenths > limits->second);
}

std::optional<double> TrendStore::drawn(const ChannelValue &v, int channel, Mark *mark) const
{
    switch (v.state) {
    case ChannelValue::State::Missing:
    case ChannelValue::State::Refused:
    case ChannelValue::State::Short:
        *mark = Mark::Missing;
        return std::nullopt;
    case ChannelValue::State::Error:
        *mark = Mark::Error;
        return std::nullopt;
    case ChannelValue::State::Value:
        break;
    }
    if (isOverRange(channel, v.tenths)) {
        *mark = Mark::OverRange;
        return std::nullopt;
    }
    return v.tenths * kTenth;
}

std::pair<size_t, size_t> TrendStore::span(qint64 fromMs, qint64 toMs) const
{
    const auto byTime = [](const Reading &r, qint64 t) { return r.timeMs < t; };
    const auto begin = std::lower_bound(m_readings.begin(), m_readings.end(), fromMs, byTime);
    const auto end = std::upper_bound(m_readings.begin(), m_readings.end(), toMs,
                                      [](qint64 t, const Reading &r) { return t < r.timeMs; });
    return {size_t(begin - m_readings.begin()), size_t(std::max(begin, end) - m_readings.begin())};
}

TrendStore::Series TrendStore::series(int channel, qint64 fromMs, qint64 toMs, int buckets) const
{
    if (channel < 0 || channel >= kChannelCount)
        return {};
    Channels one{};
    one[size_t(channel)] = true;
    return std::move(series(one, fromMs, toMs, buckets)[size_t(channel)]);
}

std::array<TrendStore::Series, kChannelCount>
TrendStore::series(const Channels &channels, qint64 fromMs, qint64 toMs, int buckets) const
{
    std::array<Series, kChannelCount> out;
    if (toMs < fromMs)
        return out;
    const auto [begin, end] = span(fromMs, toMs);
    const size_t count = end - begin;
    buckets = std::max(1, buckets);
    // Four points a bucket is what thinning keeps at most: below that, every reading is drawn.
    const bool thin = count > size_t(4) * size_t(buckets);
    const double width = double(toMs - fromMs + 1) / buckets;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct State
    {
        Run run;
        bool marked[3] = {false, false, false}; // in the current bucket, by kind
        bool gapOpen = false;
    };
    std::array<State, kChannelCount> state;
    if (!thin) {
        for (int k = 0; k < kChannelCount; ++k) {
            if (channels[size_t(k)]) {
                out[size_t(k)].keys.reserve(qsizetype(count));
                out[size_t(k)].values.reserve(qsizetype(count));
            }
        }
    }
    qint64 bucket = -1;
    for (size_t i = begin; i < end; ++i) {
        const Reading &r = m_readings[i];
        bool newBucket = false;
        if (thin) {
            const auto b = qint64(double(r.timeMs - fromMs) / width);
            newBucket = b != bucket;
            bucket = b;
        }
        for (int k = 0; k < kChannelCount; ++k) {
            if (!channels[size_t(k)])
                continue;
            Series &s = out[size_t(k)];
            State &st = state[size_t(k)];
            if (newBucket) {
                st.run.flush(s);
                std::fill(std::begin(st.marked), std::end(st.marked), false);
            }
            const ChannelValue &v = r.channels[size_t(k)];
            Mark mark{};
            const std::optional<double> value = drawn(v, k, &mark);
            if (value) {
                st.gapOpen = false;
                if (!s.range)
                    s.range = std::pair{*value, *value};
                else if (*value < s.range->first)
                    s.range->first = *value;
                else if (*value > s.range->second)
                    s.range->second = *value;
                if (thin) {
                    st.run.add(r.timeMs, *value);
                } else {
                    s.keys << seconds(r.timeMs);
                    s.values << *value;
                }
                continue;
            }
            st.run.flush(s);
            if (!st.gapOpen) {
                s.keys << seconds(r.timeMs);
                s.values << nan;
                st.gapOpen = true;
            }
            if (thin && st.marked[int(mark)])
                continue;
            st.marked[int(mark)] = true;
            s.markKeys << seconds(r.timeMs);
            s.markValues << (mark == Mark::OverRange ? v.tenths * kTenth : nan);
            s.markKinds << mark;
        }
    }
    for (int k = 0; k < kChannelCount; ++k) {
        Series &s = out[size_t(k)];
        state[size_t(k)].run.flush(s);
        // Thinned, a bucket keeps its lowest and highest lone reading, as the line its peaks.
        qint64 dotBucket = -1;
        qsizetype low = -1, high = -1;
        auto flushDots = [&] {
            if (low < 0)
                return;
            for (const qsizetype i : {std::min(low, high), std::max(low, high)}) {
                if (!s.loneKeys.isEmpty() && s.loneKeys.back() == s.keys[i])
                    continue;
                s.loneKeys << s.keys[i];
                s.loneValues << s.values[i];
            }
            low = high = -1;
        };
        const qsizetype n = s.values.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (std::isnan(s.values[i]) || (i > 0 && !std::isnan(s.values[i - 1])) ||
                (i + 1 < n && !std::isnan(s.values[i + 1])))
                continue;
            if (thin) {
                const auto b =
                    qint64(double(std::llround(s.keys[i] * kMsPerSecond) - fromMs) / width);
                if (b != dotBucket)
                    flushDots();
                dotBucket = b;
            }
            if (low < 0 || s.values[i] < s.values[low])
                low = i;
            if (high < 0 || s.values[i] > s.values[high])
                high = i;
            if (!thin)
                flushDots();
        }
        flushDots();
    }
    return out;
}

std::optional<std::pair<double, double>>
TrendStore::valueRange(const std::array<bool, kChannelCount> &channels, qint64 fromMs,
                       qint64 toMs) const
{
    std::optional<std::pair<double, double>> range;
    const auto [begin, end] = span(fromMs, toMs);
    for (size_t i = begin; i < end; ++i) {
        for (int k = 0; k < kChannelCount; ++k) {
            if (!channels[size_t(k)])
                continue;
            Mark mark{};
            const std::optional<double> v = drawn(m_readings[i].channels[size_t(k)], k, &mark);
            if (!v)
                continue;
            if (!range)
                range = std::pair{*v, *v};
            range->first = std::min(range->first, *v);
            range->second = std::max(range->second, *v);
        }
    }
    return range;
}
