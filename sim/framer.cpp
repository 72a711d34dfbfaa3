#include "framer.h"

#include "module1.h"

qint64 RtuFramer::silenceFor(qint64 charUs, qint64 minUs)
{
    return std::max(minUs, charUs * 7 / 2);
}

void RtuFramer::feed(const QByteArray &bytes, qint64 nowUs)
{
    if (bytes.isEmpty())
        return;
    poll(nowUs);
    for (char b : bytes) {
        if (m_buffer.isEmpty())
            m_firstUs = nowUs;
        m_lastUs = nowUs;
        if (m_buffer.size() >= kMaxFrame) {
            m_overflow = true;
            continue;
        }
        m_buffer.append(b);
        if (m_buffer.size() == 8 && !m_overflow && CheckFrameCRC(m_buffer, 8))
            close(true);
    }
}

void RtuFramer::poll(qint64 nowUs)
{
    if (!m_buffer.isEmpty() && nowUs - m_lastUs >= m_silenceUs)
        close(!m_overflow && CheckFrameCRC(m_buffer, m_buffer.size()));
    if (m_buffer.isEmpty())
        m_overflow = false;
}

void RtuFramer::close(bool crcOk)
{
    m_ready.push_back(Frame{m_buffer, m_firstUs, m_lastUs, crcOk});
    m_buffer.clear();
}

RtuFramer::Frame RtuFramer::takeFrame()
{
    Frame f = std::move(m_ready.front());
    m_ready.pop_front();
    return f;
}

qint64 RtuFramer::deadlineUs() const
{
    return m_buffer.isEmpty() ? kNever : m_lastUs + m_silenceUs;
}
