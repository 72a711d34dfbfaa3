#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The per-user settings store, keyed by the program's application name.
// On Linux: ~/.config/HT08 调试软件 V1.1/HT08 调试软件 V1.1.ini (XDG_CONFIG_HOME honoured).
inline const QString &applicationSettingsName()
{
    static const QString name = QStringLiteral("HT08 调试软件 V1.1");
    return name;
}

inline std::unique_ptr<QSettings> userSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       applicationSettingsName(), applicationSettingsName());
}
