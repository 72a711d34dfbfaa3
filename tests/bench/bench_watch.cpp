// Watching the module for hours: an hour of polling at 5 Hz with the trend window open, run
// in moments on the fake serial library, the fake tick count and a fake time of day (memory
// growth and CPU per simulated hour), and an hour of rounds over 32 stations (the heap's growth
// against the bytes the stores hold); the redraw of a day of 1 Hz readings (86,400 × 8); and
// the store's memory and the redraw over the whole store for a day and a week at 1 Hz and 5 Hz.
// Prints figures, always passes.
#include "ccomm.h"
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "frmmain_requests.h"
#include "frmmain_watch.h"
#include "module1.h"
#include "pollscheduler.h"
#include "resident.h"
#include "stationtrends.h"
#include "timer.h"
#include "trendstore.h"
#include "trendwindow.h"
#include "ui_frmmain.h"
#include "uitest.h"
#include "wallclock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <qcustomplot.h>

namespace {
constexpr int kPollMs = 200;
constexpr int kPollsPerHour = 3600 * 1000 / kPollMs;
constexpr int kDaySeconds = 86400;
constexpr int kRedraws = 10;

// Bytes the heap has handed out and not got back (what RSS holds besides freed pages).
long heapKiB()
{
    return long(mallinfo2().uordblks / 1024);
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class FakeWallClock : public WallClock
{
public:
    qint64 now = 1767225600000;
    qint64 nowMs() override { return now; }
};

// The read-all reply with values that move from poll to poll.
QByteArray replyFor(int poll, int station = 1)
{
    QString text = QStringLiteral("%1 03 10").arg(station, 2, 16, QLatin1Char('0'));
    for (int k = 0; k < 8; ++k) {
        const int v = int(200 + 100 * std::sin(poll / 300.0 + k));
        text += QStringLiteral(" %1 %2")
                    .arg((v >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                    .arg(v & 0xFF, 2, 16, QLatin1Char('0'));
    }
    return BuildFrame(text.toUpper()).value();
}

void pollForAnHour()
{
    FakeSerialLibrary lib;
    FakeClock clock;
    FakeWallClock wall;
    FrmMain w(lib, clock);
    w.show();
    w.watch()->SetWallClock(wall);
    w.watch()->SetTrendViewFactory(&TrendWindow::Create);
    w.ui()->ComboPort->setCurrentIndex(0);
    w.ui()->cmdOpenPort->click();
    w.ui()->Slaveaddr->setText(QStringLiteral("1"));
    w.watch()->OpenTrendWindow();
    auto *trend = qobject_cast<TrendWindow *>(w.watch()->trendWindow());
    trend->SetSpan(TrendWindow::Span::All);
    FrmMainWatch *watch = w.watch();
    watch->SetPollInterval(kPollMs);
    QCoreApplication::processEvents();

    qint64 lastRedraw = wall.now;
    auto poll = [&](int i) {
        if (i == 0)
            watch->SetPolling(true);
        else
            watch->poller().timer()->fire();
        lib.queueRead(replyFor(i));
        w.timerPCComm()->fire();
        clock.now += 150;
        w.timerPCComm()->fire();
        w.Timer1()->fire();
        clock.now += kPollMs - 150;
        wall.now += kPollMs;
        // The redraw timer runs out as it would in real time.
        Timer *redraw = trend->redrawTimer();
        if (redraw->isEnabled() && wall.now - lastRedraw >= redraw->interval()) {
            lastRedraw = wall.now;
            redraw->fire();
        }
        QCoreApplication::processEvents();
        // The fake library's record of what was written, which the real one does not keep.
        lib.written.clear();
        lib.timeoutAtWrite.clear();
    };

    const long start = ResidentKiB();
    const long heap0 = heapKiB();
    const double cpu0 = cpuSeconds();
    // The first 20 minutes fill the monitor to its bound; the rest shows the steady growth.
    const int warm = kPollsPerHour / 3;
    for (int i = 0; i < warm; ++i)
        poll(i);
    const long warmed = ResidentKiB();
    const long heap1 = heapKiB();
    const std::size_t trendBytes = watch->trend().bytesHeld();
    const double cpu1 = cpuSeconds();
    for (int i = warm; i < kPollsPerHour; ++i)
        poll(i);
    // More hours when asked (HT08_BENCH_HOURS), each printed: is the growth steady or bounded?
    const int hours = std::max(1, qEnvironmentVariableIntValue("HT08_BENCH_HOURS"));
    for (int h = 2; h <= hours; ++h) {
        for (int i = 0; i < kPollsPerHour; ++i)
            poll((h - 1) * kPollsPerHour + i);
        std::printf("  after hour %d: %ld KiB resident, %ld KiB heap in use, %.2f s CPU\n", h,
                    ResidentKiB(), heapKiB(), cpuSeconds() - cpu0);
        std::fflush(stdout);
    }
    const long end = ResidentKiB();
    const long heap2 = heapKiB();
    const double cpu2 = cpuSeconds();

    const double steadyHours = hours - double(warm) / kPollsPerHour;
    std::printf("polling at 5 Hz for a simulated hour, trend window open (%d polls, %lld "
                "readings, monitor %d of at most %d lines):\n",
                kPollsPerHour, qlonglong(watch->trend().size()),
                w.ui()->txtMonitor->document()->blockCount(), w.MonitorLines());
    std::printf("  resident memory: %ld KiB at the start, %ld KiB after 20 min, %ld KiB after "
                "60 min\n",
                start, warmed, end);
    std::printf("  heap in use: %ld KiB at the start, %ld KiB after 20 min, %ld KiB after 60 min\n",
                heap0, heap1, heap2);
    std::printf("  growth once the monitor is full: %.0f KiB per hour resident, %.0f KiB per hour "
                "of heap in use (the trend's readings and summaries: %.0f KiB per hour)\n",
                double(end - warmed) / steadyHours, double(heap2 - heap1) / steadyHours,
                double(watch->trend().bytesHeld() - trendBytes) / 1024.0 / steadyHours);
    std::printf("  CPU: %.2f s for %d simulated hours of polls (%.3f %% of one core at 5 Hz), "
                "%.3f ms a poll with decoding, trend and redraws\n",
                cpu2 - cpu0, hours, 100.0 * (cpu2 - cpu0) / (3600.0 * hours),
                1000.0 * (cpu2 - cpu1) / (steadyHours * kPollsPerHour));
    watch->SetPolling(false);
}

// A line of 32 modules polled in rounds for an hour, the trend window open and recording: the
// heap's growth against the bytes of the readings and summaries the stores hold.
constexpr int kStations = 32;
constexpr int kRoundMs = 2000;
constexpr int kRoundsPerHour = 3600 * 1000 / kRoundMs;
// An exchange at 9600 Bd: 8 bytes out, 21 back, the module's turnaround.
constexpr int kExchangeMs = 50;
// One station misses every so many rounds (a gap in its lines, empty cells in the file).
constexpr int kMissEvery = 10;
constexpr int kMissingStation = 17;

void pollStationsForAnHour()
{
    FakeSerialLibrary lib;
    FakeClock clock;
    FakeWallClock wall;
    FrmMain w(lib, clock);
    w.show();
    w.watch()->SetWallClock(wall);
    w.watch()->SetTrendViewFactory(&TrendWindow::Create);
    w.ui()->ComboPort->setCurrentIndex(0);
    w.ui()->cmdOpenPort->click();
    w.ui()->Slaveaddr->setText(QStringLiteral("1"));
    FrmMainWatch *watch = w.watch();
    QList<int> stations;
    for (int s = 1; s <= kStations; ++s)
        stations << s;
    watch->SetStations(stations);
    watch->SetPollInterval(kRoundMs);
    watch->OpenTrendWindow();
    auto *trend = qobject_cast<TrendWindow *>(w.watch()->trendWindow());
    trend->SetSpan(TrendWindow::Span::All);
    QTemporaryDir dir;
    QString error;
    if (!trend->StartRecording(dir.filePath(QStringLiteral("stations.csv")), &error)) {
        std::printf("cannot record: %s\n", qPrintable(error));
        return;
    }
    QCoreApplication::processEvents();

    qint64 lastRedraw = wall.now;
    auto advance = [&](int ms) {
        clock.now += std::uint32_t(ms);
        wall.now += ms;
    };
    auto answer = [&](int round, int station) {
        lib.queueRead(replyFor(round, station));
        w.timerPCComm()->fire();
        advance(kExchangeMs);
        w.timerPCComm()->fire();
        w.Timer1()->fire();
        QCoreApplication::processEvents();
    };
    // Every attempt times out, and the line stays silent after it.
    auto miss = [&] {
        Timer *wake = w.requests()->replyTimeout();
        for (int attempt = 0; attempt <= FrmMainRequests::kPollRetries; ++attempt) {
            advance(wake->interval());
            wake->fire();
            QCoreApplication::processEvents();
            advance(w.ResponseTimeoutMs() + cComm::kPollIntervalMs);
            if (wake->isEnabled())
                wake->fire();
            QCoreApplication::processEvents();
        }
    };
    auto pollRound = [&](int round) {
        const qint64 began = wall.now;
        if (round == 0)
            watch->SetPolling(true);
        else
            watch->poller().timer()->fire();
        for (int s = 1; s <= kStations; ++s) {
            if (s == kMissingStation && round % kMissEvery == 0)
                miss();
            else
                answer(round, s);
        }
        advance(int(std::max<qint64>(0, kRoundMs - (wall.now - began))));
        Timer *redraw = trend->redrawTimer();
        if (redraw->isEnabled() && wall.now - lastRedraw >= redraw->interval()) {
            lastRedraw = wall.now;
            redraw->fire();
        }
        QCoreApplication::processEvents();
        lib.written.clear();
        lib.timeoutAtWrite.clear();
    };

    const long heap0 = heapKiB();
    const long start = ResidentKiB();
    // The first 20 minutes fill the monitor to its bound; the rest shows the steady growth.
    const int warm = kRoundsPerHour / 3;
    for (int i = 0; i < warm; ++i)
        pollRound(i);
    const long heap1 = heapKiB();
    const long warmed = ResidentKiB();
    const std::size_t bytes1 = watch->trends().bytesHeld();
    const double cpu1 = cpuSeconds();
    const int hours = std::max(1, qEnvironmentVariableIntValue("HT08_BENCH_HOURS"));
    for (int i = warm; i < hours * kRoundsPerHour; ++i) {
        pollRound(i);
        if (hours > 1 && (i + 1) % kRoundsPerHour == 0) {
            std::printf("  after hour %d: %ld KiB heap in use, the stores %.0f KiB\n",
                        (i + 1) / kRoundsPerHour, heapKiB(),
                        double(watch->trends().bytesHeld()) / 1024.0);
            std::fflush(stdout);
        }
    }
    const long heap2 = heapKiB();
    const long end = ResidentKiB();
    const std::size_t bytes2 = watch->trends().bytesHeld();
    const double cpu2 = cpuSeconds();
    const double steadyHours = hours - double(warm) / kRoundsPerHour;

    qlonglong readings = 0;
    for (int s : watch->trends().stations())
        readings += watch->trends().store(s).size();
    std::printf("polling %d stations in rounds of %.1f s for %d simulated hour(s), trend window "
                "open and recording (%lld readings, %lld rows, station %d missing every %d "
                "rounds):\n",
                kStations, kRoundMs / 1000.0, hours, readings, trend->recorder().rowCount(),
                kMissingStation, kMissEvery);
    std::printf("  heap in use: %ld KiB at the start, %ld KiB after 20 min, %ld KiB at the end; "
                "resident %ld / %ld / %ld KiB\n",
                heap0, heap1, heap2, start, warmed, end);
    std::printf("  growth once the monitor is full: %.0f KiB of heap per hour, of which the "
                "stores' readings and summaries %.0f KiB per hour (%.1f bytes a reading)\n",
                double(heap2 - heap1) / steadyHours, double(bytes2 - bytes1) / 1024.0 / steadyHours,
                double(bytes2 - bytes1) / (steadyHours * kRoundsPerHour * kStations));
    // The plot's own copy: thinned to a few points per pixel column, so bounded once a span
    // holds more readings than that.
    trend->Redraw();
    qlonglong points = 0;
    for (int station : trend->DrawnStations()) {
        for (int k = 0; k < kChannelCount; ++k) {
            points += trend->graph(k, station)->dataCount() + trend->dots(k, station)->dataCount();
            for (int m = 0; m < 3; ++m)
                points += trend->marks(k, m, station)->dataCount();
        }
    }
    std::printf("  the stores hold %.0f KiB in all; the plot %lld points of %d lines (%.0f KiB); "
                "CPU %.3f ms a round of %d\n",
                double(bytes2) / 1024.0, points, int(trend->DrawnStations().size()) * kChannelCount,
                double(points) * double(sizeof(QCPGraphData)) / 1024.0,
                1000.0 * (cpu2 - cpu1) / (steadyHours * kRoundsPerHour), kStations);
    std::fflush(stdout);
    watch->SetPolling(false);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The window shown over its whole store: the times of kRedraws redraws, in ms.
QList<double> RedrawTimes(TrendWindow &w)
{
    w.resize(1200, 700);
    w.show();
    w.SetSpan(TrendWindow::Span::All);
    QCoreApplication::processEvents();
    QList<double> times;
    for (int i = 0; i < kRedraws; ++i) {
        QElapsedTimer t;
        t.start();
        w.Redraw();
        times << double(t.nsecsElapsed()) / 1e6;
    }
    return times;
}

void redrawADay()
{
    StationTrends trends;
    TrendStore &store = trends.store(1);
    constexpr qint64 t0 = 1767225600000;
    for (int s = 0; s < kDaySeconds; ++s) {
        Reading r;
        r.timeMs = t0 + qint64(s) * 1000;
        for (int k = 0; k < kChannelCount; ++k)
            r.channels[size_t(k)] = {
                ChannelValue::State::Value,
                std::int16_t(500 * std::sin(s / 3000.0 + k) + 20 * std::sin(s / 7.0) + 100 * k)};
        if (s % 5000 == 0)
            r.channels[3] = {ChannelValue::State::Error, 0};
        store.add(r);
    }
    TrendWindow w(trends);
    const QList<double> thinned = RedrawTimes(w);
    QList<double> thinning;
    TrendStore::Channels every;
    every.fill(true);
    for (int i = 0; i < kRedraws; ++i) {
        QElapsedTimer t;
        t.start();
        const auto s =
            store.series(every, t0, t0 + qint64(kDaySeconds) * 1000, w.plot()->axisRect()->width());
        thinning << double(t.nsecsElapsed()) / 1e6;
    }
    qlonglong drawn = 0;
    for (int k = 0; k < kChannelCount; ++k)
        drawn += w.graph(k)->dataCount();

    // The same day handed to the plot whole, every reading a point: QCustomPlot's own sampling.
    QCustomPlot *plot = w.plot();
    for (int k = 0; k < kChannelCount; ++k) {
        const TrendStore::Series all =
            store.series(k, t0, t0 + qint64(kDaySeconds) * 1000, kDaySeconds);
        w.graph(k)->setData(all.keys, all.values, true);
    }
    QList<double> whole;
    for (int i = 0; i < kRedraws; ++i) {
        QElapsedTimer t;
        t.start();
        plot->replot(QCustomPlot::rpImmediateRefresh);
        whole << double(t.nsecsElapsed()) / 1e6;
    }
    std::printf("redraw of a day at 1 Hz, 8 channels (%d readings each, %d x %d plot):\n",
                kDaySeconds, plot->width(), plot->height());
    std::printf("  thinned by the store to %lld points: %.1f ms a redraw (median of %d, store "
                "and plot)\n",
                drawn, median(thinned), kRedraws);
    std::printf("  of which the store's thinning: %.1f ms\n", median(thinning));
    std::printf("  all %d points handed to the plot: %.1f ms a replot (median of %d)\n",
                kDaySeconds * kChannelCount, median(whole), kRedraws);
}

// The worst case for the dots: every other reading missed, so no reading has a neighbour.
void redrawADayOfLoneReadings()
{
    StationTrends trends;
    TrendStore &store = trends.store(1);
    constexpr qint64 t0 = 1767225600000;
    for (int s = 0; s < kDaySeconds; ++s) {
        Reading r;
        r.timeMs = t0 + qint64(s) * 1000;
        if (s % 2 == 0)
            for (int k = 0; k < kChannelCount; ++k)
                r.channels[size_t(k)] = {ChannelValue::State::Value,
                                         std::int16_t(500 * std::sin(s / 3000.0 + k) + 100 * k)};
        store.add(r);
    }
    TrendWindow w(trends);
    const QList<double> times = RedrawTimes(w);
    qlonglong dots = 0, points = 0;
    for (int k = 0; k < kChannelCount; ++k) {
        dots += w.dots(k)->dataCount();
        points += w.graph(k)->dataCount();
    }
    std::printf("redraw of a day at 1 Hz with every other reading missed (%lld lone readings "
                "drawn as dots, %lld points and breaks of the lines): %.1f ms a redraw (median "
                "of %d)\n",
                dots, points, median(times), kRedraws);
}
// A store filled with `seconds` of readings at `hz`, shown whole: its heap, the redraw and
// the points handed to the plot. Every 5000th reading of CH4 is an error code.
void redrawSpan(const char *what, int hz, int seconds)
{
    constexpr qint64 t0 = 1767225600000;
    const long heap0 = heapKiB();
    StationTrends trends;
    TrendStore &store = trends.store(1);
    const qint64 count = qint64(seconds) * hz;
    for (qint64 i = 0; i < count; ++i) {
        Reading r;
        r.timeMs = t0 + i * 1000 / hz;
        const double s = double(i) / hz;
        for (int k = 0; k < kChannelCount; ++k)
            r.channels[size_t(k)] = {
                ChannelValue::State::Value,
                std::int16_t(500 * std::sin(s / 3000.0 + k) + 20 * std::sin(s / 7.0) + 100 * k)};
        if (i % 5000 == 0)
            r.channels[3] = {ChannelValue::State::Error, 0};
        store.add(r);
    }
    const long heap1 = heapKiB();
    TrendWindow w(trends);
    const QList<double> times = RedrawTimes(w);
    TrendStore::Channels every;
    every.fill(true);
    QList<double> thinning;
    for (int i = 0; i < kRedraws; ++i) {
        QElapsedTimer t;
        t.start();
        const auto s = store.series(every, *store.firstTimeMs(), *store.lastTimeMs(),
                                    w.plot()->axisRect()->width());
        thinning << double(t.nsecsElapsed()) / 1e6;
    }
    qlonglong points = 0;
    for (int k = 0; k < kChannelCount; ++k)
        points += w.graph(k)->dataCount() + w.dots(k)->dataCount();
    std::printf("  %s at %d Hz (%lld of %lld readings kept): store %ld KiB, %.1f ms a redraw "
                "(store's thinning %.1f ms), %lld points handed to the plot\n",
                what, hz, qlonglong(store.size()), qlonglong(count), heap1 - heap0, median(times),
                median(thinning), points);
    std::fflush(stdout);
}

void redrawDaysAndWeeks()
{
    std::printf("the whole store shown, 8 channels (median of %d redraws):\n", kRedraws);
    for (const int hz : {1, 5}) {
        redrawSpan("a day", hz, kDaySeconds);
        redrawSpan("a week", hz, 7 * kDaySeconds);
    }
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    UseFormFont();
    TempSettingsStore settings;
    MessageRecorder boxes;
    // HT08_BENCH_HOURS: simulated hours of polling (default 1; 0 only the redraw).
    if (qEnvironmentVariable("HT08_BENCH_HOURS") != u"0") {
        pollForAnHour();
        pollStationsForAnHour();
    }
    redrawADay();
    redrawADayOfLoneReadings();
    redrawDaysAndWeeks();
    std::fflush(stdout);
    return 0;
}
