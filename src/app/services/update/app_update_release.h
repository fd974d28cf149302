#pragma once

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

// One release published on the update portal.
struct AppUpdateRelease {
    QString name;
    QString packageName;
    QString versionName;
    qint64 versionCode = 0;
    bool mandatory = false;
    QString releaseNotes;
    qint64 fileSize = 0;
    QString sha256;
    QString downloadUrl;

    // Never fails: missing and odd values take the defaults of their fields.
    static AppUpdateRelease fromJson(const nlohmann::ordered_json &map);
};
