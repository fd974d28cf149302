/*
 * Backs PartialFileWriter with a Win32 file handle, stored as an integer, and turns GetLastError
 * into UpdateFileError with the system's text. The numeric code is kept beside the text because
 * isDiskFull decides by it.
 */
#include "services/update/update_file_ops.h"

#include <QtGlobal>

#include <qt_windows.h>

// mingw-w64's winerror.h lacks it.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

bool UpdateFileError::isDiskFull() const
{
    return osCode == ERROR_DISK_FULL || osCode == ERROR_HANDLE_DISK_FULL || osCode == ERROR_DISK_QUOTA_EXCEEDED;
}

namespace {

QString systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    // The system allocates the buffer, which LocalFree must release. Inserts are ignored because
    // no arguments are passed for placeholders in the message.
    const DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // Trimmed because system messages end with a line break; an unknown code still yields its
    // number.
    QString text = len ? QString::fromWCharArray(buffer, int(len)).trimmed() : QStringLiteral("error %1").arg(code);
    if (buffer)
        LocalFree(buffer);
    return text;
}

[[noreturn]] void failLastError(const QString &path)
{
    // Read before anything else, since later system calls may overwrite it.
    const DWORD code = GetLastError();
    throw UpdateFileError(int(code), systemMessage(code) + QStringLiteral(": ") + path);
}

} // namespace

PartialFileWriter::PartialFileWriter(const QString &path, Mode mode) : _path(path)
{
    // Others may read the file meanwhile but not write it. Both modes create a missing file.
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                mode == Mode::Truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        failLastError(path);
    LARGE_INTEGER zero{};
    // OPEN_ALWAYS starts at offset 0, so without this move appending would overwrite the
    // beginning.
    if (mode == Mode::Append && !SetFilePointerEx(handle, zero, nullptr, FILE_END)) {
        CloseHandle(handle);
        failLastError(path);
    }
    _file = reinterpret_cast<qintptr>(handle);
}

void PartialFileWriter::write(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so pieces stop at 1 GiB: 2.5 GiB would go out as 1, 1
        // and 0.5.
        const DWORD piece = DWORD(qMin<qint64>(left, 1 << 30));
        if (!WriteFile(reinterpret_cast<HANDLE>(_file), data, piece, &written, nullptr))
            failLastError(_path);
        data += written;
        left -= written;
    }
}

void PartialFileWriter::close()
{
    if (_file == kNoFile)
        return;
    const HANDLE handle = reinterpret_cast<HANDLE>(_file);
    // Cleared first, so the destructor does not close the same handle again after a failure.
    _file = kNoFile;
    if (!CloseHandle(handle))
        failLastError(_path);
}
