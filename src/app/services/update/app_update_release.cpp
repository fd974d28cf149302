/*
 * Builds a release record from the portal's JSON without rejecting anything. Each field is looked
 * up through present(), which treats null like a missing key, and then converted or given its
 * default. Whether the result is acceptable is left to the caller.
 */
#include "services/update/app_update_release.h"

#include <cstdint>

namespace {

using Json = nlohmann::ordered_json;

// The returned pointer refers into `map` and is valid only while that object lives unchanged.
const Json *present(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString text(const Json &map, const char *key, const QString &fallback)
{
    const Json *value = present(map, key);
    return value ? textForm(*value) : fallback;
}

qint64 integer(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    if (!value)
        return 0;
    // An unsigned value above INT64_MAX becomes 0 instead of wrapping to a negative number.
    if (value->is_number_integer())
        return value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX) ? 0
                                                                                                     : value->get<std::int64_t>();
    bool ok = false;
    // The whole text must be an integer: "12" gives 12, while "12.0" and true give 0.
    const qint64 parsed = textForm(*value).toLongLong(&ok);
    return ok ? parsed : 0;
}

} // namespace

AppUpdateRelease AppUpdateRelease::fromJson(const nlohmann::ordered_json &map)
{
    AppUpdateRelease release;
    static const Json none = Json::object();
    // Anything but an object is replaced by an empty one, so every field below falls to its
    // default.
    const Json &object = map.is_object() ? map : none;
    release.name = text(object, "name", QStringLiteral("BRIXALON"));
    release.packageName = text(object, "package_name", QString());
    release.versionName = text(object, "version_name", QString());
    release.versionCode = integer(object, "version_code");
    const Json *mandatory = present(object, "mandatory");
    // Only a JSON true counts; the text "true" or the number 1 leaves the release optional.
    release.mandatory = mandatory && mandatory->is_boolean() && mandatory->get<bool>();
    release.releaseNotes = text(object, "release_notes", QString());
    release.fileSize = integer(object, "file_size");
    release.sha256 = text(object, "sha256", QString()).toLower();
    release.downloadUrl = text(object, "download_url", QString());
    return release;
}
