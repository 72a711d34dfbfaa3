/*
 * Derives the rate lists and scan orders from the rows of kKnownRates, so a rate is added or
 * changed there and not here. Lists that follow the module codes walk them from 0 upward; the
 * others walk the rows in table order, which CtlScanRates then sorts.
 */
#include "rates.h"

#include <QStringList>
#include <algorithm>

QList<QString> CombtRateEntries()
{
    QList<QString> out;
    for (const KnownRate &r : kKnownRates)
        out.append(QString::number(r.rate));
    return out;
}

QList<QString> BtRateEntries()
{
    QList<QString> out;
    for (int code = 0; code < ModuleCodeCount(); ++code) {
        const KnownRate *r = RateOfModuleCode(code);
        // Codes 0 and 1 have no row; the placeholder fills their places so that a position in bt
        // stays equal to the module code, as with 9600 at 5.
        out.append(r ? QString::number(r->rate) : QString::fromUtf16(kNoModuleRateEntry));
    }
    return out;
}

std::optional<int> CombtPositionOfSavedCode(int code)
{
    for (std::size_t i = 0; i < kKnownRates.size(); ++i)
        if (kKnownRates[i].savedCode == code)
            return int(i);
    return std::nullopt;
}

std::optional<int> SavedCodeOfCombtPosition(int pos)
{
    if (pos < 0 || pos >= int(kKnownRates.size()))
        return std::nullopt;
    return kKnownRates[std::size_t(pos)].savedCode;
}

QList<int> WindowScanRates()
{
    QList<int> out;
    for (const KnownRate &r : kKnownRates)
        if (r.windowScan)
            out.append(r.rate);
    return out;
}

QList<int> CtlScanRates()
{
    QList<int> up, down;
    for (const KnownRate &r : kKnownRates) {
        if (!r.ctlScan)
            continue;
        (r.rate >= kModuleDefaultRate ? up : down).append(r.rate);
    }
    // The default rate falls in the first half, so the order is 9600, 19200, 38400, 57600, 115200,
    // then 4800, 2400, 1200.
    std::sort(up.begin(), up.end());
    std::sort(down.begin(), down.end(), std::greater<>());
    return up + down;
}

QList<int> ModuleRatesPcCanSet()
{
    QList<int> out;
    for (int code = 0; code < ModuleCodeCount(); ++code)
        if (const KnownRate *r = RateOfModuleCode(code); r && r->pcSide())
            out.append(r->rate);
    return out;
}

QString RateListText(const QList<int> &rates)
{
    QStringList pieces;
    for (int r : rates)
        pieces.append(QString::number(r));
    return pieces.join(u',');
}
