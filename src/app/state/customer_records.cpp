/*
 * Converts JSON rows into typed customer, receivable, collection, credit and purchase records, and
 * turns customer rows and new-customer values back into JSON. Server and offline customer rows
 * share listRow and detail; the callers settle the fields in which the two sources differ. Each
 * fromJson reads its keys through tolerant field readers and also stores the map in `raw`, which
 * keeps keys without a field of their own within reach. parseMoneyInput stands apart and reads
 * amounts typed by a user.
 */
#include "state/customer_records.h"

#include "services/server_values.h"
#include "state/record_fields.h"

#include <QRegularExpression>

#include <cmath>

using RecordFields::copyOf;
using RecordFields::lenientInteger;
using RecordFields::lenientReal;
using RecordFields::lenientText;
using RecordFields::member;
using RecordFields::objects;
using RecordFields::real;
using RecordFields::text;
using RecordFields::whole;

namespace {
using Json = nlohmann::ordered_json;

// The first non-empty text of the keys, else the empty text.
QString firstText(const Json &map, std::initializer_list<const char *> keys)
{
    // The order of the keys is the order of preference: with {"name", "display_name"}, the second
    // is used only when the first gives an empty text.
    for (const char *key : keys) {
        const QString value = text(map, key);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// An id: an integer as is, else its text parsed as an integer; 0 when it does not parse.
qint64 idOf(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    bool ok = false;
    // The whole text must be a number: "4a" clears `ok` and gives 0, so a result of 0 cannot be
    // told from a real id of 0.
    const qint64 id = ServerValues::odooText(value).trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

// Only a boolean or a non-zero number can give true: 1 does, the text "true" does not.
bool flag(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    return false;
}

// The display name of a many-to-one [id, name] value; "" for anything else.
QString relationName(const Json &value)
{
    // [5, "Madrid"] gives "Madrid". The size test must come first, since indexing a const JSON
    // array past its end is undefined.
    return value.is_array() && value.size() >= 2 ? ServerValues::odooText(value[1]) : QString();
}

// The rows of a list, an entry that is not a map as an empty row; anything else gives none.
std::vector<PurchaseSuggestionRow> rowsOf(const Json &list)
{
    std::vector<PurchaseSuggestionRow> rows;
    // An odd entry still takes up a row, so the rows keep the positions they have in the list.
    if (list.is_array())
        for (const Json &entry : list)
            rows.push_back(PurchaseSuggestionRow::fromJson(entry));
    return rows;
}

std::string utf8(const QString &s) { return s.toStdString(); }

CustomerListRow listRow(const Json &row, QString name)
{
    CustomerListRow r;
    r.id = idOf(member(row, "id"));
    r.name = std::move(name);
    r.phone = ServerValues::odooText(member(row, "phone")).trimmed();
    // The list row has a single number, so the mobile one steps in when the phone is blank after
    // trimming; CustomerDetail keeps the two apart.
    if (r.phone.isEmpty())
        r.phone = ServerValues::odooText(member(row, "mobile")).trimmed();
    r.email = text(row, "email");
    r.vat = text(row, "vat");
    r.street = text(row, "street");
    r.street2 = text(row, "street2");
    r.city = text(row, "city");
    r.zip = text(row, "zip");
    return r;
}

// Name and comment are passed in because server and offline rows obtain them differently; the
// other fields are read alike.
CustomerDetail detail(const Json &row, QString name, QString comment)
{
    CustomerDetail d;
    d.id = idOf(member(row, "id"));
    d.name = std::move(name);
    d.vat = text(row, "vat");
    d.ref = text(row, "ref");
    d.phone = text(row, "phone");
    d.mobile = text(row, "mobile");
    d.email = text(row, "email");
    d.street = text(row, "street");
    d.street2 = text(row, "street2");
    d.city = text(row, "city");
    d.state = relationName(member(row, "state_id"));
    d.zip = text(row, "zip");
    d.country = relationName(member(row, "country_id"));
    d.comment = std::move(comment);
    return d;
}
} // namespace

// A server row is read by `name` alone; only offline rows fall back to `display_name`.
CustomerListRow CustomerListRow::fromServerRow(const Json &row) { return listRow(row, text(row, "name")); }

CustomerListRow CustomerListRow::fromOfflineRow(const Json &row)
{
    return listRow(row, firstText(row, {"name", "display_name"}));
}

Json CustomerListRow::toJson() const
{
    // `phone` carries whichever number listRow chose, and no `mobile` key is written.
    return Json{{"id", id},         {"name", utf8(name)},     {"phone", utf8(phone)},     {"email", utf8(email)},
                {"vat", utf8(vat)}, {"street", utf8(street)}, {"street2", utf8(street2)}, {"city", utf8(city)},
                {"zip", utf8(zip)}};
}

CustomerDetail CustomerDetail::fromServerRow(const Json &row) { return detail(row, text(row, "name"), text(row, "comment")); }

CustomerDetail CustomerDetail::fromOfflineRow(const Json &row)
{
    // The comment is left empty for an offline row, whatever the row holds.
    return detail(row, firstText(row, {"name", "display_name"}), QString());
}

Json CustomerDetail::toJson() const
{
    // State and country go out as plain names, not as the [id, name] pairs they were read from.
    // Feeding this result to fromServerRow would therefore leave both empty.
    return Json{{"id", id},
                {"name", utf8(name)},
                {"vat", utf8(vat)},
                {"ref", utf8(ref)},
                {"phone", utf8(phone)},
                {"mobile", utf8(mobile)},
                {"email", utf8(email)},
                {"street", utf8(street)},
                {"street2", utf8(street2)},
                {"city", utf8(city)},
                {"state", utf8(state)},
                {"zip", utf8(zip)},
                {"country", utf8(country)},
                {"comment", utf8(comment)}};
}

Json NewCustomerValues::toJson() const
{
    Json values = Json::object();
    // The name is sent even when blank, unlike the texts below, whose keys are left out when
    // nothing remains after trimming.
    values["name"] = utf8(name.trimmed());
    // Pairs each server key with a pointer to its member, so one loop can trim and test them
    // without copying the originals.
    const std::pair<const char *, const QString *> optional[] = {{"phone", &phone},     {"email", &email}, {"street", &street},
                                                                 {"street2", &street2}, {"zip", &zip},     {"city", &city},
                                                                 {"vat", &vat}};
    for (const auto &[key, value] : optional) {
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            values[key] = utf8(trimmed);
    }
    values["customer_rank"] = 1;
    // Merged last, so its keys win: an `extra` of {"customer_rank": 0} replaces the 1 set above.
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            values[it.key()] = it.value();
    }
    return values;
}

ReceivableCustomerRow ReceivableCustomerRow::fromJson(const Json &map)
{
    ReceivableCustomerRow r;
    // Stays optional, so a missing partner can be told from id 0; the counts below fall back to 0
    // instead.
    r.partnerId = lenientInteger(map, "partner_id");
    r.partnerName = lenientText(map, "partner_name");
    r.balance = lenientReal(map, "balance");
    r.overdueBalance = lenientReal(map, "overdue_balance");
    r.overdueCount = lenientInteger(map, "overdue_count").value_or(0);
    r.invoiceCount = lenientInteger(map, "invoice_count").value_or(0);
    r.maxDaysOverdue = lenientInteger(map, "max_days_overdue").value_or(0);
    r.paymentTermName = lenientText(map, "payment_term_name");
    r.raw = copyOf(map);
    return r;
}

ReceivableDocument ReceivableDocument::fromJson(const Json &map)
{
    ReceivableDocument d;
    d.id = lenientInteger(map, "id");
    d.number = lenientText(map, "number");
    d.residual = lenientReal(map, "residual");
    d.amountTotal = lenientReal(map, "amount_total");
    d.dateDue = text(map, "date_due");
    // Only the JSON value true counts. The number 1 gives false here, whereas `flag` would accept
    // it.
    d.overdue = member(map, "overdue") == Json(true);
    d.daysOverdue = lenientInteger(map, "days_overdue").value_or(0);
    d.paymentTermName = lenientText(map, "payment_term_name");
    d.raw = copyOf(map);
    return d;
}

PartnerReceivables PartnerReceivables::fromJson(const Json &map)
{
    PartnerReceivables p;
    p.partnerName = lenientText(map, "partner_name");
    // Taken as delivered, not summed from the invoices read below.
    p.balance = lenientReal(map, "balance");
    p.overdueBalance = lenientReal(map, "overdue_balance");
    p.invoices = objects<ReceivableDocument>(map, "invoices");
    p.raw = copyOf(map);
    return p;
}

CollectionClosingLine CollectionClosingLine::fromJson(const Json &map)
{
    CollectionClosingLine l;
    l.amountCollected = lenientReal(map, "amount_collected");
    l.partnerName = lenientText(map, "partner_name");
    l.invoiceNumber = text(map, "invoice_number");
    l.raw = copyOf(map);
    return l;
}

CollectionClosing CollectionClosing::fromJson(const Json &map)
{
    CollectionClosing c;
    c.state = lenientText(map, "state");
    c.expectedCash = lenientReal(map, "expected_cash");
    c.countedCash = lenientReal(map, "counted_cash");
    // Also taken as delivered, not worked out here from the expected and counted cash.
    c.difference = lenientReal(map, "difference");
    c.lines = objects<CollectionClosingLine>(map, "lines");
    c.raw = copyOf(map);
    return c;
}

CreditProfile CreditProfile::fromJson(const Json &map)
{
    CreditProfile p;
    // A value that is neither a boolean nor a number leaves the profile disabled.
    p.enabled = flag(map, "enabled");
    p.creditStatus = text(map, "credit_status");
    p.creditStatusMessage = text(map, "credit_status_message");
    p.creditAvailableAmount = real(map, "credit_available_amount");
    p.creditOverdueAmount = real(map, "credit_overdue_amount");
    p.currentPaymentTermName = text(map, "current_payment_term_name");
    p.currentPaymentTermDays = whole(map, "current_payment_term_days");
    p.raw = copyOf(map);
    return p;
}

// Serves both lists of PurchaseSuggestions: the same keys are looked up whichever list the row
// comes from.
PurchaseSuggestionRow PurchaseSuggestionRow::fromJson(const Json &map)
{
    PurchaseSuggestionRow r;
    r.productName = text(map, "product_name");
    r.currencySymbol = text(map, "currency_symbol");
    r.qtyTotal = real(map, "qty_total");
    r.lastPriceUnit = real(map, "last_price_unit");
    r.lastDate = text(map, "last_date");
    r.qty = real(map, "qty");
    r.priceUnit = real(map, "price_unit");
    r.invoiceDate = text(map, "invoice_date");
    r.raw = copyOf(map);
    return r;
}

PurchaseSuggestions PurchaseSuggestions::fromJson(const Json &map)
{
    PurchaseSuggestions s;
    // The two lists are read independently, so one that is not an array gives no rows without
    // affecting the other.
    s.lastProducts = rowsOf(member(map, "last_products"));
    s.topProducts = rowsOf(member(map, "top_products"));
    s.raw = copyOf(map);
    return s;
}

std::optional<double> parseMoneyInput(const QString &input)
{
    // Accepts plain digits or comma groups of three, with optional decimals after a point:
    // "1,234.50" gives 1234.5. "12,50" is refused rather than read as 1250, and so are "5.", ".5"
    // and "-3".
    static const QRegularExpression form(QStringLiteral("^(?:[0-9]+|[0-9]{1,3}(?:,[0-9]{3})+)(?:\\.[0-9]+)?$"));
    const QString trimmed = input.trimmed();
    if (!form.match(trimmed).hasMatch())
        return std::nullopt;
    QString digits = trimmed;
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // The pattern sets no limit on length, so a run of several hundred digits can exceed the range
    // of a double; such input gives none instead of infinity.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
