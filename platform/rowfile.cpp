/*
 * Writes rows through a replaceable table of system calls and remembers where the last synced row
 * ended. append() writes, syncs and only then moves that mark; on failure it cuts a regular file
 * back to it. The failed step and its errno stay until the next failure or open().
 */
#include "rowfile.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const FileOps &FileOps::system()
{
    static const FileOps ops{
        [](const char *path, int flags, int mode) { return ::open(path, flags, mode); },
        [](int fd, const char *data, unsigned long size) { return long(::write(fd, data, size)); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char *from, const char *to) { return ::rename(from, to); },
        [](const char *path) { return ::unlink(path); },
        [](int fd, long long size) { return ::ftruncate(fd, off_t(size)); },
    };
    return ops;
}

int FileOps::writeAll(int fd, const QByteArray &data) const
{
    // A call may take only part: of 10 bytes with 4 taken, the pointer moves on 4 and the loop
    // offers the other 6.
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const long n = write(fd, p, static_cast<unsigned long>(left));
        // Interrupted before anything was written, so the same bytes are offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno ? errno : EIO;
        if (n == 0) // a device that takes nothing more is full
            return ENOSPC;
        p += n;
        left -= n;
    }
    return 0;
}

int FileOps::sync(int fd, bool regular) const
{
    if (fsync(fd) == 0)
        return 0;
    // Devices and pipes need no sync and may say so.
    if (!regular && (errno == EINVAL || errno == EROFS || errno == ENOTSUP))
        return 0;
    return errno ? errno : EIO;
}

RowFile::RowFile(const FileOps &ops) : m_ops(ops) {}

RowFile::~RowFile()
{
    if (m_fd >= 0)
        m_ops.close(m_fd);
}

bool RowFile::fail(Step step, int err)
{
    m_step = step;
    m_error = err ? err : EIO;
    return false;
}

bool RowFile::open(const QString &path)
{
    close();
    m_path = path;
    m_end = 0;
    m_step = Step::None;
    m_error = 0;
    const QByteArray name = QFile::encodeName(path);
    m_fd = m_ops.open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                      FileOps::kNewFileMode);
    if (m_fd < 0)
        return fail(Step::Open, errno);
    struct stat st = {};
    // If fstat fails, the file counts as not regular and append() does not cut it.
    m_regular = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    return true;
}

bool RowFile::append(const QByteArray &rows)
{
    if (m_fd < 0)
        return fail(Step::Write, EBADF);
    Step step = Step::Write;
    int err = m_ops.writeAll(m_fd, rows);
    if (!err) {
        step = Step::Sync;
        err = m_ops.sync(m_fd, m_regular);
    }
    // With the mark at 100 and a 20-byte row failing after 8, the file is cut to 100. The offset
    // must go back from 108 too, or the next row would follow a gap of zeros.
    if (!err) {
        m_end += rows.size();
        return true;
    }
    // Cut back to the last whole row; the next row is written from there.
    if (m_regular && m_ops.truncate(m_fd, m_end) == 0)
        ::lseek(m_fd, off_t(m_end), SEEK_SET);
    return fail(step, err);
}

bool RowFile::close()
{
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    // Cleared before the call, so that a failed close is not repeated on a number the system may
    // have given out again.
    m_fd = -1;
    if (m_ops.close(fd) != 0)
        return fail(Step::Close, errno);
    return true;
}

QString FileErrorText(int errnoValue)
{
    if (errnoValue == ENOSPC)
        return QCoreApplication::translate("FileError", "磁盘已满");
    return QString::fromLocal8Bit(std::strerror(errnoValue ? errnoValue : EIO));
}
