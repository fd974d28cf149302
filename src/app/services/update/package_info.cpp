#include "services/update/package_info.h"

#ifdef _WIN32
#include "services/update/package_info_win.h"
#endif

PackageInfo PackageInfo::fromProductVersion(const QString &packageName, const QString &productVersion)
{
    const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return {packageName, productVersion, QString()};
    return {packageName, productVersion.left(plus), productVersion.mid(plus + 1)};
}

static std::optional<PackageInfo> readPackageInfo()
{
#ifdef _WIN32
    const auto resource = brix_win::readOwnVersionResource();
    if (!resource)
        return std::nullopt;
    return PackageInfo::fromProductVersion(QString::fromStdWString(resource->internalName),
                                           QString::fromStdWString(resource->productVersion));
#else
    return PackageInfo::fromProductVersion(QStringLiteral(BRIX_PACKAGE_NAME), QStringLiteral(BRIX_PRODUCT_VERSION));
#endif
}

std::optional<PackageInfo> PackageInfo::current()
{
    static const std::optional<PackageInfo> info = readPackageInfo();
    return info;
}
