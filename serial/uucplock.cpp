#include "uucplock.h"

#include "seriallog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// The HDB form: the process id right-aligned in ten characters, then a line feed.
constexpr int kPidWidth = 10;
constexpr qint64 kMaxLockFileBytes = 128;
// The old binary layout: the process id as a native 4-byte integer.
constexpr qsizetype kBinaryPidBytes = 4;

bool isAlive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

QByteArray programName()
{
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return QByteArrayLiteral("ht08");
    const QByteArray path(exe, n);
    return path.mid(path.lastIndexOf('/') + 1);
}

enum class Parsed { Pid, Partial };

// The process id a lock file names, or Partial when it names none yet.
Parsed parsePid(const QByteArray &content, pid_t *pid)
{
    if (content.size() == kBinaryPidBytes &&
        std::any_of(content.begin(), content.end(),
                    [](char c) { return !(c == ' ' || c == '\n' || (c >= '0' && c <= '9')); })) {
        std::int32_t v = 0;
        std::memcpy(&v, content.constData(), sizeof v);
        *pid = pid_t(v);
        return Parsed::Pid;
    }
    const qsizetype eol = content.indexOf('\n');
    if (eol < 0)
        return Parsed::Partial;
    bool ok = false;
    const long v = content.left(eol).trimmed().toLong(&ok);
    *pid = ok ? pid_t(v) : 0;
    return ok ? Parsed::Pid : Parsed::Partial;
}

// Who holds it, and whether the file is stale.
pid_t examine(const QString &lockPath, bool *stale)
{
    *stale = false;
    const QByteArray path = lockPath.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? 0 : UucpLock::kUnknownHolder;
    const bool flocked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    char buf[kMaxLockFileBytes];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    const QByteArray content(buf, n > 0 ? n : 0);
    pid_t pid = 0;
    const Parsed parsed = parsePid(content, &pid);
    if (flocked) // its owner is alive, whatever it wrote
        return parsed == Parsed::Pid && pid > 0 ? pid : UucpLock::kUnknownHolder;
    if (parsed == Parsed::Pid && isAlive(pid))
        return pid;
    if (parsed == Parsed::Partial) {
        const QDateTime modified = QFileInfo(lockPath).lastModified();
        const qint64 ageSecs = modified.secsTo(QDateTime::currentDateTime());
        if (ageSecs < UucpLock::kYoungLockSeconds)
            return UucpLock::kUnknownHolder; // perhaps still being written
    }
    *stale = true;
    return 0;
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

QByteArray UucpLock::content()
{
    char pid[32];
    std::snprintf(pid, sizeof pid, "%*d\n", kPidWidth, int(::getpid()));
    return QByteArray(pid) + programName() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

pid_t UucpLock::holder(const QString &lockPath)
{
    bool stale = false;
    return examine(lockPath, &stale);
}

pid_t UucpLock::liveHolder(const QString &lockPath)
{
    bool stale = false;
    const pid_t pid = examine(lockPath, &stale);
    if (!stale)
        return pid;
    // Removed only while nobody holds an flock on it, so that a holder that has just taken
    // it keeps it.
    const QByteArray path = lockPath.toLocal8Bit();
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return kUnknownHolder;
    }
    if (::unlink(path.constData()) == 0)
        qCInfo(lcSerial, "removed the stale lock file %s", qPrintable(lockPath));
    else if (errno != ENOENT)
        qCWarning(lcSerial, "cannot remove the stale lock file %s: %s", qPrintable(lockPath),
                  std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return 0;
}

UucpLock::Result UucpLock::acquire(const QString &lockPath, pid_t *holder, int *lockFd)
{
    const pid_t other = liveHolder(lockPath);
    if (other) {
        if (holder)
            *holder = other;
        return Result::HeldByOther;
    }
    // Written under a name of its own with its flock taken, then linked into place: the link
    // fails when another program made the lock meanwhile, and nobody ever reads a half-written
    // file of ours.
    const QByteArray temp = (lockPath + QStringLiteral(".%1").arg(::getpid())).toLocal8Bit();
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result::NoLockDirectory;
    const QByteArray text = content();
    const bool written = ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const int linked = written ? ::link(temp.constData(), lockPath.toLocal8Bit().constData()) : -1;
    const int linkErrno = errno;
    ::unlink(temp.constData());
    if (linked == 0) {
        if (lockFd)
            *lockFd = fd;
        else
            ::close(fd);
        return Result::Taken;
    }
    ::close(fd);
    if (written && linkErrno == EEXIST) {
        if (holder)
            *holder = UucpLock::holder(lockPath);
        return Result::HeldByOther;
    }
    return Result::NoLockDirectory;
}

void UucpLock::release(const QString &lockPath, int lockFd)
{
    pid_t pid = 0;
    QFile f(lockPath);
    if (f.open(QIODevice::ReadOnly) && parsePid(f.read(kMaxLockFileBytes), &pid) == Parsed::Pid &&
        pid == ::getpid())
        QFile::remove(lockPath);
    if (lockFd >= 0)
        ::close(lockFd);
}
