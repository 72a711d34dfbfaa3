#pragma once

#include <array>
#include <cstdint>

// The tool's view of the module's register map, function codes, device type codes and request
// kinds. Per-channel registers are base + channel position (0 .. kChannelCount - 1).
// The simulator keeps its own register map on purpose: written apart from this one, it is an
// independent check of the tool's requests and decoding, not a copy that agrees by
// construction.

inline constexpr int kChannelCount = 8;

inline constexpr std::uint8_t kFnReadHolding = 0x03;
inline constexpr std::uint8_t kFnReadInput = 0x04;
inline constexpr std::uint8_t kFnWriteSingle = 0x06;

inline constexpr std::uint16_t kRegRawAdP1 = 0x0000; // + k, function 03
inline constexpr std::uint16_t kRegRawAdP2 = 0x0000; // input register + k, function 04
inline constexpr std::uint16_t kRegStationAddress = 0x001E;
inline constexpr std::uint16_t kRegBaudRate = 0x001F; // position in the bt list
inline constexpr std::uint16_t kRegModuleTemp = 0x0020;
inline constexpr std::uint16_t kRegRandomId = 0x0021;
inline constexpr std::uint16_t kRegStopBits = 0x0022;    // 0 "1.0", 1 "1.5", 2 "2.0"
inline constexpr std::uint16_t kRegParity = 0x0023;      // 0 "NONE", 1 "ODD", 2 "EVEN"
inline constexpr std::uint16_t kRegRestart = 0x0025;     // write kRestartGuard
inline constexpr std::uint16_t kRegPhysical = 0x0028;    // + k, eight from here for all
inline constexpr std::uint16_t kRegUpperLimit = 0x003C;  // + k, signed tenths
inline constexpr std::uint16_t kRegLowerLimit = 0x0050;  // + k, signed tenths
inline constexpr std::uint16_t kRegAnalogType = 0x00C8;  // + k, analog type code
inline constexpr std::uint16_t kRegSensorType = 0x00DC;  // one for the module
inline constexpr std::uint16_t kRegResetComm = 0x0109;   // write kResetGuard
inline constexpr std::uint16_t kRegCalibration = 0x017C; // + k, signed tenths
inline constexpr std::uint16_t kRegRawAdZavbus = 0x0190; // + k
inline constexpr std::uint16_t kRegInputEnable = 0x0258; // + k, 0 off, 1 on

// Device codes by list position: Array_type (sensor) and Analog_type1 (analog range).
inline constexpr std::array<std::uint8_t, 10> kSensorTypeCodes = {0x00, 0x01, 0x10, 0x11, 0x12,
                                                                  0x13, 0x14, 0x15, 0x16, 0x17};
inline constexpr std::array<std::uint8_t, 9> kAnalogTypeCodes = {0x2A, 0x2B, 0x2C, 0x2D, 0x2E,
                                                                 0x2F, 0x40, 0x41, 0x42};

// Value of a channel register (physical value, module temperature) that means a sensor fault.
inline constexpr std::int16_t kChannelErrorCode = -2048;

// Request kinds kept in CmdType; the numbers are the tool's own and stay as they are. Written
// CmdKind::ReadAll; a kind converts to its number (an int), so any int can stand for one.
namespace RequestKinds {
enum CmdKind : int {
    Scan = -1, // auto-detect running: replies are not decoded
    Write = 0, // writes and the restart: only the monitor line
    ReadCh1 = 2,
    ReadCh2 = 3,
    ReadCh3 = 4,
    ReadCh4 = 5,
    ReadAll = 6,
    ResetComm = 7,
    ModuleTemp = 8,
    StationAddress = 9,
    BaudRate = 10,
    ReadCh5 = 11,
    ReadCh6 = 12,
    ReadCh7 = 13,
    ReadCh8 = 14,
    RandomId = 15,
    SensorType = 20,
    AnalogType = 21,
    Calibration = 31,
    StopBits = 50,
    Parity = 51,
    UpperLimit = 54,
    LowerLimit = 55,
    AnalogEnable = 56,
    SensorEnable = 57,
    RawAdP1 = 60,
    RawAdP2 = 61,
    RawAdZavbus = 62,
};
} // namespace RequestKinds
using RequestKinds::CmdKind;
