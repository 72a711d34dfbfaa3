#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>

class Clock;
class Timer;

// When the next periodic read goes out. A poll is due every interval; it is asked for only when
// the line may be used (canSend: no scan) and the previous poll is no longer waiting or on the
// line (busy), so a slow module never gets a second request stacked on the first. A poll that
// came due while the previous one was still busy goes as soon as that exchange ends.
class PollScheduler : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMinIntervalMs = 200;
    static constexpr int kMaxIntervalMs = 3600 * 1000;
    static constexpr int kDefaultIntervalMs = 1000;
    // The interval kept is the mean over this many of the last polls' spacings.
    static constexpr int kKeptSamples = 5;

    // The timer is the scheduler's own; tests fire it.
    explicit PollScheduler(Timer *timer, QObject *parent = nullptr);

    // Within kMinIntervalMs .. kMaxIntervalMs; a running schedule keeps its phase until the
    // next poll.
    void setInterval(int ms);
    int interval() const { return m_intervalMs; }
    static int clampInterval(int ms);

    void setCanSend(std::function<bool()> canSend) { m_canSend = std::move(canSend); }
    void setBusy(std::function<bool()> busy) { m_busy = std::move(busy); }
    // The clock that times the polls sent, for keptIntervalMs (the system's by default); it
    // must outlive the scheduler.
    void setClock(Clock &clock) { m_clock = &clock; }

    // The first poll goes at once.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // A poll came due while the previous one was busy.
    bool isOverdue() const { return m_overdue; }
    // The exchange of a poll (or of any read-all) has ended.
    void exchangeEnded();

    Timer *timer() const { return m_timer; }
    // Polls asked for, and polls that came due while the previous one was busy.
    int issuedCount() const { return m_issued; }
    int deferredCount() const { return m_deferred; }
    // The mean time between the last polls sent since start, in ms; 0 before the second.
    // Longer than the interval when each exchange takes longer (a slow module or line).
    int keptIntervalMs() const;

signals:
    // Send one read-all now.
    void due();
    void runningChanged(bool running);

private:
    void issue();

    Timer *const m_timer;
    int m_intervalMs = kDefaultIntervalMs;
    bool m_running = false;
    bool m_overdue = false;
    int m_issued = 0;
    int m_deferred = 0;
    std::function<bool()> m_canSend;
    std::function<bool()> m_busy;
    Clock *m_clock;
    std::deque<std::uint32_t> m_sentTicks; // of the last polls sent, at most kKeptSamples + 1
};
