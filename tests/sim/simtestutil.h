#pragma once

#include "module1.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Request frames and reply fields for the simulator's tests.
namespace SimTest {

inline QByteArray withCrc(QByteArray pdu)
{
    const quint16 crc = Crc16(pdu.constData(), pdu.size());
    pdu.append(char(crc & 0xFF));
    pdu.append(char(crc >> 8));
    return pdu;
}

inline QByteArray request(quint8 station, quint8 function, quint16 a, quint16 b)
{
    QByteArray p;
    p.append(char(station));
    p.append(char(function));
    p.append(char(a >> 8));
    p.append(char(a & 0xFF));
    p.append(char(b >> 8));
    p.append(char(b & 0xFF));
    return withCrc(p);
}

inline quint16 wordAt(const QByteArray &f, int at)
{
    return quint16(quint8(f[at]) << 8 | quint8(f[at + 1]));
}

// Register values of a read reply (function 03/04), empty for anything else.
inline QList<quint16> replyWords(const QByteArray &f)
{
    QList<quint16> words;
    if (f.size() < 5 || (quint8(f[1]) & 0x80))
        return words;
    for (int i = 0; i < quint8(f[2]) / 2 && 3 + 2 * i + 1 < f.size(); ++i)
        words << wordAt(f, 3 + 2 * i);
    return words;
}

// Exception code of an exception reply, 0 otherwise.
inline int exceptionCode(const QByteArray &f)
{
    return f.size() == 5 && (quint8(f[1]) & 0x80) ? quint8(f[2]) : 0;
}

} // namespace SimTest
