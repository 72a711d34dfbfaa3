#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// This process's resident memory in KiB (VmRSS), or -1 where /proc does not tell.
inline long ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}
