#include "requestqueue.h"

#include <algorithm>

RequestQueue::Added RequestQueue::add(Request request)
{
    if (std::any_of(m_waiting.begin(), m_waiting.end(),
                    [&](const Request &r) { return r.source == request.source; }))
        return Added::AlreadyWaiting;
    if (int(m_waiting.size()) >= kMaxWaiting)
        return Added::Full;
    m_waiting.push_back(std::move(request));
    return Added::Waiting;
}

std::optional<RequestQueue::Request> RequestQueue::startNext()
{
    if (m_onLine || m_waiting.empty())
        return std::nullopt;
    m_onLine = std::move(m_waiting.front());
    m_waiting.pop_front();
    return m_onLine;
}

void RequestQueue::finish()
{
    m_onLine.reset();
}

void RequestQueue::clear()
{
    m_waiting.clear();
    m_onLine.reset();
}

bool RequestQueue::holds(const QString &source) const
{
    return (m_onLine && m_onLine->source == source) ||
           std::any_of(m_waiting.begin(), m_waiting.end(),
                       [&](const Request &r) { return r.source == source; });
}
