#pragma once

#include "channelvalue.h"
#include "registers.h"

#include <QtGlobal>
#include <array>

// A read of all eight channels at a time (UTC milliseconds since 1970): each channel's value
// in signed tenths, the module's error code, or why there is none.
struct Reading
{
    qint64 timeMs = 0;
    std::array<ChannelValue, kChannelCount> channels{};
};

// One station's reading in a round over several stations; a station that did not answer has a
// reading without values, stamped when its exchange ended.
struct StationReading
{
    int station = 0;
    Reading reading;
};
