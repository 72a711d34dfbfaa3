#include "pollscheduler.h"

#include "timer.h"

#include <algorithm>

PollScheduler::PollScheduler(Timer *timer, QObject *parent) : QObject(parent), m_timer(timer)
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
    if (m_canSend && !m_canSend()) {
        m_overdue = false;
        return;
    }
    if (m_busy && m_busy()) {
        if (!m_overdue)
            ++m_deferred;
        m_overdue = true;
        return;
    }
    m_overdue = false;
    ++m_issued;
    emit due();
}
