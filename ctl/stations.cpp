#include "stations.h"

#include "registers.h"

#include <QCoreApplication>
#include <QStringList>

std::optional<QList<int>> ParseStationList(const QString &text, QString *error)
{
    auto bad = [&](const QString &why) {
        *error = QCoreApplication::translate("ht08ctl", "--address %1: %2").arg(text, why);
        return std::nullopt;
    };
    const QString range =
        QCoreApplication::translate("ht08ctl", "站地址应为 %1..%2 (列表和范围, 如 1-3,5,7)")
            .arg(kBroadcastStation)
            .arg(kLastStationAddress);
    QList<int> out;
    for (const QString &piece : text.split(u',')) {
        const QStringList ends = piece.split(u'-');
        bool ok1 = false, ok2 = true;
        const int a = ends[0].trimmed().toInt(&ok1);
        const int b = ends.size() == 2 ? ends[1].trimmed().toInt(&ok2) : a;
        if (!ok1 || !ok2 || ends.size() > 2 || a > b || a < kBroadcastStation ||
            b > kLastStationAddress)
            return bad(range);
        for (int s = a; s <= b; ++s) {
            if (out.contains(s))
                return bad(QCoreApplication::translate("ht08ctl", "站地址 %1 给了不止一次").arg(s));
            out << s;
        }
    }
    if (out.size() > 1 && out.contains(kBroadcastStation))
        return bad(QCoreApplication::translate("ht08ctl", "站地址 0 (广播) 只能单独给出"));
    return out;
}

QString StationFileName(const QString &pattern, int station)
{
    QString name = pattern;
    return name.replace(kStationPlaceholder, QString::number(station));
}
