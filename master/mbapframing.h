#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

// How a master's frames travel: Modbus RTU on the line, or Modbus TCP to a gateway (the MBAP
// header, no CRC; the unit identifier is the station address).
enum class Framing { Rtu, Mbap };

// The MBAP side of a master: RTU request frames out as MBAP ADUs, each with a transaction
// identifier of its own, and the ADUs that come back as the RTU frames the decoders know.
// Without I/O, like the master. Only a reply with the identifier of the last request sent is
// handed on; one with another identifier is a late reply. A header that cannot be one (another
// protocol, a length no ADU has) is noise: it and what follows it are dropped until the stream
// has been silent for kResyncSilenceUs, where the next ADU is looked for.
class MbapFraming
{
public:
    static constexpr qsizetype kHeaderSize = 7; // transaction, protocol, length, unit
    static constexpr int kMinLength = 2;        // unit and function
    static constexpr int kMaxLength = 254;      // unit and the longest PDU
    static constexpr qint64 kResyncSilenceUs = 50'000;
    // Dropped bytes are told once a run is this long, even while it goes on.
    static constexpr qsizetype kMaxNoiseRun = 256;

    struct Reception
    {
        enum class Kind {
            Reply, // an answer to the request on the line, as an RTU frame with its CRC
            Late,  // a whole ADU of an earlier request, as it came
            Noise, // bytes that are no ADU, as they came
        };
        Kind kind;
        QByteArray bytes;
        qint64 firstByteUs = 0;
    };

    // The ADU of an RTU request frame (its CRC left off), under the next transaction identifier.
    QByteArray wrap(const QByteArray &rtuFrame);
    // Bytes from the stream; returns what they complete.
    QList<Reception> feed(const QByteArray &bytes, qint64 nowUs);
    // Ends a run of dropped bytes, or an ADU left half, once the stream has been silent.
    QList<Reception> flush(qint64 nowUs);
    // When flush() has something to end; the largest time when nothing waits.
    qint64 nextDeadlineUs() const;
    std::uint16_t lastTransaction() const { return m_transaction; }
    // A connection afresh: nothing buffered, identifiers go on.
    void clear();

private:
    void dropRun(QList<Reception> &out);

    std::uint16_t m_transaction = 0;
    bool m_sent = false;
    QByteArray m_buffer;
    qint64 m_bufferFirstUs = 0;
    qint64 m_lastByteUs = 0;
    bool m_resyncing = false; // dropping until silence
};
