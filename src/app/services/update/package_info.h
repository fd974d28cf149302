#pragma once

#include <QString>

#include <optional>

// The running program's package identity: internal name and product version "x.y.z+build".
struct PackageInfo {
    QString packageName;
    QString version;
    QString buildNumber;

    // Splits a product version at "+" ("1.6.3+62" gives 1.6.3 and 62; no "+" gives no build).
    static PackageInfo fromProductVersion(const QString &packageName, const QString &productVersion);
    // Read once per run; none when the platform cannot tell.
    static std::optional<PackageInfo> current();

private:
    // What `current` reads: the program's version resource on Windows, the build's values elsewhere.
    static std::optional<PackageInfo> readCurrent();
};
