#include "opencause.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

OpenCause OpenCauseFromErrno(int err)
{
    switch (err) {
    case 0:
        return OpenCause::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO: // a hung-up line, or a pseudo-terminal whose master has gone
        return OpenCause::Gone;
    case EBUSY:
    case EAGAIN: // also EWOULDBLOCK, from flock
        return OpenCause::Busy;
    case EACCES:
    case EPERM:
    case EROFS:
        return OpenCause::Permission;
    default:
        return OpenCause::Other;
    }
}

OpenError OpenErrorFromErrno(int err, const QString &detail)
{
    return OpenError{OpenCauseFromErrno(err), err, detail};
}

QString OpenCauseText(const OpenError &error)
{
    switch (error.cause) {
    case OpenCause::Gone:
        return QCoreApplication::translate("OpenCause", "串口不存在或已被拔出");
    case OpenCause::Busy:
        return QCoreApplication::translate("OpenCause", "串口被占用");
    case OpenCause::Permission:
        return QCoreApplication::translate("OpenCause",
                                           "没有权限打开串口 (请将用户加入 dialout 组)");
    case OpenCause::Other:
        if (error.systemError != 0)
            return QCoreApplication::translate("OpenCause", "串口打开失败: %1")
                .arg(QString::fromLocal8Bit(std::strerror(error.systemError)));
        break;
    case OpenCause::None:
        break;
    }
    return QCoreApplication::translate("OpenCause", "串口打开失败!");
}
