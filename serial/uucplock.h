#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// The UUCP lock-file convention that minicom, picocom and QSerialPort follow: while a program
// uses /dev/ttyUSB0, the file <dir>/LCK..ttyUSB0 names its process. A device under a sub-folder
// of /dev is named with '_' for '/' (LCK..pts_3); symbolic links such as /dev/serial/by-id/...
// are resolved first, so that every name of a device meets one lock.
//
// The tool writes the HDB layout with QLockFile's two further lines, "PID\nprogram\nhost\n",
// and keeps an flock on its file while the port is open, as QLockFile does: HDB readers take
// the first line, and no QLockFile program removes a file that someone holds an flock on.
class UucpLock
{
public:
    enum class Result { Taken, HeldByOther, NoLockDirectory };
    // A holder that names no process that could be checked: an flock on the file without a
    // readable process id, a file being written (empty or partial and young), one we may not
    // read.
    static constexpr pid_t kUnknownHolder = -1;
    // A lock file this young without a whole first line is taken as still being written.
    static constexpr int kYoungLockSeconds = 10;

    // /run/lock when it exists, else /var/lock.
    static QString defaultDirectory();
    // The lock file of a device path, in `directory`.
    static QString lockFilePath(const QString &directory, const QString &devicePath);

    // Who holds the lock file: 0 nobody (no file, or a stale one), its process id, or
    // kUnknownHolder. Reads only. Knows the HDB text layout (the id alone, or with
    // QLockFile's lines) and the old binary one (the id as a 4-byte integer).
    static pid_t holder(const QString &lockPath);
    // As holder(); a stale file is removed, under an flock as QLockFile removes one.
    static pid_t liveHolder(const QString &lockPath);
    // Creates the lock file for this process, atomically, with an flock on it that `*lockFd`
    // keeps until release. A live holder (this process too, for another open) keeps it; a
    // directory that cannot be written gives NoLockDirectory.
    static Result acquire(const QString &lockPath, pid_t *holder = nullptr, int *lockFd = nullptr);
    // Removes the lock file when it names this process, and closes lockFd (its flock with it).
    static void release(const QString &lockPath, int lockFd = -1);
    // What this process writes: "      1234\nht08ctl\nhost\n".
    static QByteArray content();
};
