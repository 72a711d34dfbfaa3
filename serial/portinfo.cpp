/*
 * Gathers what sysfs and the udev links tell about a port, without opening it. The path is first
 * resolved to the real node; the node's name leads into the tty class folder for the USB text, and
 * its full path is matched against the targets of the by-id links. A path that does not resolve
 * comes back with only the device filled in.
 */
#include "portinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString readAttribute(const QDir &dir, const char *name)
{
    QFile f(dir.filePath(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(256)).trimmed();
}

// The USB device that carries the tty: the nearest folder above it with an idVendor.
QString usbDescription(const QString &ttyDeviceDir)
{
    constexpr int kMaxLevels = 8;
    QDir dir(ttyDeviceDir);
    for (int level = 0; level < kMaxLevels && dir.exists(); ++level) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor")))) {
            const QString maker = readAttribute(dir, "manufacturer");
            const QString product = readAttribute(dir, "product");
            QString text = (maker + u' ' + product).trimmed();
            // A USB device need not carry name strings. Then the ids stand in: 1234 and 5678 give
            // "USB 1234:5678".
            if (text.isEmpty())
                text = QStringLiteral("USB %1:%2")
                           .arg(readAttribute(dir, "idVendor"), readAttribute(dir, "idProduct"));
            return text;
        }
        if (!dir.cdUp())
            break;
    }
    return {};
}
} // namespace

PortInfo DescribePort(const QString &devicePath, const QString &ttyClassDir, const QString &byIdDir)
{
    PortInfo info;
    info.device = devicePath;
    const QString real = QFileInfo(devicePath).canonicalFilePath();
    if (real.isEmpty())
        return info;
    const QString ttyName = QFileInfo(real).fileName();
    const QString deviceDir =
        QFileInfo(ttyClassDir + u'/' + ttyName + QStringLiteral("/device")).canonicalFilePath();
    if (!deviceDir.isEmpty())
        info.description = usbDescription(deviceDir);

    const QDir byId(byIdDir);
    // QDir::System is needed because the links lead to device nodes, which QDir::Files alone
    // leaves out.
    for (const QFileInfo &link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.isSymLink() && link.canonicalFilePath() == real) {
            info.byId = link.absoluteFilePath();
            break;
        }
    }
    return info;
}
