/*
 * Converts between raw register contents and what the window shows. The four list functions share
 * two helpers, one indexing a code table and one searching it; the rest decode signed 16-bit words
 * and print tenths.
 */
#include "values.h"

#include "channelvalue.h"
#include "registers.h"

namespace {

template <std::size_t N>
bool CodeOf(const std::array<std::uint8_t, N> &codes, std::uint8_t pos, std::uint8_t &outData)
{
    if (pos >= N)
        return false;
    outData = codes[pos];
    return true;
}

// A linear search, so the first position wins if a code occurs twice.
template <std::size_t N>
bool PosOf(const std::array<std::uint8_t, N> &codes, std::uint8_t code, std::uint8_t &outData)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (codes[i] == code) {
            outData = std::uint8_t(i);
            return true;
        }
    }
    return false;
}

} // namespace

bool ListIndex_to_type(std::uint8_t intype, std::uint8_t &outData)
{
    return CodeOf(kSensorTypeCodes, intype, outData);
}

bool Analog_ListIndex_to_type(std::uint8_t intype, std::uint8_t &outData)
{
    return CodeOf(kAnalogTypeCodes, intype, outData);
}

bool type_to_ListIndex(std::uint8_t intype, std::uint8_t &outData)
{
    return PosOf(kSensorTypeCodes, intype, outData);
}

bool Analog_type_to_ListIndex(std::uint8_t intype, std::uint8_t &outData)
{
    return PosOf(kAnalogTypeCodes, intype, outData);
}

void byte_to_Integer(float &Nums, std::uint8_t a, std::uint8_t B)
{
    // Bytes FF and FB give 65531, and subtracting 65536 makes that -5.
    int v = a * 256 + B;
    if (a >= 128)
        v -= 65536;
    Nums = float(v);
}

ChannelValue ChannelValueOfWord(std::uint16_t word, bool errorCode)
{
    const auto v = std::int16_t(word);
    // The error code counts as an error only when the caller asks for it; otherwise the same word
    // is an ordinary value.
    if (errorCode && v == kChannelErrorCode)
        return {ChannelValue::State::Error, 0};
    return {ChannelValue::State::Value, v};
}

QString TenthsText(int v)
{
    // Integer digits give exactly the shortest text of the quotient for 16-bit values.
    const long long a = v < 0 ? -static_cast<long long>(v) : v;
    // The sign is kept apart because -5 has a whole part of 0, which could not carry it.
    const long long whole = a / 10;
    const int tenth = int(a % 10);
    QString out = v < 0 ? QStringLiteral("-") : QString();
    out += QString::number(whole);
    if (tenth)
        out += u'.' + QString::number(tenth);
    return out;
}
