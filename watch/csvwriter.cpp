#include "csvwriter.h"

#include "values.h"

#include <QDateTime>
#include <QString>

namespace {
const QString kTimeColumn = QStringLiteral("time");
const QString kErrorCell = QStringLiteral("error");

QString CellText(const ChannelValue &value)
{
    switch (value.state) {
    case ChannelValue::State::Value:
        return TenthsText(value.tenths);
    case ChannelValue::State::Error:
        return kErrorCell;
    case ChannelValue::State::Missing:
    case ChannelValue::State::Refused:
    case ChannelValue::State::Short:
        break;
    }
    return {};
}
} // namespace

QByteArray CsvWriter::Header()
{
    QString h = kTimeColumn;
    for (int k = 1; k <= kChannelCount; ++k)
        h += QStringLiteral(",CH%1").arg(k);
    return (h + u'\n').toUtf8();
}

QByteArray CsvWriter::Row(const Reading &reading)
{
    return Row(QList<Reading>{reading});
}

QByteArray CsvWriter::Header(const QList<int> &stations)
{
    QString h = kTimeColumn;
    for (const int station : stations)
        for (int k = 1; k <= kChannelCount; ++k)
            h += QStringLiteral(",S%1.CH%2").arg(station).arg(k);
    return (h + u'\n').toUtf8();
}

QByteArray CsvWriter::Row(const QList<Reading> &stations)
{
    const qint64 timeMs = stations.isEmpty() ? 0 : stations.first().timeMs;
    QString line = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
    for (const Reading &reading : stations)
        for (const ChannelValue &v : reading.channels)
            line += u',' + CellText(v);
    return (line + u'\n').toUtf8();
}

bool CsvWriter::write(const QList<Reading> &stations)
{
    if (!m_sink(Row(stations)))
        return false;
    ++m_rows;
    return true;
}

bool CsvWriter::write(const Reading &reading)
{
    if (!m_sink(Row(reading)))
        return false;
    ++m_rows;
    return true;
}
