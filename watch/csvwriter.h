#pragma once

#include "reading.h"

#include <QByteArray>
#include <QList>
#include <functional>

// The CSV of readings, the one format of the window's recording and of ht08ctl log: a header
// "time,CH1,…,CH8", then one row per reading, its time in UTC ISO 8601 with milliseconds
// ("2026-01-01T00:00:01.234Z") and each channel's cell: "25.3", "error" for the module's error
// code, empty when there is no value. Several stations read in a round share a row: the header
// "time,S1.CH1,…,S1.CH8,S2.CH1,…", the row's time that of the round's first reading; one station
// alone keeps the header and rows of a single module.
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
    bool writeHeader(const QList<int> &stations) { return m_sink(HeaderForStations(stations)); }
    bool write(const QList<StationReading> &round);
    qint64 rowCount() const { return m_rows; }

    static QByteArray Header();
    static QByteArray Row(const Reading &reading);
    // The columns of `stations` in their order; one station: Header().
    static QByteArray HeaderForStations(const QList<int> &stations);
    // A round's readings, in the order of the header's stations; one: Row(). Empty for none.
    static QByteArray RowForStations(const QList<StationReading> &round);

private:
    Sink m_sink;
    qint64 m_rows = 0;
};
