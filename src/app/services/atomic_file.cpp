#include "services/atomic_file.h"
#include "services/atomic_file_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Read right after the failing call, before anything else can change the system's error.
QString failureOf(const QFile &file)
{
    if (atomic_file_platform::lastErrorWasDiskFull() || file.error() == QFileDevice::ResourceError)
        return AtomicFile::diskFull();
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("write failed") : text;
}

} // namespace

QString AtomicFile::writeTemporary(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create folder %1").arg(folder);

    const QString tmp = temporaryPath(path);
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failureOf(file);
    const bool written = file.write(bytes) == bytes.size() && file.flush() && atomic_file_platform::flushToDisk(file);
    if (written) {
        file.close();
        return {};
    }
    const QString failure = failureOf(file);
    file.close();
    QFile::remove(tmp);
    return failure;
}

QString AtomicFile::commit(const QString &path)
{
    const QString tmp = temporaryPath(path);
    const QString error = atomic_file_platform::replace(tmp, path);
    if (!error.isEmpty())
        QFile::remove(tmp);
    return error;
}

QString AtomicFile::write(const QString &path, const QByteArray &bytes)
{
    const QString error = writeTemporary(path, bytes);
    return error.isEmpty() ? commit(path) : error;
}
