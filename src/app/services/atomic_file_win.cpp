#include "services/atomic_file_platform.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <io.h>
#include <qt_windows.h>

namespace atomic_file_platform {

bool flushToDisk(QFile &file)
{
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

bool lastErrorWasDiskFull()
{
    const DWORD error = GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

QString replace(const QString &from, const QString &to, bool durable)
{
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    // Not durable: a handle flushing the file later would make a replacement meanwhile fail, so
    // the system's own write-back brings it to disk.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(source.c_str(), target.c_str(), flags))
        return QStringLiteral("MoveFileEx error %1").arg(GetLastError());
    return {};
}

} // namespace atomic_file_platform
