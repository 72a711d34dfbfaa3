// Request-to-display latency of the window against the simulator at 115200 bit/s: prints the
// median and 95th percentile over 50 requests beside the design floor, with where the time
// goes, what the request queue adds, and how long N clicks in a row take. Asserts nothing on
// time.
#include "../e2e/simwindow.h"

#include "frmmain_requests.h"
#include "frmmain_watch.h"
#include "pollscheduler.h"
#include "timer.h"

#include <QTime>
#include <QtTest>
#include <algorithm>
#include <cstdio>

namespace {
struct Sample
{
    double lastByte = -1; // the simulator's log time of the reply's end, from the click
    double onComm = -1;   // the burst's end as seen at a poll tick
    double tick = -1;     // Timer1 ran out
    double display = -1;  // the text box shows the value
    double sent = -1;     // the frame was handed to the port
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p * double(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds of day of a simulator log line "hh:mm:ss.zzz ...".
double logTime(const QString &line)
{
    const QTime t = QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss.zzz"));
    return t.isValid() ? t.msecsSinceStartOfDay() : -1;
}
} // namespace

class BenchLatency : public QObject
{
    Q_OBJECT
private slots:
    void requestToDisplay();
    void clicksInARow();
    void pollingKeepsItsInterval();
    void pollingRetriesSpoiledReplies();
};

void BenchLatency::requestToDisplay()
{
    UseTemporaryConfigHome();
    SimWindow env;
    E2E_CHECK(env.start({"--baud", "115200"}, QStringLiteral("115200")));
    FrmMain &w = env.w();

    QElapsedTimer clock;
    Sample current;
    connect(w.oComm(), &cComm::OnSend, this, [&] {
        if (current.sent < 0)
            current.sent = double(clock.nsecsElapsed()) / 1e6;
    });
    connect(w.oComm(), &cComm::OnComm, this, [&] {
        if (current.onComm < 0)
            current.onComm = double(clock.nsecsElapsed()) / 1e6;
    });
    connect(w.Timer1(), &Timer::tick, this, [&] {
        if (current.tick < 0)
            current.tick = double(clock.nsecsElapsed()) / 1e6;
    });
    // A plain event loop waits for the value: QTest's waits sleep between event rounds, which
    // would deliver the timers late.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(env.ui()->fhGPRSaddr, &QLineEdit::textChanged, this, [&](const QString &text) {
        if (text == u"1" && current.display < 0) {
            current.display = double(clock.nsecsElapsed()) / 1e6;
            timeout.stop();
            loop.quit();
        }
    });

    const int requests = 50;
    std::vector<Sample> samples;
    for (int i = 0; i < requests; ++i) {
        current = Sample();
        const qsizetype logged = env.simFrames(u"TX").size();
        const double clickOfDay = QTime::currentTime().msecsSinceStartOfDay();
        clock.start();
        env.button(QStringLiteral("Command20"))->click();
        timeout.start(3000);
        loop.exec();
        QVERIFY(current.display >= 0);
        QVERIFY(QTest::qWaitFor([&] { return env.simFrames(u"TX").size() > logged; }, 1000));
        const QStringList tx = env.simLog().filter(QStringLiteral(" TX "));
        current.lastByte = logTime(tx.last()) - clickOfDay;
        samples.push_back(current);
        // A different phase against the 50 ms poll for each request.
        timeout.start(7 * (i % 7) + 1);
        loop.exec();
    }

    std::vector<double> total, afterByte, idle, timer, handler, queued;
    for (const Sample &s : samples) {
        queued.push_back(s.sent);
        total.push_back(s.display);
        afterByte.push_back(s.display - s.lastByte);
        idle.push_back(s.onComm - s.lastByte);
        timer.push_back(s.display - s.onComm);
        handler.push_back(s.tick - s.display);
    }
    std::printf("\nRequest-to-display latency, %d reads of the station address at 115200 bit/s\n",
                requests);
    std::printf("  design floor after the reply's last byte: idle gap 100 ms + reply timer 300 ms"
                " = 400 ms, plus up to one 50 ms poll = 400 .. 450 ms\n");
    std::printf("  the port object ends a burst at the first tick MORE than 100 ms after the one"
                " that read its last bytes,\n  with exact 50 ms ticks the third one: so 450 .. 500"
                " ms (rarely one tick sooner when the millisecond count rolls over in between)\n");
    std::printf("  wire: request 8 bytes + the 2 ms silence that ends it + turnaround 3 ms + reply "
                "7 bytes = about 6.3 ms\n");
    std::printf("  %-42s median %7.1f ms   p95 %7.1f ms\n", "click -> value shown", median(total),
                percentile(total, 0.95));
    std::printf("  %-42s median %7.3f ms   p95 %7.3f ms\n",
                "  click -> frame written (checks, queue)", median(queued),
                percentile(queued, 0.95));
    std::printf("  %-42s median %7.1f ms   p95 %7.1f ms\n", "last byte (simulator log) -> shown",
                median(afterByte), percentile(afterByte, 0.95));
    std::printf("  %-42s median %7.1f ms   p95 %7.1f ms\n",
                "  last byte -> OnComm (idle gap + poll)", median(idle), percentile(idle, 0.95));
    std::printf("  %-42s median %7.1f ms   p95 %7.1f ms\n",
                "  OnComm -> shown (timer 300 ms + decoding)", median(timer),
                percentile(timer, 0.95));
    // The window decodes inside the tick, before a later holder of the tick hears it.
    std::printf("  %-42s median %7.2f ms   p95 %7.2f ms\n", "  shown -> rest of the Timer1 tick",
                median(handler), percentile(handler, 0.95));
    std::printf("  min / max click -> shown: %.1f / %.1f ms\n\n",
                *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()));
    std::fflush(stdout);
}

// N different reads clicked at once: they go one after the other, each when the one before has
// been shown; all N are shown in about N times one read's time.
void BenchLatency::clicksInARow()
{
    UseTemporaryConfigHome();
    SimWindow env;
    E2E_CHECK(env.start({"--baud", "115200"}, QStringLiteral("115200")));
    Ui::frmMain *ui = env.ui();
    const QList<std::pair<QString, QLineEdit *>> reads = {{"Command8", ui->CH1},
                                                          {"Command9", ui->CH2},
                                                          {"Command10", ui->CH3},
                                                          {"Command11", ui->CH4},
                                                          {"Command20", ui->fhGPRSaddr}};
    const int most = RequestQueue::kMaxWaiting + 1; // one on the line, the rest waiting
    QCOMPARE(int(reads.size()), most);

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::printf("\nN reads clicked at once at 115200 bit/s (5 rounds each; the queue takes %d)\n",
                most);
    double single = 0;
    for (int n = 1; n <= most; ++n) {
        std::vector<double> rounds;
        for (int round = 0; round < 5; ++round) {
            for (const auto &r : reads)
                r.second->setText(QStringLiteral("x"));
            int shown = 0;
            QList<QMetaObject::Connection> links;
            for (int i = 0; i < n; ++i)
                links << connect(reads[i].second, &QLineEdit::textChanged, this,
                                 [&](const QString &t) {
                                     if (t != u" " && ++shown == n)
                                         loop.quit();
                                 });
            const qsizetype sentBefore = env.sentFrames().size();
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < n; ++i)
                env.button(reads[i].first)->click();
            timeout.start(5000);
            loop.exec();
            rounds.push_back(double(clock.nsecsElapsed()) / 1e6);
            for (const auto &l : links)
                disconnect(l);
            QCOMPARE(shown, n);
            QCOMPARE(env.sentFrames().size() - sentBefore, qsizetype(n)); // nothing lost
            timeout.start(60);
            loop.exec();
        }
        const double m = median(rounds);
        if (n == 1)
            single = m;
        std::printf("  N = %d: all shown after median %7.1f ms (N x one read: %7.1f ms), "
                    "max %7.1f ms\n",
                    n, m, n * single, *std::max_element(rounds.begin(), rounds.end()));
    }
    QVERIFY(env.unansweredFrames().isEmpty());
    QVERIFY(!env.w().MonitorText().contains(u"应答与请求不符"));
    std::printf("\n");
    std::fflush(stdout);
}

// Periodic reading at the least interval against the simulator at 9600 bit/s: the spacing of
// the readings' stamps (the replies' first bytes) and the interval the scheduler says it kept.
void BenchLatency::pollingKeepsItsInterval()
{
    UseTemporaryConfigHome();
    SimWindow env;
    E2E_CHECK(env.start());
    FrmMainWatch *watch = env.w().watch();
    constexpr int kReadings = 50;
    watch->SetPollInterval(PollScheduler::kMinIntervalMs);
    watch->SetPolling(true);
    QVERIFY(QTest::qWaitFor([&] { return watch->trend().size() >= kReadings + 1; }, 60000));
    const int kept = watch->poller().keptIntervalMs();
    watch->SetPolling(false);
    const TrendStore &trend = watch->trend();
    std::vector<double> spacing;
    for (qsizetype i = 1; i <= kReadings; ++i)
        spacing.push_back(double(trend.at(i).timeMs - trend.at(i - 1).timeMs));
    std::printf("\nPolling every %d ms at 9600 bit/s, %d readings\n", PollScheduler::kMinIntervalMs,
                kReadings);
    std::printf(
        "  spacing of the readings' stamps: median %7.1f ms   p95 %7.1f ms   max %7.1f ms\n",
        median(spacing), percentile(spacing, 0.95),
        *std::max_element(spacing.begin(), spacing.end()));
    std::printf("  interval kept as the caption shows it (mean of the last five): %d ms\n\n", kept);
    std::fflush(stdout);
}

// Periodic reading when every fifth reply is spoiled on the line: how many readings are lost
// (each spoiled reply is tried again after the line's silence) and what the retries cost.
void BenchLatency::pollingRetriesSpoiledReplies()
{
    UseTemporaryConfigHome();
    SimWindow env;
    E2E_CHECK(env.start({QStringLiteral("--bad-crc"), QStringLiteral("5")}));
    FrmMainWatch *watch = env.w().watch();
    constexpr int kReadings = 25;
    watch->SetPollInterval(PollScheduler::kMinIntervalMs);
    QElapsedTimer clock;
    clock.start();
    watch->SetPolling(true);
    QVERIFY(QTest::qWaitFor([&] { return watch->trend().size() >= kReadings; }, 120000));
    const double seconds = double(clock.elapsed()) / 1000;
    watch->SetPolling(false);
    int missing = 0;
    for (qsizetype i = 0; i < kReadings; ++i)
        if (watch->trend().at(i).channels[0].state == ChannelValue::State::Missing)
            ++missing;
    std::printf("\nPolling every %d ms at 9600 bit/s, every fifth reply spoiled: %d readings\n",
                PollScheduler::kMinIntervalMs, kReadings);
    std::printf("  readings lost: %d (retries: %d a poll)   %.1f s for all (%.0f ms a reading)\n\n",
                missing, FrmMainRequests::kPollRetries, seconds, seconds * 1000 / kReadings);
    std::fflush(stdout);
}

QTEST_MAIN(BenchLatency)
#include "bench_latency.moc"
