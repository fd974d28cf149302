#pragma once

#include "services/update/package_info.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppUpdatePlatform;

// Durations and limits of the update traffic and the installation.
struct AppUpdateTimings {
    std::chrono::milliseconds connectTimeout{12000};
    std::chrono::milliseconds openTimeout{15000};
    std::chrono::milliseconds headTimeout{30000};
    // Longest silence between two pieces of a body (the check's and the installer's).
    std::chrono::milliseconds readTimeout{30000};
    // Wait before retry n (1..5) of an interrupted installer download.
    std::function<std::chrono::milliseconds(int retry)> retryWait = defaultRetryWait;
    std::chrono::milliseconds exitDelay{1500};
    std::chrono::milliseconds checkPeriod{std::chrono::hours(3)};

    // min(2^n, 15) seconds: 2, 4, 8, 15, 15.
    static std::chrono::milliseconds defaultRetryWait(int retry);
};

// The update identity of this program and where and how it reaches the update portal.
struct AppUpdateConfig {
    QString appId = QStringLiteral("ventas_windows");
    QString displayName = QStringLiteral("BRIXALON Ventas para Windows");
    QString packageName = QStringLiteral("com.brixalon.ventas.windows");

    // Scheme, host and port of the portal (the build's setting unless overridden).
    QUrl portal = defaultPortal();
    // Extra certificate authorities trusted besides the system's; certificates are always verified.
    QList<QSslCertificate> extraCaCertificates;
    // Largest body accepted from the update check.
    qint64 checkBodyLimit = 1024 * 1024;
    AppUpdateTimings timings;
    std::function<std::optional<PackageInfo>()> packageInfo = &PackageInfo::current;
    std::shared_ptr<AppUpdatePlatform> platform = defaultPlatform();

    static QUrl defaultPortal();
    static std::shared_ptr<AppUpdatePlatform> defaultPlatform();
};
