/*
 * Reads the saved line count as trimmed decimal text: "50" gives 100, "abc" or nothing gives
 * 20000.
 */
#include "monitorhistory.h"

#include <algorithm>

int MonitorHistory::LinesOfSetting(const QVariant &saved)
{
    if (!saved.isValid())
        return kDefaultLines;
    bool ok = false;
    const qlonglong n = saved.toString().trimmed().toLongLong(&ok, 10);
    if (!ok)
        return kDefaultLines;
    return int(std::clamp<qlonglong>(n, kMinLines, kMaxLines));
}
