#pragma once

#include <cstdint>

// One value of a reply as a number: signed tenths, the module's channel error code, or why
// there is none.
struct ChannelValue
{
    enum class State : std::uint8_t {
        Missing, // no reply was credited: none in time, or the port closed or went
        Refused, // the module answered with an exception
        Short,   // the reply ended before this value
        Error,   // the module's channel error code (kChannelErrorCode)
        Value,   // signed tenths
    };
    State state = State::Missing;
    std::int16_t tenths = 0;

    // The module said something of it: a number or its error code.
    constexpr bool said() const { return state == State::Error || state == State::Value; }
    bool operator==(const ChannelValue &) const = default;
};

// A register's content read as signed tenths; with `errorCode`, kChannelErrorCode is the
// module's error code rather than a number.
ChannelValue ChannelValueOfWord(std::uint16_t word, bool errorCode);
