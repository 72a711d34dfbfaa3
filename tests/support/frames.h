#pragma once

// Frames for tests that play the module's side of the line.

#include "module1.h"

#include <QByteArray>
#include <QString>

// The frame with its CRC appended, low byte first.
inline QByteArray WithCrc(QByteArray f)
{
    const std::uint16_t crc = Crc16(f.constData(), f.size());
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}

// "01 03 00 28" as bytes; the text is the test's own, so always well formed.
inline QByteArray Hex(const char *text)
{
    return *HexTextToBytes(QString::fromLatin1(text));
}
