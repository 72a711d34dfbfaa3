#include "uucplock.h"

#include "seriallog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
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
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The HDB form: the process id right-aligned in ten characters, then a line feed.
constexpr int kPidWidth = 10;
constexpr qint64 kMaxLockFileBytes = 128;
// The old binary layout: the process id as a native 4-byte integer.
constexpr qsizetype kBinaryPidBytes = 4;

// A process that has ended but not been waited for shows this state in /proc/PID/stat.
constexpr char kZombieState = 'Z';
constexpr char kDeadState = 'X';
constexpr qint64 kMaxStatBytes = 512;

QByteArray procFile(pid_t pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.read(kMaxStatBytes) : QByteArray();
}

bool isZombie(pid_t pid)
{
    // The state follows the command's closing parenthesis; the command may hold one too.
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false; // not shown: taken as alive
    const char state = stat.at(close + 2);
    return state == kZombieState || state == kDeadState;
}

enum class Self { Stale, Alive };

// Whether a lock's process runs. A lock file naming this process without its flock was left
// by an earlier process of the same id (ids are reused); a temporary file of ours is being
// written by another thread.
bool isAlive(pid_t pid, Self self = Self::Stale)
{
    if (pid <= 0)
        return false;
    if (pid == ::getpid())
        return self == Self::Alive;
    return (::kill(pid, 0) == 0 || errno == EPERM) && !isZombie(pid);
}

QString commandOf(pid_t pid)
{
    return pid > 0 ? QString::fromLocal8Bit(procFile(pid, "comm").trimmed()) : QString();
}

// The name a lock file gives a device path, links not resolved: its path below devDir with
// '_' for '/', else its file name.
QString lockName(const QString &path, const QString &devDir)
{
    const QString dev = devDir.endsWith(u'/') ? devDir : devDir + u'/';
    QString name = path.startsWith(dev) ? path.mid(dev.size()) : QFileInfo(path).fileName();
    return name.replace(u'/', u'_');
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

namespace {
pid_t liveHolderOf(const QString &lockPath, int *removeError)
{
    if (removeError)
        *removeError = 0;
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
        return UucpLock::kUnknownHolder;
    }
    const int removed = ::unlink(path.constData());
    const int err = errno;
    if (removed == 0)
        qCInfo(lcSerial, "removed the stale lock file %s", qPrintable(lockPath));
    else if (err != ENOENT)
        qCWarning(lcSerial, "cannot remove the stale lock file %s: %s", qPrintable(lockPath),
                  std::strerror(err));
    if (fd >= 0)
        ::close(fd);
    if (removeError)
        *removeError = removed == 0 || err == ENOENT ? 0 : err;
    return 0;
}

// Removes the temporary files (<lock>.PID) that a program killed between writing and linking
// its lock left, where their process has gone and nobody holds an flock on them.
void removeStaleTemporaries(const QString &lockPath)
{
    const QFileInfo lock(lockPath);
    const QString prefix = lock.fileName() + u'.';
    const QStringList names =
        lock.dir().entryList(QStringList{prefix + u'*'}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        bool ok = false;
        const pid_t pid = pid_t(name.mid(prefix.size()).toLong(&ok));
        if (!ok || pid <= 0 || isAlive(pid, Self::Alive))
            continue;
        const QByteArray path = lock.dir().filePath(name).toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlink(path.constData()) == 0)
                qCInfo(lcSerial, "removed the stale temporary lock file %s", path.constData());
            else
                qCDebug(lcSerial, "cannot remove the stale temporary lock file %s: %s",
                        path.constData(), std::strerror(errno));
        }
        ::close(fd);
    }
}
} // namespace

QStringList UucpLock::lockFilePaths(const QString &directory, const QString &devicePath,
                                    const QString &devDir)
{
    QStringList paths{lockFilePath(directory, devicePath)};
    auto add = [&](const QString &link) {
        for (const QString &name : {lockName(link, devDir), QFileInfo(link).fileName()}) {
            const QString path = directory + QStringLiteral("/LCK..") + name;
            if (!name.isEmpty() && !paths.contains(path))
                paths << path;
        }
    };
    const QFileInfo given(devicePath);
    if (given.isSymLink())
        add(given.absoluteFilePath());
    struct stat device
    {
    };
    if (::stat(QFile::encodeName(devicePath).constData(), &device) != 0 || !S_ISCHR(device.st_mode))
        return paths;
    // udev's links to serial devices, and those that rules put in /dev itself.
    for (const char *folder : {"", "/serial/by-id", "/serial/by-path"}) {
        const QDir dir(devDir + QLatin1String(folder));
        for (const QFileInfo &link :
             dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // /dev/stdin and its kind name this process's descriptors, not the device.
            if (!link.isSymLink() || link.symLinkTarget().startsWith(QLatin1String("/proc/")))
                continue;
            struct stat target
            {
            };
            if (::stat(QFile::encodeName(link.absoluteFilePath()).constData(), &target) == 0 &&
                S_ISCHR(target.st_mode) && target.st_rdev == device.st_rdev)
                add(link.absoluteFilePath());
        }
    }
    return paths;
}

UucpLock::Holder UucpLock::liveHolder(const QStringList &lockPaths)
{
    Holder found;
    for (qsizetype i = 0; i < lockPaths.size(); ++i) {
        removeStaleTemporaries(lockPaths[i]);
        int removeError = 0;
        const pid_t pid = liveHolderOf(lockPaths[i], &removeError);
        if (pid) {
            found = {pid, lockPaths[i], commandOf(pid), 0};
            return found;
        }
        // A stale file under another name stands in no one's way.
        if (i == 0 && removeError)
            found = {0, lockPaths[i], {}, removeError};
    }
    return found;
}

UucpLock::Result UucpLock::acquire(const QStringList &lockPaths, Holder *holder, int *lockFd)
{
    const Holder other = liveHolder(lockPaths);
    if (holder)
        *holder = other;
    if (other.pid)
        return Result::HeldByOther;
    if (other.staleError)
        return Result::StaleKept;
    const QString lockPath = lockPaths.value(0);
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
        if (holder) {
            // Made meanwhile by another program.
            const pid_t pid = UucpLock::holder(lockPath);
            *holder = {pid ? pid : kUnknownHolder, lockPath, commandOf(pid), 0};
        }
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
