#pragma once

#include "fieldtable.h"
#include "link.h"
#include "reading.h"
#include "registers.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// A writable key of the JSON: a field whose rule writes it (fieldtable.h).
using SettingKey = FieldRow;

// The writable fields in the order apply writes them: the communication settings last.
const QList<SettingKey> &SettingKeys();
const SettingKey *FindSettingKey(const QString &name, bool perChannel);

// Read-only keys a snapshot holds; apply ignores them.
bool IsReadOnlyKey(const QString &name, bool perChannel);

// A field's register as the JSON shows it; null when it holds no value of the field. range is the
// channel's Analog_type1 position for a raw count (-1: none).
QJsonValue FieldValue(const FieldRow &field, std::uint16_t word, int range = -1);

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
