#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// The UUCP lock-file convention that minicom, picocom and QSerialPort follow: while a program
// uses /dev/ttyUSB0, the file <dir>/LCK..ttyUSB0 names its process. A device under a sub-folder
// of /dev is named with '_' for '/' (LCK..pts_3). The tool writes its lock under the device's
// own name, with symbolic links resolved, and respects a lock under any name the device has:
// a program given /dev/serial/by-id/... may lock that name instead.
//
// The tool writes the HDB layout with QLockFile's two further lines, "PID\nprogram\nhost\n",
// and keeps an flock on its file while the port is open, as QLockFile does: HDB readers take
// the first line, and no QLockFile program removes a file that someone holds an flock on.
class UucpLock
{
public:
    enum class Result { Taken, HeldByOther, StaleKept, NoLockDirectory };
    // A holder that names no process that could be checked: an flock on the file without a
    // readable process id, a file being written (empty or partial and young), one we may not
    // read.
    static constexpr pid_t kUnknownHolder = -1;
    // A lock file this young without a whole first line is taken as still being written.
    static constexpr int kYoungLockSeconds = 10;

    // Who holds a device's lock files, as far as they tell.
    struct Holder
    {
        pid_t pid = 0;      // nobody, a process id, or kUnknownHolder
        QString lockPath;   // the file that names it; for staleError the file left behind
        QString program;    // the holder's command name, when /proc shows it
        int staleError = 0; // the device's own lock file is stale but cannot be removed: why
    };

    // /run/lock when it exists, else /var/lock.
    static QString defaultDirectory();
    // The lock file of a device path, in `directory`.
    static QString lockFilePath(const QString &directory, const QString &devicePath);
    // Every lock file that may name the device: lockFilePath's first, then one per link to it
    // (devicePath itself when it is one, and every link under devDir, its serial/by-id and
    // serial/by-path folders among them), under the link's path below devDir and under its
    // file name, as programs given the link write it.
    static QStringList lockFilePaths(const QString &directory, const QString &devicePath,
                                     const QString &devDir = QStringLiteral("/dev"));

    // Who holds the lock file: 0 nobody (no file, or a stale one), its process id, or
    // kUnknownHolder. Reads only. Knows the HDB text layout (the id alone, or with
    // QLockFile's lines) and the old binary one (the id as a 4-byte integer). A file that
    // names a zombie, or this process without this process's flock on it (an earlier
    // process's id, reused), is stale.
    static pid_t holder(const QString &lockPath);
    // The first live holder among the files; a stale file is removed, under an flock as
    // QLockFile removes one, and so is a temporary file of another program's acquire
    // (<lock>.PID) whose process has gone. A stale file of the device's own name (the first)
    // that stays gives staleError.
    static Holder liveHolder(const QStringList &lockPaths);
    // Creates the first lock file for this process, atomically, with an flock on it that
    // `*lockFd` keeps until release. A live holder of any of them (this process too, for
    // another open) keeps it, a stale first file that cannot be removed gives StaleKept, and
    // a directory that cannot be written NoLockDirectory.
    static Result acquire(const QStringList &lockPaths, Holder *holder = nullptr,
                          int *lockFd = nullptr);
    // Removes the lock file when it names this process, and closes lockFd (its flock with it).
    static void release(const QString &lockPath, int lockFd = -1);
    // What this process writes: "      1234\nht08ctl\nhost\n".
    static QByteArray content();
};
