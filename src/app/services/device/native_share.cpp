/*
 * Resolves the per-user data folder and turns Base64 text into a PDF file that is then opened.
 * sharePdf first settles the target path, creating folders on the way, then decodes, writes and
 * commits the file, and only then calls the opener. The opener is process-wide state that
 * setFileOpener replaces. Inside the coroutines, exceptions are stored in the task and reach
 * whoever awaits it.
 */
#include "services/device/native_share.h"

#include "services/client/brixalon_exception.h"

#include <QDesktopServices>
#include <QDir>
#include <QSaveFile>
#include <QUrl>

#include <stdexcept>

namespace {

// Returned by reference so that setFileOpener can assign to the same static object that sharePdf
// calls.
NativeShare::FileOpener &fileOpener()
{
    static NativeShare::FileOpener opener = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return opener;
}

void makeFolder(const QString &path)
{
    // mkpath also creates missing parents and succeeds when the folder already exists, so repeated
    // calls do no harm.
    if (!QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("No se pudo crear la carpeta %1.").arg(path).toStdString());
}

} // namespace

QString NativeShare::appFilesDirPath()
{
    QString base;
    if (qEnvironmentVariableIsSet("LOCALAPPDATA"))
        base = qEnvironmentVariable("LOCALAPPDATA");
    else if (qEnvironmentVariableIsSet("APPDATA"))
        base = qEnvironmentVariable("APPDATA");
    else if (qEnvironmentVariableIsSet("HOME"))
        base = qEnvironmentVariable("HOME");
    else
        base = QDir::tempPath();
    const QString path = base + QDir::separator() + QStringLiteral("BRIXALON") + QDir::separator() + QStringLiteral("Ventas");
    makeFolder(path);
    return path;
}

QCoro::Task<QString> NativeShare::getAppFilesDir() { co_return appFilesDirPath(); }

QCoro::Task<void> NativeShare::sharePdfBase64(QString base64, QString suggestedName)
{
    co_await sharePdf(std::move(base64), std::move(suggestedName));
}

QString NativeShare::exportPath(const QString &suggestedName)
{
    const QString folder = appFilesDirPath() + QDir::separator() + QStringLiteral("exports");
    makeFolder(folder);
    // A blank name gets this default here, so the fallback in _safeFilename is not reached from
    // this path.
    const QString chosen = suggestedName.trimmed().isEmpty() ? QStringLiteral("Cotizacion.pdf") : suggestedName;
    return folder + QDir::separator() + _safeFilename(chosen);
}

QCoro::Task<void> NativeShare::sharePdf(QString base64, QString suggestedName)
{
    const QString path = exportPath(suggestedName);
    for (const QChar c : base64) {
        if (c.unicode() > 0x7F)
            throw std::runtime_error("El PDF recibido no es Base64 válido.");
    }
    // The abort option makes any character outside the Base64 alphabet an error; by default Qt
    // would skip it and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::runtime_error("El PDF recibido no es Base64 válido.");

    // QSaveFile writes to a temporary file and replaces the target on commit. A throw before that
    // leaves an earlier PDF of the same name untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(decoded.decoded) != decoded.decoded.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());

    // The file is written: the failure says where it is.
    if (!fileOpener()(path))
        throw BrixalonException(
            QStringLiteral("El PDF se guardó en %1, pero no se pudo abrir: no hay un programa que lo muestre.")
                .arg(QDir::toNativeSeparators(path)));
    co_return;
}

QString NativeShare::_safeFilename(const QString &name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        // Control characters and those Windows forbids in file names become underscores,
        // separators included, so the result stays one path component: "a/b:c" gives "a_b_c.pdf".
        const bool bad = c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c);
        cleaned.append(bad ? QChar(u'_') : c);
    }
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        return QStringLiteral("BRIXALON.pdf");
    // The comparison ignores case, so "Oferta.PDF" is kept and does not become "Oferta.PDF.pdf".
    if (cleaned.toLower().endsWith(QStringLiteral(".pdf")))
        return cleaned;
    return cleaned + QStringLiteral(".pdf");
}

void NativeShare::setFileOpener(FileOpener opener) { fileOpener() = std::move(opener); }
