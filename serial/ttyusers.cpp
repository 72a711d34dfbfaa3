#include "ttyusers.h"

#include "devicename.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// /dev/ptmx: every pseudo-terminal master is a descriptor of it.
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;
// An 8250 port without a UART reports this type in sysfs.
constexpr int kUartTypeUnknown = 0;
// Fields 7 and 9 of /proc/PID/stat (tty_nr, flags), counted after the command's closing
// parenthesis and the state.
constexpr int kTtyNrField = 3;
constexpr int kFlagsField = 5;
// The flag of a kernel thread (PF_KTHREAD).
constexpr unsigned long long kPfKthread = 0x00200000;
constexpr qint64 kMaxProcFileBytes = 4096;
// A pseudo-terminal's number, as the kernel writes it.
constexpr size_t kMaxIndexDigits = 9;
// Room for a whole /proc or fd directory listing in one or a few getdents64 calls.
constexpr size_t kDirBufferBytes = 32 * 1024;

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(kMaxProcFileBytes);
}

// "ttyS0" for <devDir>/ttyS0, "pts/3" for <devDir>/pts/3, after links are resolved.
QString nameUnder(const QString &path, const QString &devDir)
{
    QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        real = path;
    const QString dev = QFileInfo(devDir).canonicalFilePath() + u'/';
    return real.startsWith(dev) ? real.mid(dev.size()) : real;
}

// The pseudo-terminal number of "pts/N", else -1.
int ptyIndex(const QString &name)
{
    return NumberAfterPrefix(name, u"pts/");
}

// A descriptor closed with its owner.
class UniqueFd
{
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// What a process says of itself in <proc>/PID/stat: the controlling terminal and whether it is
// a kernel thread (which holds no descriptors).
struct ProcStat
{
    dev_t ctty = 0;
    bool kernelThread = false;
};

// Reads a small file relative to a directory descriptor; its length, or -1.
ssize_t readAt(int dirFd, const char *path, char *buf, size_t size)
{
    const UniqueFd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    ssize_t n;
    do
        n = ::read(fd.get(), buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

ProcStat parseStat(const char *text, size_t len)
{
    ProcStat s;
    // The command may hold any byte, ')' too: the fields start after the last one.
    const char *close = static_cast<const char *>(::memrchr(text, ')', len));
    if (!close)
        return s;
    const std::string rest(close + 1, text + len); // NUL-terminated for strtoull
    const char *p = rest.c_str();
    while (*p == ' ')
        ++p;
    if (!*p)
        return s;
    ++p; // the state, a letter
    unsigned long long value[kFlagsField + 1] = {};
    int got = 0;
    for (char *end = nullptr; got <= kFlagsField; ++got, p = end) {
        value[got] = std::strtoull(p, &end, 10);
        if (end == p)
            break;
    }
    if (got <= kTtyNrField)
        return s;
    const unsigned long long nr = value[kTtyNrField];
    // The kernel's new_encode_dev layout.
    const unsigned maj = (nr >> 8) & 0xfff;
    const unsigned min = (nr & 0xff) | ((nr >> 12) & 0xfff00);
    s.ctty = nr ? makedev(maj, min) : 0;
    s.kernelThread = got > kFlagsField && (value[kFlagsField] & kPfKthread);
    return s;
}

// The slave number in a pseudo-terminal master's fdinfo text; -1 if unknown.
int masterIndexIn(const char *text, size_t len)
{
    static constexpr std::string_view kKey = "tty-index:";
    const std::string_view info(text, len);
    size_t at = 0;
    while (at < info.size() && info.substr(at, kKey.size()) != kKey) {
        at = info.find('\n', at);
        at = at == std::string_view::npos ? info.size() : at + 1;
    }
    if (at >= info.size())
        return -1;
    const std::string rest(info.substr(at + kKey.size(), kMaxIndexDigits + 2));
    char *end = nullptr;
    const long index = std::strtol(rest.c_str(), &end, 10);
    return end == rest.c_str() ? -1 : int(index);
}

// A pseudo-terminal slave's number from a descriptor's link ("/dev/pts/3"), else -1.
int ptsIndexOfLink(std::string_view link)
{
    static constexpr std::string_view kPts = "/dev/pts/";
    if (link.substr(0, kPts.size()) != kPts || link.size() == kPts.size() ||
        link.size() > kPts.size() + kMaxIndexDigits)
        return -1;
    int n = 0;
    for (const char c : link.substr(kPts.size())) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The process named in an FLOCK line of an fdinfo text ("lock:\t1: FLOCK  ADVISORY  WRITE 1234
// 00:1a:5 0 EOF", as <proc>/locks shows it); 0 if none.
qint64 flockPidIn(const char *text, size_t len)
{
    const QList<QByteArray> lines = QByteArray::fromRawData(text, qsizetype(len)).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("lock:"))
            continue;
        const QList<QByteArray> f = line.mid(int(sizeof "lock:") - 1).simplified().split(' ');
        if (f.size() >= 5 && f[1] == "FLOCK")
            return f[4].toLongLong();
    }
    return 0;
}

// Calls f with the name of each entry of an open directory but "." and "..", until it returns
// false: getdents64 into one buffer, with no stream of its own to set up per directory.
template <typename F> void forEachEntry(int dirFd, std::vector<char> &buffer, F &&f)
{
    if (dirFd < 0)
        return;
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, buffer.data(), buffer.size());
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            at += e->d_reclen;
            const char *name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (!f(name))
                return;
        }
    }
}

struct Wanted
{
    dev_t rdev = 0;
    int ptyIndex = -1;
    TtyUser found; // a controlling terminal beats a mere opener
    QList<qint64> openers;
    int ownFd = -1;      // a descriptor of this process's that does not count
    qint64 flockPid = 0; // the holder of an flock on it, as its descriptor's fdinfo tells
};

// Whether a walk saw every process's descriptors: only then does it know every flock. Some
// may be closed to it for other reasons (a process that is not dumpable, a sandbox's init):
// those of other users are what a user is told of.
struct WalkSeen
{
    bool everyProcess = true;
    bool othersHidden = false;
};

// The first process of a PID namespace: a /proc that hides other users' processes (hidepid)
// hides it too.
constexpr qint64 kInitPid = 1;

// Fills in who has each wanted device as controlling terminal or open, and who holds an flock
// on it (this process too). This process counts as a user only with countSelf, and then also
// when it holds the master.
// Plain system calls relative to directory descriptors, and per descriptor only its link read:
// a device is looked at (stat) only when the link names something in /dev that may be one of
// the wanted devices, and a master's fdinfo only when a pseudo-terminal is wanted.
void walkProcesses(const QString &procDir, QList<Wanted> &wanted, bool countSelf,
                   WalkSeen *seen = nullptr)
{
    const UniqueFd proc(
        ::open(QFile::encodeName(procDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0)
        return;
    std::vector<char> entries(kDirBufferBytes);
    std::vector<qint64> pids;
    const qint64 self = ::getpid();
    forEachEntry(proc.get(), entries, [&](const char *name) {
        char *end = nullptr;
        const long long pid = std::strtoll(name, &end, 10);
        if (end != name && *end == 0 && pid > 0)
            pids.push_back(pid);
        return true;
    });
    std::sort(pids.begin(), pids.end()); // session leaders (getty, shell) come first
    if (seen && (pids.empty() || pids.front() != kInitPid)) {
        seen->everyProcess = false;
        seen->othersHidden = true;
    }
    const uid_t me = ::geteuid();
    // A process whose descriptors are closed to the walk.
    auto closed = [&](qint64 pid) {
        if (!seen)
            return;
        seen->everyProcess = false;
        char dir[32];
        std::snprintf(dir, sizeof dir, "%lld", pid);
        struct stat st
        {
        };
        if (::fstatat(proc.get(), dir, &st, 0) != 0 || st.st_uid != me)
            seen->othersHidden = true;
    };

    QList<int> wantedPts; // the pseudo-terminals asked about, by number
    for (const Wanted &w : std::as_const(wanted))
        if (w.rdev && w.ptyIndex >= 0)
            wantedPts << w.ptyIndex;

    char path[PATH_MAX];
    char buf[kMaxProcFileBytes];
    QList<qsizetype> opened;
    QList<int> masters;
    for (const qint64 pid : pids) {
        std::snprintf(path, sizeof path, "%lld/stat", pid);
        const ssize_t statLen = readAt(proc.get(), path, buf, sizeof buf);
        if (statLen < 0 && (errno == EACCES || errno == EPERM))
            closed(pid); // listed, but closed to this user (hidepid=1)
        if (statLen <= 0)
            continue; // gone
        const ProcStat ps = parseStat(buf, size_t(statLen));
        opened.clear();
        masters.clear();
        std::snprintf(path, sizeof path, "%lld/fd", pid);
        // Unreadable (another user's process): its descriptors stay unknown.
        const UniqueFd fds(
            ps.kernelThread ? -1 : ::openat(proc.get(), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!ps.kernelThread && fds.get() < 0 && (errno == EACCES || errno == EPERM))
            closed(pid);
        forEachEntry(fds.get(), entries, [&](const char *name) {
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(fds.get(), name, target, sizeof target);
            // A process this one may not look into lists its descriptors but shows none.
            if (n < 0 && (errno == EACCES || errno == EPERM)) {
                closed(pid);
                return false;
            }
            // Sockets, pipes and anonymous files are not devices: no need to ask further.
            if (n < 5 || n == ssize_t(sizeof target) || std::memcmp(target, "/dev/", 5) != 0)
                return true;
            // Another pseudo-terminal slave is by its name not one asked about.
            const int pts = ptsIndexOfLink(std::string_view(target, size_t(n)));
            if (pts >= 0 && !wantedPts.contains(pts))
                return true;
            struct stat fst
            {
            };
            if (::fstatat(fds.get(), name, &fst, 0) != 0 || !S_ISCHR(fst.st_mode))
                return true;
            const int fd = std::atoi(name);
            if (major(fst.st_rdev) == kPtmxMajor && minor(fst.st_rdev) == kPtmxMinor) {
                if (wantedPts.isEmpty())
                    return true;
                std::snprintf(path, sizeof path, "%lld/fdinfo/%d", pid, fd);
                const ssize_t infoLen = readAt(proc.get(), path, buf, sizeof buf);
                masters << (infoLen > 0 ? masterIndexIn(buf, size_t(infoLen)) : -1);
                return true;
            }
            bool lockRead = false;
            qint64 lockPid = 0;
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                Wanted &w = wanted[i];
                if (!w.rdev || w.rdev != fst.st_rdev || (pid == self && fd == w.ownFd))
                    continue;
                if (!opened.contains(i))
                    opened << i;
                if (!w.flockPid && !std::exchange(lockRead, true)) {
                    std::snprintf(path, sizeof path, "%lld/fdinfo/%d", pid, fd);
                    const ssize_t infoLen = readAt(proc.get(), path, buf, sizeof buf);
                    lockPid = infoLen > 0 ? flockPidIn(buf, size_t(infoLen)) : 0;
                }
                if (!w.flockPid)
                    w.flockPid = lockPid;
            }
            return true;
        });
        if (opened.isEmpty() && (!ps.ctty || pid == self))
            continue;
        QString program;
        auto programName = [&] {
            if (program.isEmpty()) {
                std::snprintf(path, sizeof path, "%lld/comm", pid);
                const ssize_t n = readAt(proc.get(), path, buf, sizeof buf);
                program =
                    QString::fromLocal8Bit(QByteArray(buf, int(qMax<ssize_t>(n, 0))).trimmed());
            }
            return program;
        };
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            Wanted &w = wanted[i];
            if (!w.rdev || (pid != self && w.ptyIndex >= 0 && masters.contains(w.ptyIndex)))
                continue;
            if (pid == self) {
                if (countSelf && opened.contains(i))
                    w.openers << pid;
                continue;
            }
            if (ps.ctty && ps.ctty == w.rdev && w.found.kind != TtyUser::Kind::ControllingTerminal)
                w.found = {TtyUser::Kind::ControllingTerminal, pid, programName()};
            if (!opened.contains(i))
                continue;
            w.openers << pid;
            if (w.found.kind == TtyUser::Kind::None)
                w.found = {TtyUser::Kind::Opener, pid, programName()};
        }
    }
}

// Questions that threads put at the same time (ht08ctl opens its ports in parallel) share one
// walk: a walk that starts after a question was put answers it as well as a walk of its own.
class SharedWalks
{
public:
    void answer(const QString &procDir, QList<Wanted> &wanted, WalkSeen &seen)
    {
        Question mine{procDir, wanted, seen};
        std::unique_lock lock(m_mutex);
        m_waiting.push_back(&mine);
        while (!mine.done) {
            if (m_walking) {
                m_walked.wait(lock);
                continue;
            }
            // Every question put so far about the same /proc, this one among them.
            std::vector<Question *> batch;
            std::erase_if(m_waiting, [&](Question *q) {
                if (q->procDir != procDir)
                    return false;
                batch.push_back(q);
                return true;
            });
            m_walking = true;
            lock.unlock();
            QList<Wanted> all;
            for (const Question *q : batch)
                all += q->wanted;
            WalkSeen walkSeen;
            walkProcesses(procDir, all, false, &walkSeen);
            qsizetype at = 0;
            for (Question *q : batch) {
                for (Wanted &w : q->wanted)
                    w = all[at++];
                q->seen = walkSeen;
            }
            lock.lock();
            for (Question *q : batch)
                q->done = true;
            m_walking = false;
            m_walked.notify_all();
        }
    }

private:
    struct Question
    {
        const QString &procDir;
        QList<Wanted> &wanted;
        WalkSeen &seen;
        bool done = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_walked;
    std::vector<Question *> m_waiting;
    bool m_walking = false;
};
} // namespace

TtySources TtySources::fromEnvironment()
{
    TtySources s;
    if (qEnvironmentVariableIsSet("HT08_CONSOLES")) {
        static const QRegularExpression sep(QStringLiteral("[\\s,;]+"));
        s.consoles = qEnvironmentVariable("HT08_CONSOLES").split(sep, Qt::SkipEmptyParts);
    }
    return s;
}

TtyUsers::TtyUsers(TtySources sources) : m_sources(std::move(sources)) {}

QString TtyUsers::deviceName(const QString &path) const
{
    return nameUnder(path, m_sources.devDir);
}

QStringList TtyUsers::consoleNames() const
{
    QStringList names;
    if (m_sources.consoles) {
        for (const QString &c : *m_sources.consoles)
            names << (c.startsWith(u'/') ? deviceName(c) : c);
        return names;
    }
    names << QString::fromLatin1(
                 readSmallFile(m_sources.ttyClassDir + QStringLiteral("/console/active")))
                 .split(u' ', Qt::SkipEmptyParts);
    // "ttyS0                -W- (EC p a)    4:64": the name, and the device as major:minor.
    for (const QByteArray &line :
         readSmallFile(m_sources.procDir + QStringLiteral("/consoles")).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.value(0).isEmpty())
            continue;
        names << QString::fromLatin1(f.first());
        if (f.last().contains(':'))
            names << QString::fromLatin1(f.last());
    }
    for (QString &n : names)
        n = n.trimmed();
    return names;
}

TtyUser TtyUsers::user(const QString &devicePath) const
{
    return users({devicePath}).value(0);
}

QList<qint64> TtyUsers::openers(const QString &devicePath, int ownFd, bool *othersHidden) const
{
    if (othersHidden)
        *othersHidden = false;
    struct stat st
    {
    };
    if (::stat(devicePath.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    QList<Wanted> wanted{{st.st_rdev, ptyIndex(deviceName(devicePath)), {}, {}, ownFd}};
    WalkSeen seen;
    walkProcesses(m_sources.procDir, wanted, true, &seen);
    if (othersHidden)
        *othersHidden = seen.othersHidden;
    return wanted.first().openers;
}

QString TtyUsers::program(qint64 pid) const
{
    if (pid <= 0)
        return {};
    return QString::fromLocal8Bit(
        readSmallFile(QStringLiteral("%1/%2/comm").arg(m_sources.procDir).arg(pid)).trimmed());
}

bool TtyUsers::isOtherDevice(const QString &devicePath) const
{
    struct stat st
    {
    };
    if (::stat(devicePath.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const QString entry = QStringLiteral("%1/%2:%3/subsystem")
                              .arg(m_sources.charDevDir)
                              .arg(major(st.st_rdev))
                              .arg(minor(st.st_rdev));
    const QString subsystem = QFileInfo(entry).symLinkTarget();
    return !subsystem.isEmpty() && QFileInfo(subsystem).fileName() != u"tty";
}

qint64 TtyUsers::flockHolder(const QString &devicePath) const
{
    struct stat st
    {
    };
    if (::stat(devicePath.toLocal8Bit().constData(), &st) != 0)
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF": the file as its file system's device
    // (hexadecimal) and its inode.
    const QByteArray node = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(st.st_ino));
    QFile locks(m_sources.procDir + QStringLiteral("/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // "->" marks a waiter, which holds nothing yet.
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == node)
            return f[4].toLongLong();
    }
    return 0;
}

QList<TtyUser> TtyUsers::users(const QStringList &devicePaths) const
{
    QList<TtyUser> out;
    for (const TtyHolds &h : holdsOf(devicePaths, false))
        out << h.user;
    return out;
}

TtyHolds TtyUsers::holds(const QString &devicePath, bool readLocks) const
{
    return holdsOf({devicePath}, true, readLocks).value(0);
}

QList<TtyHolds> TtyUsers::holdsOf(const QStringList &devicePaths, bool withFlocks,
                                  bool readLocks) const
{
    QList<TtyHolds> out(devicePaths.size());
    QList<Wanted> wanted(devicePaths.size());
    const QStringList consoles = consoleNames();
    bool walk = false;
    for (qsizetype i = 0; i < devicePaths.size(); ++i) {
        struct stat st
        {
        };
        if (::stat(devicePaths[i].toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        const QString name = deviceName(devicePaths[i]);
        const QString number =
            QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
        if (consoles.contains(name) || consoles.contains(number)) {
            out[i].user.kind = TtyUser::Kind::Console;
            continue;
        }
        const QString leaf = name.section(u'/', -1);
        if (NumberAfterPrefix(leaf, u"ttyS") >= 0) {
            bool ok = false;
            const int type =
                readSmallFile(m_sources.ttyClassDir + u'/' + leaf + QStringLiteral("/type"))
                    .trimmed()
                    .toInt(&ok);
            if (ok && type == kUartTypeUnknown) {
                out[i].user.kind = TtyUser::Kind::NoUart;
                continue;
            }
        }
        wanted[i].rdev = st.st_rdev;
        wanted[i].ptyIndex = ptyIndex(name);
        walk = true;
    }
    WalkSeen seen;
    if (walk) {
        static SharedWalks walks;
        walks.answer(m_sources.procDir, wanted, seen);
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (wanted[i].rdev) {
            out[i].user = wanted[i].found;
            out[i].othersHidden = seen.othersHidden;
        }
        // Reading <proc>/locks waits for the kernel's file-lock table (an RCU grace period,
        // tens of milliseconds): needed only where the walk did not see every descriptor.
        if (!withFlocks)
            continue;
        if (wanted[i].rdev && (seen.everyProcess || !readLocks)) {
            // What the walk saw; without <proc>/locks a hidden process's flock stays unknown.
            out[i].flockHolder = wanted[i].flockPid;
            out[i].flockKnown = seen.everyProcess || wanted[i].flockPid != 0;
        } else {
            out[i].flockHolder = flockHolder(devicePaths[i]);
        }
    }
    return out;
}
