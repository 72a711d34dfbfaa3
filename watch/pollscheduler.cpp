/*
 * Asks for periodic reads by emitting due(). start(), a timer tick and exchangeEnded() after a
 * deferral all lead to issue(), which rearms the timer and then sends, skips or defers. Whoever
 * sends the reads must call exchangeEnded() for a deferred poll to go before the next tick.
 */
#include "pollscheduler.h"

#include "clock.h"
#include "timer.h"

#include <algorithm>

PollScheduler::PollScheduler(Timer *timer, QObject *parent)
    : QObject(parent), m_timer(timer), m_clock(&Clock::system())
{
    m_timer->setEnabled(false);
    connect(m_timer, &Timer::tick, this, &PollScheduler::issue);
}

int PollScheduler::clampInterval(int ms)
{
    return std::clamp(ms, kMinIntervalMs, kMaxIntervalMs);
}

void PollScheduler::setInterval(int ms)
{
    m_intervalMs = clampInterval(ms);
}

void PollScheduler::start()
{
    if (m_running)
        return;
    m_running = true;
    m_overdue = false;
    m_sentTicks.clear();
    emit runningChanged(true);
    issue();
}

void PollScheduler::stop()
{
    m_timer->setEnabled(false);
    m_overdue = false;
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged(false);
}

void PollScheduler::exchangeEnded()
{
    if (m_running && m_overdue)
        issue();
}

void PollScheduler::issue()
{
    if (!m_running)
        return;
    // The next tick comes an interval from now in every case: it also catches an end of
    // exchange that was never reported.
    m_timer->setInterval(m_intervalMs);
    m_timer->setEnabled(true);
    // A poll barred here is skipped, not owed: exchangeEnded() will not send it, only a later
    // tick.
    if (m_canSend && !m_canSend()) {
        m_overdue = false;
        return;
    }
    if (m_busy && m_busy()) {
        // Ticks that find a poll already overdue add nothing to the count.
        if (!m_overdue)
            ++m_deferred;
        m_overdue = true;
        return;
    }
    m_overdue = false;
    ++m_issued;
    m_sentTicks.push_back(m_clock->tickCount());
    if (m_sentTicks.size() > size_t(kKeptSamples) + 1)
        m_sentTicks.pop_front();
    emit due();
}

int PollScheduler::keptIntervalMs() const
{
    if (m_sentTicks.size() < 2)
        return 0;
    // Ticks 1000, 2000 and 3100 give 2100 / 2 = 1050.
    return int(elapsedTicks(m_sentTicks.back(), m_sentTicks.front()) /
               std::uint32_t(m_sentTicks.size() - 1));
}
