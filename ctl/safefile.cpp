#include "safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNewFileMode = 0666; // the umask takes off what the user does not want
constexpr int kTempNameTries = 100;

// Writes every byte or gives the errno of the write that failed.
int WriteAll(const FileOps &ops, int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const long n = ops.write(fd, p, static_cast<unsigned long>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0) // a device that takes nothing more is full
            return ENOSPC;
        p += n;
        left -= n;
    }
    return 0;
}

int SyncFd(const FileOps &ops, int fd, bool regular)
{
    if (ops.fsync(fd) == 0)
        return 0;
    // Devices and pipes need no sync and may say so.
    if (!regular && (errno == EINVAL || errno == EROFS || errno == ENOTSUP))
        return 0;
    return errno;
}

QString Cause(const QString &what, int err)
{
    return QCoreApplication::translate("ht08ctl", "%1: %2").arg(what, SystemErrorText(err));
}

} // namespace

QString SystemErrorText(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

const FileOps &FileOps::system()
{
    static const FileOps ops{
        [](const char *path, int flags, int mode) { return ::open(path, flags, mode); },
        [](int fd, const char *data, unsigned long size) { return long(::write(fd, data, size)); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char *from, const char *to) { return ::rename(from, to); },
        [](const char *path) { return ::unlink(path); },
    };
    return ops;
}

bool SaveFileSafely(const QString &path, const QByteArray &data, QString *error, const FileOps &ops)
{
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    struct stat st = {};
    const QByteArray targetName = QFile::encodeName(target);
    const bool exists = ::stat(targetName.constData(), &st) == 0;

    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            *error = Cause(QCoreApplication::translate("ht08ctl", "打开"), EISDIR);
            return false;
        }
        const int fd = ops.open(targetName.constData(), O_WRONLY | O_CLOEXEC, 0);
        if (fd < 0) {
            *error = Cause(QCoreApplication::translate("ht08ctl", "打开"), errno);
            return false;
        }
        int err = WriteAll(ops, fd, data);
        const QString step = err ? QCoreApplication::translate("ht08ctl", "写入")
                                 : QCoreApplication::translate("ht08ctl", "同步");
        if (!err)
            err = SyncFd(ops, fd, false);
        if (ops.close(fd) != 0 && !err)
            err = errno;
        if (err)
            *error = Cause(step, err);
        return err == 0;
    }

    const QFileInfo ti(target);
    const QString dir = ti.absolutePath();
    QString temp;
    int fd = -1;
    for (int i = 0; i < kTempNameTries && fd < 0; ++i) {
        temp = QDir(dir).filePath(
            QStringLiteral(".%1.%2.tmp")
                .arg(ti.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
        fd = ops.open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      kNewFileMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = Cause(QCoreApplication::translate("ht08ctl", "在 %1 中建立文件").arg(dir), errno);
        return false;
    }
    const QByteArray tempName = QFile::encodeName(temp);
    if (exists) // keep the permissions a replaced file had
        ::fchmod(fd, st.st_mode & 07777);
    int err = WriteAll(ops, fd, data);
    QString step = QCoreApplication::translate("ht08ctl", "写入");
    if (!err) {
        err = SyncFd(ops, fd, true);
        step = QCoreApplication::translate("ht08ctl", "同步");
    }
    if (ops.close(fd) != 0 && !err) {
        err = errno;
        step = QCoreApplication::translate("ht08ctl", "关闭");
    }
    if (!err && ops.rename(tempName.constData(), targetName.constData()) != 0) {
        err = errno;
        step = QCoreApplication::translate("ht08ctl", "改名");
    }
    if (err) {
        ops.unlink(tempName.constData());
        *error = Cause(step, err);
        return false;
    }
    // The rename itself is durable only once the folder is synced.
    const int dirFd =
        ops.open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirFd < 0) {
        *error = Cause(QCoreApplication::translate("ht08ctl", "同步文件夹 %1").arg(dir), errno);
        return false;
    }
    err = ops.fsync(dirFd) == 0 || errno == EINVAL ? 0 : errno;
    ops.close(dirFd);
    if (err) {
        *error = Cause(QCoreApplication::translate("ht08ctl", "同步文件夹 %1").arg(dir), err);
        return false;
    }
    return true;
}

CheckedFile::CheckedFile(QString path, const FileOps &ops) : m_path(std::move(path)), m_ops(ops) {}

CheckedFile::~CheckedFile()
{
    if (m_fd >= 0)
        m_ops.close(m_fd);
}

bool CheckedFile::fail(const QString &what)
{
    m_error = Cause(what, errno);
    return false;
}

bool CheckedFile::open()
{
    const QByteArray name = QFile::encodeName(m_path);
    m_fd = m_ops.open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
    if (m_fd < 0)
        return fail(QCoreApplication::translate("ht08ctl", "打开"));
    struct stat st = {};
    m_regular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    return true;
}

bool CheckedFile::write(const QByteArray &data)
{
    if (m_fd < 0) {
        errno = EBADF;
        return fail(QCoreApplication::translate("ht08ctl", "写入"));
    }
    if (const int err = WriteAll(m_ops, m_fd, data)) {
        errno = err;
        return fail(QCoreApplication::translate("ht08ctl", "写入"));
    }
    return true;
}

bool CheckedFile::sync()
{
    if (const int err = SyncFd(m_ops, m_fd, m_regular)) {
        errno = err;
        return fail(QCoreApplication::translate("ht08ctl", "同步"));
    }
    return true;
}

bool CheckedFile::close()
{
    if (m_fd < 0)
        return true;
    const bool synced = sync();
    const int fd = m_fd;
    m_fd = -1;
    if (m_ops.close(fd) != 0 && synced)
        return fail(QCoreApplication::translate("ht08ctl", "关闭"));
    return synced;
}
