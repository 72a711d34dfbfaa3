/*
 * Sorts errno values into causes a user can act on and words each cause for display. Devices and
 * network connects have separate tables, since a number can mean different things on the two
 * paths: EIO is Gone for a device but Other for a connect. Numbers that neither table names become
 * Other. The text functions look nothing up themselves: they only word what the OpenError carries,
 * so pid, program, lockFile and serverText have to be filled in before the text is asked for.
 * Write failures are worded apart, from a sio result and an errno.
 */
#include "opencause.h"

#include "sio.h"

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
    case ENOTTY:
        return OpenCause::NotTerminal;
    default:
        return OpenCause::Other;
    }
}

// Yields no NameNotFound, NoComPort or SettingsRefused: no errno in this table stands for them, so
// the code that detects such a case has to set the cause itself.
OpenCause NetCauseFromErrno(int err)
{
    switch (err) {
    case 0:
        return OpenCause::None;
    case ECONNREFUSED:
        return OpenCause::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
        return OpenCause::Unreachable;
    case ECANCELED:
        return OpenCause::Cancelled;
    case ETIMEDOUT:
        return OpenCause::ConnectTimeout;
    case ECONNRESET:
    case EPIPE:
        return OpenCause::ServerClosed;
    default:
        return OpenCause::Other;
    }
}

OpenError OpenErrorFromErrno(int err, const QString &detail)
{
    // Keeps the number beside the cause, because several numbers fold into one: EACCES and EROFS
    // both become Permission, and only systemError still tells them apart. The device table is
    // used, so ECONNREFUSED passed here comes out as Other.
    return OpenError{OpenCauseFromErrno(err), err, detail};
}

QString OpenCauseText(const OpenError &error)
{
    // There is no default label, so a compiler can point out a cause added to the enum but not
    // worded here. None, and Other without an errno, leave the switch for the general text at the
    // end.
    switch (error.cause) {
    case OpenCause::Gone:
        return QCoreApplication::translate("OpenCause", "串口不存在或已被拔出");
    case OpenCause::Busy:
        // The name is shown only together with a pid. With pid 812 and program "cat" the text
        // names both, with pid 812 alone it gives the number, and with pid 0 it says just that the
        // port is taken.
        if (error.pid > 0 && !error.program.isEmpty())
            return QCoreApplication::translate("OpenCause", "串口被占用: %1 (PID %2)")
                .arg(error.program)
                .arg(error.pid);
        if (error.pid > 0)
            return QCoreApplication::translate("OpenCause", "串口被占用: PID %1").arg(error.pid);
        return QCoreApplication::translate("OpenCause", "串口被占用");
    case OpenCause::HiddenHolder:
        return QCoreApplication::translate(
            "OpenCause", "串口被占用 (独占它的程序对本用户不可见, 可能属于其他用户)");
    case OpenCause::StaleLock:
        // Both values go in through one arg call, so a "%2" inside the lock file's path is not
        // taken for a marker. strerror answers in the locale's encoding, hence fromLocal8Bit.
        return QCoreApplication::translate("OpenCause", "失效的锁文件无法删除: %1 (%2)")
            .arg(error.lockFile, QString::fromLocal8Bit(std::strerror(error.systemError)));
    case OpenCause::OthersHidden:
        return QCoreApplication::translate("OpenCause", "其他用户的程序对本用户不可见");
    case OpenCause::Permission:
        return QCoreApplication::translate("OpenCause",
                                           "没有权限打开串口 (请将用户加入 dialout 组)");
    case OpenCause::NotTerminal:
        return QCoreApplication::translate("OpenCause", "不是串口");
    case OpenCause::Console:
        return QCoreApplication::translate("OpenCause", "系统控制台");
    case OpenCause::InUse:
        return QCoreApplication::translate("OpenCause", "正被 %1 (PID %2) 使用")
            .arg(error.program.isEmpty() ? QStringLiteral("?") : error.program)
            .arg(error.pid);
    case OpenCause::NoUart:
        return QCoreApplication::translate("OpenCause", "没有串口硬件 (ttyS 后面没有 UART)");
    case OpenCause::StaleExclusive:
        return QCoreApplication::translate("OpenCause", "串口独占标志残留 (上次程序异常退出)");
    case OpenCause::Other:
        if (error.systemError != 0)
            return QCoreApplication::translate("OpenCause", "串口打开失败: %1")
                .arg(QString::fromLocal8Bit(std::strerror(error.systemError)));
        break;
    case OpenCause::Refused:
        return QCoreApplication::translate("OpenCause", "串口服务器拒绝连接 (该端口没有服务)");
    case OpenCause::Unreachable:
        return QCoreApplication::translate("OpenCause", "无法到达串口服务器 (网络不通)");
    case OpenCause::NameNotFound:
        return QCoreApplication::translate("OpenCause", "找不到串口服务器 (主机名无法解析)");
    case OpenCause::ConnectTimeout:
        return QCoreApplication::translate("OpenCause", "连接串口服务器超时");
    case OpenCause::ServerClosed:
        if (!error.serverText.isEmpty())
            return QCoreApplication::translate("OpenCause", "串口服务器关闭了连接: %1")
                .arg(error.serverText);
        return QCoreApplication::translate("OpenCause", "串口服务器关闭了连接");
    case OpenCause::NoComPort:
        return QCoreApplication::translate("OpenCause",
                                           "串口服务器不支持 RFC 2217, 无法设置串口参数");
    case OpenCause::SettingsRefused:
        return QCoreApplication::translate("OpenCause", "串口服务器不接受该波特率或数据格式");
    case OpenCause::Cancelled:
        return QCoreApplication::translate("OpenCause", "连接串口服务器已取消");
    case OpenCause::None:
        break;
    }
    return QCoreApplication::translate("OpenCause", "串口打开失败!");
}

QString WriteFailureText(int sioResult, int systemError)
{
    // The order of the tests decides the text. EIO is caught before the general errno case so that
    // a lost line reads as disconnected, even when some bytes went out first.
    if (sioResult == SIO_WRITETIMEOUT)
        return QCoreApplication::translate("WriteFailure", "写超时");
    if (sioResult == SIO_HANGUP || systemError == EIO)
        return QCoreApplication::translate("WriteFailure", "串口已断开");
    if (sioResult == SIO_BADPORT)
        return QCoreApplication::translate("WriteFailure", "串口未打开");
    if (systemError != 0)
        return QString::fromLocal8Bit(std::strerror(systemError));
    // Reached only with no errno. A sio_write that runs out of time after 5 of 20 bytes returns 5
    // and keeps no errno, so the text says that 5 bytes went out.
    if (sioResult >= 0)
        return QCoreApplication::translate("WriteFailure", "只写出 %1 字节").arg(sioResult);
    return QCoreApplication::translate("WriteFailure", "串口错误 (%1)").arg(sioResult);
}
