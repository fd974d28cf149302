#include "services/atomic_file_platform.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace atomic_file_platform {

bool flushToDisk(QFile &file) { return ::fsync(file.handle()) == 0; }

bool lastErrorWasDiskFull() { return errno == ENOSPC || errno == EDQUOT; }

QString replace(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // Make the new directory entry itself durable.
    const int dir = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace atomic_file_platform
