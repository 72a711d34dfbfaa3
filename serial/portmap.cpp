#include "portmap.h"

#include "settings.h"
#include "sio.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {
int comNumber(const QString &key)
{
    static const QRegularExpression re(QStringLiteral("^\\s*COM(\\d{1,3})\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(key);
    if (!m.hasMatch())
        return 0;
    const int n = m.captured(1).toInt();
    return (n >= 1 && n <= kLastComPort) ? n : 0;
}
} // namespace

QMap<int, QString> PortMap::parse(const QString &text)
{
    QMap<int, QString> out;
    for (const QString &entry : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0)
            continue;
        const int n = comNumber(entry.left(eq));
        const QString path = entry.mid(eq + 1).trimmed();
        if (n && !path.isEmpty())
            out.insert(n, path);
    }
    return out;
}

QMap<int, QString> PortMap::defaults(const QString &devDir, const QMap<int, QString> &taken)
{
    QMap<int, QString> out = taken;
    int next = 1;
    auto place = [&](const QString &path) {
        while (out.contains(next))
            ++next;
        if (next <= kLastComPort)
            out.insert(next, path);
    };
    for (const char *stem : {"ttyS", "ttyUSB", "ttyACM"}) {
        for (int i = 0;; ++i) {
            const QString path = devDir + u'/' + QLatin1String(stem) + QString::number(i);
            if (!QFileInfo::exists(path))
                break;
            place(path);
        }
    }
    return out;
}

PortMap PortMap::fromEnvironment()
{
    if (qEnvironmentVariableIsSet("HT08_PORTS"))
        return PortMap(parse(qEnvironmentVariable("HT08_PORTS")));

    QMap<int, QString> fromSettings;
    auto settings = userSettings();
    settings->beginGroup(QStringLiteral("Ports"));
    for (const QString &key : settings->childKeys()) {
        const int n = comNumber(key);
        const QString path = settings->value(key).toString().trimmed();
        if (n && !path.isEmpty())
            fromSettings.insert(n, path);
    }
    settings->endGroup();
    return PortMap(defaults(QStringLiteral("/dev"), fromSettings));
}
