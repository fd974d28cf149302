// Payment terms, customer credit and change of customer.
#include "state/sales_session_provider.h"

#include "services/client/brixalon_client.h"
#include "services/server_values.h"

#include <cmath>

using Json = nlohmann::ordered_json;
using ServerValues::member;
using namespace ServerValues;

namespace {
const QString kOrder = QStringLiteral("sale.order");

// A credit-module method of sale.order: the call context as the named context, no keyword
// arguments of its own.
QCoro::Task<Json> callCredit(std::shared_ptr<BrixalonClient> rpc, QString method, Json args, Json context)
{
    // The parameters are taken by value, so they live in this coroutine's frame and can be moved
    // into the call whatever happens to the caller's temporaries.
    co_return co_await rpc->callKw(kOrder, method, std::move(args), Json::object(), std::move(context));
}

// The first element of a many-to-one pair: an integer or its text parsed.
std::optional<qint64> looseFirstId(const Json &value)
{
    // The pair [7, "Contado"] gives 7; false, which the server sends for an unset relation, and an
    // empty array give nothing.
    if (!value.is_array() || value.empty())
        return std::nullopt;
    return ServerValues::id(value.front());
}

double numberOrZero(const Json &value) { return numberOrText(value).value_or(0.0); }
} // namespace

// The credit checks follow the server's module (`hasCreditControl`), never the connection
// flag: a stale offline flag must not write a payment term past the credit rules.

QCoro::Task<CreditInfo> SalesSessionProvider::getQuotationCreditInfo(qint64 orderId, std::optional<qint64> paymentTermId,
                                                                     double amount)
{
    if (!_f.caps.hasCreditControl)
        co_return CreditInfo::disabled();
    // Credit information is optional for the caller: a failed call, a missing client that throws
    // and an answer that is not an object all end as disabled. The two methods below let their
    // errors through instead.
    try {
        const auto rpc = client();
        // Positional, and the order differs between the two methods: here the amount comes before
        // the term, in the validation the term comes before the amount.
        const Json args = Json::array({orderId, amount, idOrFalse(paymentTermId)});
        const Json result = co_await callCredit(rpc, QStringLiteral("mobile_get_credit_info"), args, baseContext());
        if (result.is_object())
            co_return CreditInfo{result};
    } catch (...) { }
    co_return CreditInfo::disabled();
}

QCoro::Task<PaymentTermCheck> SalesSessionProvider::validateQuotationPaymentTerm(qint64 orderId,
                                                                                 std::optional<qint64> paymentTermId,
                                                                                 std::optional<double> amount)
{
    // Without the module there is nothing to check, so the answer has the module's shape and
    // allows the term; the caller needs no second branch.
    if (!_f.caps.hasCreditControl)
        co_return PaymentTermCheck{
            Json{{"enabled", false}, {"ok", true}, {"status", {{"allowed", true}, {"message", "Crédito no instalado."}}}}};
    const auto rpc = client();
    // A missing amount is sent as false, which keeps it apart from a real amount of 0.
    const Json args = Json::array({orderId, idOrFalse(paymentTermId), amount ? Json(*amount) : Json(false)});
    const Json result = co_await callCredit(rpc, QStringLiteral("mobile_validate_payment_term"), args, baseContext());
    if (result.is_object())
        co_return PaymentTermCheck{result};
    co_return PaymentTermCheck{
        Json{{"enabled", false}, {"ok", true}, {"status", {{"allowed", true}, {"message", "Sin validación."}}}}};
}

// With the credit module the term goes through its own method, which can answer with a check
// result. Without it the field is written directly, and a returned ok means only that the write
// did not throw.
QCoro::Task<PaymentTermCheck> SalesSessionProvider::applyQuotationPaymentTerm(qint64 orderId, std::optional<qint64> paymentTermId)
{
    const auto rpc = client();
    if (_f.caps.hasCreditControl) {
        const Json args = Json::array({orderId, idOrFalse(paymentTermId)});
        const Json result = co_await callCredit(rpc, QStringLiteral("mobile_set_payment_term"), args, baseContext());
        if (result.is_object())
            co_return PaymentTermCheck{result};
        co_return PaymentTermCheck{Json{{"enabled", false}, {"ok", true}}};
    }
    // No term is written as false, which clears the field on the order.
    const Json values = Json{{"payment_term_id", idOrFalse(paymentTermId)}};
    co_await rpc->write(kOrder, baseContext(), idList(orderId), values);
    co_return PaymentTermCheck{Json{{"enabled", false}, {"ok", true}}};
}

// Moves a draft order to another customer, then reprices its lines. Everything that can refuse the
// change (connection, order state, customer record) is checked before the single write to the
// order. The result is the number of lines that kept their old price because no new one could be
// computed; 0 also covers an order that needed no repricing.
QCoro::Task<int> SalesSessionProvider::updateQuotationPartner(qint64 orderId, qint64 partnerId)
{
    if (!_f.isOnline)
        throw BrixalonException(QStringLiteral("Cambiar cliente requiere conexión con BRIXALON."));
    const auto rpc = client();
    QPointer<SalesSessionProvider> self(this);

    Json orders;
    try {
        const QStringList orderFields{QStringLiteral("state"), QStringLiteral("order_line")};
        orders = co_await rpc->read(kOrder, baseContext(), idList(orderId), orderFields);
    } catch (const BrixalonException &e) {
        // Only the server's missing-record error is translated to "not found"; every other error
        // goes on unchanged.
        if (e.data && member(member(*e.data, "data"), "name") == "odoo.exceptions.MissingError")
            throw BrixalonException(QStringLiteral("Cotización no encontrada."));
        throw;
    }
    const auto order = firstRecord(orders);
    if (!order)
        throw BrixalonException(QStringLiteral("Cotización no encontrada."));
    const Json &state = member(*order, "state");
    // A state that is not text is compared as an empty string, so it is refused like any state
    // other than draft.
    if ((state.is_string() ? state.get<std::string>() : std::string()) != "draft")
        throw BrixalonException(QStringLiteral("Solo se puede cambiar el cliente cuando la cotización está en borrador."));

    // The new customer's price list and term decide what is written: without them the change
    // would silently drop the order's term, so a failed read fails the change.
    const QStringList partnerFields{QStringLiteral("property_product_pricelist"), QStringLiteral("property_payment_term_id")};
    const Json partners = co_await rpc->read(QStringLiteral("res.partner"), baseContext(), idList(partnerId), partnerFields);
    const auto partner = firstRecord(partners);
    if (!partner)
        throw BrixalonException(QStringLiteral("Cliente no encontrado."));
    // Nothing has been written yet, so a vanished provider is reported as an error. After the
    // write below it returns 0 instead, because the customer has already been changed.
    if (!self)
        throw BrixalonException(QStringLiteral("Sesión cerrada."));
    const std::optional<qint64> pricelist = looseFirstId(member(*partner, "property_product_pricelist"));
    const std::optional<qint64> term = looseFirstId(member(*partner, "property_payment_term_id"));

    Json values = Json::object();
    values["partner_id"] = partnerId;
    values["partner_invoice_id"] = partnerId;
    values["partner_shipping_id"] = partnerId;
    // The two fields differ on purpose: without a price list the key is left out and the order's
    // value is not sent, while the term is always sent. A customer with list 5 and no term gives
    // pricelist_id 5 and payment_term_id false.
    if (pricelist)
        values["pricelist_id"] = *pricelist;
    values["payment_term_id"] = idOrFalse(term);
    co_await rpc->write(kOrder, baseContext(), idList(orderId), values);
    if (!self)
        co_return 0;

    const Json &lines = member(*order, "order_line");
    // The lines read before the write serve only to tell whether there are any; repricing reads
    // the order afresh.
    if (lines.is_array() && !lines.empty() && pricelist)
        co_return co_await repriceQuotationLines(orderId);
    co_return 0;
}

// Reads the order again rather than taking values from the caller, so prices follow the customer
// and price list the server now holds. Lines are handled one after another, and after each wait
// the provider is checked; if it is gone, the count so far is returned.
QCoro::Task<int> SalesSessionProvider::repriceQuotationLines(qint64 orderId)
{
    const auto rpc = client();
    QPointer<SalesSessionProvider> self(this);
    const QStringList orderFields{QStringLiteral("partner_id"), QStringLiteral("pricelist_id"), QStringLiteral("order_line")};
    const Json orders = co_await rpc->read(kOrder, baseContext(), idList(orderId), orderFields);
    const auto order = firstRecord(orders);
    if (!order || !self)
        co_return 0;
    const std::optional<qint64> partner = strictFirstId(member(*order, "partner_id"));
    const std::optional<qint64> pricelist = strictFirstId(member(*order, "pricelist_id"));
    QList<qint64> lineIds;
    for (const Json &id : member(*order, "order_line")) {
        if (id.is_number_integer())
            lineIds.append(id.get<qint64>());
    }
    // Without a price list there is nothing to compute from, and every line stays as it is.
    if (!pricelist || lineIds.isEmpty())
        co_return 0;

    QStringList fields{QStringLiteral("id"), QStringLiteral("product_id"), QStringLiteral("product_uom_qty"),
                       QStringLiteral("product_uom"), QStringLiteral("price_unit")};
    if (_f.caps.hasPriceTiers)
        fields << QStringLiteral("price_tier_id");
    const Json lines = co_await rpc->read(QStringLiteral("sale.order.line"), baseContext(), lineIds, fields);
    if (!self || !lines.is_array())
        co_return 0;

    int kept = 0;
    for (const Json &line : lines) {
        const Json &id = member(line, "id");
        const std::optional<qint64> product = strictFirstId(member(line, "product_id"));
        // A line without a product has no price to compute; it is passed over and not counted as
        // kept.
        if (!id.is_number_integer() || !product)
            continue;
        double quantity = numberOrZero(member(line, "product_uom_qty"));
        // A zero or negative quantity is priced as 1, only for the computation; the line's
        // quantity is not written.
        if (quantity <= 0)
            quantity = 1;
        const double current = numberOrZero(member(line, "price_unit"));
        const std::optional<qint64> unit = looseFirstId(member(line, "product_uom"));
        const std::optional<double> price = co_await _computePriceUnit(partner, pricelist, *product, unit, current, quantity);
        if (!self)
            co_return kept;
        // Without its unit's extra price the new price would be wrong: the line keeps its own.
        if (!price) {
            ++kept;
            continue;
        }
        // The tolerance spares a server write for rounding noise: 10.0000005 against 10 is left
        // alone, 10.01 is written.
        if (std::abs(*price - current) > 0.000001) {
            const Json values = Json{{"price_unit", *price}};
            co_await rpc->write(QStringLiteral("sale.order.line"), baseContext(), idList(id.get<qint64>()), values);
        }
        if (!self)
            co_return kept;
    }
    co_return kept;
}
