#pragma once

#include "reading.h"

#include <QFile>
#include <QString>

// Records readings as ht08ctl log does: a header "time,CH1,…,CH8", then one row per reading,
// each row flushed as it is written, so that a crash loses at most the row being written.
class CsvRecorder
{
public:
    // Starts a new file (an existing one is replaced) with its header; false with the reason.
    bool open(const QString &path, QString *error);
    // Appends one row; false with the reason when the file refuses it (the recording stops).
    bool write(const Reading &reading, QString *error);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    qint64 rowCount() const { return m_rows; }

    static QString Header();
    static QString Row(const Reading &reading);

private:
    bool put(const QString &text, QString *error);

    QFile m_file;
    qint64 m_rows = 0;
};
