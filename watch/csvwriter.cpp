/*
 * Turns readings into CSV lines and hands each finished line to a sink, counting those it accepts.
 * Headers and rows are built separately, so they match only if the caller passes the stations in
 * the same order to both.
 */
#include "csvwriter.h"

#include "values.h"

#include <QDateTime>
#include <QString>

namespace {
const QString kTimeColumn = QStringLiteral("time");
const QString kErrorCell = QStringLiteral("error");

// States without a number or an error give an empty cell. The caller still writes the comma, so
// later channels stay in their columns.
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

// UTC keeps the times in step when local clocks change for summer time.
QString TimeCell(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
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
    QString line = TimeCell(reading.timeMs);
    for (const ChannelValue &v : reading.channels)
        line += u',' + CellText(v);
    return (line + u'\n').toUtf8();
}

QByteArray CsvWriter::HeaderForStations(const QList<int> &stations)
{
    // One station gets plain channel names. Stations 1 and 5 give "time", then S1.CH1 to S1.CH8,
    // then S5.CH1 to S5.CH8.
    if (stations.size() == 1)
        return Header();
    QString h = kTimeColumn;
    for (int station : stations) {
        for (int k = 1; k <= kChannelCount; ++k)
            h += QStringLiteral(",S%1.CH%2").arg(station).arg(k);
    }
    return (h + u'\n').toUtf8();
}

QByteArray CsvWriter::RowForStations(const QList<StationReading> &round)
{
    if (round.isEmpty())
        return {};
    if (round.size() == 1)
        return Row(round.front().reading);
    // One time serves the whole row: the first station's.
    QString line = TimeCell(round.front().reading.timeMs);
    for (const StationReading &r : round) {
        for (const ChannelValue &v : r.reading.channels)
            line += u',' + CellText(v);
    }
    return (line + u'\n').toUtf8();
}

bool CsvWriter::write(const QList<StationReading> &round)
{
    if (!m_sink(RowForStations(round)))
        return false;
    // A refused row is not counted.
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
