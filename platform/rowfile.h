#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The system calls a file is written with; tests put failing ones in their place.
struct FileOps
{
    static constexpr int kNewFileMode = 0666; // the umask takes off what the user does not want

    std::function<int(const char *path, int flags, int mode)> open;
    std::function<long(int fd, const char *data, unsigned long size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd)> close;
    std::function<int(const char *from, const char *to)> rename;
    std::function<int(const char *path)> unlink;
    std::function<int(int fd, long long size)> truncate;

    static const FileOps &system();

    // Writes every byte: 0, or the errno of the write that failed (ENOSPC for one that took
    // nothing).
    int writeAll(int fd, const QByteArray &data) const;
    // 0, or the errno; a device or a pipe (not `regular`) that cannot be synced needs no sync.
    int sync(int fd, bool regular) const;
};

// A file that grows by whole rows (a CSV recording): each row goes out whole and synced, or the
// file is cut back to the end of the last whole row, so that no reader ever finds half a row.
// A device or a pipe cannot be cut back; its rows are checked all the same.
class RowFile
{
public:
    enum class Step { None, Open, Write, Sync, Close };

    explicit RowFile(const FileOps &ops = FileOps::system());
    ~RowFile();
    RowFile(const RowFile &) = delete;
    RowFile &operator=(const RowFile &) = delete;

    // Created or emptied.
    bool open(const QString &path);
    // One or more whole rows, written and synced. On failure the file is as it was before.
    bool append(const QByteArray &rows);
    // False when the system reports a late failure.
    bool close();
    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }

    // The last failure: the step and its errno (never 0 after a failure).
    Step failedStep() const { return m_step; }
    int error() const { return m_error; }

private:
    bool fail(Step step, int err);

    const FileOps &m_ops;
    QString m_path;
    int m_fd = -1;
    bool m_regular = true;
    long long m_end = 0; // the last whole row's end
    Step m_step = Step::None;
    int m_error = 0;
};

// Why a file or output was not written, for the user: "磁盘已满" for a full disk, the system's own
// text otherwise.
QString FileErrorText(int errnoValue);
