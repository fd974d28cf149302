/*
 * Supplies the default retry delays, portal address and shared platform object of the update
 * configuration.
 */
#include "services/update/app_update_config.h"

#include "services/update/app_update_platform.h"

#include <algorithm>

std::chrono::milliseconds AppUpdateTimings::defaultRetryWait(int retry)
{
    // Testing for 4 and above first keeps the shift small; retry 3 gives 1 << 3 = 8.
    const int seconds = retry >= 4 ? 15 : std::min(1 << std::max(retry, 0), 15);
    return std::chrono::seconds(seconds);
}

QUrl AppUpdateConfig::defaultPortal() { return QUrl(QStringLiteral(BRIX_UPDATE_PORTAL)); }

std::shared_ptr<AppUpdatePlatform> AppUpdateConfig::defaultPlatform()
{
    static const auto platform = std::make_shared<SystemAppUpdatePlatform>();
    return platform;
}
