#pragma once

#include "link.h"
#include "reading.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Where a reading was made.
struct LineInfo
{
    QString port;   // as given: "COM3" or a device path
    QString device; // the device path
    LineParams line;
    int address = 1;
};

// "ht08ctl 1.1"
QString ToolName();

// The module and channels parts of the JSON from what was read. Each key the module did not
// answer is null, with a line in warnings naming it.
QJsonObject ModuleDocument(const RegisterImage &image, QStringList *warnings);
// The JSON of a snapshot: time, tool, line, module, channels.
QJsonObject SnapshotDocument(const QDateTime &time, const LineInfo &line,
                             const QJsonObject &moduleDocument);
QJsonObject LineObject(const LineInfo &line);
// "none", "odd", "even": the line's parity as --parity and the JSON write it.
QString ParityName(LineParity p);

// The reading as a table for people: the module, then one row per channel with the raw counts
// converted by the channel's analog type.
QString ReadingTable(const RegisterImage &image, const QJsonObject &moduleDocument);

// Cells a text takes on a terminal: CJK characters two, others one.
int DisplayWidth(const QString &s);

// Rows as columns padded for a terminal (CJK characters take two cells), the first row a header.
QString TextTable(const QList<QStringList> &rows);

// The JSON as text, indented, keys in the documented order (QJsonDocument would sort them).
QByteArray JsonText(const QJsonValue &value);

// A JSON value as a short text: strings bare, null as "null".
QString ValueText(const QJsonValue &v);

// ISO 8601 in UTC with milliseconds: 2026-12-31T08:00:00.123Z
QString IsoTime(const QDateTime &time);
