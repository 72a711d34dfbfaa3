#include "mbapframing.h"

#include "module1.h"
#include "registers.h"
#include "replymatch.h"

#include <limits>
#include <utility>

namespace {
constexpr qsizetype kCrcSize = 2;
constexpr std::uint16_t kModbusProtocol = 0;
constexpr qsizetype kLengthAt = 4;
constexpr qsizetype kUnitAt = 6;
// A PDU's own size for the replies the tool asks for: function and code of an exception, the
// byte count and its registers of a read, address and value of a single write.
constexpr qsizetype kExceptionPdu = 2;
constexpr qsizetype kReadPduOverhead = 2;
constexpr qsizetype kWriteSinglePdu = 5;

std::uint16_t Word(const QByteArray &b, qsizetype at)
{
    return std::uint16_t((std::uint8_t(b[at]) << 8) | std::uint8_t(b[at + 1]));
}

void PutWord(QByteArray &b, std::uint16_t w)
{
    b.append(char(w >> 8));
    b.append(char(w & 0xFF));
}

// Whether the PDU is as long as it says it is (functions the tool does not use: any length).
bool PduFits(const QByteArray &pdu)
{
    const std::uint8_t function = std::uint8_t(pdu[0]);
    if (function & kExceptionFlag)
        return pdu.size() == kExceptionPdu;
    if (function == kFnReadHolding || function == kFnReadInput)
        return pdu.size() >= kReadPduOverhead &&
               pdu.size() == kReadPduOverhead + std::uint8_t(pdu[1]);
    if (function == kFnWriteSingle)
        return pdu.size() == kWriteSinglePdu;
    return true;
}
} // namespace

QByteArray MbapFraming::wrap(const QByteArray &rtuFrame)
{
    ++m_transaction;
    m_sent = true;
    const QByteArray unitAndPdu = rtuFrame.left(rtuFrame.size() - kCrcSize);
    QByteArray adu;
    adu.reserve(kHeaderSize - 1 + unitAndPdu.size());
    PutWord(adu, m_transaction);
    PutWord(adu, kModbusProtocol);
    PutWord(adu, std::uint16_t(unitAndPdu.size()));
    adu += unitAndPdu;
    return adu;
}

void MbapFraming::dropRun(QList<Reception> &out)
{
    if (!m_buffer.isEmpty())
        out.append({Reception::Kind::Noise, m_buffer, m_bufferFirstUs});
    m_buffer.clear();
    m_resyncing = false;
}

QList<MbapFraming::Reception> MbapFraming::feed(const QByteArray &bytes, qint64 nowUs)
{
    QList<Reception> out = flush(nowUs);
    if (bytes.isEmpty())
        return out;
    if (m_buffer.isEmpty())
        m_bufferFirstUs = nowUs;
    m_buffer += bytes;
    m_lastByteUs = nowUs;
    if (m_resyncing && m_buffer.size() >= kMaxNoiseRun) {
        out.append({Reception::Kind::Noise, m_buffer, m_bufferFirstUs});
        m_buffer.clear();
        return out;
    }
    while (!m_resyncing && m_buffer.size() >= kHeaderSize) {
        const int length = Word(m_buffer, kLengthAt);
        if (Word(m_buffer, 2) != kModbusProtocol || length < kMinLength || length > kMaxLength) {
            m_resyncing = true; // the rest of this run is dropped with it
            if (m_buffer.size() >= kMaxNoiseRun) {
                out.append({Reception::Kind::Noise, m_buffer, m_bufferFirstUs});
                m_buffer.clear();
            }
            break;
        }
        const qsizetype size = kHeaderSize - 1 + length;
        if (m_buffer.size() < size)
            break;
        const QByteArray adu = m_buffer.left(size);
        m_buffer.remove(0, size);
        const qint64 firstUs = std::exchange(m_bufferFirstUs, nowUs);
        if (!m_sent || Word(adu, 0) != m_transaction) {
            out.append({Reception::Kind::Late, adu, firstUs});
            continue;
        }
        // Unit and PDU, with the CRC the RTU frame would have; a PDU that disagrees with the
        // header's length goes on without one, a broken reply.
        QByteArray frame = adu.mid(kUnitAt);
        if (PduFits(frame.mid(1))) {
            std::uint8_t crcL = 0;
            std::uint8_t crcH = 0;
            CalcCRC16(frame, frame.size(), crcL, crcH);
            frame.append(char(crcL));
            frame.append(char(crcH));
        }
        out.append({Reception::Kind::Reply, frame, firstUs});
    }
    return out;
}

QList<MbapFraming::Reception> MbapFraming::flush(qint64 nowUs)
{
    QList<Reception> out;
    if ((m_resyncing || !m_buffer.isEmpty()) && nowUs >= m_lastByteUs + kResyncSilenceUs)
        dropRun(out);
    return out;
}

qint64 MbapFraming::nextDeadlineUs() const
{
    return m_buffer.isEmpty() && !m_resyncing ? std::numeric_limits<qint64>::max()
                                              : m_lastByteUs + kResyncSilenceUs;
}

void MbapFraming::clear()
{
    m_buffer.clear();
    m_resyncing = false;
}
