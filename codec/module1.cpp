/*
 * Turns hex text into bytes and back, and numbers into hex digits or register values, and closes
 * frames with a CRC. BuildFrame sends its text through HexTextToBytes and then WithFrameCrc, while
 * CheckFrameCRC recomputes the sum through CalcCRC16. Both paths end in Crc16, so a built frame
 * passes the check. No state is kept between calls.
 */
#include "module1.h"

#include <QList>
#include <cmath>

std::optional<QByteArray> HexTextToBytes(QStringView text, QChar delimiter)
{
    QStringView trimmed = text;
    while (!trimmed.isEmpty() && trimmed.front() == u' ')
        trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && trimmed.back() == u' ')
        trimmed.chop(1);

    QByteArray out;
    for (QStringView piece : trimmed.split(delimiter)) {
        // Two digits at most keep value within 255, so the cast to char below loses no bits.
        if (piece.isEmpty() || piece.size() > 2)
            return std::nullopt;
        int value = 0;
        for (QChar c : piece) {
            const char16_t u = c.unicode();
            int digit = -1;
            if (u >= u'0' && u <= u'9')
                digit = u - u'0';
            else if (u >= u'A' && u <= u'F')
                digit = u - u'A' + 10;
            else if (u >= u'a' && u <= u'f')
                digit = u - u'a' + 10;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
        }
        out.append(char(value));
    }
    return out;
}

std::uint16_t Crc16(const char *data, qsizetype n)
{
    std::uint16_t crc = 0xFFFF;
    for (qsizetype i = 0; i < n; ++i) {
        // Without the cast, a byte of 80 or more could sign-extend and flip the high half of the
        // CRC too.
        crc ^= std::uint8_t(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

void CalcCRC16(const QByteArray &data, qsizetype n, std::uint8_t &crcL, std::uint8_t &crcH)
{
    const std::uint16_t crc = Crc16(data.constData(), qBound<qsizetype>(0, n, data.size()));
    crcL = std::uint8_t(crc & 0xFF);
    crcH = std::uint8_t(crc >> 8);
}

bool CheckFrameCRC(const QByteArray &data, qsizetype count)
{
    // At least one byte must precede the two CRC bytes; this also keeps the indexing below in
    // bounds.
    if (count < 3 || count > data.size())
        return false;
    std::uint8_t lo = 0, hi = 0;
    CalcCRC16(data, count - 2, lo, hi);
    return std::uint8_t(data[count - 2]) == lo && std::uint8_t(data[count - 1]) == hi;
}

QString BytesToHexText(const QByteArray &data)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(data.size() * 3);
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i)
            out += u' ';
        const auto b = std::uint8_t(data[i]);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0xF]);
    }
    return out;
}

QString TwoDigitHex(double value)
{
    // nearbyint rounds halves to even under the default rounding mode.
    const double r = std::isfinite(value) ? std::nearbyint(value) : 0.0;
    // fmod comes first so that a huge value fits the integer cast; it keeps the sign, and the mask
    // wraps it: -300 gives -44, then D4.
    const auto low = std::uint8_t(static_cast<long long>(std::fmod(r, 256.0)) & 0xFF);
    return QStringLiteral("%1").arg(low, 2, 16, QLatin1Char('0')).toUpper();
}

std::optional<std::uint16_t> TenthsToRegister(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::nearbyint(value * 10.0);
    // Tested after rounding: 3276.7 gives 32767 and passes, 3276.8 is refused.
    if (r < -32768.0 || r > 32767.0)
        return std::nullopt;
    // Goes through the signed type because converting a negative double straight to unsigned is
    // undefined; -1.5 becomes -15, stored as FFF1.
    return std::uint16_t(std::int16_t(r));
}

QByteArray WithFrameCrc(QByteArray bytes)
{
    // Taken before the appends, which would otherwise change the bytes being summed.
    const std::uint16_t crc = Crc16(bytes.constData(), bytes.size());
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

std::optional<QByteArray> BuildFrame(QStringView hexText)
{
    const auto bytes = HexTextToBytes(hexText, u' ');
    if (!bytes)
        return std::nullopt;
    return WithFrameCrc(*bytes);
}
