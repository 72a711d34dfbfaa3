/*
 * Turns a typed station list into numbers and back. Parse() takes all or nothing: the first bad or
 * repeated item ends it with a message in *error, which is left alone on success. Text() writes a
 * valid list in a form that Parse() reads back in the same order.
 */
#include "stationlist.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
// Shorter runs are listed one by one.
constexpr int kShortestRange = 3;
} // namespace

std::optional<QList<int>> StationList::Parse(const QString &text, QString *error)
{
    QList<int> stations;
    const QString bad = QCoreApplication::translate(
        "StationList", "站号列表无效: %1 (例如 1-3,5,7, 站号 %2 至 %3)");
    for (const QString &part : text.split(u',')) {
        const QString item = part.trimmed();
        const qsizetype dash = item.indexOf(u'-');
        bool okFirst = false;
        bool okLast = false;
        // An empty item fails toInt(), so "", "1,,2" and "-5" are refused; so is "1-3-5", whose
        // second half is "3-5".
        const int first = (dash < 0 ? item : item.left(dash)).trimmed().toInt(&okFirst);
        const int last = dash < 0 ? first : item.mid(dash + 1).trimmed().toInt(&okLast);
        if (!okFirst || (dash >= 0 && !okLast) || first < kFirstStationAddress ||
            last > kLastStationAddress || first > last) {
            *error = bad.arg(item).arg(kFirstStationAddress).arg(kLastStationAddress);
            return std::nullopt;
        }
        for (int s = first; s <= last; ++s) {
            if (stations.contains(s)) {
                *error = QCoreApplication::translate("StationList", "站号 %1 出现了两次").arg(s);
                return std::nullopt;
            }
            stations << s;
        }
    }
    if (stations.size() > kMaxStations) {
        *error = QCoreApplication::translate("StationList", "最多 %1 个站号").arg(kMaxStations);
        return std::nullopt;
    }
    return stations;
}

QString StationList::Text(const QList<int> &stations)
{
    QStringList parts;
    for (qsizetype i = 0; i < stations.size();) {
        // Runs count only upward: 1,2,3,5 gives "1-3,5", while 3,2,1 is listed singly, since the
        // order matters.
        qsizetype j = i;
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1)
            ++j;
        if (j - i + 1 >= kShortestRange) {
            parts << QStringLiteral("%1-%2").arg(stations[i]).arg(stations[j]);
            i = j + 1;
        } else {
            // Only one station is taken from a short run; the rest is measured again.
            parts << QString::number(stations[i]);
            ++i;
        }
    }
    return parts.join(u',');
}
