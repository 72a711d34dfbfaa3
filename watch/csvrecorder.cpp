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
    m_rows = 0;
    if (!m_file.open(path)) {
        *error = FileErrorText(m_file.error());
        return false;
    }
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
    if (m_file.append(text.toUtf8()))
        return true;
    *error = FileErrorText(m_file.error());
    m_file.close();
    return false;
}

void CsvRecorder::close()
{
    m_file.close();
}
