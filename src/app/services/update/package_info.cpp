/*
 * Splits product versions at the first "+" and keeps the platform's answer in a function-local
 * static, so a failed read is not repeated either.
 */
#include "services/update/package_info.h"

PackageInfo PackageInfo::fromProductVersion(const QString &packageName, const QString &productVersion)
{
    const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return {packageName, productVersion, QString()};
    return {packageName, productVersion.left(plus), productVersion.mid(plus + 1)};
}

std::optional<PackageInfo> PackageInfo::current()
{
    static const std::optional<PackageInfo> info = readCurrent();
    return info;
}
