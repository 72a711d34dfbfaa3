#include "stations.h"

#include "registers.h"
#include "stationlist.h"

#include <QCoreApplication>

std::optional<QList<int>> ParseStationList(const QString &text, QString *error)
{
    QString why;
    std::optional<QList<int>> stations =
        StationList::Parse(text, &why, StationList::Bounds{kBroadcastStation});
    if (!stations)
        *error = QCoreApplication::translate("ht08ctl", "--address %1: %2").arg(text, why);
    return stations;
}

QString StationFileName(const QString &pattern, int station)
{
    QString name = pattern;
    return name.replace(kStationPlaceholder, QString::number(station));
}
