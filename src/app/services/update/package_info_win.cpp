#include "services/update/package_info.h"
#include "services/update/version_resource_win.h"

// The program's own version resource, which the installer and the update portal go by.
std::optional<PackageInfo> PackageInfo::readCurrent()
{
    const auto resource = brix_win::readOwnVersionResource();
    if (!resource)
        return std::nullopt;
    return fromProductVersion(QString::fromStdWString(resource->internalName), QString::fromStdWString(resource->productVersion));
}
