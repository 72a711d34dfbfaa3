#pragma once

#include "registers.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

// One channel of one read of all eight: a value in signed tenths, the module's error code, or
// nothing (no reply, a refusal, a box left blank).
struct ChannelValue
{
    enum class State : std::uint8_t { Missing, Error, Value };
    State state = State::Missing;
    std::int16_t tenths = 0;

    bool operator==(const ChannelValue &) const = default;
};

// A read of all eight channels at a time (UTC milliseconds since 1970).
struct Reading
{
    qint64 timeMs = 0;
    std::array<ChannelValue, kChannelCount> channels{};
};

// A channel box's text as the reply decoding writes it: "25.3", "-0.5", the error text, or blank.
ChannelValue ChannelValueOfText(QStringView text, QStringView errorText);
// The cell of ht08ctl log's CSV: "25.3", "error", or empty.
QString CsvCellText(const ChannelValue &value);
// UTC ISO 8601 with milliseconds, as ht08ctl writes its time column.
QString CsvTimeText(qint64 timeMs);
