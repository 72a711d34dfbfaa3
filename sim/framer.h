#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <limits>

// Cuts the received byte stream into frames as an RTU slave does: a frame is whatever arrives
// between two silences of 3.5 characters, so a byte glued to a request spoils it. The pty hands
// bytes over at once; each byte is taken to end one character time after the line was free, so
// the silence is measured on the wire the tool's UART would have driven.
class RtuFramer
{
public:
    struct Frame
    {
        QByteArray bytes;
        qint64 firstUs = 0; // the first byte starts on the wire
        qint64 lastUs = 0;  // the last byte has left the wire
        bool crcOk = false;
    };

    static constexpr qsizetype kMaxFrame = 256;
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    static constexpr qint64 kMinSilenceUs = 2000;

    // Silence that ends a frame: 3.5 characters, never less than minUs.
    static qint64 silenceFor(qint64 charUs, qint64 minUs = kMinSilenceUs);

    // Character time of the line; the silence follows from it.
    void setCharUs(qint64 charUs);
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
    void close();

    qint64 m_charUs = 0;
    qint64 m_silenceUs = silenceFor(0);
    QByteArray m_buffer;
    qint64 m_firstUs = 0;
    qint64 m_lastUs = 0;
    bool m_overflow = false;
    std::deque<Frame> m_ready;
};
