#include "uucplock.h"

#include "seriallog.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The HDB form: the process id right-aligned in ten characters, then a line feed.
constexpr int kPidWidth = 10;
constexpr qint64 kMaxLockFileBytes = 128;

pid_t readPid(const QString &lockPath)
{
    QFile f(lockPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // QLockFile writes "pid\napp\nhost\n"; the HDB form only the first line.
    const QByteArray first = f.read(kMaxLockFileBytes).split('\n').value(0).trimmed();
    bool ok = false;
    const long pid = first.toLong(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

bool isAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}
} // namespace

QString UucpLock::defaultDirectory()
{
    for (const char *dir : {"/run/lock", "/var/lock"})
        if (QFileInfo(QString::fromLatin1(dir)).isDir())
            return QString::fromLatin1(dir);
    return QStringLiteral("/var/lock");
}

QString UucpLock::lockFilePath(const QString &directory, const QString &devicePath)
{
    const QFileInfo info(devicePath);
    QString name = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QString dev = QStringLiteral("/dev/");
    if (name.startsWith(dev))
        name = name.mid(dev.size());
    else
        name = info.fileName();
    name.replace(u'/', u'_');
    return directory + QStringLiteral("/LCK..") + name;
}

pid_t UucpLock::liveHolder(const QString &lockPath)
{
    if (!QFileInfo::exists(lockPath))
        return 0;
    const pid_t pid = readPid(lockPath);
    if (isAlive(pid))
        return pid;
    if (QFile::remove(lockPath))
        qCInfo(lcSerial, "removed the stale lock file %s (process %d is gone)",
               qPrintable(lockPath), int(pid));
    else
        qCWarning(lcSerial, "cannot remove the stale lock file %s", qPrintable(lockPath));
    return 0;
}

UucpLock::Result UucpLock::acquire(const QString &lockPath, pid_t *holder)
{
    const pid_t other = liveHolder(lockPath);
    if (other) {
        if (holder)
            *holder = other;
        return Result::HeldByOther;
    }
    // Written under a name of its own, then linked into place: the link fails when another
    // program made the lock meanwhile, and nobody ever reads a half-written file.
    const pid_t self = ::getpid();
    const QByteArray temp = (lockPath + QStringLiteral(".%1").arg(self)).toLocal8Bit();
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result::NoLockDirectory;
    char text[32];
    const int len = std::snprintf(text, sizeof text, "%*d\n", kPidWidth, int(self));
    const bool written = ::write(fd, text, size_t(len)) == len;
    ::close(fd);
    const int linked = written ? ::link(temp.constData(), lockPath.toLocal8Bit().constData()) : -1;
    const int linkErrno = errno;
    ::unlink(temp.constData());
    if (linked == 0)
        return Result::Taken;
    if (written && linkErrno == EEXIST) {
        if (holder)
            *holder = readPid(lockPath);
        return Result::HeldByOther;
    }
    return Result::NoLockDirectory;
}

void UucpLock::release(const QString &lockPath)
{
    if (readPid(lockPath) == ::getpid())
        QFile::remove(lockPath);
}
