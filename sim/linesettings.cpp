/*
 * Converts between the module's baud codes and rates, works out how long one byte takes on the
 * wire, and puts line settings into words. Both lookups search kModuleBaudRates, and charTimeUs
 * builds on bitsPerChar. lineMismatch sets the tool's side against the module's and returns the
 * first difference it meets, so the order of its tests decides which reason is reported.
 */
#include "linesettings.h"

std::optional<quint32> baudForCode(quint16 code)
{
    // The size test comes first, so a code past 11 never indexes the table.
    if (code >= kModuleBaudRates.size() || kModuleBaudRates[code] == 0)
        return std::nullopt;
    return kModuleBaudRates[code];
}

std::optional<quint16> codeForBaud(quint32 baud)
{
    // A baud of 0 must match nothing, or it would find code 0; 9600 gives code 5.
    for (quint16 code = 0; code < kModuleBaudRates.size(); ++code)
        if (baud != 0 && kModuleBaudRates[code] == baud)
            return code;
    return std::nullopt;
}

double bitsPerChar(const LineSettings &line)
{
    double bits = 1 + 8;
    if (line.parity != Parity::None)
        bits += 1;
    switch (line.stop) {
    case StopBits::One:
        bits += 1;
        break;
    case StopBits::OneAndHalf:
        bits += 1.5;
        break;
    case StopBits::Two:
        bits += 2;
        break;
    }
    return bits;
}

qint64 charTimeUs(const LineSettings &line)
{
    if (line.baud == 0)
        return 0;
    // 9600 baud without parity and with one stop bit: 10 bits * 1e6 / 9600 = 1041.67, rounded to
    // 1042.
    return qRound64(bitsPerChar(line) * 1e6 / line.baud);
}

QString describeLine(const LineSettings &line)
{
    // Indexed by the enums' numeric values, so the order here must follow Parity and StopBits.
    static const char parity[] = {'N', 'O', 'E'};
    static const char *const stop[] = {"1", "1.5", "2"};
    return QStringLiteral("%1 8%2%3")
        .arg(line.baud)
        .arg(QLatin1Char(parity[int(line.parity)]))
        .arg(QLatin1String(stop[int(line.stop)]));
}

QString ToolLine::describe() const
{
    if (!valid)
        return QStringLiteral("unreadable");
    QString s = QStringLiteral("%1 %2%3%4")
                    .arg(outSpeed)
                    .arg(dataBits)
                    .arg(QLatin1Char(parity ? (oddParity ? 'O' : 'E') : 'N'))
                    .arg(twoStopBits ? 2 : 1);
    if (inSpeed != 0 && inSpeed != outSpeed)
        s += QStringLiteral(" (in %1)").arg(inSpeed);
    if (echo)
        s += QStringLiteral(" echo");
    return s;
}

QString lineMismatch(const ToolLine &tool, const LineSettings &module)
{
    if (!tool.valid)
        return QStringLiteral("tool side settings unreadable");
    if (tool.outSpeed != module.baud || (tool.inSpeed != 0 && tool.inSpeed != module.baud))
        return QStringLiteral("baud rate differs");
    if (tool.dataBits != 8)
        return QStringLiteral("data bits differ");
    const bool moduleTwo = module.stop != StopBits::One;
    if (tool.twoStopBits != moduleTwo)
        return QStringLiteral("stop bits differ");
    if (tool.echo)
        return QStringLiteral("tool side echoes input (not in raw mode)");
    return {};
}
