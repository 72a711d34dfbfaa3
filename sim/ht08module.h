#pragma once

#include "linesettings.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <random>

// Register addresses and the rules the module keeps.
namespace Reg {
inline constexpr quint16 RawP1 = 0x0000; // + k, also input registers (protocol 2)
inline constexpr quint16 Address = 0x001E;
inline constexpr quint16 BaudCode = 0x001F;
inline constexpr quint16 Temperature = 0x0020;
inline constexpr quint16 RandomId = 0x0021;
inline constexpr quint16 StopCode = 0x0022;
inline constexpr quint16 ParityCode = 0x0023;
inline constexpr quint16 Restart = 0x0025;
inline constexpr quint16 Physical = 0x0028;   // + k
inline constexpr quint16 Upper = 0x003C;      // + k
inline constexpr quint16 Lower = 0x0050;      // + k
inline constexpr quint16 AnalogType = 0x00C8; // + k
inline constexpr quint16 SensorType = 0x00DC;
inline constexpr quint16 CommReset = 0x0109;
inline constexpr quint16 Calibration = 0x017C; // + k
inline constexpr quint16 RawZavbus = 0x0190;   // + k
inline constexpr quint16 Enable = 0x0258;      // + k
} // namespace Reg

inline constexpr int kChannels = 8;
inline constexpr quint16 kChannelError = 0xF800;
inline constexpr quint16 kZavbusOpen = 0x7FF0;
inline constexpr quint16 kZavbusOver = 0x7FFF;
inline constexpr qint64 kRestartSilenceMs = 1000;
inline constexpr qint64 kResetWindowMs = 2000;

// Nominal span of an analog input type, in volts or milliamps.
struct AnalogRange
{
    quint8 code;
    double low;
    double high;
    bool milliamps;
    bool liveZero() const { return low > 0; }
    double span() const { return high - low; }
};
const AnalogRange *analogRange(quint16 code);
bool isSensorTypeCode(quint16 code);

// The three raw AD counts of one input value under a type (the inverse of the tool's
// conversions). ZAVBUS status codes are not applied here.
quint16 rawProtocol1(const AnalogRange &range, double input);
quint16 rawProtocol2(const AnalogRange &range, double input);
quint16 rawZavbus(const AnalogRange &range, double input);

enum class ChannelState { Live, Disabled, Open, OverRange };

// A channel's input as set from outside: drifting around its power-up level, held at a value in
// volts or milliamps of the channel's type, or beyond the upper end of whatever type it has.
struct InputLevel
{
    enum class Kind { Drifting, Fixed, OverRange };
    Kind kind = Kind::Drifting;
    double value = 0;

    bool operator==(const InputLevel &) const = default;
};

// One HT08 on its line: the registers it keeps, the live values it measures, and its answer to
// one request. Time is passed in (milliseconds, any monotonic origin) so that it can be faked.
class Ht08Module
{
public:
    using RegisterMap = std::map<quint16, quint16>;

    struct Config
    {
        RegisterMap stored = defaultRegisters(); // kept registers at power-up
        std::array<bool, kChannels> openLoop{};  // input wire broken
        std::array<InputLevel, kChannels> levels{};
        quint32 seed = 1;
        // Requests to station 0: answered as the HT08 does, or executed (writes) without a
        // reply, as Modbus slaves do.
        bool answerBroadcasts = true;
    };

    struct Outcome
    {
        bool answered = false;
        QByteArray reply; // complete frame with CRC when answered
        QString note;     // why not answered, or what happened
        bool storedChanged = false;
    };

    static RegisterMap defaultRegisters();
    // Whether `reg` is a kept register that accepts `value` (exception 03 otherwise).
    static bool keptValueValid(quint16 reg, quint16 value);
    static bool isKept(quint16 reg);

    Ht08Module(const Config &config, qint64 nowMs);

    // A received frame, CRC included.
    Outcome handle(const QByteArray &frame, qint64 nowMs);
    // Completes a restart whose silence has run out.
    void tick(qint64 nowMs);
    // When tick() has something to do; nullopt when nothing is pending.
    std::optional<qint64> nextEventMs() const;

    bool isUp() const { return !m_downUntilMs; }
    quint8 address() const { return m_address; }
    LineSettings line() const { return m_line; }
    qint64 powerUpMs() const { return m_powerUpMs; }
    const RegisterMap &stored() const { return m_stored; }

    std::optional<quint16> readHolding(quint16 reg, qint64 nowMs) const;
    std::optional<quint16> readInput(quint16 reg, qint64 nowMs) const;

    // The simulated input of channel k (0..7) in volts or milliamps of its type.
    double input(int k, qint64 nowMs) const;
    ChannelState channelState(int k, qint64 nowMs) const;
    void setOpenLoop(int k, bool open) { m_openLoop[size_t(k)] = open; }

private:
    enum class WriteResult { Done, NoRegister, BadValue };
    WriteResult write(quint16 reg, quint16 value, qint64 nowMs, bool &storedChanged);
    void powerUp(qint64 nowMs);
    const AnalogRange &rangeOf(int k) const;
    quint16 physical(int k, qint64 nowMs) const;
    quint16 temperature(qint64 nowMs) const;

    RegisterMap m_stored;
    std::array<bool, kChannels> m_openLoop{};
    std::array<InputLevel, kChannels> m_levels{};
    std::array<double, kChannels> m_level{}; // position in the span, 0..1
    std::array<double, kChannels> m_phase{};
    quint32 m_seed;
    std::mt19937 m_rng;
    bool m_answerBroadcasts = true;

    quint8 m_address = 1;
    LineSettings m_line;
    quint16 m_randomId = 0;
    qint64 m_powerUpMs = 0;
    std::optional<qint64> m_downUntilMs;
};
