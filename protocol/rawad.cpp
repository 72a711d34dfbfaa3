/*
 * Converts a raw 16-bit count into a count text and a caption with its unit. The request kind
 * picks one of three tables and the input range picks the row, which says how Value scales the
 * count. ConvertRawAd handles the special words first, then scales, rounds and limits;
 * RawAdCountText reuses its count text and falls back to a plain number when there is no
 * conversion.
 */
#include "rawad.h"

#include "registers.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

enum class Scale {
    Offset,   // (u - 32767) x m / 32767
    Unsigned, // u x m / 65535
    Signed,   // s x m / 32767
    Raised,   // u x m / 65535 + z
    Div,      // s / d (u / d for Unsigned4)
    Unsigned4,
    ZRaised, // s x m / d + z
};

struct Row
{
    Scale scale;
    int m;
    // Divisor for Div, Unsigned4 and ZRaised. It is 0 in rows of the other scales, so a row moved
    // to one of these three needs a divisor too.
    int d;
    int z;
    const char *unit;
    // Bounds the caption on both sides, at +limit and -limit.
    double limit;               // 0: none
    const char *open = nullptr; // word of 7FF0, for translation in "RawAd"
    const char *over = nullptr; // word of 7FFF
};

// Each table has one row per input range, in the order of the Analog_type1 entries; the range is
// used directly as the index.
constexpr int kRanges = 9;

// clang-format off
const Row kProtocol1[kRanges] = {
    {Scale::Offset, 5, 0, 0, "V", 0},
    {Scale::Offset, 5, 0, 0, "V", 5},
    {Scale::Raised, 4, 0, 1, "V", 0},
    {Scale::Offset, 10, 0, 0, "V", 0},
    {Scale::Offset, 10, 0, 0, "V", 10},
    {Scale::Raised, 8, 0, 2, "V", 0},
    {Scale::Offset, 20, 0, 0, "mA", 20},
    {Scale::Offset, 20, 0, 0, "mA", 20},
    {Scale::Raised, 16, 0, 4, "mA", 0},
};

const Row kProtocol2[kRanges] = {
    {Scale::Unsigned, 5, 0, 0, "V", 0},
    {Scale::Signed, 5, 0, 0, "V", 5},
    {Scale::Raised, 4, 0, 1, "V", 0},
    {Scale::Unsigned, 10, 0, 0, "V", 0},
    {Scale::Signed, 10, 0, 0, "V", 10},
    {Scale::Raised, 8, 0, 2, "V", 0},
    {Scale::Unsigned, 20, 0, 0, "mA", 0},
    {Scale::Signed, 20, 0, 0, "mA", 20},
    {Scale::Raised, 16, 0, 4, "mA", 0},
};

const Row kZavbus[kRanges] = {
    {Scale::Unsigned4, 1, 10000, 0, "V", 0},
    {Scale::Div, 1, 1000, 0, "V", 0},
    {Scale::ZRaised, 4, 50000, 1, "V", 0, QT_TRANSLATE_NOOP("RawAd", "开路"), QT_TRANSLATE_NOOP("RawAd", "超限")},
    {Scale::Div, 1, 1000, 0, "V", 0},
    {Scale::Div, 1, 1000, 0, "V", 0},
    {Scale::ZRaised, 8, 10000, 2, "V", 0, QT_TRANSLATE_NOOP("RawAd", "开路"), QT_TRANSLATE_NOOP("RawAd", "超限")},
    {Scale::Div, 1, 1000, 0, "mA", 0},
    {Scale::Div, 1, 1000, 0, "mA", 0},
    {Scale::ZRaised, 16, 20000, 4, "mA", 0, QT_TRANSLATE_NOOP("RawAd", "开路"), QT_TRANSLATE_NOOP("RawAd", "短路")},
};
// clang-format on

double Value(const Row &r, int u, int s)
{
    switch (r.scale) {
    case Scale::Offset:
        // Count 32767 is zero: with m = 5, count 0 gives -5 and 65535 gives just over 5.
        return double((u - 32767) * r.m) / 32767.0;
    case Scale::Unsigned:
        return double(u * r.m) / 65535.0;
    case Scale::Signed:
        return double(s * r.m) / 32767.0;
    case Scale::Raised:
        return double(u * r.m) / 65535.0 + r.z;
    case Scale::Div:
        return double(s) / r.d;
    case Scale::Unsigned4:
        return double(u) / r.d;
    case Scale::ZRaised:
        // The product is made double before dividing, so fractions survive: 10000 x 16 / 20000 + 4
        // = 12 mA.
        return double(s * r.m) / r.d + r.z;
    }
    return 0;
}

// Rounded to the given decimals; a value that rounds to zero is written without a sign.
QString Format(double v, int decimals)
{
    QString t = QString::number(v, 'f', decimals);
    // A value of -0.0004 becomes "-0.000" at three decimals and is shown as "0.000".
    if (t.startsWith(u'-') && t.mid(1).toDouble() == 0)
        t.remove(0, 1);
    return t;
}

// The leading number of a caption, up to its unit.
double CaptionNumber(const QString &caption, const char *unit)
{
    // The number was written by QString::number with a decimal point, so it is read back in the C
    // locale whatever the user's locale is. Chopping by byte length works because the units are
    // plain ASCII.
    return QLocale::c().toDouble(QStringView(caption).chopped(qsizetype(qstrlen(unit))));
}

} // namespace

QString RawAdCountText(CmdKind cmdType, std::uint16_t u, int range)
{
    if (const auto reading = ConvertRawAd(cmdType, u, range))
        return reading->countText;
    // With no valid range the word is still shown: 0xFFFF reads as -1 for RawAdZavbus and as 65535
    // for the other kinds.
    return QString::number(cmdType == CmdKind::RawAdZavbus ? int(std::int16_t(u)) : int(u));
}

std::optional<RawAdReading> ConvertRawAd(CmdKind cmdType, std::uint16_t u, int range)
{
    if (range < 0 || range >= kRanges)
        return std::nullopt;
    const Row *table = nullptr;
    switch (cmdType) {
    case CmdKind::RawAdP1:
        table = kProtocol1;
        break;
    case CmdKind::RawAdP2:
        table = kProtocol2;
        break;
    case CmdKind::RawAdZavbus:
        table = kZavbus;
        break;
    default:
        return std::nullopt;
    }
    const Row &row = table[range];
    const int s = std::int16_t(u);
    const bool zavbus = cmdType == CmdKind::RawAdZavbus;

    RawAdReading out;
    // Set before the early returns below, so an open or over-range reading still carries its
    // count. Unsigned4 is the one RawAdZavbus scale whose count is shown unsigned.
    out.countText = QString::number(zavbus && row.scale != Scale::Unsigned4 ? s : int(u));
    // Only rows that carry a word treat this count as a state; in a Div row with d = 1000 the same
    // count is an ordinary 32.752.
    if (row.open && s == 0x7FF0) {
        out.caption = QCoreApplication::translate("RawAd", row.open);
        return out;
    }
    if (row.over && s == 0x7FFF) {
        out.caption = QCoreApplication::translate("RawAd", row.over);
        return out;
    }

    const int decimals = row.scale == Scale::Unsigned4 ? 4 : 3;
    const QLatin1String unit(row.unit);
    out.caption = Format(Value(row, u, s), decimals) + unit;
    if (row.limit > 0) {
        // Compares the rounded caption, not the exact value, so what is shown stays within the
        // limit. For Offset with m = 20, count 65535 rounds to 20.001 and becomes 20.000mA, while
        // with m = 5 it already rounds to 5.000 and is left alone.
        if (CaptionNumber(out.caption, row.unit) > row.limit)
            out.caption = Format(row.limit, decimals) + unit;
        if (CaptionNumber(out.caption, row.unit) < -row.limit)
            out.caption = Format(-row.limit, decimals) + unit;
    }
    return out;
}
