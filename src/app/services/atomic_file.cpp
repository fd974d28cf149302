/*
 * Fills a temporary neighbour of the target and renames it into place. The one-call write and the
 * two-step form share the same two helpers, which answer an empty text on success. The temporary
 * path derives from the target path alone, so writes to one target must not overlap.
 */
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

QString writeTemporaryFile(const QString &path, const QByteArray &bytes, bool flushNow)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create folder %1").arg(folder);

    const QString tmp = AtomicFile::temporaryPath(path);
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failureOf(file);
    // The order matters: flush() hands Qt's buffer to the system, and flushToDisk can only push
    // what the system already has. A short write stops the chain.
    const bool written = file.write(bytes) == bytes.size() && file.flush()
                         && (!flushNow || atomic_file_platform::flushToDisk(file));
    if (written) {
        file.close();
        return {};
    }
    const QString failure = failureOf(file);
    file.close();
    QFile::remove(tmp);
    return failure;
}

QString replaceWithTemporary(const QString &path, bool durable)
{
    const QString tmp = AtomicFile::temporaryPath(path);
    const QString error = atomic_file_platform::replace(tmp, path, durable);
    // A failed rename leaves the target as it was; only the temporary file is removed.
    if (!error.isEmpty())
        QFile::remove(tmp);
    return error;
}

} // namespace

QString AtomicFile::writeTemporary(const QString &path, const QByteArray &bytes) { return writeTemporaryFile(path, bytes, true); }

QString AtomicFile::commit(const QString &path) { return replaceWithTemporary(path, true); }

QString AtomicFile::write(const QString &path, const QByteArray &bytes, Flush flush)
{
    // OnPool skips the flush here and also asks for a rename that does not wait for the disk.
    const bool now = flush == Flush::BeforeRename;
    const QString error = writeTemporaryFile(path, bytes, now);
    return error.isEmpty() ? replaceWithTemporary(path, now) : error;
}
