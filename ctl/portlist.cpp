#include "commands.h"
#include "portcause.h"
#include "posixserial.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kSysfsLevels = 6;

QString ReadSysfs(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// What the kernel says about the device: a USB adapter's maker and product, or the driver.
QString Description(const QString &device)
{
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return {};
    QString dir =
        QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(name)).canonicalFilePath();
    if (dir.isEmpty())
        return {};
    const QString driver = QFileInfo(dir + QStringLiteral("/driver")).canonicalFilePath();
    for (int i = 0; i < kSysfsLevels && dir.size() > 1; ++i) {
        const QString product = ReadSysfs(dir + QStringLiteral("/product"));
        if (!product.isEmpty()) {
            const QString maker = ReadSysfs(dir + QStringLiteral("/manufacturer"));
            return maker.isEmpty() ? product : maker + u' ' + product;
        }
        dir = QFileInfo(dir).path();
    }
    return QFileInfo(driver).fileName();
}

// The /dev/serial/by-id link that leads to the device, if any.
QString ById(const QString &device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    const QDir dir(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo &link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (!target.isEmpty() && link.canonicalFilePath() == target)
            return link.fileName();
    return {};
}

} // namespace

int CmdPorts(CommandContext &c)
{
    const QMap<int, QString> &devices = c.ports.map().devices();
    if (devices.isEmpty()) {
        c.console.err(QStringLiteral("ht08ctl ports: the port map is empty"));
        return ExitCode::Line;
    }
    PosixSerialLibrary lib(c.ports.map());
    QString text;
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        const PortState state = ProbePort(lib, it.key(), it.value());
        QStringList cols = {QStringLiteral("COM%1").arg(it.key()), it.value(),
                            PortStateText(state)};
        const QString desc = Description(it.value());
        const QString byId = ById(it.value());
        if (!desc.isEmpty() || !byId.isEmpty())
            cols << (desc.isEmpty() ? QStringLiteral("-") : desc);
        if (!byId.isEmpty())
            cols << byId;
        text += cols.join(u'\t') + u'\n';
    }
    c.console.out(text);
    return ExitCode::Done;
}
