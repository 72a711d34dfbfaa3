/*
 * Turns a channel's text into a value in signed tenths, and values and times into the text of CSV
 * cells.
 */
#include "reading.h"

#include "values.h"

#include <QDateTime>
#include <cmath>
#include <limits>

ChannelValue ChannelValueOfText(QStringView text, QStringView errorText)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (t == errorText)
        return {ChannelValue::State::Error, 0};
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Rounded before the range check, as tenths are what is stored: "25.36" gives 253.6 and is
    // kept as 254, while "4000" gives 40000, too large for 16 bits, and yields the default value.
    const double tenths = std::round(v * 10);
    if (!ok || tenths < std::numeric_limits<std::int16_t>::min() ||
        tenths > std::numeric_limits<std::int16_t>::max())
        return {};
    return {ChannelValue::State::Value, std::int16_t(tenths)};
}

QString CsvCellText(const ChannelValue &value)
{
    switch (value.state) {
    case ChannelValue::State::Missing:
        return {};
    case ChannelValue::State::Error:
        return QStringLiteral("error");
    case ChannelValue::State::Value:
        break;
    }
    return TenthsText(value.tenths);
}

QString CsvTimeText(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
}
