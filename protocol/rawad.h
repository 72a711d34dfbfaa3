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

// The raw-value text box of a raw AD kind (CH_data16Bit, CH_data16BitX2, CH_data16BitZV);
// empty for other kinds.
QString RawAdBox(CmdKind cmdType);
