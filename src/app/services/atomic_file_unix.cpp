/*
 * Carries out the platform steps with POSIX calls: fsync for the data, rename for the swap, and
 * fsync on the folder so that the swap itself outlasts a power cut.
 */
#include "services/atomic_file_platform.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace atomic_file_platform {

bool flushToDisk(QFile &file) { return ::fsync(file.handle()) == 0; }

bool lastErrorWasDiskFull() { return errno == ENOSPC || errno == EDQUOT; }

namespace {

void flushPath(const QString &path)
{
    // Read-only is enough for fsync, and a folder cannot be opened for writing. A path that fails
    // to open is skipped.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString replace(const QString &from, const QString &to, bool durable)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const QString folder = QFileInfo(to).absolutePath();
    // Make the new directory entry itself durable.
    if (durable)
        flushPath(folder);
    else
        QThreadPool::globalInstance()->start([to, folder] {
            // Data goes before the folder entry that names it.
            flushPath(to);
            flushPath(folder);
        });
    return {};
}

} // namespace atomic_file_platform
