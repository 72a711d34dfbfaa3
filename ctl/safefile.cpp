/*
 * Replaces a whole file in one step, and words the failures of a log that RowFile writes row by
 * row. SaveFileSafely does its file work mostly through the FileOps it is given, stopping at the
 * first failed step. CheckedFile hands open, writeRow and close to its RowFile and keeps no error
 * state itself, so errorString reads the failed step back from there. Both build their messages as
 * step, colon, cause.
 */
#include "safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTempNameTries = 100;

// Both values go into one arg call, so a "%2" inside what, such as from a folder name, is left as
// text.
QString Cause(const QString &what, int err)
{
    return QCoreApplication::translate("ht08ctl", "%1: %2").arg(what, FileErrorText(err));
}

} // namespace

// error is dereferenced without a check, so it must not be null; it is written only on failure.
bool SaveFileSafely(const QString &path, const QByteArray &data, QString *error, const FileOps &ops)
{
    QString target = path;
    const QFileInfo info(path);
    // Renaming over a link would replace the link, so the file it points to becomes the target. A
    // dangling link keeps its own path and is itself replaced.
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    struct stat st = {};
    const QByteArray targetName = QFile::encodeName(target);
    const bool exists = ::stat(targetName.constData(), &st) == 0;

    // A rename would put a regular file in place of the device or pipe, so these are opened and
    // written directly.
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
        int err = ops.writeAll(fd, data);
        const QString step = err ? QCoreApplication::translate("ht08ctl", "写入")
                                 : QCoreApplication::translate("ht08ctl", "同步");
        if (!err)
            err = ops.sync(fd, false);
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
    // O_EXCL refuses a name already taken, and only that failure draws another number. For "a.txt"
    // and 0x1a2b the name is ".a.txt.00001a2b.tmp".
    for (int i = 0; i < kTempNameTries && fd < 0; ++i) {
        temp = QDir(dir).filePath(
            QStringLiteral(".%1.%2.tmp")
                .arg(ti.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
        fd = ops.open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      FileOps::kNewFileMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = Cause(QCoreApplication::translate("ht08ctl", "在 %1 中建立文件").arg(dir), errno);
        return false;
    }
    const QByteArray tempName = QFile::encodeName(temp);
    // The mask drops the file type bits: 0100640 becomes 0640.
    if (exists) // keep the permissions a replaced file had
        ::fchmod(fd, st.st_mode & 07777);
    int err = ops.writeAll(fd, data);
    QString step = QCoreApplication::translate("ht08ctl", "写入");
    if (!err) {
        err = ops.sync(fd, true);
        step = QCoreApplication::translate("ht08ctl", "同步");
    }
    // Closes even after a failure, but an earlier error keeps its place as the cause.
    if (ops.close(fd) != 0 && !err) {
        err = errno;
        step = QCoreApplication::translate("ht08ctl", "关闭");
    }
    // Renamed only after sync and close succeed, so the target's name never leads to partly
    // written data.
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
    // The new file already stands under its name, so failures from here on leave it there.
    if (dirFd < 0) {
        *error = Cause(QCoreApplication::translate("ht08ctl", "同步文件夹 %1").arg(dir), errno);
        return false;
    }
    // EINVAL counts as success: some file systems cannot sync a folder.
    err = ops.fsync(dirFd) == 0 || errno == EINVAL ? 0 : errno;
    ops.close(dirFd);
    if (err) {
        *error = Cause(QCoreApplication::translate("ht08ctl", "同步文件夹 %1").arg(dir), err);
        return false;
    }
    return true;
}

CheckedFile::CheckedFile(QString path, const FileOps &ops) : m_path(std::move(path)), m_file(ops) {}

bool CheckedFile::open()
{
    return m_file.open(m_path);
}

bool CheckedFile::writeRow(const QByteArray &row)
{
    return m_file.append(row);
}

bool CheckedFile::close()
{
    return m_file.close();
}

QString CheckedFile::errorString() const
{
    switch (m_file.failedStep()) {
    case RowFile::Step::None:
        return {};
    case RowFile::Step::Open:
        return Cause(QCoreApplication::translate("ht08ctl", "打开"), m_file.error());
    case RowFile::Step::Write:
        return Cause(QCoreApplication::translate("ht08ctl", "写入"), m_file.error());
    case RowFile::Step::Sync:
        return Cause(QCoreApplication::translate("ht08ctl", "同步"), m_file.error());
    case RowFile::Step::Close:
        return Cause(QCoreApplication::translate("ht08ctl", "关闭"), m_file.error());
    }
    return {};
}

bool CanCreateFile(const QString &path, QString *error)
{
    // "-" names no file, so no folder is checked.
    if (path == u"-")
        return true;
    const QString folder = QFileInfo(path).absolutePath();
    // Adding a name to a folder takes both write and search permission.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return true;
    *error = QCoreApplication::translate("ht08ctl", "文件夹 %1 无法写入: %2")
                 .arg(folder, FileErrorText(errno));
    return false;
}
