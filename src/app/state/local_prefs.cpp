/*
 * Keeps small preferences as members of one JSON object on disk and holds no copy in memory. A
 * getter goes through `_readAll` and gives none when the key is absent or its value has another
 * type. The setters go through `_set`, which reads the file, compares, changes one member and
 * hands the whole map to `_writeAll`. A file that is missing, blank, too deep or not a JSON object
 * reads as an empty map.
 */
#include "state/local_prefs.h"

#include "services/atomic_file.h"
#include "services/device/native_share.h"
#include "services/json_depth.h"

#include <QDir>
#include <QFile>

namespace detail {

QString stateFolder()
{
    QString base;
    try {
        base = NativeShare::appFilesDirPath();
    } catch (const std::exception &) { }
    // An exception leaves `base` empty, so this one test covers both a throw and a blank answer.
    if (base.trimmed().isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/brixalon_ventas_state");
}

LocalPrefs LocalPrefs::open() { return LocalPrefs(stateFolder() + QStringLiteral("/prefs.json")); }

nlohmann::ordered_json LocalPrefs::_readAll() const
{
    QFile in(file);
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return nlohmann::ordered_json::object();
    const QByteArray text = in.readAll();
    // The nesting depth is measured on the raw bytes, before a tree of values is built from them.
    if (text.trimmed().isEmpty() || JsonDepth::exceeds(std::string_view(text.constData(), std::size_t(text.size()))))
        return nlohmann::ordered_json::object();
    // The last argument turns parse exceptions off; damaged text comes back as a discarded value,
    // tested next.
    auto parsed = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return nlohmann::ordered_json::object();
    return parsed;
}

void LocalPrefs::_writeAll(const nlohmann::ordered_json &map) const
{
    // With `replace`, bytes that are not valid UTF-8 are written as the replacement character
    // instead of making `dump` throw.
    const std::string text = map.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const QString failure = AtomicFile::write(file, QByteArray::fromStdString(text), AtomicFile::Flush::OnPool);
    Q_UNUSED(failure); // a lost preference write is not reported
}

std::optional<QString> LocalPrefs::getString(const std::string &key) const
{
    const auto all = _readAll();
    const auto it = all.find(key);
    if (it == all.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<nlohmann::ordered_json> LocalPrefs::getJsonObject(const std::string &key) const
{
    const auto text = getString(key);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // The object is JSON inside a JSON string, so it is parsed a second time; a member stored
    // directly as an object has already given none in `getString`.
    const std::string utf8 = text->toStdString();
    if (JsonDepth::exceeds(utf8))
        return std::nullopt;
    auto map = nlohmann::ordered_json::parse(utf8, nullptr, false);
    if (map.is_discarded() || !map.is_object())
        return std::nullopt;
    return map;
}

std::optional<bool> LocalPrefs::getBool(const std::string &key) const
{
    const auto all = _readAll();
    const auto it = all.find(key);
    if (it == all.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

std::optional<double> LocalPrefs::getDouble(const std::string &key) const
{
    const auto all = _readAll();
    const auto it = all.find(key);
    // Integers pass too: a stored 3 reads as 3.0.
    if (it == all.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

void LocalPrefs::_set(const std::string &key, nlohmann::ordered_json value) const
{
    auto all = _readAll();
    // An equal value skips the write. JSON numbers compare by value, so setting 3.0 over a stored
    // 3 leaves the file untouched.
    if (const auto it = all.find(key); it != all.end() && *it == value)
        return;
    all[key] = std::move(value);
    _writeAll(all);
}

void LocalPrefs::setString(const std::string &key, const QString &value) const { _set(key, value.toStdString()); }

void LocalPrefs::setBool(const std::string &key, bool value) const { _set(key, value); }

void LocalPrefs::setDouble(const std::string &key, double value) const { _set(key, value); }

void LocalPrefs::remove(const std::string &key) const
{
    auto all = _readAll();
    if (all.erase(key) > 0)
        _writeAll(all);
}

} // namespace detail
