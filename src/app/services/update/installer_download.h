#pragma once

#include "services/update/app_update_config.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>

// The resumable transfer of one installer into a verified file.
class InstallerDownload {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Retry = std::function<void(int retry)>;

    // Downloads `uri` to `target` (through `target`.part) and returns `target` once it has
    // `size` bytes and the digest `sha256`. Throws InstallerDownloadException for what the user reads.
    static QCoro::Task<QString> fetch(AppUpdateConfig config, QUrl uri, QString target, qint64 size, QString sha256,
                                      Progress onProgress, Retry onRetry = {});
    // Streams the file through SHA-256 off the UI thread; lower-case hexadecimal.
    static QCoro::Task<QString> _sha256Of(QString path);

    static const QRegularExpression &_contentRange();
};
