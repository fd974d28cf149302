/*
 * Carries out the self-update in three steps: checkForUpdate() obtains and validates a release,
 * download() fetches its installer into a temporary folder, and install() verifies that file,
 * starts it and schedules the exit. The steps share no members; the release, the path and the
 * digest pass through the caller, so each step checks again what it depends on. The coroutines
 * take their parameters by value, which keeps them alive across suspensions.
 */
#include "services/update/app_update_service.h"

#include "services/json_depth.h"
#include "services/update/app_update_exception.h"
#include "services/update/app_update_platform.h"
#include "services/update/installer_download.h"
#include "services/update/installer_download_exception.h"
#include "services/update/update_http_request.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString downloadPrefix = QStringLiteral("/brixalon/apps/download/");

// A portal address without a port compares equal to one that names 443.
int portalPort(const AppUpdateConfig &config) { return config.portal.port(443); }

} // namespace

QUrl AppUpdateService::_validatedDownloadUri(const AppUpdateConfig &config, const QString &url)
{
    const QUrl uri(url, QUrl::StrictMode);
    // The tests below need the decoded path, because an escaped slash as in "..%2F" becomes a real
    // separator only after decoding. Dot segments that appear that way are caught by the two
    // contains() tests.
    const QString path = uri.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
    const bool safe = uri.isValid() && uri.scheme().toLower() == QLatin1String("https") && !uri.host().isEmpty()
                      && uri.host().toLower() == config.portal.host().toLower() && uri.userInfo().isEmpty()
                      && uri.port(443) == portalPort(config) && path.startsWith(downloadPrefix)
                      && !path.contains(QLatin1String("/../")) && !path.contains(QLatin1String("/./"));
    if (!safe)
        throw AppUpdateException(QStringLiteral("La dirección de descarga no es segura."));
    return uri;
}

QCoro::Task<std::optional<AppUpdateRelease>> AppUpdateService::checkForUpdate(AppUpdateConfig config)
{
    // An unset packageInfo function counts as having no installed identity and ends in the
    // exception below.
    const std::optional<PackageInfo> installed = config.packageInfo ? config.packageInfo() : std::nullopt;
    if (!installed || installed->packageName != config.packageName)
        throw AppUpdateException(QStringLiteral("La identidad instalada no corresponde a %1.").arg(config.displayName));
    bool numeric = false;
    qint64 installedBuild = installed->buildNumber.toLongLong(&numeric);
    // An unreadable or negative build counts as 0, so any release with a positive version code is
    // newer.
    if (!numeric || installedBuild < 0)
        installedBuild = 0;

    QUrl query;
    query.setScheme(QStringLiteral("https"));
    query.setHost(config.portal.host());
    // port() gives -1 when the portal names none, and setPort(-1) leaves the query without an
    // explicit port.
    query.setPort(config.portal.port());
    query.setPath(QStringLiteral("/brixalon/apps/api/v1/%1/latest").arg(config.appId));
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("package_name"), installed->packageName);
    params.addQueryItem(QStringLiteral("version_code"), QString::number(installedBuild));
    query.setQuery(params);

    auto request = UpdateHttpRequest::get(config, query,
                                          {{"accept", "application/json"}, {"user-agent", "BRIXALON-App-Updater/2"}});
    co_await request->head();
    QByteArray body;
    for (;;) {
        const QByteArray chunk = co_await request->nextChunk();
        if (chunk.isEmpty())
            break;
        body += chunk;
        // Checked after each piece, so the body held in memory exceeds the limit by at most one
        // chunk. An empty chunk marks the end of the answer.
        if (body.size() > config.checkBodyLimit) {
            request->close();
            throw AppUpdateException(QStringLiteral("El portal devolvió una respuesta de actualización inválida."));
        }
    }
    // The status must be taken before the request is released on the next line.
    const int status = request->status();
    request.reset();

    // Stateless makes a sequence cut off at the end of the body an error instead of keeping it for
    // a later call. The error flag is read only after the conversion to QString, which does the
    // actual decoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw UpdateTransportError(QStringLiteral("La respuesta del portal no es texto UTF-8 válido."));
    if (status != 200)
        throw AppUpdateException(QStringLiteral("No fue posible consultar la versión publicada."));

    const std::string utf8 = text.toStdString();
    // Nesting is measured on the raw text, so an answer that is too deep is refused before parse()
    // builds a tree from it.
    if (JsonDepth::exceeds(utf8))
        throw AppUpdateException(QStringLiteral("El portal devolvió una respuesta de actualización inválida."));
    const auto json = nlohmann::ordered_json::parse(utf8);
    // end() is only a placeholder for a non-object; the test below checks is_object() first and
    // never dereferences it.
    const auto ok = json.is_object() ? json.find("ok") : json.end();
    if (!json.is_object() || ok == json.end() || !ok->is_boolean() || !ok->get<bool>())
        throw AppUpdateException(QStringLiteral("El portal devolvió una respuesta de actualización inválida."));
    const auto available = json.find("update_available");
    // A missing or non-boolean flag means no update, whereas the same defect in "ok" is an error.
    if (available == json.end() || !available->is_boolean() || !available->get<bool>())
        co_return std::nullopt;
    const auto releaseJson = json.find("release");
    if (releaseJson == json.end() || !releaseJson->is_object())
        throw AppUpdateException(QStringLiteral("La publicación no contiene una versión."));

    AppUpdateRelease release = AppUpdateRelease::fromJson(*releaseJson);
    static const QRegularExpression digestPattern(QStringLiteral("^[a-f0-9]{64}$"));
    // The version must be strictly newer: with build 41 installed, 42 passes and 41 is refused. A
    // digest missing from the answer is an empty text and fails the pattern.
    if (release.packageName != config.packageName || release.versionCode <= installedBuild || release.versionName.isEmpty()
        || !digestPattern.match(release.sha256).hasMatch())
        throw AppUpdateException(QStringLiteral("La publicación no superó la validación de identidad y versión."));
    // Called only for its exception, so a bad address is reported by the check and not first by
    // the download.
    _validatedDownloadUri(config, release.downloadUrl);
    co_return release;
}

QString AppUpdateService::_updateFolder() { return QDir(QDir::tempPath()).filePath(QStringLiteral("brixalon_updates")); }

QCoro::Task<QString> AppUpdateService::download(AppUpdateConfig config, AppUpdateRelease release,
                                                std::function<void(double)> onProgress, std::function<void(int)> onRetry)
{
    const QUrl uri = _validatedDownloadUri(config, release.downloadUrl);
    // The upper bound is 512 MiB. A missing or unreadable size was read as 0 and is refused here
    // too.
    if (release.fileSize < 1 || release.fileSize > 536870912)
        throw AppUpdateException(QStringLiteral("La publicación no indica un tamaño de archivo válido."));
    const QString folder = _updateFolder();
    if (!QDir().mkpath(folder))
        throw AppUpdateException(QStringLiteral("No se pudo guardar la actualización en el equipo (%1).").arg(folder));
    const QString fileName = QStringLiteral("%1-%2.exe").arg(config.appId).arg(release.versionCode);
    const QString target = QDir(folder).filePath(fileName);
    const QString partName = fileName + QStringLiteral(".part");
    QDir dir(folder);
    // Clears out installers of other versions. For version 42 of ventas_windows,
    // "ventas_windows-42.exe" and its ".part" file stay.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != fileName && name != partName)
            dir.remove(name);
    }

    // The callback is copied into the lambda. A total of 0 reports 0.0, and receiving more than
    // the announced total still reports 1.0.
    auto progress = [onProgress](qint64 received, qint64 total) {
        onProgress(std::clamp(total > 0 ? double(received) / double(total) : 0.0, 0.0, 1.0));
    };
    try {
        // The await has to happen inside the try block, since a failure of the download is
        // rethrown at this point. Exceptions of other types pass through unchanged.
        co_return co_await InstallerDownload::fetch(config, uri, target, release.fileSize, release.sha256, progress, onRetry);
    } catch (const InstallerDownloadException &error) {
        throw AppUpdateException(error.message);
    }
}

QCoro::Task<> AppUpdateService::install(AppUpdateConfig config, QString path, QString sha256)
{
    const QFileInfo file(path);
    if (!file.isFile() || !path.toLower().endsWith(QLatin1String(".exe")))
        throw AppUpdateException(QStringLiteral("El instalador de Windows no está disponible."));
    QString digest;
    try {
        // The file is hashed again because it may have changed on disk since the download ended.
        digest = co_await InstallerDownload::_sha256Of(path);
    } catch (const std::exception &) {
        throw AppUpdateException(QStringLiteral("El instalador de Windows no está disponible."));
    }
    if (digest != sha256.toLower()) {
        // Removing the mismatching file keeps a later attempt from finding it under the same name.
        QFile::remove(path);
        throw InstallerIntegrityException(
            QStringLiteral("La huella SHA-256 del archivo no coincide con la publicación. Toque «Actualizar» para descargarla de "
                           "nuevo."));
    }
    // A failed start throws, so the exit below is scheduled only once the installer is running.
    config.platform->startDetached(file.absoluteFilePath(), {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                                             QStringLiteral("/NORESTART"), QStringLiteral("/SP-")});
    // The timer fires after this coroutine has ended and `config` is gone, so the lambda holds its
    // own reference to the platform. With the default delay the application leaves 1.5 seconds
    // after the start.
    const std::shared_ptr<AppUpdatePlatform> platform = config.platform;
    QTimer::singleShot(config.timings.exitDelay, QCoreApplication::instance(), [platform] { platform->exitApplication(0); });
}
