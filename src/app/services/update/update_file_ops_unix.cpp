/*
 * Backs PartialFileWriter with a POSIX descriptor and turns errno into UpdateFileError, keeping
 * the code that isDiskFull tests.
 */
#include "services/update/update_file_ops.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool UpdateFileError::isDiskFull() const { return osCode == ENOSPC || osCode == EDQUOT; }

namespace {

[[noreturn]] void failLastError(const QString &path)
{
    // Copied first, since the calls that build the message may change errno.
    const int code = errno;
    throw UpdateFileError(code, QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(": ") + path);
}

} // namespace

PartialFileWriter::PartialFileWriter(const QString &path, Mode mode) : _path(path)
{
    // O_APPEND puts each write at the file's end; O_CLOEXEC keeps the descriptor out of programs
    // started later.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0644);
    if (fd < 0)
        failLastError(path);
    _file = fd;
}

void PartialFileWriter::write(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // May take fewer bytes than asked, hence the loop; an interrupted call is repeated with
        // the same data.
        const ssize_t written = ::write(int(_file), data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failLastError(_path);
        }
        data += written;
        left -= written;
    }
}

void PartialFileWriter::close()
{
    if (_file == kNoFile)
        return;
    const int fd = int(_file);
    // Cleared before closing, so after a failure the destructor does not close a number that may
    // already be reused.
    _file = kNoFile;
    if (::close(fd) != 0)
        failLastError(_path);
}
