#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// Frame routines: hex command text <-> bytes, CRC-16/MODBUS, frame check.
// Pure functions: no I/O, no message boxes.

// "01 03 00 28" -> bytes. Leading and trailing spaces are ignored. A text with an empty piece
// (two delimiters in a row, or nothing at all) or a piece that is not a hex number 0..FF
// gives no result.
std::optional<QByteArray> HexTextToBytes(QStringView text, QChar delimiter = u' ');

// CRC over data[0 .. n-1], preset FFFF, polynomial A001 (reflected), no final XOR.
std::uint16_t Crc16(const char *data, qsizetype n);
// The same CRC over the first n bytes of an array (n clamped to its size), as two bytes.
void CalcCRC16(const QByteArray &data, qsizetype n, std::uint8_t &crcL, std::uint8_t &crcH);

// True when the first count bytes end in the CRC of the bytes before them, low byte first.
bool CheckFrameCRC(const QByteArray &data, qsizetype count);

// Bytes as two uppercase hex digits each, joined with single spaces.
QString BytesToHexText(const QByteArray &data);

// A number as two uppercase hex digits: rounded (halves to even), low byte of its
// two's complement. 7 -> "07", 300 -> "2C", -1 -> "FF".
QString TwoDigitHex(double value);

// A typed quantity as a signed-tenths register: value x 10 rounded (halves to even).
// No result when the product does not fit a 16-bit signed number or is not finite.
std::optional<std::uint16_t> TenthsToRegister(double value);

// The bytes with their CRC appended, low byte first: a ready frame.
QByteArray WithFrameCrc(QByteArray bytes);
// Hex command text + its CRC as a ready frame; no result for a text that does not convert.
std::optional<QByteArray> BuildFrame(QStringView hexText);
//
// cAutoComm offers four of these under its own names (GetCRC, CheckCRC, GetHEXString,
// GetByteArrForHexString); those are aliases of the routines here, not copies.
