#include "csvrecorder.h"

QString CsvRecorder::Header()
{
    QString h = QStringLiteral("time");
    for (int k = 1; k <= kChannelCount; ++k)
        h += QStringLiteral(",CH%1").arg(k);
    return h + u'\n';
}

QString CsvRecorder::Row(const Reading &reading)
{
    QString line = CsvTimeText(reading.timeMs);
    for (const ChannelValue &v : reading.channels)
        line += u',' + CsvCellText(v);
    return line + u'\n';
}

bool CsvRecorder::open(const QString &path, QString *error)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = m_file.errorString();
        return false;
    }
    m_rows = 0;
    return put(Header(), error);
}

bool CsvRecorder::write(const Reading &reading, QString *error)
{
    if (!m_file.isOpen())
        return false;
    if (!put(Row(reading), error))
        return false;
    ++m_rows;
    return true;
}

bool CsvRecorder::put(const QString &text, QString *error)
{
    const QByteArray bytes = text.toUtf8();
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        *error = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

void CsvRecorder::close()
{
    if (m_file.isOpen())
        m_file.close();
}
