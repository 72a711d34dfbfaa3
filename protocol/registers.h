#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

// The tool's view of the module's register map, function codes, device type codes and request
// kinds. Per-channel registers are base + channel position (0 .. kChannelCount - 1).
// The simulator keeps its own register map on purpose: written apart from this one, it is an
// independent check of the tool's requests and decoding, not a copy that agrees by
// construction.

inline constexpr int kChannelCount = 8;

// The station addresses a module can be reached at by itself; 0 is the broadcast address,
// which every module on the line executes and none answers.
inline constexpr int kBroadcastStation = 0;
inline constexpr int kFirstStationAddress = 1;
inline constexpr int kLastStationAddress = 247;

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

// What each register means: one row per read button of the window, in the order of the
// button list. The window's request plans and decoding, and ht08ctl's reads and documents,
// all come from these rows; a new read button is its row here and its controls in the form.
// What ht08ctl's documents show of a row, under which key, is the row's field (fieldtable.h).
//
// Columns: the button; its request kind (CmdType, the number is the tool's own and stays); the
// function; the register (channel 1's for a per-channel row); which registers a click asks for
// (Scope); how the content reads (Codec); what a click does before its request (Steps); and the
// control the reply fills, its name in the form ("CH%1": channel %1's box).
// clang-format off
#define HT08_READ_TABLE(X) \
    /* button    kind            no. function        register           scope   codec       steps         box */ \
    X(Command8,  ReadCh1,        2,  kFnReadHolding, kRegPhysical + 0,  Module, Value,      BlankFirst,   u"CH1") \
    X(Command9,  ReadCh2,        3,  kFnReadHolding, kRegPhysical + 1,  Module, Value,      BlankFirst,   u"CH2") \
    X(Command10, ReadCh3,        4,  kFnReadHolding, kRegPhysical + 2,  Module, Value,      BlankFirst,   u"CH3") \
    X(Command11, ReadCh4,        5,  kFnReadHolding, kRegPhysical + 3,  Module, Value,      BlankFirst,   u"CH4") \
    X(Command31, ReadCh5,        11, kFnReadHolding, kRegPhysical + 4,  Module, Value,      BlankFirst,   u"CH5") \
    X(Command30, ReadCh6,        12, kFnReadHolding, kRegPhysical + 5,  Module, Value,      BlankFirst,   u"CH6") \
    X(Command29, ReadCh7,        13, kFnReadHolding, kRegPhysical + 6,  Module, Value,      BlankFirst,   u"CH7") \
    X(Command28, ReadCh8,        14, kFnReadHolding, kRegPhysical + 7,  Module, Value,      BlankFirst,   u"CH8") \
    X(Command12, ReadAll,        6,  kFnReadHolding, kRegPhysical,      Every,  Value,      BlankFirst,   u"CH%1") \
    X(Command20, StationAddress, 9,  kFnReadHolding, kRegStationAddress,Module, Word,       BlankFirst,   u"fhGPRSaddr") \
    X(Command7,  BaudRate,       10, kFnReadHolding, kRegBaudRate,      Module, Rate,       BlankFirst,   u"bt") \
    X(Command25, ModuleTemp,     8,  kFnReadHolding, kRegModuleTemp,    Module, Value,      NoBlank,      u"NtcTemp") \
    X(Command58, RandomId,       15, kFnReadHolding, kRegRandomId,      Module, Word,       BlankFirst,   u"random_ID") \
    X(Command65, StopBits,       50, kFnReadHolding, kRegStopBits,      Module, List,       BlankFirst,   u"usart_stop") \
    X(Command57, Parity,         51, kFnReadHolding, kRegParity,        Module, List,       BlankFirst,   u"usart_PS") \
    X(Command27, SensorType,     20, kFnReadHolding, kRegSensorType,    Module, SensorCode, BlankFirst,   u"Array_type") \
    X(Command51, UpperLimit,     54, kFnReadHolding, kRegUpperLimit,    Chosen, Tenths,     BlankChecked, u"Conversion_H") \
    X(Command49, LowerLimit,     55, kFnReadHolding, kRegLowerLimit,    Chosen, Tenths,     BlankChecked, u"Conversion_L") \
    X(Command2,  Calibration,    31, kFnReadHolding, kRegCalibration,   Chosen, Tenths,     BlankFirst,   u"just1") \
    X(Command40, AnalogType,     21, kFnReadHolding, kRegAnalogType,    Chosen, AnalogCode, BlankChecked, u"Analog_type1") \
    X(Command43, AnalogEnable,   56, kFnReadHolding, kRegInputEnable,   Chosen, Switch,     BlankChecked, u"CV_EN") \
    X(Command44, SensorEnable,   57, kFnReadHolding, kRegInputEnable,   Chosen, Switch,     BlankChecked, u"Sensor_EN") \
    X(Command47, RawAdP1,        60, kFnReadHolding, kRegRawAdP1,       Chosen, RawAd,      BlankBefore,  u"CH_data16Bit") \
    X(Command46, RawAdP2,        61, kFnReadInput,   kRegRawAdP2,       Chosen, RawAd,      BlankBefore,  u"CH_data16BitX2") \
    X(Command52, RawAdZavbus,    62, kFnReadHolding, kRegRawAdZavbus,   Chosen, RawAd,      BlankBefore,  u"CH_data16BitZV")
// clang-format on

// Request kinds kept in CmdType: the reads' from the table, and the few others. The numbers are
// the tool's own and stay as they are. Written CmdKind::ReadAll; a kind converts to its number
// (an int), so any int can stand for one.
namespace RequestKinds {
#define HT08_KIND_ENUMERATOR(button, kind, number, ...) kind = number,
enum CmdKind : int {
    Scan = -1,     // auto-detect running: replies are not decoded
    Write = 0,     // writes and the restart: only the monitor line
    ResetComm = 7, // the reset of the communication parameters: its echo says it worked
    HT08_READ_TABLE(HT08_KIND_ENUMERATOR)
};
#undef HT08_KIND_ENUMERATOR
} // namespace RequestKinds
using RequestKinds::CmdKind;

// Which registers a read asks for.
enum class Scope {
    Module, // the one register of the row
    Chosen, // the chosen channel's: the row's register + the channel position
    Every,  // every channel's, in one request
};

// How a register's content reads.
enum class Codec {
    Value,      // signed tenths; the channel error code is "错误" (JSON null)
    Tenths,     // signed tenths, every value a number
    Word,       // unsigned, 0 .. 65535
    List,       // the position in the box's list
    Rate,       // a module baud code: the position in bt; ht08ctl shows its rate
    Switch,     // 0 off, 1 on: the position in the box's list; ht08ctl shows false / true
    SensorCode, // a sensor type code: a position in Array_type
    AnalogCode, // an analog type code: a position in Analog_type1
    RawAd,      // a raw AD count, converted by the kind and the input range (rawad.h)
};

// What a read's click does before its request goes, in order. A failed channel check (Chosen
// rows) ends the click there. Blanking a list clears its choice; a raw AD row also shows "---"
// in MAV as it blanks its box.
enum class Steps {
    BlankFirst,   // blank, set CmdType, check the channel
    BlankChecked, // set CmdType, check the channel, blank
    BlankBefore,  // set CmdType, blank, check the channel
    NoBlank,      // set CmdType, check the channel
};

struct RegisterRow
{
    const char *button;
    CmdKind kind;
    std::uint8_t function;
    std::uint16_t reg;
    Scope scope;
    Codec codec;
    Steps steps;
    const char16_t *box;

    constexpr bool perChannel() const { return scope != Scope::Module; }
    // Registers one request of the row asks for.
    constexpr int count() const { return scope == Scope::Every ? kChannelCount : 1; }
    constexpr bool isList() const
    {
        return codec == Codec::List || codec == Codec::Rate || codec == Codec::Switch ||
               codec == Codec::SensorCode || codec == Codec::AnalogCode;
    }
};

#define HT08_READ_ROW(button, kind, number, function, reg, scope, codec, steps, box)               \
    RegisterRow{#button,      CmdKind::kind, function,     reg,                                    \
                Scope::scope, Codec::codec,  Steps::steps, box},
inline constexpr RegisterRow kRegisterTable[] = {HT08_READ_TABLE(HT08_READ_ROW)};
#undef HT08_READ_ROW
inline constexpr int kReadRowCount = int(std::size(kRegisterTable));

// The row of a read kind; null for the other kinds.
constexpr const RegisterRow *RowOfKind(int kind)
{
    for (const RegisterRow &r : kRegisterTable)
        if (r.kind == kind)
            return &r;
    return nullptr;
}
