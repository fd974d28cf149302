/*
 * Holds the file operations common to all platforms; their failures carry code 0 and so never
 * count as a full disk.
 */
#include "services/update/update_file_ops.h"

#include <QFile>
#include <QFileInfo>

PartialFileWriter::~PartialFileWriter()
{
    // An exception leaving a destructor would end the program; call close() first to learn of
    // errors.
    try {
        close();
    } catch (...) { }
}

namespace UpdateFiles {

qint64 lengthOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

void remove(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.remove())
        throw UpdateFileError(0, file.errorString());
}

void replace(const QString &from, const QString &to)
{
    // QFile::rename does not overwrite an existing file.
    remove(to);
    QFile file(from);
    if (!file.rename(to))
        throw UpdateFileError(0, file.errorString());
}

} // namespace UpdateFiles
