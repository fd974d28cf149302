#include "services/update/package_info.h"

// No version resource here: the values the build was configured with.
std::optional<PackageInfo> PackageInfo::readCurrent()
{
    return fromProductVersion(QStringLiteral(BRIX_PACKAGE_NAME), QStringLiteral(BRIX_PRODUCT_VERSION));
}
