/*
 * Opens the per-user INI store and remembers by file name which files could not be opened or
 * parsed. userSettings() fills the two sets under a mutex, and the later questions join them with
 * the object's own status, so a parse failure met by one object also counts for later ones on the
 * same file. Names are not taken out again during the run.
 */
#include "settings.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

Q_LOGGING_CATEGORY(lcSettings, "ht08.settings")

namespace {
struct SettingsTrouble
{
    QMutex mutex;
    QSet<QString> unparseable; // files whose first read failed
    QSet<QString> unreadable;  // files that could not be opened when read
    bool formatTold = false;
    bool accessTold = false;
};

SettingsTrouble &trouble()
{
    static SettingsTrouble t;
    return t;
}

// The caller must hold the mutex; it is not recursive, so locking it here would deadlock.
bool Unparseable(const QSettings &settings)
{
    return settings.status() == QSettings::FormatError ||
           trouble().unparseable.contains(settings.fileName());
}
} // namespace

std::unique_ptr<QSettings> userSettings()
{
    auto settings =
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                    applicationSettingsName(), applicationSettingsName());
    settings->childGroups(); // Qt reads the file at the first access
    if (settings->status() == QSettings::FormatError) {
        QMutexLocker lock(&trouble().mutex);
        trouble().unparseable.insert(settings->fileName());
    } else if (settings->status() == QSettings::AccessError) {
        QMutexLocker lock(&trouble().mutex);
        trouble().unreadable.insert(settings->fileName());
    }
    return settings;
}

QString SettingsProblemOnce(const QSettings &settings)
{
    SettingsTrouble &t = trouble();
    QMutexLocker lock(&t.mutex);
    QString text;
    if (Unparseable(settings)) {
        // exchange() returns the old value: false the first time, true afterwards. The flag stands
        // for the kind of trouble, so a second file with the same kind stays silent.
        if (std::exchange(t.formatTold, true))
            return {};
        text = QCoreApplication::translate("Settings", "设置文件格式错误, 设置不会保存: %1")
                   .arg(settings.fileName());
    } else if (settings.status() == QSettings::AccessError) {
        if (std::exchange(t.accessTold, true))
            return {};
        text = QCoreApplication::translate("Settings", "设置文件无法读写, 设置不会保存: %1")
                   .arg(settings.fileName());
    } else {
        return {};
    }
    qCWarning(lcSettings).noquote() << text;
    return text;
}

bool SettingsRead(const QSettings &settings)
{
    QMutexLocker lock(&trouble().mutex);
    // An object without an error of its own still fails here if an earlier one could not open the
    // file.
    return !Unparseable(settings) && settings.status() != QSettings::AccessError &&
           !trouble().unreadable.contains(settings.fileName());
}

bool SettingsWritable(QSettings &settings)
{
    QMutexLocker lock(&trouble().mutex);
    return !Unparseable(settings);
}
