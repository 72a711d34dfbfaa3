// Watching a module over time without a window: when polls go, how readings become lines with
// gaps and marks, what the CSV holds, and which port a lost adapter is back at.
#include "csvrecorder.h"
#include "csvwriter.h"
#include "fakeserial.h"
#include "monitorhistory.h"
#include "pollround.h"
#include "pollscheduler.h"
#include "reconnect.h"
#include "stationlist.h"
#include "stationtrends.h"
#include "timer.h"
#include "trendstore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {
// While it exists, files of this process grow to `bytes` at most; a write beyond fails with
// EFBIG (SIGXFSZ ignored) after writing what fits.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes) : m_signal(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        const rlimit limit{bytes, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_saved{};
    void (*m_signal)(int);
};

constexpr qint64 kT0 = 1767225600000; // 2026-01-01T00:00:00Z

ChannelValue value(std::int16_t tenths)
{
    return {ChannelValue::State::Value, tenths};
}
ChannelValue errorCode()
{
    return {ChannelValue::State::Error, 0};
}

// Readings one second apart; channel 0 takes the given values, the others stay at 0.
TrendStore storeOf(const QList<ChannelValue> &ch1)
{
    TrendStore store;
    for (qsizetype i = 0; i < ch1.size(); ++i) {
        Reading r;
        r.timeMs = kT0 + i * 1000;
        r.channels.fill(value(0));
        r.channels[0] = ch1[i];
        store.add(r);
    }
    return store;
}

QString valuesText(const TrendStore::Series &s)
{
    QStringList out;
    for (double v : s.values)
        out << (std::isnan(v) ? QStringLiteral("gap") : QString::number(v));
    return out.join(u' ');
}
} // namespace

class TestWatch : public QObject
{
    Q_OBJECT
private slots:
    void pollScheduler();
    void pollWaitsForScanAndBusyLine();
    void pollInterval_data();
    void pollInterval();
    void pollKeptInterval();
    void csvCells_data();
    void csvCells();
    void csvStationColumns();
    void seriesGapsAndMarks_data();
    void seriesGapsAndMarks();
    void thinningKeepsPeaksAndGaps();
    void loneReadingsKeepTheirPeaks();
    void thinnedKeepsEveryPeakGapAndMark_data();
    void thinnedKeepsEveryPeakGapAndMark();
    void capacityAndOrder();
    void valueRange();
    void csvRecording();
    void csvForStations_data();
    void csvForStations();
    void csvRecordingOfRounds();
    void stationList_data();
    void stationList();
    void pollRound();
    void stationTrends();
    void csvRecordingFailureStops();
    void returnedPort_data();
    void returnedPort();
    void monitorLines_data();
    void monitorLines();
};

void TestWatch::pollScheduler()
{
    Timer timer;
    PollScheduler poll(&timer);
    QSignalSpy due(&poll, &PollScheduler::due);
    poll.setInterval(500);
    poll.start();
    QCOMPARE(due.count(), 1); // at once
    QVERIFY(timer.isEnabled());
    QCOMPARE(timer.interval(), 500);
    timer.fire();
    QCOMPARE(due.count(), 2);
    poll.stop();
    QVERIFY(!timer.isEnabled());
    timer.fire(); // a tick already on its way does nothing
    QCOMPARE(due.count(), 2);
    poll.exchangeEnded();
    QCOMPARE(due.count(), 2);
}

void TestWatch::pollWaitsForScanAndBusyLine()
{
    Timer timer;
    PollScheduler poll(&timer);
    bool scan = false;
    bool busy = false;
    poll.setCanSend([&] { return !scan; });
    poll.setBusy([&] { return busy; });
    QSignalSpy due(&poll, &PollScheduler::due);
    poll.start();
    QCOMPARE(due.count(), 1);

    // A slow module: the previous poll still waits when the next comes due; nothing stacks.
    busy = true;
    timer.fire();
    timer.fire();
    QCOMPARE(due.count(), 1);
    QVERIFY(poll.isOverdue());
    QCOMPARE(poll.deferredCount(), 1);
    busy = false;
    poll.exchangeEnded(); // the overdue poll goes as soon as the line is free
    QCOMPARE(due.count(), 2);
    QVERIFY(!poll.isOverdue());
    poll.exchangeEnded(); // an exchange that ends in time changes nothing
    QCOMPARE(due.count(), 2);

    // A scan: polls wait for it, without catching up afterwards.
    scan = true;
    timer.fire();
    timer.fire();
    QCOMPARE(due.count(), 2);
    QVERIFY(poll.isRunning());
    scan = false;
    poll.exchangeEnded();
    QCOMPARE(due.count(), 2);
    timer.fire();
    QCOMPARE(due.count(), 3);
}

void TestWatch::pollInterval_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("kept");
    QTest::newRow("below 0.2 s") << 50 << 200;
    QTest::newRow("0.2 s") << 200 << 200;
    QTest::newRow("1 s") << 1000 << 1000;
    QTest::newRow("an hour") << 3600000 << 3600000;
    QTest::newRow("beyond an hour") << 3600001 << 3600000;
    QTest::newRow("negative") << -1 << 200;
}

void TestWatch::pollInterval()
{
    QFETCH(int, asked);
    QFETCH(int, kept);
    Timer timer;
    PollScheduler poll(&timer);
    poll.setInterval(asked);
    QCOMPARE(poll.interval(), kept);
}

// The interval kept is the spacing of the polls sent, over the last few: the interval while
// each exchange ends in time, longer once each takes longer; counted across the tick's wrap,
// and afresh after a restart.
void TestWatch::pollKeptInterval()
{
    Timer timer;
    FakeClock clock;
    clock.now = 0xFFFFFF00u; // wraps during the run
    PollScheduler poll(&timer);
    poll.setClock(clock);
    poll.setInterval(200);
    bool busy = false;
    poll.setBusy([&] { return busy; });
    poll.start();
    QCOMPARE(poll.keptIntervalMs(), 0);
    for (int i = 0; i < PollScheduler::kKeptSamples; ++i) {
        clock.now += 200;
        timer.fire();
    }
    QCOMPARE(poll.keptIntervalMs(), 200);
    // Each exchange takes 350 ms: the poll due at 200 ms waits for its end.
    for (int i = 0; i < PollScheduler::kKeptSamples; ++i) {
        busy = true;
        clock.now += 200;
        timer.fire();
        clock.now += 150;
        busy = false;
        poll.exchangeEnded();
    }
    QCOMPARE(poll.keptIntervalMs(), 350);
    poll.stop();
    poll.start();
    QCOMPARE(poll.keptIntervalMs(), 0);
}

// Every reason a value is missing is an empty cell; the writer counts what its sink took.
void TestWatch::csvCells_data()
{
    QTest::addColumn<ChannelValue>("value");
    QTest::addColumn<QString>("cell");
    QTest::newRow("25.3") << value(253) << "25.3";
    QTest::newRow("-0.5") << value(-5) << "-0.5";
    QTest::newRow("whole 25") << value(250) << "25";
    QTest::newRow("-3276.8") << value(-32768) << "-3276.8";
    QTest::newRow("error code") << errorCode() << "error";
    QTest::newRow("no reply") << ChannelValue{ChannelValue::State::Missing, 7} << "";
    QTest::newRow("refused") << ChannelValue{ChannelValue::State::Refused, 7} << "";
    QTest::newRow("reply cut short") << ChannelValue{ChannelValue::State::Short, 7} << "";
}

void TestWatch::csvCells()
{
    QFETCH(ChannelValue, value);
    QFETCH(QString, cell);
    QByteArray out;
    bool full = false;
    CsvWriter writer([&](const QByteArray &row) {
        if (full)
            return false;
        out += row;
        return true;
    });
    QVERIFY(writer.writeHeader());
    Reading r;
    r.timeMs = kT0;
    r.channels.fill(value);
    QVERIFY(writer.write(r));
    const QString cells = (u',' + cell).repeated(kChannelCount);
    QCOMPARE(QString::fromUtf8(out),
             QStringLiteral("time,CH1,CH2,CH3,CH4,CH5,CH6,CH7,CH8\n2026-01-01T00:00:00.000Z") +
                 cells + u'\n');
    full = true;
    QVERIFY(!writer.write(r));
    QCOMPARE(writer.rowCount(), 1);
}

void TestWatch::csvStationColumns()
{
    Reading one, two;
    one.timeMs = kT0;
    one.channels.fill(value(253));
    two.timeMs = kT0 + 40; // read later in the same row: the row keeps the first time
    two.channels.fill(errorCode());
    two.channels[7] = ChannelValue{ChannelValue::State::Missing, 0};
    QByteArray out;
    CsvWriter writer([&](const QByteArray &row) {
        out += row;
        return true;
    });
    QVERIFY(writer.writeHeader({1, 5}));
    QVERIFY(writer.write(QList<StationReading>{{1, one}, {5, two}}));
    QCOMPARE(writer.rowCount(), 1);
    QCOMPARE(QString::fromUtf8(out),
             QStringLiteral("time,S1.CH1,S1.CH2,S1.CH3,S1.CH4,S1.CH5,S1.CH6,S1.CH7,S1.CH8,"
                            "S5.CH1,S5.CH2,S5.CH3,S5.CH4,S5.CH5,S5.CH6,S5.CH7,S5.CH8\n"
                            "2026-01-01T00:00:00.000Z") +
                 QStringLiteral(",25.3").repeated(kChannelCount) +
                 QStringLiteral(",error").repeated(kChannelCount - 1) + QStringLiteral(",\n"));
}

void TestWatch::seriesGapsAndMarks_data()
{
    QTest::addColumn<QList<ChannelValue>>("readings");
    QTest::addColumn<bool>("limited"); // CH1's limits 0 .. 100.0
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("marks"); // kind letters: e error, o over range, m missing
    QTest::newRow("plain") << QList{value(10), value(-5), value(253)} << false << "1 -0.5 25.3"
                           << "";
    QTest::newRow("error code is a gap")
        << QList{value(10), errorCode(), value(20)} << false << "1 gap 2"
        << "e";
    QTest::newRow("missed reading is a gap")
        << QList{value(10), ChannelValue{}, value(20)} << false << "1 gap 2"
        << "m";
    QTest::newRow("two bad in a row, one gap")
        << QList{value(10), errorCode(), ChannelValue{}, value(20)} << false << "1 gap 2"
        << "em";
    QTest::newRow("beyond the limits")
        << QList{value(10), value(1001), value(-1), value(20)} << true << "1 gap 2"
        << "oo";
    QTest::newRow("saturated without limits")
        << QList{value(10), value(32767), value(-32768)} << false << "1 gap"
        << "oo";
    QTest::newRow("at the limits") << QList{value(0), value(1000)} << true << "0 100"
                                   << "";
}

void TestWatch::seriesGapsAndMarks()
{
    QFETCH(QList<ChannelValue>, readings);
    QFETCH(bool, limited);
    QFETCH(QString, values);
    QFETCH(QString, marks);
    TrendStore store = storeOf(readings);
    if (limited)
        store.setLimits(0, std::pair<std::int16_t, std::int16_t>{1000, 0}); // either order
    const TrendStore::Series s = store.series(0, kT0, kT0 + 3600000, 1000);
    QCOMPARE(valuesText(s), values);
    QCOMPARE(s.keys.size(), s.values.size());
    QString kinds;
    for (TrendStore::Mark m : s.markKinds)
        kinds += m == TrendStore::Mark::Error       ? u'e'
                 : m == TrendStore::Mark::OverRange ? u'o'
                                                    : u'm';
    QCOMPARE(kinds, marks);
    // An over-range mark sits at its value; the others have none to sit at.
    for (qsizetype i = 0; i < s.markKinds.size(); ++i)
        QCOMPARE(std::isnan(s.markValues[i]), s.markKinds[i] != TrendStore::Mark::OverRange);
    QCOMPARE(s.markKeys.value(0, kT0 / 1000.0 + 1), kT0 / 1000.0 + 1); // second reading
}

void TestWatch::thinningKeepsPeaksAndGaps()
{
    // A day at 1 Hz into 100 buckets: a one-second spike and a one-second error survive.
    constexpr int kDay = 86400;
    QList<ChannelValue> ch1;
    ch1.reserve(kDay);
    for (int i = 0; i < kDay; ++i)
        ch1 << value(std::int16_t(i % 100));
    ch1[40000] = value(5000);
    ch1[60000] = errorCode();
    const TrendStore store = storeOf(ch1);
    const TrendStore::Series s = store.series(0, kT0, kT0 + qint64(kDay) * 1000, 100);
    // Four points a bucket, and the gap splits one bucket into two runs and the break.
    QVERIFY2(s.keys.size() <= 100 * 4 + 5, qPrintable(QString::number(s.keys.size())));
    QVERIFY(s.values.contains(500.0));
    QCOMPARE(
        std::count_if(s.values.begin(), s.values.end(), [](double v) { return std::isnan(v); }), 1);
    QCOMPARE(s.markKinds, QList{TrendStore::Mark::Error});
    QVERIFY(std::is_sorted(s.keys.begin(), s.keys.end()));
    double low = 1e9;
    for (double v : s.values)
        if (!std::isnan(v))
            low = std::min(low, v);
    QCOMPARE(low, 0.0);
    // A span inside the day draws only its own readings.
    const TrendStore::Series part = store.series(0, kT0 + 10000000, kT0 + 10009000, 100);
    QCOMPARE(part.keys.size(), 10);
    QCOMPARE(part.keys.front(), kT0 / 1000.0 + 10000);
}

void TestWatch::loneReadingsKeepTheirPeaks()
{
    // A day at 1 Hz with every other reading missed: no reading has a neighbour. Thinned into
    // 100 buckets, each keeps its lowest and highest; a spike survives.
    constexpr int kDay = 86400;
    QList<ChannelValue> ch1(kDay);
    for (int i = 0; i < kDay; i += 2)
        ch1[i] = value(std::int16_t(i % 100));
    ch1[40000] = value(5000);
    const TrendStore store = storeOf(ch1);
    const TrendStore::Series s = store.series(0, kT0, kT0 + qint64(kDay) * 1000, 100);
    QVERIFY2(s.loneKeys.size() <= 200, qPrintable(QString::number(s.loneKeys.size())));
    QVERIFY(s.loneValues.contains(500.0) && s.loneValues.contains(0.0));
    QVERIFY(std::is_sorted(s.loneKeys.begin(), s.loneKeys.end()));
    // Few readings are not thinned: every lone one is there.
    const TrendStore::Series part = store.series(0, kT0, kT0 + 9000, 100);
    const double t0 = kT0 / 1000.0;
    QCOMPARE(part.loneKeys, (QList<double>{t0, t0 + 2, t0 + 4, t0 + 6, t0 + 8}));
}

// How CH1's readings come in a thinning row: a value, or a gap of a kind.
enum class Pattern {
    Wave,             // a wave with a one-reading spike and dip
    EveryOtherMissed, // no reading has a neighbour
    ScatteredFaults,  // runs of values, errors, missed and over-range readings at random
    LoneBetweenGaps,  // all missed but one value now and then
};

ChannelValue patterned(Pattern pattern, qint64 i, qint64 count, quint32 *seed)
{
    const auto wave = std::int16_t(300 * std::sin(double(i) / 500.0) + 20 * std::sin(i / 3.0));
    switch (pattern) {
    case Pattern::Wave:
        return i == count / 3 ? value(5000) : i == 2 * count / 3 ? value(-4000) : value(wave);
    case Pattern::EveryOtherMissed:
        return i % 2 ? ChannelValue{} : value(wave);
    case Pattern::ScatteredFaults: {
        *seed = *seed * 1103515245u + 12345u;
        const quint32 r = (*seed >> 16) % 1000;
        return r < 5 ? errorCode() : r < 10 ? ChannelValue{} : r < 12 ? value(32767) : value(wave);
    }
    case Pattern::LoneBetweenGaps:
        return i % 997 == 0 ? value(std::int16_t(i % 2000 - 1000)) : ChannelValue{};
    }
    return {};
}

void TestWatch::thinnedKeepsEveryPeakGapAndMark_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<int>("buckets");
    QTest::addColumn<bool>("limitedLater"); // CH1's limits -25.0 .. 25.0 set once it is full
    // A day, a week and two hours (drawn from 10 s slots, 100 s slots and the readings), and
    // a day whose readings are mostly gone (its summaries only).
    const struct
    {
        const char *span;
        qint64 stepMs, count, capacity;
        int buckets;
    } spans[] = {{"a day at 1 Hz", 1000, 86400, 1000000, 1000},
                 {"a week at 0.2 Hz", 5000, 120960, 1000000, 1000},
                 {"2 h at 5 Hz", 200, 36000, 1000000, 1000},
                 {"a day at 1 Hz, readings gone", 1000, 86400, 3600, 900}};
    const struct
    {
        const char *name;
        Pattern pattern;
    } patterns[] = {{"wave with spike and dip", Pattern::Wave},
                    {"every other missed", Pattern::EveryOtherMissed},
                    {"scattered faults", Pattern::ScatteredFaults},
                    {"lone between gaps", Pattern::LoneBetweenGaps}};
    for (const auto &sp : spans)
        for (const auto &p : patterns)
            QTest::addRow("%s, %s", p.name, sp.span)
                << int(p.pattern) << sp.stepMs << sp.count << sp.capacity << sp.buckets << false;
    // Limits set later make values of the readings still kept gaps.
    for (const auto &sp : {spans[0], spans[2]})
        QTest::addRow("wave with spike and dip, %s, limits set later", sp.span)
            << int(Pattern::Wave) << sp.stepMs << sp.count << sp.capacity << sp.buckets << true;
}

void TestWatch::thinnedKeepsEveryPeakGapAndMark()
{
    QFETCH(int, pattern);
    QFETCH(qint64, stepMs);
    QFETCH(qint64, count);
    QFETCH(qint64, capacity);
    QFETCH(int, buckets);
    QFETCH(bool, limitedLater);
    TrendStore store(capacity);
    quint32 seed = 1;
    QList<ChannelValue> ch1;
    for (qint64 i = 0; i < count; ++i) {
        Reading r;
        r.timeMs = kT0 + i * stepMs;
        r.channels.fill(value(0));
        r.channels[0] = patterned(Pattern(pattern), i, count, &seed);
        store.add(r);
        ch1 << r.channels[0];
    }
    if (limitedLater)
        store.setLimits(0, std::pair<std::int16_t, std::int16_t>{-250, 250});
    // What thinning must keep, by time: each peak, each gap and mark, each lone value.
    double low = 1e9, high = -1e9;
    QList<qint64> gaps, lone;
    std::array<QList<qint64>, 3> marks;
    std::optional<bool> before, now;
    const TrendStore::Mark kinds[] = {TrendStore::Mark::Error, TrendStore::Mark::OverRange,
                                      TrendStore::Mark::Missing};
    for (qint64 i = 0; i < count; ++i) {
        const qint64 t = kT0 + i * stepMs;
        const ChannelValue &v = ch1[i];
        const bool isValue =
            v.state == ChannelValue::State::Value && !store.isOverRange(0, v.tenths);
        if (isValue) {
            low = std::min(low, v.tenths / 10.0);
            high = std::max(high, v.tenths / 10.0);
        } else {
            gaps << t;
            const int kind = v.state == ChannelValue::State::Error   ? 0
                             : v.state == ChannelValue::State::Value ? 1
                                                                     : 2;
            marks[size_t(kind)] << t;
        }
        // The previous reading is lone when it is a value between gaps.
        if (before && *before == false && now && *now && !isValue)
            lone << t - stepMs;
        before = now;
        now = isValue;
    }
    const qint64 toMs = kT0 + (count - 1) * stepMs;
    const TrendStore::Series s = store.series(0, kT0, toMs, buckets);

    // A few points a bucket, in time order.
    QVERIFY2(s.keys.size() <= 12 * qsizetype(buckets + 2),
             qPrintable(QString::number(s.keys.size())));
    QVERIFY(s.loneKeys.size() <= 2 * qsizetype(buckets + 2));
    QVERIFY(s.markKeys.size() <= 3 * qsizetype(buckets + 2));
    QVERIFY(std::is_sorted(s.keys.begin(), s.keys.end()));
    QVERIFY(std::is_sorted(s.loneKeys.begin(), s.loneKeys.end()));
    QCOMPARE(s.keys.size(), s.values.size());

    // Every peak at its value.
    double drawnLow = 1e9, drawnHigh = -1e9;
    for (const QList<double> *values : {&s.values, &s.loneValues})
        for (double v : *values)
            if (!std::isnan(v)) {
                drawnLow = std::min(drawnLow, v);
                drawnHigh = std::max(drawnHigh, v);
            }
    QCOMPARE(drawnLow, low);
    QCOMPARE(drawnHigh, high);
    QVERIFY(s.range);
    QCOMPARE(s.range->first, low);
    QCOMPARE(s.range->second, high);

    // Every gap breaks the line, every mark and every lone value is drawn, within a bucket of
    // where it is (the slots a bucket is drawn from may reach into the next).
    const double near = 2.0 * double(toMs - kT0) / buckets / 1000.0;
    const auto drawnNear = [&](const QList<double> &keys, qint64 t, auto &&what) {
        const double k = t / 1000.0;
        auto i = std::lower_bound(keys.begin(), keys.end(), k - near);
        for (; i != keys.end() && *i <= k + near; ++i)
            if (what(qsizetype(i - keys.begin())))
                return true;
        return false;
    };
    // No line passes over a gap: between the points a bucket before and after it is a break.
    for (qint64 t : gaps) {
        const auto a = std::lower_bound(s.keys.begin(), s.keys.end(), t / 1000.0 - near);
        const auto b = std::upper_bound(a, s.keys.end(), t / 1000.0 + near);
        const auto from = s.values.begin() + (a - s.keys.begin() - (a != s.keys.begin()));
        const auto to = s.values.begin() + (b - s.keys.begin() + (b != s.keys.end()));
        QVERIFY2(std::any_of(from, to, [](double v) { return std::isnan(v); }),
                 qPrintable(QString::number(t - kT0)));
    }
    for (size_t m = 0; m < marks.size(); ++m)
        for (qint64 t : marks[m])
            QVERIFY2(
                drawnNear(s.markKeys, t, [&](qsizetype i) { return s.markKinds[i] == kinds[m]; }),
                qPrintable(QString::number(t - kT0)));
    for (qint64 t : lone)
        QVERIFY2(drawnNear(s.loneKeys, t, [](qsizetype) { return true; }),
                 qPrintable(QString::number(t - kT0)));
}

void TestWatch::capacityAndOrder()
{
    TrendStore store(3);
    for (int i = 0; i < 5; ++i) {
        Reading r;
        r.timeMs = kT0 + i;
        store.add(r);
    }
    QCOMPARE(store.size(), 3);
    QCOMPARE(store.at(0).timeMs, kT0 + 2);
    // The readings gone are still drawn from their summaries.
    QCOMPARE(*store.firstTimeMs(), kT0);
    QCOMPARE(store.series(0, kT0, kT0 + 1, 100).markKeys.size(), 1);
    Reading early;
    early.timeMs = kT0; // a clock set back: kept at the newest time, order holds
    store.add(early);
    QCOMPARE(*store.lastTimeMs(), kT0 + 4);
    QCOMPARE(store.at(2).timeMs, kT0 + 4);
}

void TestWatch::valueRange()
{
    TrendStore store = storeOf({value(10), errorCode(), value(-20), value(32767)});
    std::array<bool, kChannelCount> only1{};
    only1[0] = true;
    const auto r = store.valueRange(only1, kT0, kT0 + 10000);
    QVERIFY(r);
    QCOMPARE(r->first, -2.0);
    QCOMPARE(r->second, 1.0);
    std::array<bool, kChannelCount> none{};
    QVERIFY(!store.valueRange(none, kT0, kT0 + 10000));
}

void TestWatch::csvRecording()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    CsvRecorder rec;
    QString error;
    QVERIFY(rec.open(path, &error));
    Reading r;
    r.timeMs = kT0 + 1234;
    r.channels = {value(253),     value(-5), value(250),    errorCode(),
                  ChannelValue{}, value(0),  value(-32768), value(32767)};
    QVERIFY(rec.write(r, &error));
    // Flushed with every row: another reader sees it before the file is closed.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()),
             QStringLiteral("time,CH1,CH2,CH3,CH4,CH5,CH6,CH7,CH8\n"
                            "2026-01-01T00:00:01.234Z,25.3,-0.5,25,error,,0,-3276.8,3276.7\n"));
    QCOMPARE(rec.rowCount(), 1);
    // A new recording replaces the file.
    QVERIFY(rec.open(path, &error));
    rec.close();
    f.seek(0);
    QCOMPARE(f.readAll(), QByteArray("time,CH1,CH2,CH3,CH4,CH5,CH6,CH7,CH8\n"));
}

void TestWatch::csvForStations_data()
{
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("row");
    // Each station's CH1 is its number, CH2 is missing for station 2.
    QTest::newRow("one station: the one-module file")
        << QList<int>{7} << QByteArray("time,CH1,CH2,CH3,CH4,CH5,CH6,CH7,CH8\n")
        << QByteArray("2026-01-01T00:00:00.000Z,0.7,0,0,0,0,0,0,0\n");
    QTest::newRow("1,2: per station")
        << QList<int>{1, 2}
        << QByteArray("time,S1.CH1,S1.CH2,S1.CH3,S1.CH4,S1.CH5,S1.CH6,S1.CH7,S1.CH8,"
                      "S2.CH1,S2.CH2,S2.CH3,S2.CH4,S2.CH5,S2.CH6,S2.CH7,S2.CH8\n")
        << QByteArray("2026-01-01T00:00:00.000Z,0.1,0,0,0,0,0,0,0,0.2,,0,0,0,0,0,0\n");
    QTest::newRow("10,3: in the list's order")
        << QList<int>{10, 3}
        << QByteArray("time,S10.CH1,S10.CH2,S10.CH3,S10.CH4,S10.CH5,S10.CH6,S10.CH7,S10.CH8,"
                      "S3.CH1,S3.CH2,S3.CH3,S3.CH4,S3.CH5,S3.CH6,S3.CH7,S3.CH8\n")
        << QByteArray("2026-01-01T00:00:00.000Z,1,0,0,0,0,0,0,0,0.3,0,0,0,0,0,0,0\n");
}

void TestWatch::csvForStations()
{
    QFETCH(QList<int>, stations);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, row);
    QList<StationReading> round;
    for (int station : stations) {
        StationReading r{station, {}};
        r.reading.timeMs = kT0 + round.size() * 100; // the row takes the first one's time
        r.reading.channels.fill(value(0));
        r.reading.channels[0] = value(std::int16_t(station));
        if (station == 2)
            r.reading.channels[1] = ChannelValue{};
        round << r;
    }
    QCOMPARE(CsvWriter::HeaderForStations(stations), header);
    QCOMPARE(CsvWriter::RowForStations(round), row);
    if (stations.size() == 1) {
        QCOMPARE(CsvWriter::HeaderForStations(stations), CsvWriter::Header());
        QCOMPARE(CsvWriter::RowForStations(round), CsvWriter::Row(round.front().reading));
    }
}

// A round written in the file's columns: a station the round lacks (a click's read of one
// station) has empty cells, a round of none of them writes no row.
void TestWatch::csvRecordingOfRounds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rounds.csv"));
    CsvRecorder rec;
    QString error;
    QVERIFY(rec.open(path, {4, 5}, &error));
    Reading r;
    r.timeMs = kT0;
    r.channels.fill(value(10));
    QVERIFY(rec.write(QList<StationReading>{{5, r}, {6, r}}, &error));
    QVERIFY(rec.write(QList<StationReading>{{6, r}}, &error));
    rec.close();
    QCOMPARE(rec.rowCount(), 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), CsvWriter::HeaderForStations({4, 5}) +
                              QByteArray("2026-01-01T00:00:00.000Z,,,,,,,,,1,1,1,1,1,1,1,1\n"));
}

void TestWatch::stationList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<QString>("written");
    QTest::newRow("1-3,5,7") << "1-3,5,7" << QList<int>{1, 2, 3, 5, 7} << "1-3,5,7";
    QTest::newRow("spaces") << " 9 , 4 - 6 " << QList<int>{9, 4, 5, 6} << "9,4-6";
    QTest::newRow("a pair stays apart") << "1-2" << QList<int>{1, 2} << "1,2";
    QTest::newRow("247") << "247" << QList<int>{247} << "247";
    QTest::newRow("32 stations") << "1-32" << QList<int>{} << "1-32";
    QTest::newRow("0 is everyone's") << "0,1" << QList<int>{} << "";
    QTest::newRow("248") << "248" << QList<int>{} << "";
    QTest::newRow("twice") << "1-3,2" << QList<int>{} << "";
    QTest::newRow("backwards") << "5-3" << QList<int>{} << "";
    QTest::newRow("33 stations") << "1-33" << QList<int>{} << "";
    QTest::newRow("empty item") << "1,,2" << QList<int>{} << "";
    QTest::newRow("hex") << "0x10" << QList<int>{} << "";
}

void TestWatch::stationList()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, stations);
    QFETCH(QString, written);
    QString error;
    const std::optional<QList<int>> parsed =
        StationList::Parse(text, &error, {kFirstStationAddress, StationList::kMaxStations});
    if (written.isEmpty()) {
        QVERIFY(!parsed);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(parsed, qPrintable(error));
    if (!stations.isEmpty())
        QCOMPARE(*parsed, stations);
    QCOMPARE(StationList::Text(*parsed), written);
}

void TestWatch::pollRound()
{
    PollRound round;
    QVERIFY(!round.begin()); // no stations, no round
    QVERIFY(!round.running());
    round.setStations({3, 1, 2});
    QCOMPARE(round.begin(), std::optional<int>(3));
    Reading answered;
    answered.channels.fill(value(5));
    QCOMPARE(round.take(answered), std::optional<int>(1));
    // A new list waits for the next round.
    round.setStations({8});
    QCOMPARE(round.current(), std::optional<int>(1));
    QCOMPARE(round.take(Reading{}), std::optional<int>(2)); // station 1 missed
    QCOMPARE(round.take(answered), std::nullopt);
    QVERIFY(!round.running());
    const QList<StationReading> &done = round.completed();
    QCOMPARE(done.size(), 3);
    QCOMPARE(done[0].station, 3);
    QCOMPARE(done[1].station, 1);
    QVERIFY(!done[1].reading.channels[0].said());
    QCOMPARE(done[2].reading.channels[0], value(5));
    // An aborted round completes nothing.
    QCOMPARE(round.begin(), std::optional<int>(8));
    round.abort();
    QVERIFY(!round.running() && !round.take(answered));
    QCOMPARE(round.completed().size(), 3);
}

// Each station's trend is a store of its own, their capacity shared; the times span them all.
void TestWatch::stationTrends()
{
    StationTrends trends(10);
    QVERIFY(trends.isEmpty() && !trends.lastTimeMs());
    for (int i = 0; i < 4; ++i) {
        Reading early;
        early.timeMs = kT0 + 1000 + i;
        early.channels.fill(value(2));
        trends.add(4, early);
    }
    Reading r;
    r.channels.fill(value(1));
    r.timeMs = kT0 + 5000;
    Reading missed;
    missed.timeMs = kT0 + 5000;
    trends.add({{4, r}, {2, missed}});
    r.timeMs = kT0;
    trends.add(9, r);
    QCOMPARE(trends.stations(), (QList<int>{2, 4, 9}));
    QCOMPARE(trends.find(4)->size(), 3);
    QCOMPARE(trends.find(4)->at(0).timeMs, kT0 + 1002);
    QCOMPARE(trends.firstTimeMs(), std::optional<qint64>(kT0));
    QCOMPARE(trends.lastTimeMs(), std::optional<qint64>(kT0 + 5000));
    QVERIFY(!trends.find(3));
    // The capacity is shared: station 4's oldest readings went when 9 came.
    QCOMPARE(trends.find(9)->capacity(), 3);
    QCOMPARE(trends.find(4)->capacity(), 3);
    const TrendStore::Series gap = trends.find(2)->series(0, kT0, kT0 + 5000, 100);
    QCOMPARE(gap.markKinds, QVector<TrendStore::Mark>{TrendStore::Mark::Missing});
    QCOMPARE(trends.bytesHeld(), trends.find(2)->bytesHeld() + trends.find(4)->bytesHeld() +
                                     trends.find(9)->bytesHeld());
}

// A file that takes no more, or only part of a row (the file size limit gives EFBIG after a
// short write, as a filling disk does ENOSPC): the recording stops with the cause, and the file
// ends with its last whole row.
void TestWatch::csvRecordingFailureStops()
{
    CsvRecorder rec;
    QString error;
    QVERIFY(!rec.open(QStringLiteral("/nonexistent-folder/log.csv"), &error));
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ENOENT)));
    QVERIFY(!rec.isOpen());
    QVERIFY(!rec.open(QStringLiteral("/dev/full"), &error));
    QCOMPARE(error, QStringLiteral("磁盘已满"));
    QVERIFY(!rec.isOpen());

    Reading r;
    r.timeMs = kT0;
    r.channels.fill(value(777));
    const QByteArray header = CsvWriter::Header(), row = CsvWriter::Row(r);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    {
        const FileSizeLimit limit(header.size() + 2 * row.size() + row.size() / 2);
        QVERIFY(rec.open(path, &error));
        QVERIFY(rec.write(r, &error) && rec.write(r, &error));
        QVERIFY(!rec.write(r, &error));
    }
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QVERIFY(!rec.isOpen());
    QCOMPARE(rec.rowCount(), 2);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), header + row + row);
}

void TestWatch::returnedPort_data()
{
    QTest::addColumn<QString>("lostById");  // the lost adapter's by-id name, or empty
    QTest::addColumn<QStringList>("ports"); // "n=device=byid" present now
    QTest::addColumn<int>("found");         // 0: none
    const QString a = QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    QTest::newRow("by-id back at the same number") << a << QStringList{"3=/dev/ttyUSB0=" + a} << 3;
    QTest::newRow("by-id back as another device and number")
        << a << QStringList{"1=/dev/ttyS0=", "4=/dev/ttyUSB1=" + a} << 4;
    QTest::newRow("another adapter at the lost device")
        << a << QStringList{"3=/dev/ttyUSB0=/dev/serial/by-id/usb-FTDI_B2-if00-port0"} << 0;
    QTest::newRow("not back yet") << a << QStringList{"1=/dev/ttyS0="} << 0;
    QTest::newRow("no by-id: the same device") << "" << QStringList{"3=/dev/ttyUSB0="} << 3;
    QTest::newRow("no by-id: another device at the number")
        << "" << QStringList{"3=/dev/ttyACM0="} << 0;
    QTest::newRow("no by-id: elsewhere only") << "" << QStringList{"4=/dev/ttyUSB0="} << 0;
}

void TestWatch::returnedPort()
{
    QFETCH(QString, lostById);
    QFETCH(QStringList, ports);
    QFETCH(int, found);
    FakeSerialLibrary lib;
    lib.openable.clear();
    for (const QString &p : ports) {
        const QStringList f = p.split(u'=');
        const int n = f[0].toInt();
        lib.present.insert(n);
        lib.infos.insert(n, PortInfo{f[1], QString(), f[2]});
    }
    const PortInfo lost{QStringLiteral("/dev/ttyUSB0"), QString(), lostById};
    QCOMPARE(FindReturnedPort(lib, 3, lost).value_or(0), found);
    QVERIFY(lib.calls.isEmpty()); // nothing opened to find it
}

void TestWatch::monitorLines_data()
{
    QTest::addColumn<QVariant>("saved");
    QTest::addColumn<int>("lines");
    QTest::newRow("nothing saved") << QVariant() << MonitorHistory::kDefaultLines;
    QTest::newRow("5000") << QVariant(QStringLiteral("5000")) << 5000;
    QTest::newRow("too few") << QVariant(QStringLiteral("3")) << MonitorHistory::kMinLines;
    QTest::newRow("too many") << QVariant(QStringLiteral("99999999999"))
                              << MonitorHistory::kMaxLines;
    QTest::newRow("not a number") << QVariant(QStringLiteral("many"))
                                  << MonitorHistory::kDefaultLines;
}

void TestWatch::monitorLines()
{
    QFETCH(QVariant, saved);
    QFETCH(int, lines);
    QCOMPARE(MonitorHistory::LinesOfSetting(saved), lines);
}

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
