#pragma once

#include "rowfile.h"

#include <QByteArray>
#include <QString>

// Saves data so that the file is either whole and on disk or not there: a temporary file in
// the same folder, every byte checked, synced, renamed over the target, the folder synced. A
// target that exists and is not a regular file (a device, a pipe) is written in place, every
// byte checked. False with the step and its cause (FileErrorText) in error when it did not
// succeed.
bool SaveFileSafely(const QString &path, const QByteArray &data, QString *error,
                    const FileOps &ops = FileOps::system());

// Whether a file can be made at path (its folder exists and takes new files), checked before
// the work whose result goes there; false with the cause in error.
bool CanCreateFile(const QString &path, QString *error);

// A log written a row at a time (RowFile): each row whole and synced, or the file cut back to
// its last whole row and the cause kept.
class CheckedFile
{
public:
    explicit CheckedFile(QString path, const FileOps &ops = FileOps::system());

    bool open(); // created or emptied
    bool writeRow(const QByteArray &row);
    bool close();
    // The step that failed and why, e.g. "写入: 磁盘已满".
    QString errorString() const;
    const QString &path() const { return m_path; }

private:
    QString m_path;
    RowFile m_file;
};
