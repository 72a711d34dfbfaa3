#pragma once

#include <QString>
#include <sys/types.h>

// The UUCP lock-file convention that minicom, picocom and QSerialPort follow: while a program
// uses /dev/ttyUSB0, the file <dir>/LCK..ttyUSB0 holds its process id in decimal. A device
// under a sub-folder of /dev is named with '_' for '/' (LCK..pts_3); symbolic links such as
// /dev/serial/by-id/... are resolved first, so that every name of a device meets one lock.
class UucpLock
{
public:
    enum class Result { Taken, HeldByOther, NoLockDirectory };

    // /run/lock when it exists, else /var/lock.
    static QString defaultDirectory();
    // The lock file of a device path, in `directory`.
    static QString lockFilePath(const QString &directory, const QString &devicePath);

    // The process holding the lock file, 0 when none does. A file whose process is gone (or
    // that names none) is stale and removed.
    static pid_t liveHolder(const QString &lockPath);
    // Creates the lock file for this process, atomically. A live holder (this process too, for
    // another open) keeps it; a directory that cannot be written gives NoLockDirectory.
    static Result acquire(const QString &lockPath, pid_t *holder = nullptr);
    // Removes the lock file when it names this process.
    static void release(const QString &lockPath);
};
