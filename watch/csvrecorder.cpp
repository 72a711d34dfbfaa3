/*
 * Joins a CsvWriter, which forms the rows, to a RowFile, which stores them. open() fixes the
 * station columns, and write() fits each round to them before the writer passes the row to the
 * file. A row the file refuses closes it, which ends the recording.
 */
#include "csvrecorder.h"

#include <algorithm>

bool CsvRecorder::open(const QString &path, QString *error)
{
    return open(path, {}, error);
}

bool CsvRecorder::open(const QString &path, const QList<int> &stations, QString *error)
{
    m_writer = NewWriter();
    m_stations = stations;
    if (!m_file.open(path) ||
        !(stations.isEmpty() ? m_writer.writeHeader() : m_writer.writeHeader(stations))) {
        *error = FileErrorText(m_file.error());
        m_file.close();
        return false;
    }
    return true;
}

bool CsvRecorder::write(const Reading &reading, QString *error)
{
    return writeRow([&] { return m_writer.write(reading); }, error);
}

bool CsvRecorder::write(const QList<StationReading> &round, QString *error)
{
    if (round.isEmpty())
        return true;
    if (m_stations.isEmpty())
        return write(round.front().reading, error);
    // A round of none of the file's stations (a read of another by hand) is no row of it.
    const bool any = std::any_of(round.begin(), round.end(), [this](const StationReading &r) {
        return m_stations.contains(r.station);
    });
    if (!any)
        return true;
    QList<StationReading> row;
    // The row follows the file's columns, not the round's order: with columns for 1, 2 and 3, a
    // round of 3 and 1 gives 1, an empty 2, then 3.
    for (int station : m_stations) {
        StationReading cell{station, {}};
        cell.reading.timeMs = round.front().reading.timeMs;
        for (const StationReading &r : round) {
            if (r.station == station) {
                cell = r;
                break;
            }
        }
        row << cell;
    }
    // The row's time is the round's.
    row.front().reading.timeMs = round.front().reading.timeMs;
    return writeRow([&] { return m_writer.write(row); }, error);
}

bool CsvRecorder::writeRow(const std::function<bool()> &write, QString *error)
{
    // No reason is set here, so callers check isOpen() first.
    if (!m_file.isOpen())
        return false;
    if (write())
        return true;
    *error = FileErrorText(m_file.error());
    m_file.close();
    return false;
}

// The writer's sink holds this recorder's address, so a copied or moved recorder would need a
// writer of its own.
CsvWriter CsvRecorder::NewWriter()
{
    return CsvWriter([this](const QByteArray &row) { return m_file.append(row); });
}

void CsvRecorder::close()
{
    m_file.close();
}
