#pragma once

#include "registers.h"

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QtGlobal>
#include <cstdint>

// Every field of ht08ctl's documents, one row each: its key in the JSON, the read row whose
// register holds it, how apply takes a value for it, and the words people read for it. The
// documents, the reading table, the report, read, apply, diff, check and the records all come
// from these rows; a new field is its row here (and its read row in registers.h).

// The keys, each spelt here once. "raw.zavbus" is the key zavbus of the object raw.
namespace FieldKeys {
inline constexpr QLatin1StringView kStationAddress("station_address");
inline constexpr QLatin1StringView kBaud("baud");
inline constexpr QLatin1StringView kStopBits("stop_bits");
inline constexpr QLatin1StringView kParity("parity");
inline constexpr QLatin1StringView kId("id");
inline constexpr QLatin1StringView kTemperature("temperature");
inline constexpr QLatin1StringView kSensorType("sensor_type");
inline constexpr QLatin1StringView kChannel("channel");
inline constexpr QLatin1StringView kValue("value");
inline constexpr QLatin1StringView kStatus("status");
inline constexpr QLatin1StringView kAnalogType("analog_type");
inline constexpr QLatin1StringView kEnabled("enabled");
inline constexpr QLatin1StringView kUpperLimit("upper_limit");
inline constexpr QLatin1StringView kLowerLimit("lower_limit");
inline constexpr QLatin1StringView kCalibration("calibration");
inline constexpr QLatin1StringView kRawProtocol1("raw.protocol1");
inline constexpr QLatin1StringView kRawProtocol2("raw.protocol2");
inline constexpr QLatin1StringView kRawZavbus("raw.zavbus");
} // namespace FieldKeys

// How apply takes a value for a field; the codec of its read row says what the value means.
enum class WriteRule {
    ReadOnly,    // shown, never written
    Station,     // a whole number; one outside the module's own addresses would lose it
    Entry,       // an entry of the row's list (bt: a rate the module has a code for)
    Switch,      // true or false
    Tenths,      // signed tenths anywhere in the register's span
    Calibration, // signed tenths; the module documents a narrower span (below)
};

// The span the module's tooltip gives for calibrations, in tenths; documentation, not a limit.
inline constexpr int kCalibrationMinTenths = -128;
inline constexpr int kCalibrationMaxTenths = 127;

struct FieldRow
{
    QLatin1StringView key;
    bool perChannel;
    CmdKind kind; // the read row of its register; CmdKind::Write: a field of no register
    WriteRule rule;
    bool comm; // a communication setting: written last, effective after a restart
    // Marked for translation; a name that reads the same in every language is not.
    const char *label;
    const char *unit;       // "" for none
    const char *shortLabel; // the same in every language; null: the label

    constexpr const RegisterRow *row() const { return RowOfKind(kind); }
    // The register (channel 1's for a channel field).
    constexpr std::uint16_t reg() const { return row()->reg; }
    constexpr bool writable() const { return rule != WriteRule::ReadOnly; }
};

// The rows in the order the documents write their keys: the module's, then a channel's.
// clang-format off
inline constexpr FieldRow kFieldTable[] = {
    /* key                          channel  read row                  written               comm   label                                            unit                                 short */
    {FieldKeys::kStationAddress,    false,   CmdKind::StationAddress,  WriteRule::Station,     true,  QT_TRANSLATE_NOOP("ht08ctl", "站地址"),         "",                                  nullptr},
    {FieldKeys::kBaud,              false,   CmdKind::BaudRate,        WriteRule::Entry,       true,  QT_TRANSLATE_NOOP("ht08ctl", "波特率"),         "bit/s",                             nullptr},
    {FieldKeys::kStopBits,          false,   CmdKind::StopBits,        WriteRule::Entry,       true,  QT_TRANSLATE_NOOP("ht08ctl", "停止位"),         QT_TRANSLATE_NOOP("ht08ctl", "位"),  nullptr},
    {FieldKeys::kParity,            false,   CmdKind::Parity,          WriteRule::Entry,       true,  QT_TRANSLATE_NOOP("ht08ctl", "校验"),           "",                                  nullptr},
    {FieldKeys::kId,                false,   CmdKind::RandomId,        WriteRule::ReadOnly,    false, QT_TRANSLATE_NOOP("ht08ctl", "模块 ID"),        "",                                  "ID"},
    {FieldKeys::kTemperature,       false,   CmdKind::ModuleTemp,      WriteRule::ReadOnly,    false, QT_TRANSLATE_NOOP("ht08ctl", "模块温度"),       "°C",                                nullptr},
    {FieldKeys::kSensorType,        false,   CmdKind::SensorType,      WriteRule::Entry,       false, QT_TRANSLATE_NOOP("ht08ctl", "传感器输入类型"), "",                                  nullptr},
    {FieldKeys::kChannel,           true,    CmdKind::Write,           WriteRule::ReadOnly,    false, QT_TRANSLATE_NOOP("ht08ctl", "通道"),           "",                                  nullptr},
    {FieldKeys::kValue,             true,    CmdKind::ReadAll,         WriteRule::ReadOnly,    false, QT_TRANSLATE_NOOP("ht08ctl", "实时物理量"),     QT_TRANSLATE_NOOP("ht08ctl", "工程量"), nullptr},
    {FieldKeys::kStatus,            true,    CmdKind::Write,           WriteRule::ReadOnly,    false, QT_TRANSLATE_NOOP("ht08ctl", "状态"),           "",                                  nullptr},
    {FieldKeys::kAnalogType,        true,    CmdKind::AnalogType,      WriteRule::Entry,       false, QT_TRANSLATE_NOOP("ht08ctl", "模拟量输入类型"), "",                                  nullptr},
    {FieldKeys::kEnabled,           true,    CmdKind::AnalogEnable,    WriteRule::Switch,      false, QT_TRANSLATE_NOOP("ht08ctl", "使能"),           "",                                  nullptr},
    {FieldKeys::kUpperLimit,        true,    CmdKind::UpperLimit,      WriteRule::Tenths,      false, QT_TRANSLATE_NOOP("ht08ctl", "上限"),           QT_TRANSLATE_NOOP("ht08ctl", "工程量"), nullptr},
    {FieldKeys::kLowerLimit,        true,    CmdKind::LowerLimit,      WriteRule::Tenths,      false, QT_TRANSLATE_NOOP("ht08ctl", "下限"),           QT_TRANSLATE_NOOP("ht08ctl", "工程量"), nullptr},
    {FieldKeys::kCalibration,       true,    CmdKind::Calibration,     WriteRule::Calibration, false, QT_TRANSLATE_NOOP("ht08ctl", "满量程校准"),     QT_TRANSLATE_NOOP("ht08ctl", "工程量"), nullptr},
    {FieldKeys::kRawProtocol1,      true,    CmdKind::RawAdP1,         WriteRule::ReadOnly,    false, QT_TRANSLATE_NOOP("ht08ctl", "AD协议1"),        "",                                  nullptr},
    {FieldKeys::kRawProtocol2,      true,    CmdKind::RawAdP2,         WriteRule::ReadOnly,    false, QT_TRANSLATE_NOOP("ht08ctl", "AD协议2"),        "",                                  nullptr},
    {FieldKeys::kRawZavbus,         true,    CmdKind::RawAdZavbus,     WriteRule::ReadOnly,    false, "AD ZAVBUS",                                     "",                                  nullptr},
};
// clang-format on

// The field a read row's register holds; null for a row no document shows.
constexpr const FieldRow *FieldOfKind(int kind)
{
    for (const FieldRow &f : kFieldTable)
        if (f.kind == kind && f.kind != CmdKind::Write)
            return &f;
    return nullptr;
}

// The field of a key ("upper_limit", "raw.zavbus") of the module or a channel; null for none.
inline const FieldRow *FieldOfKey(QAnyStringView key, bool perChannel)
{
    for (const FieldRow &f : kFieldTable)
        if (f.perChannel == perChannel && QAnyStringView(f.key) == key)
            return &f;
    return nullptr;
}
