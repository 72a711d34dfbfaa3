#pragma once

#include "registers.h"

#include <QString>
#include <cstdint>
#include <optional>

// Raw AD reading of kinds 60 (protocol 1), 61 (protocol 2) and 62 (ZAVBUS) converted by the
// input range (Analog_type1 position 0..8).
struct RawAdReading
{
    QString countText; // for the kind's raw-value box
    QString caption;   // for MAV: value and unit, or a status word
};

// No result for a kind other than 60..62 or a range outside 0..8.
std::optional<RawAdReading> ConvertRawAd(CmdKind cmdType, std::uint16_t u, int range);

// The count as the kind's raw-value box shows it: as ConvertRawAd gives it, and without a range
// unsigned for protocols 1 and 2, signed for ZAVBUS.
QString RawAdCountText(CmdKind cmdType, std::uint16_t u, int range);
