/*
 * Turns a station list typed by a user into addresses and back into compact text. Parse expands
 * comma-separated items in order and stops at the first bad one, so a caller gets the full list or
 * none. Text folds ascending neighbours into ranges without sorting.
 */
#include "stationlist.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
// Shorter runs are listed one by one.
constexpr int kShortestRange = 3;
} // namespace

std::optional<QList<int>> StationList::Parse(const QString &text, QString *error, Bounds bounds)
{
    // The error text is written only on failure; success leaves it untouched.
    auto bad = [&](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    QList<int> stations;
    for (const QString &part : text.split(u',')) {
        const QString item = part.trimmed();
        const qsizetype dash = item.indexOf(u'-');
        bool okFirst = false;
        bool okLast = false;
        const int first = (dash < 0 ? item : item.left(dash)).trimmed().toInt(&okFirst);
        const int last = dash < 0 ? first : item.mid(dash + 1).trimmed().toInt(&okLast);
        // Empty items fail here as non-numbers, as does "-5", whose left part is empty. Checking
        // the limits before the loop also keeps a huge range from being expanded.
        if (!okFirst || (dash >= 0 && !okLast) || first < bounds.lowest ||
            last > kLastStationAddress || first > last)
            return bad(QCoreApplication::translate("StationList",
                                                   "站地址应为 %1..%2 (列表和范围, 如 1-3,5,7)")
                           .arg(bounds.lowest)
                           .arg(kLastStationAddress));
        for (int s = first; s <= last; ++s) {
            if (stations.contains(s))
                return bad(
                    QCoreApplication::translate("StationList", "站地址 %1 给了不止一次").arg(s));
            stations << s;
        }
    }
    // Runs after expansion, so a 0 inside a range such as "0-3" is caught too.
    if (stations.size() > 1 && stations.contains(kBroadcastStation))
        return bad(QCoreApplication::translate("StationList", "站地址 0 (广播) 只能单独给出"));
    if (stations.size() > bounds.most)
        return bad(QCoreApplication::translate("StationList", "最多 %1 个站地址").arg(bounds.most));
    return stations;
}

QString StationList::Text(const QList<int> &stations)
{
    QStringList parts;
    for (qsizetype i = 0; i < stations.size();) {
        qsizetype j = i;
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1)
            ++j;
        // 5,6 is too short a run: 5 is written alone, then the scan restarts at 6.
        if (j - i + 1 >= kShortestRange) {
            parts << QStringLiteral("%1-%2").arg(stations[i]).arg(stations[j]);
            i = j + 1;
        } else {
            parts << QString::number(stations[i]);
            ++i;
        }
    }
    return parts.join(u',');
}
