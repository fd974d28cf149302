/*
 * Holds product records as ordered JSON and converts single keys to typed values only when they
 * are asked for, so the stored map stays as it was received. The fromJson functions of the records
 * that keep a map put an empty object in place of anything that is not an object. When a product
 * is chosen, data flows on into smaller maps: a list row through PickedProduct::fromListRow, or a
 * detail through ProductSelection::fromDetail and then PickedProduct::fromSelection. The first
 * route converts most values while building the map; the second copies them raw, so the
 * PickedProduct accessors must cope with both.
 */
#include "state/product_records.h"

#include "services/server_values.h"

#include <cmath>

using Json = nlohmann::ordered_json;

using ServerValues::member;

namespace {

QString textOf(const Json &map, const char *key) { return ServerValues::odooText(member(map, key)); }

// Null and booleans are turned away before ServerValues::id sees them, so a `false` standing for
// an unset field reads as no id.
std::optional<qint64> idOf(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_null() || v.is_boolean() ? std::nullopt : ServerValues::id(v);
}

// A boolean gives none instead of a number. Callers choose their own default:
// ProductListRow::price passes the none on, while ResolvedProduct::price turns it into 0.
std::optional<double> numberOf(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_boolean() ? std::nullopt : ServerValues::number(v);
}

// Only null gives none. Any other value, `false` included, yields a present text, so callers must
// keep "none" and "present but empty" apart.
std::optional<QString> optionalText(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_null() ? std::nullopt : std::optional<QString>(ServerValues::odooText(v));
}

// Keeps the order and one entry per element, blank ones included; a value that is not a list gives
// an empty list.
QStringList textList(const Json &value)
{
    QStringList out;
    if (value.is_array()) {
        for (const Json &item : value)
            out.append(ServerValues::odooText(item));
    }
    return out;
}

// Takes the value by copy or move and moves it on, so a detail with its large image texts is not
// copied again on the way into the record.
Json objectOrEmpty(Json value) { return value.is_object() ? std::move(value) : Json::object(); }

} // namespace

// ---- ProductListRow ------------------------------------------------------------------------

ProductListRow ProductListRow::fromJson(Json value) { return {objectOrEmpty(std::move(value))}; }
std::optional<qint64> ProductListRow::id() const { return idOf(map, "id"); }
QString ProductListRow::displayName() const
{
    // An empty display_name counts as missing: {"display_name": "", "name": "Tea"} gives "Tea".
    const QString display = textOf(map, "display_name");
    return display.isEmpty() ? name() : display;
}
QString ProductListRow::name() const { return textOf(map, "name"); }
qint64 ProductListRow::wholeId() const { return ServerValues::asInt(member(map, "id")); }
QString ProductListRow::defaultCode() const { return ServerValues::textIfString(member(map, "default_code")); }
QString ProductListRow::barcode() const { return ServerValues::textIfString(member(map, "barcode")); }
std::optional<double> ProductListRow::price() const { return numberOf(map, "price"); }
std::optional<qint64> ProductListRow::uomId() const
{
    const Json &uom = member(map, "uom_id");
    // The unit arrives as a pair: [5, "Box"] gives the id 5 here and "Box" in uomName. The check
    // for an empty list must come first, because front() on an empty array is undefined.
    return uom.is_array() && !uom.empty() ? ServerValues::id(uom.front()) : std::nullopt;
}
QString ProductListRow::uomName() const
{
    const Json &uom = member(map, "uom_id");
    // The size is checked before uom[1], since indexing a const array past its end is undefined. A
    // lone [5] therefore has an id but an empty name.
    return uom.is_array() && uom.size() >= 2 ? ServerValues::odooText(uom[1]) : QString();
}
std::optional<double> ProductListRow::qtyAvailable() const { return ServerValues::figureOf(member(map, "qty_available")); }
std::optional<double> ProductListRow::virtualAvailable() const
{
    return ServerValues::figureOf(member(map, "virtual_available"));
}
QString ProductListRow::imageSmall() const { return textOf(map, "image_small"); }
QString ProductListRow::descriptionSale() const { return textOf(map, "description_sale"); }
// The presence of the key alone decides, even when its value is null, so match_type must not be
// set on rows that were not ranked.
bool ProductListRow::isRanked() const { return map.contains("match_type"); }
// The fraction is cut off, not rounded: 87.9 gives 87. A row without a score gives 0.
int ProductListRow::matchScore() const { return int(numberOf(map, "match_score").value_or(0)); }
std::optional<double> ProductListRow::shownMatchScore() const
{
    // Stricter than matchScore: a score sent as the text "87" gives none here, though matchScore
    // can read it.
    const Json &score = member(map, "match_score");
    if (!score.is_number())
        return std::nullopt;
    const double value = score.get<double>();
    // The finite check is needed besides the comparison, because infinity is also above 0. A score
    // of 0 gives none, so callers can tell "nothing to show" from a figure.
    return std::isfinite(value) && value > 0 ? std::optional<double>(value) : std::nullopt;
}
QString ProductListRow::matchSource() const { return textOf(map, "match_source"); }
QString ProductListRow::matchType() const { return textOf(map, "match_type"); }
bool ProductListRow::isExact() const
{
    const Json &v = member(map, "is_exact");
    // Only a real JSON true counts; 1 or "true" reads as not exact.
    return v.is_boolean() && v.get<bool>();
}
QString ProductListRow::matchMessage() const { return textOf(map, "match_message"); }
QString ProductListRow::matchedField() const { return textOf(map, "matched_field"); }
QString ProductListRow::matchedValue() const { return textOf(map, "matched_value"); }
QStringList ProductListRow::matchedTerms() const { return textList(member(map, "matched_terms")); }

// ---- ResolvedProduct -----------------------------------------------------------------------

ResolvedProduct ResolvedProduct::fromJson(Json value) { return {objectOrEmpty(std::move(value))}; }
std::optional<qint64> ResolvedProduct::id() const { return idOf(map, "id"); }
QString ResolvedProduct::name() const { return textOf(map, "name"); }
QString ResolvedProduct::defaultCode() const { return textOf(map, "default_code"); }
QString ResolvedProduct::barcode() const { return textOf(map, "barcode"); }
double ResolvedProduct::price() const { return numberOf(map, "price").value_or(0); }
// Uses numberOf, not figureOf as the list row does, so a `false` is none here but 0 there.
std::optional<double> ResolvedProduct::qtyAvailable() const { return numberOf(map, "qty_available"); }
std::optional<double> ResolvedProduct::virtualAvailable() const { return numberOf(map, "virtual_available"); }
std::optional<qint64> ResolvedProduct::forcedUomId() const { return idOf(map, "forced_uom_id"); }
std::optional<QString> ResolvedProduct::forcedUomName() const { return optionalText(map, "forced_uom_name"); }
std::optional<qint64> ResolvedProduct::baseUomId() const { return idOf(map, "base_uom_id"); }
std::optional<QString> ResolvedProduct::baseUomName() const { return optionalText(map, "base_uom_name"); }

// ---- SmartScanResult -----------------------------------------------------------------------

SmartScanResult SmartScanResult::fromJson(Json value) { return {objectOrEmpty(std::move(value))}; }
QStringList SmartScanResult::terms() const { return textList(member(map, "terms")); }
std::vector<ProductListRow> SmartScanResult::matches() const
{
    std::vector<ProductListRow> rows;
    const Json &list = member(map, "matches");
    if (list.is_array()) {
        // Entries that are not objects are skipped; passing them to fromJson would add empty rows.
        // The order of the list is kept.
        for (const Json &row : list)
            if (row.is_object())
                rows.push_back(ProductListRow::fromJson(row));
    }
    return rows;
}
// Both counts are read from their own keys and not computed from matches(), so they need not agree
// with the number of rows it returns.
int SmartScanResult::exactCount() const { return int(ServerValues::asInt(member(map, "exact_count"))); }
int SmartScanResult::similarCount() const { return int(ServerValues::asInt(member(map, "similar_count"))); }
bool SmartScanResult::hasExact() const
{
    const Json &v = member(map, "has_exact");
    return v.is_boolean() && v.get<bool>();
}
QString SmartScanResult::message() const { return textOf(map, "message"); }
QStringList SmartScanResult::searchedFields() const { return textList(member(map, "searched_fields")); }
QString SmartScanResult::text() const { return textOf(map, "text"); }

// ---- UomOptionRow --------------------------------------------------------------------------

std::optional<UomOptionRow> UomOptionRow::fromJson(const Json &value)
{
    const std::optional<qint64> id = idOf(value, "id");
    // Without a readable id there is no option at all, so the default id 0 never stands for a unit
    // that failed to parse.
    if (!id)
        return std::nullopt;
    return UomOptionRow{*id, textOf(value, "name")};
}

Json UomOptionRow::toJson() const { return Json{{"id", id}, {"name", name.toStdString()}}; }

// ---- ProductDetail -------------------------------------------------------------------------

ProductDetail ProductDetail::fromJson(Json value) { return {objectOrEmpty(std::move(value))}; }
std::optional<qint64> ProductDetail::id() const { return idOf(map, "id"); }
QString ProductDetail::name() const { return textOf(map, "name"); }
QString ProductDetail::defaultCode() const { return ServerValues::textIfString(member(map, "default_code")); }
QString ProductDetail::barcode() const { return ServerValues::textIfString(member(map, "barcode")); }
std::optional<double> ProductDetail::price() const { return numberOf(map, "price"); }
QString ProductDetail::description() const { return ServerValues::textIfString(member(map, "description")); }
QString ProductDetail::descriptionSale() const { return ServerValues::textIfString(member(map, "description_sale")); }
QString ProductDetail::descriptionTpv() const { return ServerValues::textIfString(member(map, "description_tpv")); }
std::optional<double> ProductDetail::qtyAvailable() const { return ServerValues::figureOf(member(map, "qty_available")); }
std::optional<double> ProductDetail::virtualAvailable() const { return ServerValues::figureOf(member(map, "virtual_available")); }
std::optional<double> ProductDetail::incomingQty() const { return ServerValues::figureOf(member(map, "incoming_qty")); }
std::optional<double> ProductDetail::outgoingQty() const { return ServerValues::figureOf(member(map, "outgoing_qty")); }
QStringList ProductDetail::images() const
{
    QStringList images = textList(member(map, "images"));
    // The trimmed copy serves only for the test. The remaining entries keep their order, so the
    // main image stays first unless its own entry was blank.
    images.removeIf([](const QString &image) { return image.trimmed().isEmpty(); });
    return images;
}

// ---- ProductSelection ----------------------------------------------------------------------

ProductSelection ProductSelection::fromDetail(const ProductDetail &detail, qint64 screenId)
{
    const Json &id = member(detail.map, "id");
    Json map = Json::object();
    // The raw value is kept rather than the parsed detail.id(); only null gives way to the
    // screen's id. A detail without an id on screen 42 is stored with "id": 42.
    map["id"] = id.is_null() ? Json(screenId) : id;
    // Values are copied unconverted, and a key the detail lacks is still written, so the selection
    // has the same keys in the same order for every product.
    for (const char *key : {"name", "default_code", "barcode", "price", "qty_available", "virtual_available"})
        map[key] = member(detail.map, key);
    map["uom_id"] = nullptr;
    return {std::move(map)};
}

// ---- PickedProduct -------------------------------------------------------------------------

namespace {

// Keeps an unknown stock apart from an empty one in the stored map: no value becomes null, while
// an unreadable value becomes 0.
Json figureOf(const Json &row, const char *key)
{
    const std::optional<double> figure = ServerValues::figureOf(member(row, key));
    return figure ? Json(*figure) : Json(nullptr);
}

} // namespace

PickedProduct PickedProduct::fromListRow(const ProductListRow &row)
{
    const Json &r = row.map;
    const Json &price = member(r, "price");
    // Each inner list is a pair starting with a string, which makes the JSON library build an
    // object here instead of an array. Only a null price is replaced by 0; a price sent as text is
    // stored as text and parsed later by price().
    return {Json{{"id", ServerValues::asInt(member(r, "id"))},
                 {"name", ServerValues::odooText(member(r, "name")).toStdString()},
                 {"default_code", ServerValues::textIfString(member(r, "default_code")).toStdString()},
                 {"barcode", ServerValues::textIfString(member(r, "barcode")).toStdString()},
                 {"price", price.is_null() ? Json(0) : price},
                 {"qty_available", figureOf(r, "qty_available")},
                 {"virtual_available", figureOf(r, "virtual_available")}}};
}

// Parsed again on each read, because a map that came through fromSelection still holds the id as
// the detail had it.
qint64 PickedProduct::id() const { return ServerValues::asInt(member(map, "id")); }
QString PickedProduct::name() const { return textOf(map, "name"); }
QString PickedProduct::defaultCode() const { return ServerValues::textIfString(member(map, "default_code")); }
QString PickedProduct::barcode() const { return ServerValues::textIfString(member(map, "barcode")); }
double PickedProduct::price() const { return numberOf(map, "price").value_or(0.0); }
std::optional<double> PickedProduct::qtyAvailable() const { return numberOf(map, "qty_available"); }
std::optional<double> PickedProduct::virtualAvailable() const { return numberOf(map, "virtual_available"); }
