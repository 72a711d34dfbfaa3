#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <dirent.h>

// The /proc folder of process `pid`, or of this process for 0.
inline QString ProcFolder(qint64 pid = 0)
{
    return pid ? QStringLiteral("/proc/%1").arg(pid) : QStringLiteral("/proc/self");
}

// A process's resident memory in KiB (VmRSS), or -1 where /proc does not tell.
inline long ResidentKiB(qint64 pid = 0)
{
    QFile f(ProcFolder(pid) + QStringLiteral("/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The file descriptors a process holds open (for this process, the one that lists them
// included), or -1 where /proc does not tell.
inline int OpenDescriptors(qint64 pid = 0)
{
    DIR *dir = opendir(QFile::encodeName(ProcFolder(pid) + QStringLiteral("/fd")).constData());
    if (!dir)
        return -1;
    int n = 0;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n;
}
