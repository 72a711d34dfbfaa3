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

// Read at once, so that a file Qt cannot parse is known from the first access on (Qt reports
// that to the first reader of a file only).
std::unique_ptr<QSettings> userSettings();

// Why the settings file could not be read or written, as a line for the user; empty when
// nothing is wrong or when the same trouble was told already in this run (so it is said once,
// not at every save). Call after reading, or after sync(). A file Qt cannot parse is not to
// be written (it would be replaced by what Qt made of it, losing what the user wrote).
QString SettingsProblemOnce(const QSettings &settings);
// Whether what `settings` holds is the user's file: it could be opened and parsed (a value
// missing from it then is missing, not lost). For a store made by userSettings().
bool SettingsRead(const QSettings &settings);
// Whether writing `settings` keeps the user's file whole: it was read without trouble (reads
// it first if nothing was read yet).
bool SettingsWritable(QSettings &settings);
