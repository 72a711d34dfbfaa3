#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The system calls a file is saved with; tests put failing ones in their place.
struct FileOps
{
    std::function<int(const char *path, int flags, int mode)> open;
    std::function<long(int fd, const char *data, unsigned long size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd)> close;
    std::function<int(const char *from, const char *to)> rename;
    std::function<int(const char *path)> unlink;

    static const FileOps &system();
};

// Saves data so that the file is either whole and on disk or not there: a temporary file in
// the same folder, every byte checked, synced, renamed over the target, the folder synced. A
// target that exists and is not a regular file (a device, a pipe) is written in place, every
// byte checked. False with the cause in error (the system's text) when it did not succeed.
bool SaveFileSafely(const QString &path, const QByteArray &data, QString *error,
                    const FileOps &ops = FileOps::system());

// A file written a piece at a time (a log), each piece checked; sync() makes it durable.
class CheckedFile
{
public:
    explicit CheckedFile(QString path, const FileOps &ops = FileOps::system());
    ~CheckedFile();
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    bool open(); // created or emptied
    bool write(const QByteArray &data);
    bool sync();
    bool close(); // synced first
    QString errorString() const { return m_error; }
    const QString &path() const { return m_path; }

private:
    bool fail(const QString &what);
    QString m_path;
    const FileOps &m_ops;
    int m_fd = -1;
    bool m_regular = true;
    QString m_error;
};

// The system's text for an errno value.
QString SystemErrorText(int errnoValue);
