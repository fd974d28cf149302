#include "services/update/update_file_ops.h"

#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

bool UpdateFileError::isDiskFull() const
{
#ifdef _WIN32
    return osCode == ERROR_DISK_FULL || osCode == ERROR_HANDLE_DISK_FULL || osCode == ERROR_DISK_QUOTA_EXCEEDED;
#else
    return osCode == ENOSPC || osCode == EDQUOT;
#endif
}

namespace {

#ifdef _WIN32
QString systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = len ? QString::fromWCharArray(buffer, int(len)).trimmed() : QStringLiteral("error %1").arg(code);
    if (buffer)
        LocalFree(buffer);
    return text;
}
#endif

[[noreturn]] void failLastError(const QString &path)
{
#ifdef _WIN32
    const DWORD code = GetLastError();
    throw UpdateFileError(int(code), systemMessage(code) + QStringLiteral(": ") + path);
#else
    const int code = errno;
    throw UpdateFileError(code, QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(": ") + path);
#endif
}

} // namespace

PartialFileWriter::PartialFileWriter(const QString &path, Mode mode) : _path(path)
{
#ifdef _WIN32
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                mode == Mode::Truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        failLastError(path);
    LARGE_INTEGER zero{};
    if (mode == Mode::Append && !SetFilePointerEx(handle, zero, nullptr, FILE_END)) {
        CloseHandle(handle);
        failLastError(path);
    }
    _handle = handle;
#else
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Truncate ? O_TRUNC : O_APPEND);
    _fd = ::open(QFile::encodeName(path).constData(), flags, 0644);
    if (_fd < 0)
        failLastError(path);
#endif
}

PartialFileWriter::~PartialFileWriter()
{
    try {
        close();
    } catch (...) { }
}

void PartialFileWriter::write(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
#ifdef _WIN32
        DWORD written = 0;
        const DWORD piece = DWORD(qMin<qint64>(left, 1 << 30));
        if (!WriteFile(static_cast<HANDLE>(_handle), data, piece, &written, nullptr))
            failLastError(_path);
#else
        const ssize_t written = ::write(_fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failLastError(_path);
        }
#endif
        data += written;
        left -= written;
    }
}

void PartialFileWriter::close()
{
#ifdef _WIN32
    if (_handle) {
        HANDLE handle = static_cast<HANDLE>(_handle);
        _handle = nullptr;
        if (!CloseHandle(handle))
            failLastError(_path);
    }
#else
    if (_fd >= 0) {
        const int fd = _fd;
        _fd = -1;
        if (::close(fd) != 0)
            failLastError(_path);
    }
#endif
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
    remove(to);
    QFile file(from);
    if (!file.rename(to))
        throw UpdateFileError(0, file.errorString());
}

} // namespace UpdateFiles
