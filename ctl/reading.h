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
// tried again as a block next time (the link has already tried it again after its recovery);
// its registers are read one by one only when the module refuses the block (an exception), or
// when single reads answer where the block has failed kMissesBeforeSingles times in a row. Either
// is learned for the rest of the reader's life and told once through the notice sink.
class BlockReader
{
public:
    static constexpr int kMissesBeforeSingles = 2;
    using Notice = std::function<void(const QString &)>;

    BlockReader(ModbusLink &link, std::uint8_t station) : m_link(link), m_station(station) {}

    struct Result
    {
        RegisterImage image;
        int exitCode = ExitCode::Done; // Line or Module when the read could not be made
        QString error;
    };
    Result read(const QList<RegisterBlock> &blocks);

    void setStation(std::uint8_t station) { m_station = station; }
    std::uint8_t station() const { return m_station; }
    void setNotice(Notice notice) { m_notice = std::move(notice); }
    // Blocks learned to need single reads.
    int singleBlockCount() const { return int(m_singles.size()); }

private:
    ModbusLink &m_link;
    std::uint8_t m_station;
    QSet<quint32> m_singles;
    QMap<quint32, int> m_misses; // failed block reads in a row
    Notice m_notice;
};
