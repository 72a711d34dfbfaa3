/*
 * Bridges a register row and what people read: control names from a row, request bytes from a
 * register and value, and a received word back into a quantity or a list position. Nothing here
 * keeps state. RegisterListPosition gives a position that ListEntryAt can turn into the entry's
 * text.
 */
#include "fields.h"

#include "lists.h"
#include "module1.h"
#include "registers.h"
#include "values.h"

namespace {

// The byte of a register that holds a one-byte setting.
constexpr std::uint16_t kLowByteMask = 0x00FF;

} // namespace

QString BoxOf(const RegisterRow &row, int k)
{
    const QString box = QString::fromUtf16(row.box);
    return row.scope == Scope::Every ? box.arg(k + 1) : box;
}

QStringList BoxesOf(const RegisterRow &row)
{
    QStringList out;
    for (int k = 0; k < row.count(); ++k)
        out.append(BoxOf(row, k));
    return out;
}

QByteArray RequestFrame(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
                        std::uint16_t value)
{
    // Register 0x0025 with value 0x55AA puts 00 25 55 AA after station and function.
    const char body[] = {char(station),    char(function),   char(reg >> 8),
                         char(reg & 0xFF), char(value >> 8), char(value & 0xFF)};
    return WithFrameCrc(QByteArray(body, sizeof body));
}

double TenthsQuantity(std::uint16_t word)
{
    float v = 0;
    byte_to_Integer(v, std::uint8_t(word >> 8), std::uint8_t(word & 0xFF));
    return double(v) / 10.0;
}

std::optional<double> ChannelQuantity(std::uint16_t word)
{
    if (std::int16_t(word) == kChannelErrorCode)
        return std::nullopt;
    return TenthsQuantity(word);
}

QString ListEntryAt(QStringView list, int pos)
{
    const QStringList entries = ListEntries(list);
    return pos >= 0 && pos < entries.size() ? entries[pos] : QString();
}

int ListPositionOf(QStringView list, QStringView entry)
{
    return int(ListEntries(list).indexOf(entry));
}

std::optional<int> RegisterListPosition(const RegisterRow &row, std::uint16_t word)
{
    const std::uint8_t low = std::uint8_t(word & kLowByteMask);
    std::uint8_t pos = low;
    if (row.codec == Codec::SensorCode && !type_to_ListIndex(low, pos))
        return std::nullopt;
    if (row.codec == Codec::AnalogCode && !Analog_type_to_ListIndex(low, pos))
        return std::nullopt;
    // Applies to plain and mapped settings alike: usart_stop has three entries, so a low byte of 2
    // gives position 2 and a 3 gives none. A name that no list has counts as size 0, so no
    // position passes.
    if (pos >= ListSize(QStringView(row.box)))
        return std::nullopt;
    return pos;
}
