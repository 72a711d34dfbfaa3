#pragma once

#include "reading.h"

#include <QByteArray>
#include <QList>
#include <functional>

// The CSV of readings, the one format of the window's recording and of ht08ctl log: a header
// "time,CH1,…,CH8", then one row per reading, its time in UTC ISO 8601 with milliseconds
// ("2026-01-01T00:00:01.234Z") and each channel's cell: "25.3", "error" for the module's error
// code, empty when there is no value.
class CsvWriter
{
public:
    // Takes the header or one row whole (UTF-8, ending in a line break); false when it could
    // not be kept.
    using Sink = std::function<bool(const QByteArray &row)>;

    explicit CsvWriter(Sink sink) : m_sink(std::move(sink)) {}

    bool writeHeader() { return m_sink(Header()); }
    // Counted when the sink took it.
    bool write(const Reading &reading);
    qint64 rowCount() const { return m_rows; }

    static QByteArray Header();
    static QByteArray Row(const Reading &reading);

    // Several stations of one line in one file: "time,S1.CH1,…,S1.CH8,S2.CH1,…", and each row
    // the stations' cells in that order at the time of the first reading.
    bool writeHeader(const QList<int> &stations) { return m_sink(Header(stations)); }
    bool write(const QList<Reading> &stations);
    static QByteArray Header(const QList<int> &stations);
    static QByteArray Row(const QList<Reading> &stations);

private:
    Sink m_sink;
    qint64 m_rows = 0;
};
