#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

// The largest input file read: a snapshot is a few kilobytes.
inline constexpr qint64 kMaxInputFileBytes = 1 << 20;

// Reads a whole input file of at most maxBytes; false with the reason (name included) when it
// cannot be read or is larger.
bool ReadInputFile(const QString &path, QByteArray *data, QString *error,
                   qint64 maxBytes = kMaxInputFileBytes);

// Where strict JSON went wrong; line and column count from 1, the column in characters.
struct JsonProblem
{
    int line = 0;
    int column = 0;
    QString what;
    QString text() const; // "第 3 行第 7 列: …"
};

// JSON as its standard has it and nothing more: UTF-8 without a byte-order mark, no duplicate
// key in an object, numbers in JSON's own form (no .5, 5., +1, NaN, 0x10), no raw control
// character inside a string, only JSON's white space, a limited depth. A U+FEFF inside a string
// is a character of it, as written or escaped (a key that begins with one is another key).
// None when it is good.
std::optional<JsonProblem> CheckStrictJson(const QByteArray &text);

// The document after the strict check; empty with the problem's text in error otherwise.
QJsonDocument ParseStrictJson(const QByteArray &text, QString *error);
