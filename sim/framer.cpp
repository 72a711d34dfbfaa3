/*
 * Rebuilds wire timing for bytes that arrive in bursts: feed() spreads them over character times,
 * poll() closes a frame once the silence has run out, and takeFrame() hands frames out in order.
 */
#include "framer.h"

#include "module1.h"

qint64 RtuFramer::silenceFor(qint64 charUs, qint64 minUs)
{
    return std::max(minUs, charUs * 7 / 2);
}

void RtuFramer::setCharUs(qint64 charUs)
{
    m_charUs = charUs;
    m_silenceUs = silenceFor(charUs);
}

void RtuFramer::feed(const QByteArray &bytes, qint64 nowUs)
{
    if (bytes.isEmpty())
        return;
    // A frame whose silence has run out must end first, or these bytes would join it.
    poll(nowUs);
    for (char b : bytes) {
        if (m_buffer.isEmpty()) {
            m_firstUs = nowUs;
            m_lastUs = nowUs;
        }
        m_lastUs = std::max(m_lastUs, nowUs) + m_charUs;
        if (m_buffer.size() >= kMaxFrame) {
            // Dropped bytes have still moved m_lastUs on, so the silence counts from the last one.
            m_overflow = true;
            continue;
        }
        m_buffer.append(b);
    }
}

void RtuFramer::poll(qint64 nowUs)
{
    if (!m_buffer.isEmpty() && nowUs - m_lastUs >= m_silenceUs)
        close();
}

void RtuFramer::close()
{
    const bool crcOk = !m_overflow && CheckFrameCRC(m_buffer, m_buffer.size());
    m_ready.push_back(Frame{m_buffer, m_firstUs, m_lastUs, crcOk});
    m_buffer.clear();
    m_overflow = false;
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
