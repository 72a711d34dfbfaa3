#include "ttyusers.h"

#include "devicename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// /dev/ptmx: every pseudo-terminal master is a descriptor of it.
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;
// An 8250 port without a UART reports this type in sysfs.
constexpr int kUartTypeUnknown = 0;
// Field 7 of /proc/PID/stat, counted after the command's closing parenthesis.
constexpr int kTtyNrField = 4;
constexpr qint64 kMaxProcFileBytes = 4096;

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

// A process's controlling terminal as a device number (0: none).
dev_t controllingTerminal(const QString &procPidDir)
{
    const QByteArray stat = readSmallFile(procPidDir + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() <= kTtyNrField)
        return 0;
    const unsigned long nr = fields[kTtyNrField].toULong();
    // The kernel's new_encode_dev layout.
    const unsigned maj = (nr >> 8) & 0xfff;
    const unsigned min = (nr & 0xff) | ((nr >> 12) & 0xfff00);
    return nr ? makedev(maj, min) : 0;
}

// The slave number of a pseudo-terminal master descriptor, from its fdinfo; -1 if unknown.
int masterIndex(const QString &procPidDir, const QString &fd)
{
    const QByteArray info = readSmallFile(procPidDir + QStringLiteral("/fdinfo/") + fd);
    for (const QByteArray &line : info.split('\n'))
        if (line.startsWith("tty-index:"))
            return line.mid(int(sizeof "tty-index:") - 1).trimmed().toInt();
    return -1;
}

// Whether a descriptor's link in /proc points into /dev.
bool isDevicePath(const QString &fdLink)
{
    char target[16] = {};
    const ssize_t n = ::readlink(fdLink.toLocal8Bit().constData(), target, sizeof target);
    return n >= 5 && std::memcmp(target, "/dev/", 5) == 0;
}

struct Wanted
{
    dev_t rdev = 0;
    int ptyIndex = -1;
    TtyUser found; // a controlling terminal beats a mere opener
    QList<qint64> openers;
    int ownFd = -1; // a descriptor of this process's that does not count
};

// Fills in who has each wanted device as controlling terminal or open. This process counts
// only with countSelf, and then also when it holds the master.
void walkProcesses(const QString &procDir, QList<Wanted> &wanted, bool countSelf)
{
    QDir proc(procDir);
    QList<qint64> pids;
    const qint64 self = ::getpid();
    for (const QString &pidText : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = pidText.toLongLong(&numeric);
        if (numeric && (countSelf || pid != self))
            pids << pid;
    }
    std::sort(pids.begin(), pids.end()); // session leaders (getty, shell) come first
    for (qint64 pid : pids) {
        const QString pidDir = proc.filePath(QString::number(pid));
        const dev_t ctty = controllingTerminal(pidDir);
        QList<qsizetype> opened;
        QList<int> masters;
        const QDir fds(pidDir + QStringLiteral("/fd"));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString link = fds.filePath(fd);
            // Sockets, pipes and anonymous files are not devices: no need to ask further.
            if (!isDevicePath(link))
                continue;
            struct stat fst
            {
            };
            if (::stat(link.toLocal8Bit().constData(), &fst) != 0 || !S_ISCHR(fst.st_mode))
                continue;
            if (major(fst.st_rdev) == kPtmxMajor && minor(fst.st_rdev) == kPtmxMinor) {
                masters << masterIndex(pidDir, fd);
                continue;
            }
            for (qsizetype i = 0; i < wanted.size(); ++i)
                if (wanted[i].rdev && wanted[i].rdev == fst.st_rdev && !opened.contains(i) &&
                    !(pid == self && fd.toInt() == wanted[i].ownFd))
                    opened << i;
        }
        QString program;
        auto programName = [&] {
            if (program.isEmpty())
                program = QString::fromLocal8Bit(
                    readSmallFile(pidDir + QStringLiteral("/comm")).trimmed());
            return program;
        };
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            Wanted &w = wanted[i];
            if (!w.rdev || (pid != self && w.ptyIndex >= 0 && masters.contains(w.ptyIndex)))
                continue;
            if (pid == self) {
                if (opened.contains(i))
                    w.openers << pid;
                continue;
            }
            if (ctty && ctty == w.rdev && w.found.kind != TtyUser::Kind::ControllingTerminal)
                w.found = {TtyUser::Kind::ControllingTerminal, pid, programName()};
            if (!opened.contains(i))
                continue;
            w.openers << pid;
            if (w.found.kind == TtyUser::Kind::None)
                w.found = {TtyUser::Kind::Opener, pid, programName()};
        }
    }
}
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

QList<qint64> TtyUsers::openers(const QString &devicePath, int ownFd) const
{
    struct stat st
    {
    };
    if (::stat(devicePath.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    QList<Wanted> wanted{{st.st_rdev, ptyIndex(deviceName(devicePath)), {}, {}, ownFd}};
    walkProcesses(m_sources.procDir, wanted, true);
    return wanted.first().openers;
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
    QList<TtyUser> out(devicePaths.size());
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
            out[i].kind = TtyUser::Kind::Console;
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
                out[i].kind = TtyUser::Kind::NoUart;
                continue;
            }
        }
        wanted[i].rdev = st.st_rdev;
        wanted[i].ptyIndex = ptyIndex(name);
        walk = true;
    }
    if (!walk)
        return out;

    walkProcesses(m_sources.procDir, wanted, false);
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (wanted[i].rdev)
            out[i] = wanted[i].found;
    return out;
}
