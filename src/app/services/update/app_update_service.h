#pragma once

#include "services/update/app_update_config.h"
#include "services/update/app_update_release.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

// The self-update's operations: ask the portal, download the installer, start it.
class AppUpdateService {
public:
    // A newer, validated release, or none when the installed build is current.
    static QCoro::Task<std::optional<AppUpdateRelease>> checkForUpdate(AppUpdateConfig config = {});
    // The verified installer's path; `onProgress` gets the received fraction 0..1.
    static QCoro::Task<QString> download(AppUpdateConfig config, AppUpdateRelease release, std::function<void(double)> onProgress,
                                         std::function<void(int)> onRetry = {});
    // Checks the installer's digest once more, starts it detached with the silent switches and
    // ends the application after the configured delay.
    static QCoro::Task<> install(AppUpdateConfig config, QString path, QString sha256);

    static QUrl _validatedDownloadUri(const AppUpdateConfig &config, const QString &url);
    static QString _updateFolder();
};
