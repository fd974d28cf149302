/*
 * Turns server records into quotation maps with their own fixed keys, reads those maps through
 * typed accessors, and collects edits to an order as write commands. The fromRecord functions
 * rename fields and split some [id, name] pairs, so the accessors look up the map's keys and not
 * the server's, such as "qty" for "product_uom_qty". Writing goes the other way: SaleLineValues
 * keeps the server's field names, and QuotationWriteValues appends each line edit to one
 * "order_line" list in call order. The remaining records wrap answers about prices, lots, stock
 * and credit, where unreadable values fall back to none, 0, false or the empty text.
 */
#include "state/quotation_records.h"

#include "services/server_values.h"

using Json = nlohmann::ordered_json;
using ServerValues::member;

namespace {

// The id of a pair [id, name] whose first element is an integer; none otherwise.
Json pairId(const Json &value)
{
    if (value.is_array() && !value.empty() && value.front().is_number_integer())
        return value.front();
    // Null and not 0, so that intOf later reads the missing link as none.
    return nullptr;
}

// The second element of a two-element pair as text; the empty text otherwise.
QString pairName(const Json &value)
{
    // Exactly two elements are required, while pairId accepts other lengths: [7] gives the id 7
    // but an empty name.
    if (value.is_array() && value.size() == 2)
        return ServerValues::text(value[1]);
    return QString();
}

// Nothing is parsed or rounded: 7 is accepted, while "7" and 7.0 give none.
std::optional<qint64> intOf(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

// Hides the difference between a missing number and a real 0. Where that matters, use an accessor
// that keeps it, such as LotOption::qtyIfNumber or SaleLineValues::priceUnit.
double numberOf(const Json &value) { return ServerValues::number(value).value_or(0.0); }

QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString();
}

// Anything but a JSON true is false, so a missing permission such as "allowed" reads as refused.
bool flagOf(const Json &value) { return value.is_boolean() && value.get<bool>(); }

} // namespace

// ---- QuotationListRow ------------------------------------------------------------------------

QuotationListRow QuotationListRow::fromRecord(const Json &record)
{
    QuotationListRow row;
    row.map["id"] = member(record, "id");
    row.map["name"] = member(record, "name");
    // Only the name is taken from the pair: [7, "Corner shop"] is stored as "Corner shop", and the
    // row does not keep the customer's id.
    row.map["partner_name"] = pairName(member(record, "partner_id")).toStdString();
    row.map["state"] = member(record, "state");
    row.map["amount_total"] = member(record, "amount_total");
    return row;
}

std::optional<qint64> QuotationListRow::id() const { return intOf(member(map, "id")); }
QString QuotationListRow::name() const { return textOf(member(map, "name")); }
QString QuotationListRow::partnerName() const { return textOf(member(map, "partner_name")); }
QString QuotationListRow::state() const { return textOf(member(map, "state")); }
double QuotationListRow::amountTotal() const { return numberOf(member(map, "amount_total")); }

// ---- QuotationHeader -------------------------------------------------------------------------

QuotationHeader QuotationHeader::fromRecord(const Json &record)
{
    QuotationHeader header;
    Json &m = header.map;
    m["id"] = member(record, "id");
    m["name"] = member(record, "name");
    m["state"] = member(record, "state");
    // Each base name yields two flat keys: a payment_term_id of [3, "30 days"] becomes
    // "payment_term_id": 3 and "payment_term_name": "30 days". An unset link gives null and the
    // empty text.
    for (const char *key : {"partner", "pricelist", "payment_term"}) {
        const std::string base(key);
        const Json &pair = member(record, (base + "_id").c_str());
        m[base + "_id"] = pairId(pair);
        m[base + "_name"] = pairName(pair).toStdString();
    }
    m["amount_total"] = member(record, "amount_total");
    m["amount_untaxed"] = member(record, "amount_untaxed");
    m["amount_tax"] = member(record, "amount_tax");
    return header;
}

std::optional<qint64> QuotationHeader::id() const { return intOf(member(map, "id")); }
QString QuotationHeader::name() const { return textOf(member(map, "name")); }
QString QuotationHeader::state() const { return textOf(member(map, "state")); }
std::optional<qint64> QuotationHeader::partnerId() const { return intOf(member(map, "partner_id")); }
QString QuotationHeader::partnerName() const { return textOf(member(map, "partner_name")); }
std::optional<qint64> QuotationHeader::pricelistId() const { return intOf(member(map, "pricelist_id")); }
QString QuotationHeader::pricelistName() const { return textOf(member(map, "pricelist_name")); }
std::optional<qint64> QuotationHeader::paymentTermId() const { return intOf(member(map, "payment_term_id")); }
QString QuotationHeader::paymentTermName() const { return textOf(member(map, "payment_term_name")); }
double QuotationHeader::amountTotal() const { return numberOf(member(map, "amount_total")); }
double QuotationHeader::amountUntaxed() const { return numberOf(member(map, "amount_untaxed")); }
double QuotationHeader::amountTax() const { return numberOf(member(map, "amount_tax")); }

// ---- QuotationLineRow ------------------------------------------------------------------------

QuotationLineRow QuotationLineRow::fromRecord(const Json &record, bool withTier, bool withIdentities)
{
    QuotationLineRow row;
    Json &m = row.map;
    m["id"] = member(record, "id");
    // Reduced to the bare id, unlike product_uom and price_tier_id below, which stay whole pairs
    // because their accessors need the name as well.
    m["product_id"] = pairId(member(record, "product_id"));
    m["name"] = member(record, "name");
    m["qty"] = member(record, "product_uom_qty");
    m["product_uom"] = member(record, "product_uom");
    m["price_unit"] = member(record, "price_unit");
    m["subtotal"] = member(record, "price_subtotal");
    m["total"] = member(record, "price_total");
    // When the tier was not requested the key is left out instead of set to null. The accessors
    // give none in both cases, but code reading the map can tell them apart.
    if (withTier)
        m["price_tier_id"] = member(record, "price_tier_id");
    // Without these keys sellerPicksIdentities and identitiesComplete both answer false, so a
    // false from them means little on a line built without identities.
    if (withIdentities) {
        m["identity_policy"] = member(record, "brix_sale_identity_policy");
        m["tracking"] = member(record, "brix_product_tracking");
        m["identity_status"] = member(record, "brix_identity_status");
        m["identity_summary"] = member(record, "brix_identity_summary");
    }
    return row;
}

std::optional<qint64> QuotationLineRow::id() const { return intOf(member(map, "id")); }
std::optional<qint64> QuotationLineRow::productId() const { return intOf(member(map, "product_id")); }
QString QuotationLineRow::name() const { return textOf(member(map, "name")); }
double QuotationLineRow::qty() const { return numberOf(member(map, "qty")); }
// The map holds the pair as sent, so it is split on reading: [5, "Box"] gives 5 here and "Box" in
// uomName.
std::optional<qint64> QuotationLineRow::uomId() const { return intOf(pairId(member(map, "product_uom"))); }
QString QuotationLineRow::uomName() const { return pairName(member(map, "product_uom")); }
double QuotationLineRow::priceUnit() const { return numberOf(member(map, "price_unit")); }
double QuotationLineRow::subtotal() const { return numberOf(member(map, "subtotal")); }
double QuotationLineRow::total() const { return numberOf(member(map, "total")); }
std::optional<qint64> QuotationLineRow::priceTierId() const { return intOf(pairId(member(map, "price_tier_id"))); }
QString QuotationLineRow::priceTierName() const { return pairName(member(map, "price_tier_id")); }
bool QuotationLineRow::sellerPicksIdentities() const
{
    return textOf(member(map, "identity_policy")) == QLatin1String("seller_required");
}
QString QuotationLineRow::identityPolicy() const { return textOf(member(map, "identity_policy")); }
QString QuotationLineRow::tracking() const { return textOf(member(map, "tracking")); }
// Only the exact text "complete" counts; a missing or different status reads as not complete.
bool QuotationLineRow::identitiesComplete() const { return textOf(member(map, "identity_status")) == QLatin1String("complete"); }
QString QuotationLineRow::identitySummary() const { return textOf(member(map, "identity_summary")); }

Json QuotationDetail::toJson() const
{
    // Starts as an array because a default JSON value is null; a quotation without lines is then
    // written with "lines": [].
    Json lineMaps = Json::array();
    for (const QuotationLineRow &line : lines)
        lineMaps.push_back(line.map);
    return Json{{"order", order.map}, {"lines", lineMaps}};
}

// ---- SaleLineValues and QuotationWriteValues ---------------------------------------------------

std::optional<qint64> SaleLineValues::productId() const { return intOf(member(map, "product_id")); }
double SaleLineValues::quantity() const { return numberOf(member(map, "product_uom_qty")); }
// Here product_uom is a bare id, the form used for writing, and not the pair a QuotationLineRow
// holds under the same key.
std::optional<qint64> SaleLineValues::uomId() const { return intOf(member(map, "product_uom")); }
std::optional<double> SaleLineValues::priceUnit() const
{
    // None tells the caller that the line sets no price of its own, which a 0 could not.
    const Json &v = member(map, "price_unit");
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}
std::optional<qint64> SaleLineValues::priceTierId() const { return intOf(member(map, "price_tier_id")); }

// A second call replaces the first choice, whereas the line commands below add up.
void QuotationWriteValues::setPricelist(qint64 pricelistId) { map["pricelist_id"] = pricelistId; }

namespace {
// The list is created on first use, so a write without line edits has no "order_line" key. Use the
// returned reference at once: this JSON type keeps its keys in a vector, and adding another key to
// the map can move the list.
Json &commands(Json &map)
{
    if (!map.contains("order_line"))
        map["order_line"] = Json::array();
    return map["order_line"];
}
} // namespace

// Follows Odoo's command triples for a list of linked records, where 2 deletes the record:
// deleteLine(15) appends [2, 15, false].
void QuotationWriteValues::deleteLine(qint64 lineId) { commands(map).push_back(Json::array({2, lineId, false})); }

// Command 0 creates a record. The line has no id yet, hence the second 0. The values are copied
// now, so later changes to them do not reach the command.
void QuotationWriteValues::addLine(const SaleLineValues &values) { commands(map).push_back(Json::array({0, 0, values.map})); }

void QuotationWriteValues::changeLine(qint64 lineId, const Json &changes)
{
    // Returns before commands() is called, so an empty change does not even create the
    // "order_line" list.
    if (!changes.is_object() || changes.empty())
        return;
    // Command 1 updates the line with only the changed fields. Two changes to one line stay two
    // commands, in call order.
    commands(map).push_back(Json::array({1, lineId, changes}));
}

// ---- prices ----------------------------------------------------------------------------------

std::optional<TierPriceOption> TierPriceOption::fromMap(const Json &row)
{
    const Json &tier = member(row, "tier_id");
    // The id must be an integer, or the row is refused as a whole. An unreadable price does not
    // refuse it and becomes 0.
    if (!tier.is_number_integer())
        return std::nullopt;
    TierPriceOption option;
    option.tierId = tier.get<qint64>();
    option.tierName = ServerValues::text(member(row, "tier_name"));
    option.price = numberOf(member(row, "price"));
    return option;
}

// ---- line services ---------------------------------------------------------------------------

std::optional<qint64> LotOption::lotId() const { return intOf(member(map, "lot_id")); }
QString LotOption::name() const { return ServerValues::text(member(map, "name")); }
double LotOption::qty() const { return numberOf(member(map, "qty")); }
std::optional<double> LotOption::qtyIfNumber() const
{
    // A missing quantity is none here but 0 in qty().
    const Json &qty = member(map, "qty");
    return qty.is_number() ? std::optional<double>(qty.get<double>()) : std::nullopt;
}
QString LotOption::expiry() const { return textOf(member(map, "expiry")); }
bool LotOption::useOwnPrice() const { return flagOf(member(map, "use_own")); }
double LotOption::price() const { return numberOf(member(map, "price")); }
// Ask this before price(), which answers 0 both for a lot without a price and for one priced at 0.
bool LotOption::hasPrice() const { return member(map, "price").is_number(); }

std::optional<qint64> StockForOrder::id() const { return intOf(member(map, "id")); }
QString StockForOrder::type() const { return textOf(member(map, "type")); }
bool StockForOrder::isStocked() const
{
    // A boolean is_storable decides alone; the type counts only when that flag is absent or not a
    // boolean. Type "consu" with the flag true is stocked, and without the flag it is not.
    const Json &storable = member(map, "is_storable");
    return storable.is_boolean() ? storable.get<bool>() : type() == QLatin1String("product");
}
std::optional<double> StockForOrder::qtyAvailable() const
{
    const Json &v = member(map, "qty_available");
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}
std::optional<double> StockForOrder::quantityToCheck(std::optional<double> known) const
{
    // Must come before the quantities: a product known not to be stocked has nothing to check,
    // even if it carries a figure. An empty type is not taken as proof of that.
    if (!type().isEmpty() && !isStocked())
        return std::nullopt;
    // Tests whether a figure was read, not whether it is above 0. With 12 known and 0 read, the
    // answer is 0; the known figure is used only when none was read.
    if (const auto read = qtyAvailable())
        return read;
    return known;
}

double LastSale::qty() const { return numberOf(member(map, "qty")); }
double LastSale::priceUnit() const { return numberOf(member(map, "price_unit")); }
QString LastSale::uomName() const { return textOf(member(map, "uom_name")); }
QString LastSale::invoiceDate() const { return textOf(member(map, "invoice_date")); }
QString LastSale::invoiceName() const { return textOf(member(map, "invoice_name")); }

// A missing currency is written as null, so the key is present either way.
Json PricelistOption::toJson() const
{
    return Json{{"id", id}, {"name", name.toStdString()}, {"currency_id", currencyId ? Json(*currencyId) : Json()}};
}

// ---- credit ----------------------------------------------------------------------------------

CreditInfo CreditInfo::disabled() { return CreditInfo{Json{{"enabled", false}}}; }

// A missing key also reads as not enabled, the same answer that CreditInfo::disabled() gives.
bool CreditInfo::enabled() const { return flagOf(member(map, "enabled")); }
QString CreditInfo::creditStatus() const { return textOf(member(map, "credit_status")); }
QString CreditInfo::creditStatusMessage() const { return textOf(member(map, "credit_status_message")); }
double CreditInfo::availableAmount() const { return numberOf(member(map, "credit_available_amount")); }
double CreditInfo::overdueAmount() const { return numberOf(member(map, "credit_overdue_amount")); }
double CreditInfo::maxOverdueDays() const { return numberOf(member(map, "credit_max_overdue_days")); }

std::vector<CreditTermOption> CreditInfo::terms() const
{
    std::vector<CreditTermOption> out;
    const Json &list = member(map, "terms");
    if (!list.is_array())
        return out;
    for (const Json &term : list) {
        if (!term.is_object())
            continue;
        CreditTermOption option;
        // A term without an integer id stays in the list with no id, so callers must check it
        // before using it.
        option.id = intOf(member(term, "id"));
        option.name = textOf(member(term, "name"));
        option.days = numberOf(member(term, "days"));
        option.allowed = flagOf(member(term, "allowed"));
        out.push_back(option);
    }
    return out;
}

bool PaymentTermCheck::enabled() const { return flagOf(member(map, "enabled")); }
bool PaymentTermCheck::ok() const { return flagOf(member(map, "ok")); }
// Read from the nested "status" object, while enabled and ok sit at the top level. An ok of true
// therefore does not imply that the term is allowed.
bool PaymentTermCheck::allowed() const { return flagOf(member(member(map, "status"), "allowed")); }
QString PaymentTermCheck::message() const { return textOf(member(member(map, "status"), "message")); }

Json QuotationPdf::toJson() const { return Json{{"filename", filename.toStdString()}, {"base64", base64.toStdString()}}; }
