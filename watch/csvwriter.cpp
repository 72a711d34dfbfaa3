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
    QString line =
        QDateTime::fromMSecsSinceEpoch(reading.timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
    for (const ChannelValue &v : reading.channels)
        line += u',' + CellText(v);
    return (line + u'\n').toUtf8();
}

bool CsvWriter::write(const Reading &reading)
{
    if (!m_sink(Row(reading)))
        return false;
    ++m_rows;
    return true;
}
