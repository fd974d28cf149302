/*
 * Brings one installer to disk by looping over HTTP attempts that fill a ".part" file until it has
 * the published size and digest, then renames it to the target. The length of the ".part" file is
 * what a resume goes by, so each pass measures it afresh and asks for the bytes after it, even in
 * a later run. Hashing runs on a pool thread while the coroutine waits. Transport failures lead to
 * a limited number of retries, whereas file errors end the transfer with a message for the user.
 */
#include "services/update/installer_download.h"

#include "services/update/installer_download_exception.h"
#include "services/update/update_file_ops.h"
#include "services/update/update_http_request.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTimer>

#include <cmath>
#include <exception>

namespace {

// An empty `error` marks success; failures travel as data, so the pool thread has nothing to
// throw.
struct DigestResult {
    QString digest;
    QString error;
};

QFuture<DigestResult> startDigest(const QString &path)
{
    // QPromise can only be moved; sharing it keeps the lambda copyable and the promise alive until
    // the pool thread has finished it.
    auto promise = std::make_shared<QPromise<DigestResult>>();
    QFuture<DigestResult> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path] {
        DigestResult result;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = file.errorString();
        } else {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // Reads the file piece by piece, so a large installer is not held in memory whole.
            if (hash.addData(&file))
                result.digest = QString::fromLatin1(hash.result().toHex());
            else
                result.error = file.errorString();
        }
        promise->addResult(result);
        promise->finish();
    });
    return future;
}

// Complete leaves a verified partial file, Restart has deleted it and tries again without a wait,
// Interrupted keeps what arrived for the next attempt.
enum class AttemptEnd { Complete, Restart, Interrupted };

QString diskFullText(qint64 size)
{
    // Names the whole installer's size in units of 1048576 bytes, rounded: 78643200 bytes read as
    // 75 MB.
    return QStringLiteral("No hay espacio para guardar la actualización en el equipo: se necesitan %1 MB libres.")
        .arg(std::llround(double(size) / 1048576.0));
}

} // namespace

const QRegularExpression &InstallerDownload::_contentRange()
{
    // Captures first byte, last byte and total; forms with "*" do not match and so cause a
    // restart.
    static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    return pattern;
}

QCoro::Task<QString> InstallerDownload::_sha256Of(QString path)
{
    const DigestResult result = co_await startDigest(path);
    if (!result.error.isEmpty())
        throw UpdateFileError(0, result.error);
    co_return result.digest;
}

QCoro::Task<QString> InstallerDownload::fetch(AppUpdateConfig config, QUrl uri, QString target, qint64 size, QString sha256,
                                              Progress onProgress, Retry onRetry)
{
    // A missing partial file has length 0, so a size of 0 would pass for a finished download.
    if (size < 1)
        throw InstallerDownloadException(QStringLiteral("La publicación no indica el tamaño del archivo."));
    // The computed digest is lower-case hexadecimal and the comparisons are exact.
    const QString expected = sha256.toLower();
    const QString partial = target + QStringLiteral(".part");

    try {
        if (QFile::exists(target)) {
            // The cheap length check spares hashing a file that cannot match.
            if (UpdateFiles::lengthOf(target) == size) {
                const QString digest = co_await _sha256Of(target);
                if (digest == expected) {
                    onProgress(size, size);
                    co_return target;
                }
            }
            UpdateFiles::remove(target);
        }

        int retries = 0;
        for (;;) {
            qint64 start = UpdateFiles::lengthOf(partial);
            // More bytes than published cannot be a prefix of this installer, so nothing of it is
            // kept.
            if (start > size) {
                UpdateFiles::remove(partial);
                start = 0;
            }
            // An earlier run may have stopped after the last byte but before the rename; a
            // matching digest then needs no request at all.
            if (start == size) {
                if (co_await _sha256Of(partial) == expected)
                    break;
                UpdateFiles::remove(partial);
                start = 0;
            }
            onProgress(start, size);

            // Stays Interrupted when the body ends without an error but short of `size`.
            AttemptEnd end = AttemptEnd::Interrupted;
            try {
                // "identity" keeps the body uncompressed, so received bytes, range offsets and
                // `size` all count the same thing.
                QList<QPair<QByteArray, QByteArray>> headers{
                    {"user-agent", "BRIXALON-Mobile-Updater/2"}, {"accept", "*/*"}, {"accept-encoding", "identity"}};
                if (start > 0) {
                    headers.append({"range", "bytes=" + QByteArray::number(start) + "-"});
                    // If-Range sends the digest as a quoted entity tag: a server whose tag differs
                    // answers 200 with the whole file instead of a range that would not fit the
                    // bytes on disk.
                    headers.append({"if-range", '"' + expected.toLatin1() + '"'});
                }
                auto request = UpdateHttpRequest::get(config, uri, headers);
                co_await request->head();
                const int status = request->status();
                qint64 received = 0;
                bool restart = false;
                if (status == 206 && start > 0) {
                    const auto match = _contentRange().match(QString::fromLatin1(request->header("content-range").trimmed()));
                    // With 1000 of 5000 bytes on disk, "bytes 1000-4999/5000" is accepted; another
                    // start or total would corrupt the appended file.
                    if (match.hasMatch() && match.captured(1).toLongLong() == start && match.captured(3).toLongLong() == size)
                        received = start;
                    else
                        restart = true;
                } else if (status == 416 && start > 0) {
                    // The server refuses the range. After the restart `start` is 0, so a second
                    // 206 or 416 falls to the error below and restarts cannot loop.
                    restart = true;
                } else if (status != 200) {
                    request->close();
                    throw InstallerDownloadException(
                        QStringLiteral("El portal no entregó la actualización (respuesta %1). Intente más tarde.").arg(status));
                }
                if (restart) {
                    request->close();
                    UpdateFiles::remove(partial);
                    end = AttemptEnd::Restart;
                } else {
                    // A 200 answer leaves `received` at 0 even when a range was asked for, so the
                    // old bytes are truncated rather than appended to.
                    PartialFileWriter writer(partial,
                                             received == 0 ? PartialFileWriter::Mode::Truncate : PartialFileWriter::Mode::Append);
                    for (;;) {
                        const QByteArray chunk = co_await request->nextChunk();
                        if (chunk.isEmpty())
                            break;
                        received += chunk.size();
                        // Checked before writing, so the partial file does not grow past `size`.
                        if (received > size) {
                            request->close();
                            throw InstallerDownloadException(
                                QStringLiteral("El portal entregó más datos de los publicados. Intente más tarde."));
                        }
                        writer.write(chunk);
                        onProgress(received, size);
                    }
                    // Closed explicitly before hashing, because the destructor would swallow a
                    // close error.
                    writer.close();
                    request->close();
                    if (received == size) {
                        if (co_await _sha256Of(partial) != expected) {
                            UpdateFiles::remove(partial);
                            throw InstallerDownloadException(
                                QStringLiteral("La huella SHA-256 del archivo no coincide con la publicación. Toque «Actualizar» "
                                               "para descargarla de nuevo."));
                        }
                        end = AttemptEnd::Complete;
                    }
                }
            } catch (const UpdateTransportError &) {
                // Unwinding has already closed the writer, so the length measured below includes
                // the bytes of this attempt.
                end = AttemptEnd::Interrupted;
            }

            if (end == AttemptEnd::Complete)
                break;
            if (end == AttemptEnd::Restart)
                continue;
            // An attempt that gained bytes resets the count: growing from 1000 to 5000 gives 1
            // even after four failures. Without gains the sixth failure in a row gives up.
            retries = UpdateFiles::lengthOf(partial) > start ? 1 : retries + 1;
            if (retries > 5)
                throw InstallerDownloadException(
                    QStringLiteral("Se cortó la conexión durante la descarga. Toque «Actualizar» para continuar donde quedó."));
            if (onRetry)
                onRetry(retries);
            co_await QCoro::sleepFor(config.timings.retryWait(retries));
        }

        // Reached only with a partial file whose length and digest have both been checked.
        UpdateFiles::replace(partial, target);
    } catch (const UpdateFileError &error) {
        // Only errors that carry a system code can be recognised as a full disk; those with code 0
        // get the general message.
        if (error.isDiskFull())
            throw InstallerDownloadException(diskFullText(size));
        throw InstallerDownloadException(
            QStringLiteral("No se pudo guardar la actualización en el equipo (%1).").arg(QString::fromStdString(error.what())));
    }
    onProgress(size, size);
    co_return target;
}
