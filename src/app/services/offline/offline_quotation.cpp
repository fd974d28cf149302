/*
 * Converts offline quotations and their lines between JSON and typed fields. Reading is lenient: a
 * value that is missing or of the wrong kind mostly becomes an empty field instead of an error.
 * Keys the code does not know are kept in `extra` and written back after the known ones, so a read
 * followed by a write preserves them. Each fromJson therefore has a list of known keys that must
 * stay in step with the fields it reads and the keys toJson writes.
 */
#include "services/offline/offline_quotation.h"

#include "services/server_values.h"

#include <initializer_list>
#include <string_view>

using nlohmann::ordered_json;

namespace {

bool isOneOf(const std::string &key, std::initializer_list<std::string_view> keys)
{
    for (std::string_view k : keys)
        if (key == k)
            return true;
    return false;
}

// Missing and null give no value; anything else, false included, goes through the text conversion.
std::optional<QString> optionalText(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return ServerValues::text(*it);
}

// Booleans count as no id, so a false in an id field reads the same as null.
std::optional<qint64> optionalId(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null() || it->is_boolean())
        return std::nullopt;
    return ServerValues::id(*it);
}

// Text fields: missing, null and false read as the empty text.
QString plainText(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null() || (it->is_boolean() && !it->get<bool>()))
        return {};
    return ServerValues::text(*it);
}

// Unset values become an explicit null, which keeps the key present in the output.
ordered_json orNull(const std::optional<qint64> &v) { return v ? ordered_json(*v) : ordered_json(nullptr); }
ordered_json orNull(const std::optional<QString> &v) { return v ? ordered_json(v->toStdString()) : ordered_json(nullptr); }
std::string str(const QString &s) { return s.toStdString(); }

} // namespace

// `qty` and `priceUnit` hold the JSON value as read and are turned into numbers only on request,
// so toJson gives back the stored form even when it is not a number.
std::optional<double> OfflineQuotationLine::quantity() const { return ServerValues::number(qty); }
std::optional<double> OfflineQuotationLine::price() const { return ServerValues::number(priceUnit); }

OfflineQuotationLine OfflineQuotationLine::fromJson(const ordered_json &object)
{
    OfflineQuotationLine line;
    if (!object.is_object())
        return line;
    line.productId = optionalId(object, "product_id");
    line.productName = optionalText(object, "product_name");
    // The default applies only when the key is missing; a null that is present is kept as null.
    // These four values are stored without conversion.
    line.defaultCode = object.value("default_code", ordered_json(false));
    line.barcode = object.value("barcode", ordered_json(false));
    line.qty = object.value("qty", ordered_json(0.0));
    line.priceUnit = object.value("price_unit", ordered_json(0.0));
    // The unit may be a plain id or an array whose first element is the id, as in [7, "Unit"]. An
    // empty array leaves it unset, and toJson writes the bare id in either case.
    if (const auto uom = object.find("uom_id"); uom != object.end()) {
        if (uom->is_array() && !uom->empty())
            line.uomId = ServerValues::id(uom->front());
        else if (!uom->is_array())
            line.uomId = optionalId(object, "uom_id");
    }
    line.name = optionalText(object, "name");
    line.priceTierId = optionalId(object, "price_tier_id");
    // Every key read above must be in this list. One left out would also land in `extra`, and
    // toJson, which writes `extra` last, would put the old value over an edited field.
    for (const auto &[key, value] : object.items())
        if (!isOneOf(key, {"product_id", "product_name", "default_code", "barcode", "qty", "price_unit", "uom_id", "name",
                           "price_tier_id"}))
            line.extra[key] = value;
    return line;
}

ordered_json OfflineQuotationLine::toJson() const
{
    ordered_json out = ordered_json::object();
    out["product_id"] = orNull(productId);
    out["product_name"] = orNull(productName);
    out["default_code"] = defaultCode;
    out["barcode"] = barcode;
    out["qty"] = qty;
    out["price_unit"] = priceUnit;
    out["uom_id"] = orNull(uomId);
    // Unlike the product and unit fields, an unset name or price tier leaves its key out, so a
    // null read from the file is not written again.
    if (name)
        out["name"] = str(*name);
    if (priceTierId)
        out["price_tier_id"] = *priceTierId;
    for (const auto &[key, value] : extra.items())
        out[key] = value;
    return out;
}

// Anything but an object gives a default quotation.
OfflineQuotation OfflineQuotation::fromJson(const ordered_json &object)
{
    OfflineQuotation q;
    if (!object.is_object())
        return q;
    // Plain texts do not keep the difference between missing, null and empty: a null note is
    // written back as "".
    q.localId = plainText(object, "local_id");
    q.status = plainText(object, "status");
    q.createdAt = plainText(object, "created_at");
    q.updatedAt = plainText(object, "updated_at");
    q.partnerId = optionalId(object, "partner_id");
    q.partnerName = plainText(object, "partner_name");
    q.pricelistId = optionalId(object, "pricelist_id");
    q.pricelistName = plainText(object, "pricelist_name");
    q.note = plainText(object, "note");
    // Entries that are not objects are skipped and the others keep their order. A `lines` value
    // that is not an array gives no lines.
    if (const auto lines = object.find("lines"); lines != object.end() && lines->is_array())
        for (const ordered_json &line : *lines)
            if (line.is_object())
                q.lines.push_back(OfflineQuotationLine::fromJson(line));
    q.lastSyncAttemptAt = optionalText(object, "last_sync_attempt_at");
    q.syncError = optionalText(object, "sync_error");
    q.createUnansweredAt = optionalText(object, "create_unanswered_at");
    q.serverId = optionalId(object, "server_id");
    q.serverName = optionalText(object, "server_name");
    q.syncedAt = optionalText(object, "synced_at");
    // The user is required here, so an origin without a uid above 0 reads as none.
    q.origin = OfflineOrigin::readFrom(object, "origin_", true);
    // Same rule as for lines: a new field needs its key here too. The origin keys are listed
    // because OfflineOrigin::writeInto writes them itself.
    for (const auto &[key, value] : object.items())
        if (!isOneOf(key, {"local_id", "status", "created_at", "updated_at", "partner_id", "partner_name", "pricelist_id",
                           "pricelist_name", "note", "lines", "last_sync_attempt_at", "sync_error", "create_unanswered_at",
                           "server_id", "server_name", "synced_at"})
            && !isOneOf(key, {"origin_server", "origin_db", "origin_uid", "origin_login"}))
            q.extra[key] = value;
    return q;
}

ordered_json OfflineQuotation::toJson() const
{
    // ordered_json keeps insertion order, so the order of these statements is the order of keys in
    // the output.
    ordered_json out = ordered_json::object();
    out["local_id"] = str(localId);
    out["status"] = str(status);
    out["created_at"] = str(createdAt);
    out["updated_at"] = str(updatedAt);
    out["partner_id"] = orNull(partnerId);
    out["partner_name"] = str(partnerName);
    out["pricelist_id"] = orNull(pricelistId);
    out["pricelist_name"] = str(pricelistName);
    out["note"] = str(note);
    ordered_json lineArray = ordered_json::array();
    for (const OfflineQuotationLine &line : lines)
        lineArray.push_back(line.toJson());
    out["lines"] = std::move(lineArray);
    // From here on an unset field leaves its key out, whereas an unset partner or pricelist id
    // above is written as null.
    if (lastSyncAttemptAt)
        out["last_sync_attempt_at"] = str(*lastSyncAttemptAt);
    if (syncError)
        out["sync_error"] = str(*syncError);
    if (createUnansweredAt)
        out["create_unanswered_at"] = str(*createUnansweredAt);
    if (serverId)
        out["server_id"] = *serverId;
    if (serverName)
        out["server_name"] = str(*serverName);
    if (syncedAt)
        out["synced_at"] = str(*syncedAt);
    if (origin)
        origin->writeInto(out, "origin_");
    // Written last, so a key added to `extra` under a known name would replace the field's value.
    for (const auto &[key, value] : extra.items())
        out[key] = value;
    return out;
}
