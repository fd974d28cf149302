/*
 * Gives the update tests a portal to talk to, a platform that records requests, and a
 * configuration joining the two. A test publishes a release on the portal, runs the updater with
 * config(), and then reads what the platform and the fixture recorded. The configuration calls
 * back into the fixture, so the fixture must stay alive and in place while it is in use.
 */
#pragma once

#include "services/update/app_update_config.h"
#include "services/update/app_update_platform.h"

#include <standin/update_portal.h>

#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace updatetest {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Records what the installation asks of the system; can start a real program.
class RecordingPlatform : public AppUpdatePlatform {
public:
    void startDetached(const QString &program, const QStringList &arguments) override
    {
        // Throws before anything is recorded, so a refused start leaves no entry in started.
        if (failStart)
            throw std::runtime_error("start refused");
        started.push_back({program, arguments});
        if (startForReal)
            SystemAppUpdatePlatform().startDetached(program, arguments);
    }
    // Only notes the code and returns, so the test process lives on to check it.
    void exitApplication(int exitCode) override { exitCodes.push_back(exitCode); }

    bool startForReal = false;
    bool failStart = false;
    std::vector<std::pair<QString, QStringList>> started;
    std::vector<int> exitCodes;
};

// The stand-in portal and a configuration that trusts it, with short durations.
struct PortalFixture {
    standin::UpdatePortal portal;
    // Shared with each configuration, so the test sees the same records as the updater.
    std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
    std::vector<std::chrono::milliseconds> requestedWaits;

    AppUpdateConfig config(const QString &installedBuild = QStringLiteral("62"))
    {
        AppUpdateConfig c;
        c.portal = QUrl(QString::fromStdString(portal.origin()));
        c.extraCaCertificates = QSslCertificate::fromData(QByteArray::fromStdString(portal.certificatePem()));
        c.timings.connectTimeout = 3s;
        c.timings.openTimeout = 4s;
        c.timings.headTimeout = 4s;
        c.timings.readTimeout = 400ms;
        c.timings.exitDelay = 50ms;
        c.timings.checkPeriod = 200ms;
        // Records the wait the default rule would give but returns 1 ms, so retries run at once
        // and their schedule can still be checked.
        c.timings.retryWait = [this](int retry) {
            requestedWaits.push_back(AppUpdateTimings::defaultRetryWait(retry));
            return 1ms;
        };
        c.packageInfo = [installedBuild] {
            return std::optional<PackageInfo>(
                PackageInfo{QStringLiteral("com.brixalon.ventas.windows"), QStringLiteral("1.6.3"), installedBuild});
        };
        c.platform = platform;
        return c;
    }

    QString downloadUrl(const QString &path = QStringLiteral("/brixalon/apps/download/ventas_windows-63.exe")) const
    {
        return QString::fromStdString(portal.origin()) + path;
    }

    // The version code 63 is above the default installed build 62. The file size is fixed at 1000,
    // while the digest comes from the caller.
    Json release(const std::string &digest) const
    {
        return Json{{"name", "BRIXALON Ventas"},
                    {"package_name", "com.brixalon.ventas.windows"},
                    {"version_name", "1.6.4"},
                    {"version_code", 63},
                    {"mandatory", false},
                    {"release_notes", "Correcciones."},
                    {"file_size", 1000},
                    {"sha256", digest},
                    {"download_url", downloadUrl().toStdString()}};
    }

    void publish(const Json &release)
    {
        portal.setLatestAnswer(200, Json{{"ok", true}, {"update_available", true}, {"release", release}}.dump());
    }
};

inline std::string bytesOf(std::size_t size)
{
    std::string bytes(size, '\0');
    // The same size gives the same bytes. i * 7 alone would repeat after 256 bytes; adding i / 251
    // shifts the pattern, so byte 0 is 0 but byte 256 is 1.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace updatetest
