#pragma once

#include "link.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// Neighbouring registers read with one request.
struct RegisterBlock
{
    std::uint8_t function;
    std::uint16_t start;
    int count;
};

// Everything `read` shows, block by block.
const QList<RegisterBlock> &ModuleBlocks();
// The eight channels' physical values.
RegisterBlock ChannelValueBlock();

// Register contents by function and address, and why the missing ones are missing.
class RegisterImage
{
public:
    static quint32 key(std::uint8_t function, std::uint16_t reg)
    {
        return quint32(function) << 16 | reg;
    }

    void set(std::uint8_t function, std::uint16_t reg, std::uint16_t value)
    {
        m_values.insert(key(function, reg), value);
    }
    void fail(std::uint8_t function, std::uint16_t reg, const QString &why)
    {
        m_failures.insert(key(function, reg), why);
    }
    std::optional<std::uint16_t> value(std::uint8_t function, std::uint16_t reg) const;
    // Holding registers, the common case.
    std::optional<std::uint16_t> holding(std::uint16_t reg) const;
    QString failure(std::uint8_t function, std::uint16_t reg) const
    {
        return m_failures.value(key(function, reg));
    }
    bool isEmpty() const { return m_values.isEmpty(); }

private:
    QMap<quint32, std::uint16_t> m_values;
    QMap<quint32, QString> m_failures;
};

// Exit codes of the program.
namespace ExitCode {
inline constexpr int Done = 0;
inline constexpr int Usage = 1;
inline constexpr int Line = 2;
inline constexpr int Module = 3;
inline constexpr int Mismatch = 4;
} // namespace ExitCode

// Reads blocks of registers from one station. A block that timed out or came back broken is
// tried again as a block next time (the link has already tried it again after its recovery).
// Its registers are read one by one for good when the module refuses the block (an exception);
// when the block has failed kMissesBeforeSingles times in a row and single reads answer, they
// stand in for the block for a few reads (one, then twice as many each time the block fails
// again, kMaxSingleReads at most), and the block is then tried again: blocks come back once
// the line is well. Each is told once through the notice sink.
class BlockReader
{
public:
    static constexpr int kMissesBeforeSingles = 2;
    static constexpr int kMaxSingleReads = 16;
    using Notice = std::function<void(const QString &)>;

    BlockReader(ModbusLink &link, std::uint8_t station) : m_link(link), m_station(station) {}

    struct Result
    {
        RegisterImage image;
        int exitCode = ExitCode::Done; // Line or Module when the read could not be made
        QString error;
        // On the link's clock: when the first byte of the read's first reply was read; -1
        // when nothing answered.
        qint64 firstReplyUs = -1;
    };
    // No request after the first is begun at or after deadlineUs (the link's clock): what is
    // not read by then is missing. The link's retries of a request begun in time still go.
    Result read(const QList<RegisterBlock> &blocks, qint64 deadlineUs = RtuMaster::kNever);

    void setStation(std::uint8_t station) { m_station = station; }
    std::uint8_t station() const { return m_station; }
    void setNotice(Notice notice) { m_notice = std::move(notice); }
    // Blocks that the next read reads register by register.
    int singleBlockCount() const;

private:
    ModbusLink &m_link;
    std::uint8_t m_station;
    QSet<quint32> m_singles;           // refused as blocks
    QMap<quint32, int> m_misses;       // failed block reads in a row
    QMap<quint32, int> m_singleReads;  // reads left that read the block register by register
    QMap<quint32, int> m_nextFallback; // how many the next fallback lasts
    QSet<quint32> m_told;              // a fallback told already
    Notice m_notice;
};
