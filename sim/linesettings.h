#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

// The module's own line: 8 data bits always; rate, parity and stop bits as the module keeps them.
enum class Parity : quint8 { None = 0, Odd = 1, Even = 2 };
enum class StopBits : quint8 { One = 0, OneAndHalf = 1, Two = 2 };

struct LineSettings
{
    quint32 baud = 9600;
    Parity parity = Parity::None;
    StopBits stop = StopBits::One;

    bool operator==(const LineSettings &) const = default;
};

// Rates by baud code (register 001F); 0 where the code names no rate.
inline constexpr std::array<quint32, 12> kModuleBaudRates = {
    0, 0, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};

std::optional<quint32> baudForCode(quint16 code);
std::optional<quint16> codeForBaud(quint32 baud);

// Bits on the wire per byte: start, 8 data, parity, stop (1.5 counts as 1.5).
double bitsPerChar(const LineSettings &line);
// Wire time of one byte, in microseconds.
qint64 charTimeUs(const LineSettings &line);

// "9600 8N1", "19200 8E1.5"
QString describeLine(const LineSettings &line);

// What the tool side of the pseudo-terminal has set, as read from the master.
struct ToolLine
{
    bool valid = false;   // false when the settings could not be read
    quint32 outSpeed = 0; // what the tool sends at
    quint32 inSpeed = 0;  // 0: same as outSpeed
    int dataBits = 8;
    bool twoStopBits = false;
    bool parity = false;
    bool oddParity = false;
    bool echo = false; // the line discipline echoes input back to us

    QString describe() const;
};

// Empty when a module on `module` would hear frames sent with `tool`; otherwise why not.
// Parity is not compared: a pseudo-terminal carries no parity bits. A module at 1.5 stop bits
// hears a side at 2 (a PC cannot send 1.5).
QString lineMismatch(const ToolLine &tool, const LineSettings &module);
