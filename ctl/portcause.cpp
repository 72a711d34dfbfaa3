/*
 * Classifies the result of opening a serial port and gives the Chinese text shown for it. A probe
 * opens the port, closes it again if that worked, and hands the code to the classifier, which
 * looks at the file system when the code alone does not decide.
 */
#include "portcause.h"

#include <QFile>
#include <unistd.h>

PortState OpenFailureCause(int sioCode, const QString &device)
{
    switch (sioCode) {
    case SIO_OK:
        return PortState::Free;
    case SIO_BUSY:
        return PortState::Busy;
    case SIO_BADPORT:
        return PortState::Gone;
    default:
        break;
    }
    // The library folds every other errno into one code; a second look tells permission apart.
    const QByteArray path = QFile::encodeName(device);
    // A node that exists but denies reading or writing means permission; an empty path or a
    // missing node stays Other.
    if (!path.isEmpty() && ::access(path.constData(), F_OK) == 0 &&
        ::access(path.constData(), R_OK | W_OK) != 0)
        return PortState::NoPermission;
    return PortState::Other;
}

QString PortStateText(PortState state)
{
    switch (state) {
    case PortState::Free:
        return QStringLiteral("空闲");
    case PortState::Busy:
        return QStringLiteral("串口被占用");
    case PortState::NoPermission:
        return QStringLiteral("没有权限打开串口 (请将用户加入 dialout 组)");
    case PortState::Gone:
        return QStringLiteral("串口不存在");
    case PortState::Other:
        break;
    }
    return QStringLiteral("无法打开串口");
}

PortState ProbePort(SerialLibrary &lib, int port, const QString &device)
{
    const int r = lib.sio_open(port);
    if (r == SIO_OK)
        lib.sio_close(port);
    return OpenFailureCause(r, device);
}
