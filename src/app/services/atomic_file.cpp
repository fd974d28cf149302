#include "services/atomic_file.h"
#include "services/atomic_file_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString AtomicFile::write(const QString &path, const QByteArray &bytes, Flush flush)
{
    const bool now = flush == Flush::BeforeRename;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create folder %1").arg(folder);

    const QString tmp = temporaryPath(path);
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    const bool written = file.write(bytes) == bytes.size() && file.flush() && (!now || atomic_file_platform::flushToDisk(file));
    const QString writeError = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(tmp);
        return writeError.isEmpty() ? QStringLiteral("write failed") : writeError;
    }
    const QString error = atomic_file_platform::replace(tmp, path, now);
    if (!error.isEmpty())
        QFile::remove(tmp);
    return error;
}
