#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <limits>

// Cuts the received byte stream into frames as an RTU slave does: a frame ends at a silence, or
// as soon as 8 bytes with a right CRC have come (every request the module knows is 8 bytes).
// Whatever does not make a frame is dropped at the silence, so garbage never blocks the line.
class RtuFramer
{
public:
    struct Frame
    {
        QByteArray bytes;
        qint64 firstUs = 0; // arrival of its first byte
        qint64 lastUs = 0;  // arrival of its last byte
        bool crcOk = false;
    };

    static constexpr qsizetype kMaxFrame = 256;
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();

    // Silence that ends a frame: 3.5 characters, never less than minUs.
    static qint64 silenceFor(qint64 charUs, qint64 minUs = 2000);

    void setSilenceUs(qint64 us) { m_silenceUs = us; }
    qint64 silenceUs() const { return m_silenceUs; }

    void feed(const QByteArray &bytes, qint64 nowUs);
    // Ends a pending frame once the silence has run out.
    void poll(qint64 nowUs);
    bool hasFrame() const { return !m_ready.empty(); }
    Frame takeFrame();
    // When poll() would end the pending bytes; kNever with nothing pending.
    qint64 deadlineUs() const;
    bool idle() const { return m_buffer.isEmpty(); }

private:
    void close(bool crcOk);

    qint64 m_silenceUs = 4000;
    QByteArray m_buffer;
    qint64 m_firstUs = 0;
    qint64 m_lastUs = 0;
    bool m_overflow = false;
    std::deque<Frame> m_ready;
};
