#include "csvrecorder.h"

bool CsvRecorder::open(const QString &path, QString *error)
{
    m_writer = NewWriter();
    if (!m_file.open(path) || !m_writer.writeHeader()) {
        *error = FileErrorText(m_file.error());
        m_file.close();
        return false;
    }
    return true;
}

bool CsvRecorder::write(const Reading &reading, QString *error)
{
    if (!m_file.isOpen())
        return false;
    if (m_writer.write(reading))
        return true;
    *error = FileErrorText(m_file.error());
    m_file.close();
    return false;
}

CsvWriter CsvRecorder::NewWriter()
{
    return CsvWriter([this](const QByteArray &row) { return m_file.append(row); });
}

void CsvRecorder::close()
{
    m_file.close();
}
