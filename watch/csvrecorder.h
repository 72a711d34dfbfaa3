#pragma once

#include "csvwriter.h"
#include "reading.h"
#include "rowfile.h"

#include <QList>
#include <QString>
#include <functional>

// Records readings to a file in the CSV of CsvWriter, as ht08ctl log does: each row written
// whole and synced (RowFile), so that a crash, a full disk or a size limit never leaves half
// a row.
class CsvRecorder
{
public:
    CsvRecorder() : m_writer(NewWriter()) {}

    // Starts a new file (an existing one is replaced) with its header; false with the reason.
    bool open(const QString &path, QString *error);
    // The same with a column for each channel of each station (CsvWriter::HeaderForStations);
    // one station gives the file of open().
    bool open(const QString &path, const QList<int> &stations, QString *error);
    // Appends one row; false with the reason (FileErrorText) when the file refuses it: the file
    // ends with its last whole row and the recording stops.
    bool write(const Reading &reading, QString *error);
    // A round's readings in the file's columns: a station the round lacks has empty cells, one
    // the file has no columns for is left out, a round of none of them writes no row. A file
    // opened without stations takes the round's first reading.
    bool write(const QList<StationReading> &round, QString *error);
    const QList<int> &stations() const { return m_stations; }
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.path(); }
    qint64 rowCount() const { return m_writer.rowCount(); }

private:
    // Rows go to the file.
    CsvWriter NewWriter();

    bool writeRow(const std::function<bool()> &write, QString *error);

    RowFile m_file;
    QList<int> m_stations;
    CsvWriter m_writer;
};
