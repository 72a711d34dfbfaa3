/*
 * Keeps a bounded run of readings and, beside it, summaries of them in time slots of several
 * widths, and thins both into lines, dots and marks to draw. add() merges a reading into the
 * current slot of each level before the oldest readings go, so slots can show times whose readings
 * are gone. series() gathers slots and readings into one Summary per channel and bucket, which
 * draw() turns into points. Searches and merges need times that never go back, which add() sees
 * to. The limits decide what is a gap, so changing them rebuilds summaries.
 */
#include "trendstore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {
constexpr double kTenth = 0.1;
constexpr double kMsPerSecond = 1000.0;
// A summary's times are kept in steps of its slot divided by this (1 ms for 10 s).
constexpr qint64 kStepsPerSlot = 10000;
constexpr int kMarkKinds = 3;
// Readings walked one by one rather than slots finer than the buckets: about as long as
// drawing takes (a few ms).
constexpr size_t kRawWalk = 50000;

double seconds(qint64 ms)
{
    return double(ms) / kMsPerSecond;
}

// Rounds down for times before 1970 too, where division alone rounds towards zero: floorTo(-1,
// 10000) has q = 0 and remainder -1, and gives -10000.
qint64 floorTo(qint64 t, qint64 step)
{
    const qint64 q = t / step;
    return (t % step < 0 ? q - 1 : q) * step;
}

struct Point
{
    qint64 t = 0;
    std::int16_t tenths = 0;
    bool operator==(const Point &) const = default;
};

// A run of drawn values: its first, lowest, highest and last point.
struct Run
{
    bool any = false;
    Point first, low, high, last;

    // The run `o` must follow this one in time: `first` stays and `last` is replaced. Strict
    // comparisons keep the earliest point when the lowest or highest value repeats.
    void add(const Run &o)
    {
        if (!o.any)
            return;
        if (!any) {
            *this = o;
            return;
        }
        if (o.low.tenths < low.tenths)
            low = o.low;
        if (o.high.tenths > high.tenths)
            high = o.high;
        last = o.last;
    }
};

// What a span of one channel's readings draws as: the run it starts with, and when there is a
// gap, where the first is, the values between the first and the last gap and the run after
// the last; each kind of mark at its first time. Summaries of neighbouring spans merge.
struct Summary
{
    Run head;
    bool gapped = false;
    qint64 firstGap = 0;
    Run middle;
    Run tail;
    std::array<std::optional<Point>, kMarkKinds> marks;

    static Summary ofValue(qint64 t, std::int16_t tenths)
    {
        Summary s;
        s.head.any = true;
        s.head.first = s.head.low = s.head.high = s.head.last = {t, tenths};
        return s;
    }
    // The mark's point carries the raw tenths, as draw() places an over-range mark at its value;
    // the gap itself is only a time.
    static Summary ofGap(qint64 t, TrendStore::Mark mark, std::int16_t tenths)
    {
        Summary s;
        s.gapped = true;
        s.firstGap = t;
        s.marks[size_t(mark)] = Point{t, tenths};
        return s;
    }
    bool empty() const { return !head.any && !gapped; }

    // Appends the summary of the span right after this one.
    void add(const Summary &next)
    {
        for (size_t m = 0; m < marks.size(); ++m)
            if (!marks[m])
                marks[m] = next.marks[m];
        // Without a gap in `next`, its values prolong the run still open here: the tail after a
        // gap, else the head.
        if (!next.gapped) {
            (gapped ? tail : head).add(next.head);
            return;
        }
        if (!gapped) {
            head.add(next.head);
            gapped = true;
            firstGap = next.firstGap;
            middle = next.middle;
        } else {
            // The old tail and the new head now lie between two gaps, so they join the middle, in
            // time order. Values 20, gap, 21 followed by 22, gap, 23 give head 20, middle 21 to 22
            // and tail 23.
            middle.add(tail);
            middle.add(next.head);
            middle.add(next.middle);
        }
        tail = next.tail;
    }
};

// A summary as kept: times in steps from its slot's start, lean enough for a week of slots.
struct PackedPoint
{
    quint16 at = 0;
    std::int16_t tenths = 0;
};
struct PackedRun
{
    PackedPoint first, low, high, last;
};
// Held apart and allocated only for a channel with a gap in the slot, so that slots without gaps
// stay small.
struct PackedGaps
{
    PackedRun middle, tail;
    PackedPoint firstGap;
    std::array<PackedPoint, kMarkKinds> marks;
    quint8 flags = 0; // kMiddle, kTail, and kMark << kind
};
enum : quint8 { kHead = 1, kMiddle = 2, kTail = 4, kMark = 8 };

struct PackedSummary
{
    PackedRun head;
    quint8 flags = 0; // kHead
    std::unique_ptr<PackedGaps> gaps;
};

// Converts points to steps from one slot's start and back. The division drops the remainder: in a
// 60 s slot a step is 6 ms, so a point 1000 ms in becomes step 166 and returns as 996 ms. Packing
// that again gives 166, so repeated updates of a slot do not drift.
struct Packer
{
    qint64 start;
    qint64 step;

    PackedPoint pack(const Point &p) const { return {quint16((p.t - start) / step), p.tenths}; }
    Point unpack(const PackedPoint &p) const { return {start + qint64(p.at) * step, p.tenths}; }
    PackedRun pack(const Run &r) const
    {
        return {pack(r.first), pack(r.low), pack(r.high), pack(r.last)};
    }
    Run unpack(const PackedRun &r, bool any) const
    {
        // A packed run without values holds meaningless points, so the flag must decide before
        // they are read.
        if (!any)
            return {};
        return {true, unpack(r.first), unpack(r.low), unpack(r.high), unpack(r.last)};
    }
    void pack(const Summary &s, PackedSummary *out) const
    {
        out->flags = s.head.any ? kHead : 0;
        if (s.head.any)
            out->head = pack(s.head);
        if (!s.gapped) {
            out->gaps.reset();
            return;
        }
        if (!out->gaps)
            out->gaps = std::make_unique<PackedGaps>();
        PackedGaps &g = *out->gaps;
        g.flags = quint8((s.middle.any ? kMiddle : 0) | (s.tail.any ? kTail : 0));
        g.middle = pack(s.middle);
        g.tail = pack(s.tail);
        g.firstGap = pack(Point{s.firstGap, 0});
        for (size_t m = 0; m < s.marks.size(); ++m) {
            if (s.marks[m]) {
                g.flags |= quint8(kMark << m);
                g.marks[m] = pack(*s.marks[m]);
            }
        }
    }
    Summary unpack(const PackedSummary &p) const
    {
        Summary s;
        s.head = unpack(p.head, p.flags & kHead);
        if (!p.gaps)
            return s;
        const PackedGaps &g = *p.gaps;
        s.gapped = true;
        s.firstGap = unpack(g.firstGap).t;
        s.middle = unpack(g.middle, g.flags & kMiddle);
        s.tail = unpack(g.tail, g.flags & kTail);
        for (size_t m = 0; m < s.marks.size(); ++m)
            if (g.flags & (kMark << m))
                s.marks[m] = unpack(g.marks[m]);
        return s;
    }
};

// Appends a drawn bucket's points, marks and range to its channel's series.
void draw(const Summary &b, TrendStore::Series &s)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto widen = [&](const Run &r) {
        if (!r.any)
            return;
        const double low = r.low.tenths * kTenth, high = r.high.tenths * kTenth;
        if (!s.range)
            s.range = std::pair{low, high};
        s.range->first = std::min(s.range->first, low);
        s.range->second = std::max(s.range->second, high);
    };
    const auto point = [&](const Point &p) {
        s.keys << seconds(p.t);
        s.values << p.tenths * kTenth;
    };
    const auto gap = [&](qint64 t) {
        // NaN is what breaks the line. One is enough between two values, so gaps that meet, even
        // from neighbouring buckets, add a single point.
        if (s.values.isEmpty() || !std::isnan(s.values.back())) {
            s.keys << seconds(t);
            s.values << nan;
        }
    };
    // Its points in time order, each once.
    const auto run = [&](const Run &r) {
        if (!r.any)
            return;
        widen(r);
        // The low may come after the high, hence the sort; a run of one value has four equal
        // points and draws one.
        std::array<Point, 4> pts{r.first, r.low, r.high, r.last};
        std::stable_sort(pts.begin(), pts.end(),
                         [](const Point &a, const Point &c) { return a.t < c.t; });
        for (size_t i = 0; i < pts.size(); ++i)
            if (i == 0 || !(pts[i] == pts[i - 1]))
                point(pts[i]);
    };
    run(b.head);
    if (b.gapped) {
        gap(b.firstGap);
        // Between the gaps only the lowest and highest value, each a dot of its own.
        if (b.middle.any) {
            widen(b.middle);
            const Point &low = b.middle.low, &high = b.middle.high;
            const bool lowFirst = low.t <= high.t;
            point(lowFirst ? low : high);
            // A gap after each dot keeps it from being joined to the next point; when low and high
            // are the same point, one dot is enough.
            gap((lowFirst ? low : high).t);
            if (!(low == high)) {
                point(lowFirst ? high : low);
                gap((lowFirst ? high : low).t);
            }
        }
        run(b.tail);
    }
    std::array<size_t, kMarkKinds> kinds{0, 1, 2};
    std::stable_sort(kinds.begin(), kinds.end(), [&](size_t a, size_t c) {
        const qint64 ta = b.marks[a] ? b.marks[a]->t : 0, tc = b.marks[c] ? b.marks[c]->t : 0;
        return ta < tc;
    });
    for (const size_t m : kinds) {
        if (!b.marks[m])
            continue;
        const auto mark = TrendStore::Mark(m);
        s.markKeys << seconds(b.marks[m]->t);
        // Only an over-range reading has a value to place its mark at.
        s.markValues << (mark == TrendStore::Mark::OverRange ? b.marks[m]->tenths * kTenth : nan);
        s.markKinds << mark;
    }
}
} // namespace

// One slot size's summaries, oldest first: a slot for each that has readings, for its time
// to keep (`kLevelKeepMs`).
struct TrendStore::Level
{
    struct Slot
    {
        qint64 startMs = 0;
        std::array<PackedSummary, kChannelCount> channels;
    };
    qint64 widthMs = 0;
    qint64 keepMs = 0;
    std::deque<Slot> summaries;

    Packer packer(const Slot &s) const { return {s.startMs, widthMs / kStepsPerSlot}; }
    // The time of the slot's first reading.
    qint64 firstMs(const Slot &s) const
    {
        qint64 first = s.startMs + widthMs;
        for (const PackedSummary &c : s.channels) {
            const Summary sum = packer(s).unpack(c);
            if (sum.head.any)
                first = std::min(first, sum.head.first.t);
            if (sum.gapped)
                first = std::min(first, sum.firstGap);
        }
        return first;
    }
};

// A capacity below 1 becomes 1, so add() always leaves the latest reading held. Levels take their
// width and keeping time by index from kLevelMs and kLevelKeepMs, which must match in order.
TrendStore::TrendStore(qsizetype capacity)
    : m_capacity(std::max<qsizetype>(1, capacity)), m_levels(kLevelMs.size())
{
    for (size_t i = 0; i < kLevelMs.size(); ++i) {
        m_levels[i].widthMs = kLevelMs[i];
        m_levels[i].keepMs = kLevelKeepMs[i];
    }
}

TrendStore::~TrendStore() = default;
TrendStore::TrendStore(TrendStore &&) noexcept = default;
TrendStore &TrendStore::operator=(TrendStore &&) noexcept = default;

// A time that goes back would break the order that searches and slots rely on, so such a reading
// takes the time of the one before: 900 after 1000 is stored as 1000.
void TrendStore::add(Reading reading)
{
    if (!m_readings.empty() && reading.timeMs < m_readings.back().timeMs)
        reading.timeMs = m_readings.back().timeMs;
    m_readings.push_back(reading);
    // Comes before the trimming, which leaves the slots alone: they outlive the readings.
    summarize(reading);
    while (qsizetype(m_readings.size()) > m_capacity)
        m_readings.pop_front();
}

void TrendStore::setCapacity(qsizetype capacity)
{
    m_capacity = std::max<qsizetype>(1, capacity);
    while (qsizetype(m_readings.size()) > m_capacity)
        m_readings.pop_front();
}

void TrendStore::summarize(const Reading &reading)
{
    for (Level &level : m_levels) {
        const qint64 start = floorTo(reading.timeMs, level.widthMs);
        // Times never go back, so a reading belongs to the last slot or to a new one.
        if (level.summaries.empty() || level.summaries.back().startMs != start) {
            // Old slots go only when a new one opens, measured by reading time rather than the
            // present: with slots kept for 60 s, opening the one at 60 s drops the one at 0 s.
            while (!level.summaries.empty() &&
                   level.summaries.front().startMs + level.keepMs <= start)
                level.summaries.pop_front();
            level.summaries.emplace_back();
            level.summaries.back().startMs = start;
        }
        Level::Slot &slot = level.summaries.back();
        const Packer packer = level.packer(slot);
        for (int k = 0; k < kChannelCount; ++k) {
            const ChannelValue &v = reading.channels[size_t(k)];
            Mark mark{};
            const std::optional<double> value = drawn(v, k, &mark);
            // The slot is unpacked, extended by a one-reading summary and packed again; the
            // reading must be the latest, as Summary::add() appends.
            Summary s = packer.unpack(slot.channels[size_t(k)]);
            s.add(value ? Summary::ofValue(reading.timeMs, v.tenths)
                        : Summary::ofGap(reading.timeMs, mark, v.tenths));
            packer.pack(s, &slot.channels[size_t(k)]);
        }
    }
}

// Drops the slots that reach past the oldest reading held and builds them again. With 10 s slots
// and an oldest reading at 25 s, the slot at 10 s stays, while the one at 20 s comes back with
// only the readings still held.
void TrendStore::rebuildSummaries()
{
    // The slots of readings already gone stay as they are.
    for (Level &level : m_levels)
        while (!level.summaries.empty() &&
               (m_readings.empty() ||
                level.summaries.back().startMs + level.widthMs > m_readings.front().timeMs))
            level.summaries.pop_back();
    for (const Reading &r : m_readings)
        summarize(r);
}

void TrendStore::clear()
{
    m_readings.clear();
    for (Level &level : m_levels)
        level.summaries.clear();
}

std::optional<qint64> TrendStore::firstTimeMs() const
{
    std::optional<qint64> first;
    if (!m_readings.empty())
        first = m_readings.front().timeMs;
    // Slots can reach back beyond the readings, each level by its own time. Their times are
    // rounded down to a step, so the result may lie slightly before the true first reading.
    for (const Level &level : m_levels)
        if (!level.summaries.empty())
            first = std::min(first.value_or(std::numeric_limits<qint64>::max()),
                             level.firstMs(level.summaries.front()));
    return first;
}

std::optional<qint64> TrendStore::lastTimeMs() const
{
    if (m_readings.empty())
        return std::nullopt;
    return m_readings.back().timeMs;
}

std::size_t TrendStore::bytesHeld() const
{
    std::size_t bytes = m_readings.size() * sizeof(Reading);
    for (const Level &level : m_levels) {
        bytes += level.summaries.size() * sizeof(Level::Slot);
        for (const Level::Slot &slot : level.summaries)
            for (const PackedSummary &c : slot.channels)
                bytes += c.gaps ? sizeof(PackedGaps) : 0;
    }
    return bytes;
}

void TrendStore::setLimits(int channel, std::optional<std::pair<std::int16_t, std::int16_t>> limits)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    // Swapped before the comparison, so the same limits given in reverse do not cost a rebuild.
    if (limits && limits->first > limits->second)
        std::swap(limits->first, limits->second);
    if (m_limits[size_t(channel)] == limits)
        return;
    m_limits[size_t(channel)] = limits;
    // What is a gap has changed for the readings already summarized.
    rebuildSummaries();
}

// The two ends of the 16-bit range count as over range even without limits. The limits themselves
// are still inside: with -400 and 1250, 1250 is drawn and 1251 is not.
bool TrendStore::isOverRange(int channel, std::int16_t tenths) const
{
    if (tenths == std::numeric_limits<std::int16_t>::min() ||
        tenths == std::numeric_limits<std::int16_t>::max())
        return true;
    const auto &limits = m_limits[size_t(channel)];
    return limits && (tenths < limits->first || tenths > limits->second);
}

// Gives the value to draw, or nothing for a gap; `*mark` is set only in the second case, so
// callers must not rely on it after a value.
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

// Gives the readings with fromMs <= time <= toMs as indexes, the second one past the last. Times
// 10, 20, 20, 30 with a span of 20 to 20 give {1, 3}.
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

// Merges the span's slots and readings, in time order, into one Summary per channel and bucket,
// draws each when the next bucket begins, and at the end picks out the lone values as dots. When
// there are few readings, each is its own bucket and nothing is thinned.
std::array<TrendStore::Series, kChannelCount>
TrendStore::series(const Channels &channels, qint64 fromMs, qint64 toMs, int buckets) const
{
    std::array<Series, kChannelCount> out;
    if (toMs < fromMs)
        return out;
    const auto [begin, end] = span(fromMs, toMs);
    const size_t count = end - begin;
    buckets = std::max(1, buckets);
    // Four points a bucket is what thinning keeps of a run: below that, every reading is drawn.
    bool thin = count > size_t(4) * size_t(buckets);
    // Both ends belong to the span, hence the + 1: 0 to 999 in 10 buckets gives a width of 100,
    // and 999 falls in bucket 9 rather than in a bucket 10.
    const double width = double(toMs - fromMs + 1) / buckets;
    const auto bucketOf = [&](qint64 t) { return qint64(std::floor(double(t - fromMs) / width)); };

    std::array<Summary, kChannelCount> acc;
    const auto flush = [&] {
        for (int k = 0; k < kChannelCount; ++k) {
            if (!acc[size_t(k)].empty())
                draw(acc[size_t(k)], out[size_t(k)]);
            acc[size_t(k)] = {};
        }
    };
    std::optional<qint64> bucket;
    // Buckets must come in rising order, since leaving one draws it for good.
    const auto enter = [&](qint64 b) {
        if (bucket != b)
            flush();
        bucket = b;
    };
    const auto readings = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const Reading &r = m_readings[i];
            // Unthinned, each reading is a bucket of its own.
            enter(thin ? bucketOf(r.timeMs) : qint64(i));
            for (int k = 0; k < kChannelCount; ++k) {
                if (!channels[size_t(k)])
                    continue;
                const ChannelValue &v = r.channels[size_t(k)];
                Mark mark{};
                acc[size_t(k)].add(drawn(v, k, &mark) ? Summary::ofValue(r.timeMs, v.tenths)
                                                      : Summary::ofGap(r.timeMs, mark, v.tenths));
            }
        }
    };

    const auto byTime = [](const Reading &r, qint64 t) { return r.timeMs < t; };
    const auto at = [&](qint64 t) {
        return size_t(std::lower_bound(m_readings.begin() + qsizetype(begin),
                                       m_readings.begin() + qsizetype(end), t, byTime) -
                      m_readings.begin());
    };
    // The coarsest slots no wider than a bucket, for the whole slots inside the span; the
    // readings before and after them one by one. Slots that begin after the span does are of
    // use while the readings before them are few; where the readings are gone, the finest
    // slots still kept are drawn, however narrow the buckets.
    const bool beforeReadings = m_readings.empty() || fromMs < m_readings.front().timeMs;
    // A level serves if its oldest slot starts no later than the span, or if at most kRawWalk
    // readings come before that slot and can be walked singly.
    const auto usable = [&](const Level &l) {
        return !l.summaries.empty() && (l.summaries.front().startMs <= fromMs ||
                                        at(l.summaries.front().startMs) - begin <= kRawWalk);
    };
    // The last match wins here and in the loop after it, which runs backwards: rising widths give
    // the coarsest here and the finest there. If the levels were 10 s, 60 s and 600 s, buckets of
    // 90 s would take 60 s.
    const Level *level = nullptr;
    if (thin)
        for (const Level &l : m_levels)
            if (double(l.widthMs) <= width && usable(l))
                level = &l;
    if (!level && (beforeReadings || count > kRawWalk))
        for (auto l = m_levels.rbegin(); l != m_levels.rend(); ++l)
            if (usable(*l))
                level = &*l;
    bool drawnFromSlots = false;
    if (level) {
        // Slots are entered by bucket, so the readings beside them must be too, and no longer by
        // index.
        thin = true;
        // Where no readings are left, a slot that the span cuts is drawn whole.
        const qint64 firstStart = beforeReadings ? fromMs - level->widthMs + 1 : fromMs;
        // With 10 s slots and a span from 25 s, the first whole slot starts at 30 s and the
        // readings before it are walked; with those readings gone, the slot at 20 s is taken as
        // well.
        const auto firstSlot =
            std::lower_bound(level->summaries.begin(), level->summaries.end(), firstStart,
                             [](const Level::Slot &s, qint64 t) { return s.startMs < t; });
        const bool endBeforeReadings = m_readings.empty() || toMs < m_readings.front().timeMs;
        // A whole slot must end by toMs: at 45 s the last 10 s slot starts at 30 s, and readings
        // from 40 s on follow singly. Where the span ends before the readings, the slot at 40 s is
        // included.
        const auto endSlot = std::upper_bound(
            firstSlot, level->summaries.end(), endBeforeReadings ? toMs : toMs - level->widthMs + 1,
            [](qint64 t, const Level::Slot &s) { return t < s.startMs; });
        if (firstSlot < endSlot) {
            drawnFromSlots = true;
            readings(begin, at(firstSlot->startMs));
            for (auto s = firstSlot; s != endSlot; ++s) {
                // The slot goes whole into the bucket its start falls in, even when it reaches
                // into the next; one cut by the span's start gets a negative bucket.
                enter(bucketOf(s->startMs));
                const Packer packer = level->packer(*s);
                for (int k = 0; k < kChannelCount; ++k)
                    if (channels[size_t(k)])
                        acc[size_t(k)].add(packer.unpack(s->channels[size_t(k)]));
            }
            readings(at(std::prev(endSlot)->startMs + level->widthMs), end);
        }
    }
    // No level suited, or no whole slot fits in the span.
    if (!drawnFromSlots)
        readings(begin, end);
    flush();

    for (int k = 0; k < kChannelCount; ++k) {
        Series &s = out[size_t(k)];
        // Thinned, a bucket keeps its lowest and highest lone reading, as the line its peaks.
        qint64 dotBucket = -1;
        qsizetype low = -1, high = -1;
        // Adds the lowest and highest dot of the bucket, the earlier first so that the keys keep
        // rising; equal keys are added once.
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
            // A lone value has a gap or the series' end on both sides, so a line would not show
            // it.
            if (std::isnan(s.values[i]) || (i > 0 && !std::isnan(s.values[i - 1])) ||
                (i + 1 < n && !std::isnan(s.values[i + 1])))
                continue;
            if (thin) {
                // Keys are in seconds; rounding brings back whole milliseconds before the bucket
                // is worked out.
                const auto b = bucketOf(std::llround(s.keys[i] * kMsPerSecond));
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

// One bucket is enough, as each merge keeps the lowest and highest of the head, middle and tail,
// and draw() widens the range by them all. Gaps, over-range readings included, do not count.
std::optional<std::pair<double, double>>
TrendStore::valueRange(const std::array<bool, kChannelCount> &channels, qint64 fromMs,
                       qint64 toMs) const
{
    return rangeOf(series(channels, fromMs, toMs, 1));
}

// Joins the channels' ranges; gives nothing when no channel drew a value.
std::optional<std::pair<double, double>>
TrendStore::rangeOf(const std::array<Series, kChannelCount> &series)
{
    std::optional<std::pair<double, double>> range;
    for (const Series &s : series) {
        if (!s.range)
            continue;
        if (!range)
            range = s.range;
        range->first = std::min(range->first, s.range->first);
        range->second = std::max(range->second, s.range->second);
    }
    return range;
}
