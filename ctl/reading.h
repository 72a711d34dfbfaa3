#pragma once

#include "link.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <cstdint>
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

// Reads blocks of registers from one station. Where the module refuses a block (an exception
// or silence) its registers are read one by one, and so for the rest of the reader's life.
class BlockReader
{
public:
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
    // Blocks learned to need single reads.
    int singleBlockCount() const { return int(m_singles.size()); }

private:
    ModbusLink &m_link;
    std::uint8_t m_station;
    QSet<quint32> m_singles;
};
