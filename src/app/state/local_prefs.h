#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The small key-value store of the session object: one JSON object in "prefs.json". No cache:
// every read re-reads the whole file and every write rewrites it.
namespace detail {

// The per-user folder "brixalon_ventas_state" for the application's small files, under the
// temporary folder when the per-user data folder cannot be had.
QString stateFolder();

class LocalPrefs {
public:
    // The preference file under the per-user data folder (the temporary folder when that
    // cannot be had). Never fails and creates nothing.
    static LocalPrefs open();
    explicit LocalPrefs(QString path) : file(std::move(path)) { }

    std::optional<QString> getString(const std::string &key) const;
    std::optional<bool> getBool(const std::string &key) const;
    std::optional<double> getDouble(const std::string &key) const;
    // A JSON object kept as text under `key`; none when absent, blank, damaged or nested too deep.
    std::optional<nlohmann::ordered_json> getJsonObject(const std::string &key) const;

    // Each rewrites the file only when it changes what the file holds.
    void setString(const std::string &key, const QString &value) const;
    void setBool(const std::string &key, bool value) const;
    void setDouble(const std::string &key, double value) const;
    void remove(const std::string &key) const;

    nlohmann::ordered_json _readAll() const;
    // Replaces the file in one step (".tmp" written and renamed over it, flushed to disk on a
    // worker thread); a failure loses the change and is not reported.
    void _writeAll(const nlohmann::ordered_json &map) const;

    QString file;

private:
    void _set(const std::string &key, nlohmann::ordered_json value) const;
};

} // namespace detail
