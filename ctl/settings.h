#pragma once

#include "link.h"
#include "reading.h"
#include "registers.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The writable keys of the JSON: where each lives, how its value maps to its register.
struct SettingKey
{
    enum class Kind {
        StationAddress, // whole number 1..247
        Baud,           // bt entry the serial library can open
        StopBits,       // usart_stop entry
        Parity,         // usart_PS entry
        SensorType,     // Array_type entry
        AnalogType,     // Analog_type1 entry
        Enable,         // true / false
        Limit,          // signed tenths
        Calibration,    // signed tenths; the module documents -12.8 .. 12.7
    };
    const char *name;
    Kind kind;
    bool comm;              // a communication setting: written last, effective after a restart
    const RegisterRow *row; // the register table's row of the key
    std::uint16_t reg;      // the row's: per channel the base, channel position added
    bool perChannel;
};

const QList<SettingKey> &SettingKeys();
const SettingKey *FindSettingKey(const QString &name, bool perChannel);

// Read-only keys a snapshot holds; apply ignores them.
bool IsReadOnlyKey(const QString &name, bool perChannel);

// The register's value as the JSON shows it; null when it is not a valid value of the key.
QJsonValue SettingValue(const SettingKey &key, std::uint16_t word);
// A JSON value as the register's value, or an error message when the register cannot hold
// it. A value the register holds but the module does not document carries a warning; one that
// would leave the module out of a PC's reach carries the reason it must not be written.
struct SettingWord
{
    std::optional<std::uint16_t> word;
    QString error;
    QString warning;
    QString unreachable;
};
SettingWord SettingWordOf(const SettingKey &key, const QJsonValue &value);

// The PC-side line that talks to a module whose communication registers hold these values.
std::optional<LineParams> LineForModule(std::uint16_t baudPos, std::uint16_t stopPos,
                                        std::uint16_t parityPos);

// One register a settings file wants changed.
struct SettingWrite
{
    const SettingKey *key;
    int channel; // 0..7, or -1 for the module
    std::uint16_t reg;
    std::uint16_t word;
    QString unreachable;  // why writing it would lose the module; apply refuses such a change
    QString path() const; // "module.baud", "CH3.analog_type"
};

// A checked settings file: every write it asks for, before comparing with the module.
struct SettingsFile
{
    QList<SettingWrite> writes;
    QStringList errors;   // each names its key; empty when the file is good
    QStringList warnings; // each names its key: values past the module's documented ranges,
                          // keys without a value (null), left as the module has them
};
SettingsFile ParseSettingsFile(const QByteArray &json);
