#pragma once

#include "csvwriter.h"
#include "reading.h"
#include "rowfile.h"

#include <QString>

// Records readings to a file in the CSV of CsvWriter, as ht08ctl log does: each row written
// whole and synced (RowFile), so that a crash, a full disk or a size limit never leaves half
// a row.
class CsvRecorder
{
public:
    CsvRecorder() : m_writer(NewWriter()) {}

    // Starts a new file (an existing one is replaced) with its header; false with the reason.
    bool open(const QString &path, QString *error);
    // Appends one row; false with the reason (FileErrorText) when the file refuses it: the file
    // ends with its last whole row and the recording stops.
    bool write(const Reading &reading, QString *error);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.path(); }
    qint64 rowCount() const { return m_writer.rowCount(); }

private:
    // Rows go to the file.
    CsvWriter NewWriter();

    RowFile m_file;
    CsvWriter m_writer;
};
