// Server quotations: create, find, read, list and write.
#include "state/sales_session_provider.h"

#include "services/best_effort.h"
#include "services/client/brixalon_client.h"
#include "services/server_values.h"

using Json = nlohmann::ordered_json;
using ServerValues::member;
using namespace ServerValues;

namespace {
const QString kOrder = QStringLiteral("sale.order");
const QString kLine = QStringLiteral("sale.order.line");

// Shared by both ways getQuotation finds an order missing, the server's error and an answer
// without the record, so callers see one message.
BrixalonException orderNotFound() { return BrixalonException(QStringLiteral("Cotización no encontrada.")); }
} // namespace

// Empties the quotation caches when they were filled under another client, so that order ids and
// server features of one sign-in are not applied to the next. Methods that use these caches call
// it first.
void SalesSessionProvider::_bindQuotationCachesToSignIn()
{
    // The caches hold their client weakly: they do not keep it alive, and an expired one cannot be
    // mistaken for a new client. With nobody signed in the test below fails, and the caches are
    // emptied again.
    const std::shared_ptr<BrixalonClient> bound = _f.quotationCaches.client.lock();
    if (bound && bound == _f.rpcClient)
        return;
    _f.quotationCaches = {.warehouseIdByOrder = {}, .pdfPermissionServiceAvailable = std::nullopt, .client = _f.rpcClient};
}

QCoro::Task<qint64> SalesSessionProvider::createQuotation(qint64 partnerId)
{
    const auto rpc = client();
    QPointer<SalesSessionProvider> self(this);
    const QList<qint64> ids{partnerId};
    const QStringList fields{QStringLiteral("property_product_pricelist"), QStringLiteral("property_payment_term_id")};
    // Without an answer the order is made without the customer's price list and term.
    const std::optional<Json> rows = co_await bestEffort(rpc->read(QStringLiteral("res.partner"), baseContext(), ids, fields));
    if (!self)
        throw BrixalonException(QStringLiteral("Sesión cerrada."));
    std::optional<qint64> pricelist;
    std::optional<qint64> term;
    // An unanswered read and an answer without a record are treated alike: both values stay unset
    // and their keys are left out of the new order.
    if (const auto partner = rows ? firstRecord(*rows) : std::nullopt) {
        pricelist = strictFirstId(member(*partner, "property_product_pricelist"));
        term = strictFirstId(member(*partner, "property_payment_term_id"));
    }

    Json values = Json::object();
    values["partner_id"] = partnerId;
    values["partner_invoice_id"] = partnerId;
    values["partner_shipping_id"] = partnerId;
    // The owner matters later, because listQuotations shows users who are not sales managers only
    // the orders that carry their own uid.
    if (_f.session)
        values["user_id"] = _f.session->uid;
    if (pricelist)
        values["pricelist_id"] = *pricelist;
    if (term)
        values["payment_term_id"] = *term;
    co_return co_await rpc->create(kOrder, baseContext(), values);
}

// Matches the whole name after trimming, not a part of it. No value means a blank name, no
// connection or no match, while a failed search throws.
QCoro::Task<std::optional<qint64>> SalesSessionProvider::findQuotationIdByName(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !_requireOnline())
        co_return std::nullopt;
    const auto rpc = client();
    const Json domain = Json::array({Json::array({"name", "=", trimmed.toStdString()})});
    const QStringList fields{QStringLiteral("id")};
    // With several orders of the same name, the descending id and the limit of 1 pick the one with
    // the highest id.
    const Json rows = co_await rpc->searchRead(kOrder, baseContext(), domain, fields, 1, 0, QStringLiteral("id desc"));
    if (const auto row = firstRecord(rows)) {
        const Json &id = member(*row, "id");
        if (id.is_number_integer() && id.get<qint64>() > 0)
            co_return id.get<qint64>();
    }
    co_return std::nullopt;
}

// Reads in two steps, the order and then its lines by the ids found in order_line. Fails as a
// whole if either read fails, so a caller never gets a header whose lines could not be read.
QCoro::Task<QuotationDetail> SalesSessionProvider::getQuotation(qint64 orderId)
{
    const auto rpc = client();
    QPointer<SalesSessionProvider> self(this);
    const QStringList orderFields{
        QStringLiteral("name"),           QStringLiteral("state"),           QStringLiteral("partner_id"),
        QStringLiteral("pricelist_id"),   QStringLiteral("payment_term_id"), QStringLiteral("amount_total"),
        QStringLiteral("amount_untaxed"), QStringLiteral("amount_tax"),      QStringLiteral("order_line")};
    Json rows;
    try {
        rows = co_await rpc->read(kOrder, baseContext(), idList(orderId), orderFields);
    } catch (const BrixalonException &e) {
        // A deleted order answers the server's missing-record error.
        if (e.data && member(member(*e.data, "data"), "name") == "odoo.exceptions.MissingError")
            throw orderNotFound();
        throw;
    }
    const auto order = ServerValues::recordWithId(rows, orderId);
    if (!order)
        throw orderNotFound();
    // Everything from here to the second read uses the capabilities and context of this object,
    // which may have gone during the wait.
    if (!self)
        throw BrixalonException(QStringLiteral("Sesión cerrada."));

    QuotationDetail detail;
    detail.order = QuotationHeader::fromRecord(*order);
    QList<qint64> lineIds;
    for (const Json &id : member(*order, "order_line")) {
        if (id.is_number_integer())
            lineIds.append(id.get<qint64>());
    }
    // A quotation without lines is a valid result and needs no second request.
    if (lineIds.isEmpty())
        co_return detail;

    // Copied before the wait, so that the rows are parsed with the same flags that chose the
    // requested fields, even if the capabilities change or the object goes away meanwhile.
    const bool tiers = _f.caps.hasPriceTiers;
    const bool identities = _f.caps.hasLineIdentities;
    QStringList lineFields{QStringLiteral("product_id"),  QStringLiteral("name"),       QStringLiteral("product_uom_qty"),
                           QStringLiteral("product_uom"), QStringLiteral("price_unit"), QStringLiteral("price_subtotal"),
                           QStringLiteral("price_total")};
    if (tiers)
        lineFields << QStringLiteral("price_tier_id");
    if (identities)
        lineFields << QStringLiteral("brix_sale_identity_policy") << QStringLiteral("brix_product_tracking")
                   << QStringLiteral("brix_identity_status") << QStringLiteral("brix_identity_summary");
    const Json lines = co_await rpc->read(kLine, baseContext(), lineIds, lineFields);
    if (lines.is_array()) {
        for (const Json &line : lines) {
            if (line.is_object())
                detail.lines.push_back(QuotationLineRow::fromRecord(line, tiers, identities));
        }
    }
    co_return detail;
}

// Lists at most 80 orders in the given state, latest order date first, with the higher id first on
// equal dates.
QCoro::Task<std::vector<QuotationListRow>> SalesSessionProvider::listQuotations(QString text, QString state)
{
    const auto rpc = client();
    Json domain = Json::array({Json::array({"state", "=", state.toStdString()})});
    if (!_f.caps.isSalesManager && _f.session)
        domain.push_back(Json::array({"user_id", "=", _f.session->uid}));
    const std::string search = text.trimmed().toStdString();
    if (!search.empty()) {
        // Odoo domains use prefix notation: "|" joins just the next two conditions, and the rest
        // are combined with and. A search for "ana" thus means the state, the owner if restricted,
        // and either a name or a customer containing "ana". The three items must stay together in
        // this order.
        domain.push_back("|");
        domain.push_back(Json::array({"name", "ilike", search}));
        domain.push_back(Json::array({"partner_id", "ilike", search}));
    }
    const QStringList fields{QStringLiteral("name"), QStringLiteral("partner_id"), QStringLiteral("state"),
                             QStringLiteral("amount_total")};
    const Json rows = co_await rpc->searchRead(kOrder, baseContext(), domain, fields, 80, 0,
                                               QStringLiteral("date_order desc, id desc"));
    std::vector<QuotationListRow> out;
    if (rows.is_array()) {
        for (const Json &row : rows) {
            // A row without a usable id is dropped, since it could not be opened afterwards.
            if (hasUsableId(row))
                out.push_back(QuotationListRow::fromRecord(row));
        }
    }
    co_return out;
}

QCoro::Task<void> SalesSessionProvider::writeQuotation(qint64 orderId, QuotationWriteValues values)
{
    // Nothing to change means no request at all, so the call then succeeds even without a
    // connection.
    if (values.isEmpty())
        co_return;
    const auto rpc = client();
    co_await rpc->write(kOrder, baseContext(), idList(orderId), values.map);
}

// Builds the values without contacting the server. Absent options are left out rather than sent as
// null, which leaves unit and price to the server's defaults.
SaleLineValues SalesSessionProvider::newSaleLineValues(std::optional<qint64> priceTierId, std::optional<double> priceUnit,
                                                       qint64 productId, std::optional<qint64> uomId, double quantity) const
{
    SaleLineValues values;
    values.map["product_id"] = productId;
    // Zero and negative quantities become 1, so 0 and -2 both give 1.0, while 0.5 stays 0.5.
    values.map["product_uom_qty"] = quantity > 0 ? quantity : 1.0;
    if (uomId)
        values.map["product_uom"] = *uomId;
    if (priceUnit)
        values.map["price_unit"] = *priceUnit;
    // A tier given for a server without price tiers is dropped silently, as Odoo would not know
    // the field.
    if (priceTierId && _f.caps.hasPriceTiers)
        values.map["price_tier_id"] = *priceTierId;
    return values;
}
