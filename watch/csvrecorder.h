#pragma once

#include "reading.h"
#include "rowfile.h"

#include <QString>

// Records readings as ht08ctl log does: a header "time,CH1,…,CH8", then one row per reading,
// each row written whole and synced (RowFile), so that a crash, a full disk or a size limit
// never leaves half a row.
class CsvRecorder
{
public:
    // Starts a new file (an existing one is replaced) with its header; false with the reason.
    bool open(const QString &path, QString *error);
    // Appends one row; false with the reason (FileErrorText) when the file refuses it: the file
    // ends with its last whole row and the recording stops.
    bool write(const Reading &reading, QString *error);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.path(); }
    qint64 rowCount() const { return m_rows; }

    static QString Header();
    static QString Row(const Reading &reading);

private:
    bool put(const QString &text, QString *error);

    RowFile m_file;
    qint64 m_rows = 0;
};
