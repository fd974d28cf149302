#pragma once

#include <optional>
#include <string>

namespace brix_win {

struct VersionResource {
    std::wstring internalName;
    std::wstring productVersion;
};

// The InternalName and ProductVersion strings of the running executable's version resource.
std::optional<VersionResource> readOwnVersionResource();

} // namespace brix_win
