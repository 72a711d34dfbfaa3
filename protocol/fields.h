#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>

// Requests and register values for callers without the window's controls: the frame of any
// read or single write, and one register's content as a quantity or a list entry, by the
// same rules the window's decoding uses.

struct RegisterRow;

// The name of the control a row fills for channel position k (0 .. 7; any for a row of one
// box): "Conversion_H", or for a row of every channel "CH3".
QString BoxOf(const RegisterRow &row, int k = 0);
// Every control a row fills, in register order.
QStringList BoxesOf(const RegisterRow &row);

// The request frame AA FF RH RL VH VL and its CRC: station, function, register and value (or
// count), high bytes first.
QByteArray RequestFrame(std::uint8_t station, std::uint8_t function, std::uint16_t reg,
                        std::uint16_t value);

// Signed tenths as a quantity: 253 -> 25.3.
double TenthsQuantity(std::uint16_t word);
// A channel's physical value or the module temperature; none for the channel error code.
std::optional<double> ChannelQuantity(std::uint16_t word);

// The entry of a list (by its control name) at a position; empty when there is none.
QString ListEntryAt(QStringView list, int pos);
// The position of an entry in a list; -1 when the list has no such entry.
int ListPositionOf(QStringView list, QStringView entry);
// The list position a list row's register holds (List, Rate, Switch, SensorCode, AnalogCode).
// The module keeps these settings in one byte, the register's low byte; its high byte is not part
// of the value (0x0105 is position 5). A device code is mapped to its position. None when the
// row's list has no such position. The window's decoding and ht08ctl's documents both read so.
std::optional<int> RegisterListPosition(const RegisterRow &row, std::uint16_t word);
