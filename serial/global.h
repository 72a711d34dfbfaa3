#pragma once

#include <array>

// The baud-rate table, the one list of the rates the serial library can set: a rate's baud
// code is its position (0..19). Both directions are read from it.
inline constexpr std::array<int, 20> kBaudRates = {
    50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
    4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// BaudToCode's answer for a rate that is not in the table.
inline constexpr int kNoBaudCode = -1;

constexpr int BaudToCode(int rate)
{
    for (int code = 0; code < int(kBaudRates.size()); ++code)
        if (kBaudRates[code] == rate)
            return code;
    return kNoBaudCode;
}

// Bits/s of a baud code; 0 for a code outside the table.
constexpr int sioBaudFromCode(int code)
{
    return (code >= 0 && code < int(kBaudRates.size())) ? kBaudRates[code] : 0;
}
