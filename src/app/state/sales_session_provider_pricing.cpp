// Price tiers, price preview, cost check and trial lines.
#include "state/sales_session_provider.h"

#include "services/client/brixalon_client.h"
#include "services/server_values.h"

using Json = nlohmann::ordered_json;
using ServerValues::member;
using namespace ServerValues;

namespace {
// Model name shared by the tier lookup and by the creation and removal of trial lines, so all of
// them address the same server model.
const QString kLine = QStringLiteral("sale.order.line");
} // namespace

QString SalesSessionProvider::unknownUnitExtraMessage()
{
    return QStringLiteral("No se pudo leer el precio adicional de la unidad en BRIXALON; el precio no se calculó. "
                          "Intenta de nuevo.");
}

// Picks the unit whose extra is added to a price: the caller's unit wins, otherwise the product's
// base unit from the cache. An empty result means no unit could be determined, and the pricing
// methods then add no extra instead of failing.
QCoro::Task<std::optional<qint64>> SalesSessionProvider::_priceExtraUnit(qint64 productId, std::optional<qint64> uomId)
{
    if (uomId)
        co_return uomId;
    // The provider can be destroyed while a coroutine is suspended. QPointer turns null in that
    // case, so it has to be tested after an await and before _f is touched again.
    QPointer<SalesSessionProvider> self(this);
    co_await _ensureProductMetaCached(productId);
    if (!self)
        co_return std::nullopt;
    // The lookup comes after the await because that call is what gives the cache a chance to be
    // filled; the product can still be absent afterwards.
    if (const auto base = _f.caches.baseUomIdByProduct.find(productId); base != _f.caches.baseUomIdByProduct.end())
        co_return qint64(base->second);
    co_return std::nullopt;
}

// Asks the server for the tier rows of a product and raises their prices by the unit extra. Being
// offline, lacking the capability or a failed tier request all give an empty list, so callers
// can't tell these from a product without tiers. An unreadable unit extra is different: it throws.
QCoro::Task<std::vector<TierPriceRow>> SalesSessionProvider::getTierPriceOptions(std::optional<qint64> partnerId,
                                                                                 std::optional<qint64> pricelistId,
                                                                                 qint64 productId, std::optional<qint64> uomId,
                                                                                 double quantity)
{
    std::vector<TierPriceRow> rows;
    if (!_f.caps.hasPriceTiers || !_f.isOnline)
        co_return rows;
    QPointer<SalesSessionProvider> self(this);
    Json result;
    try {
        const auto rpc = client();
        Json kwargs = Json::object();
        kwargs["partner_id"] = idOrNull(partnerId);
        kwargs["pricelist_id"] = idOrNull(pricelistId);
        kwargs["quantity"] = quantity;
        kwargs["uom_id"] = idOrNull(uomId);
        kwargs["context"] = baseContext();
        const Json args = Json::array({productId});
        result = co_await rpc->callKw(kLine, QStringLiteral("tier_price_get_options"), args, kwargs);
    } catch (const BrixalonException &e) {
        // The client words a missing method in Spanish; the server's own text tells it too.
        const QString server = serverErrorText(e);
        const bool missing = e.message.contains(QLatin1String("tier_price_get_options"))
                             || e.message.contains(QLatin1String("does not exist"))
                             || server.contains(QLatin1String("tier_price_get_options"))
                             || server.contains(QLatin1String("does not exist"))
                             || isMissingMethod(e, kLine, QStringLiteral("tier_price_get_options"));
        // Clearing the flag makes later calls return before any request, and createSaleOrderLine
        // then leaves out the tier id as well. Other server errors keep the flag, so the next call
        // tries again.
        if (self && missing)
            _f.caps.hasPriceTiers = false;
        co_return rows;
    } catch (const std::exception &e) {
        // Exceptions of other types carry no server data, so only their text can show that the
        // method is missing.
        const QString text = QString::fromUtf8(e.what());
        if (self && (text.contains(QLatin1String("tier_price_get_options")) || text.contains(QLatin1String("does not exist"))))
            _f.caps.hasPriceTiers = false;
        co_return rows;
    }
    if (!self || !result.is_array())
        co_return rows;

    double extra = 0;
    if (_f.caps.hasVqUomLines) {
        const std::optional<qint64> unit = co_await _priceExtraUnit(productId, uomId);
        if (!self)
            co_return rows;
        if (unit) {
            // Tier prices without an extra that exists would be wrong prices.
            const std::optional<double> known = co_await _vqGetPriceExtra(productId, *unit);
            if (!known)
                throw BrixalonException(unknownUnitExtraMessage());
            extra = *known;
        }
    }
    for (const Json &row : result) {
        if (!row.is_object())
            continue;
        TierPriceRow copy{row};
        // With an extra of 2.5, a row priced 10 becomes 12.5. When the extra is 0 the row keeps
        // its price exactly as the server sent it, without conversion to a number.
        if (extra != 0)
            copy.map["price"] = extra + numberOrText(member(row, "price")).value_or(0.0);
        rows.push_back(std::move(copy));
    }
    co_return rows;
}

// Turns the empty result of _computePriceUnit into an exception, so a caller gets either a usable
// price or an error message.
QCoro::Task<double> SalesSessionProvider::computePriceUnitPreview(std::optional<qint64> partnerId,
                                                                  std::optional<qint64> pricelistId, qint64 productId,
                                                                  double fallbackPrice, double quantity,
                                                                  std::optional<qint64> uomId)
{
    const std::optional<double> price = co_await _computePriceUnit(partnerId, pricelistId, productId, uomId, fallbackPrice,
                                                                   quantity);
    if (!price)
        throw BrixalonException(unknownUnitExtraMessage());
    co_return *price;
}

// Starts from the fallback price, replaces it with the pricelist price if one can be read, then
// adds the unit extra. Without a pricelist, or when the price request throws, the fallback is
// returned as it is, with no extra. An empty result has one meaning: the unit extra could not be
// read.
QCoro::Task<std::optional<double>> SalesSessionProvider::_computePriceUnit(std::optional<qint64> partnerId,
                                                                           std::optional<qint64> pricelistId, qint64 productId,
                                                                           std::optional<qint64> uomId, double fallbackPrice,
                                                                           double quantity)
{
    if (!pricelistId)
        co_return fallbackPrice;
    QPointer<SalesSessionProvider> self(this);
    double price = fallbackPrice;
    try {
        const auto rpc = client();
        Json context = baseContext();
        if (uomId)
            context["uom"] = *uomId;
        const Json args = Json::array({Json::array({*pricelistId}), productId, quantity, idOrNull(partnerId)});
        const Json kwargs = contextKwargs(context);
        const Json result = co_await rpc->callKw(QStringLiteral("product.pricelist"), QStringLiteral("price_get"), args, kwargs);
        if (!self)
            co_return fallbackPrice;
        if (result.is_object()) {
            // For pricelist 7 the reply is searched for the key "7". If the key is absent, price
            // stays at the fallback and the extra below is still added.
            const std::string key = std::to_string(*pricelistId);
            // JSON keys are always text; an integer key arrives as its decimal text.
            if (const auto entry = result.find(key); entry != result.end())
                price = numberOrText(*entry).value_or(fallbackPrice);
        }
    } catch (...) {
        co_return fallbackPrice;
    }
    if (_f.caps.hasVqUomLines) {
        const std::optional<qint64> unit = co_await _priceExtraUnit(productId, uomId);
        if (!self)
            co_return fallbackPrice;
        if (unit) {
            const std::optional<double> extra = co_await _vqGetPriceExtra(productId, *unit);
            // An unreadable extra must not count as 0, which would pass off an incomplete price as
            // a real one. With a price of 100 and a known extra of 15 the result is 115.
            if (!extra)
                co_return std::nullopt;
            price += *extra;
        }
    }
    co_return price;
}

// Checks a price by creating a real order line and deleting it again: if the server refuses the
// line, the exception from createSaleOrderLine reaches the caller. A normal return can also mean
// the check was skipped, because the session is offline or either below-cost flag is off.
QCoro::Task<void> SalesSessionProvider::validateNotBelowCost(qint64 orderId, std::optional<qint64> priceTierId, qint64 productId,
                                                             std::optional<qint64> uomId, double priceUnit, double quantity)
{
    if (!_f.isOnline || !_f.caps.belowCostChecked || !_f.caps.belowCostModuleInstalled)
        co_return;
    const auto rpc = client();
    Json quiet = baseContext();
    // These Odoo context keys keep the removal of the trial line from adding tracking messages to
    // the document's history.
    quiet["tracking_disable"] = true;
    quiet["mail_notrack"] = true;
    quiet["mail_create_nolog"] = true;
    // If this throws, there is no line id and the removal loop is never entered.
    const qint64 lineId = co_await createSaleOrderLine(orderId, priceTierId, productId, uomId, priceUnit, quantity);

    // The trial line must not stay on the customer's quotation: one retry, then the failure
    // is reported.
    std::optional<BrixalonException> failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            co_await rpc->unlink(kLine, quiet, idList(lineId));
            co_return;
        } catch (const BrixalonException &e) {
            failure = e;
        }
    }
    // Reached only after both attempts threw, so failure is set and holds the second error. The
    // line id goes into the message so that the leftover line can be found and removed by hand.
    throw BrixalonException(QStringLiteral("El precio es válido, pero no se pudo quitar la línea de prueba de la "
                                           "cotización (línea %1): %2")
                                .arg(lineId)
                                .arg(failure->message),
                            failure->data);
}

// Reads the order and the product before creating the line, so a missing one is reported by its
// own message. Returns the new line's id; removing a trial line is up to the caller. The client,
// context and tier flag are taken before the first await, so later steps don't depend on _f.
QCoro::Task<qint64> SalesSessionProvider::createSaleOrderLine(qint64 orderId, std::optional<qint64> priceTierId, qint64 productId,
                                                              std::optional<qint64> uomId, double priceUnit, double quantity)
{
    const auto rpc = client();
    const Json context = baseContext();
    const bool tiers = _f.caps.hasPriceTiers;
    // A quantity of 0 or -3 is sent as 1.
    const double qty = quantity > 0 ? quantity : 1.0;

    const QStringList orderFields{QStringLiteral("partner_id"), QStringLiteral("pricelist_id"), QStringLiteral("date_order"),
                                  QStringLiteral("company_id")};
    Json orders;
    try {
        orders = co_await rpc->read(QStringLiteral("sale.order"), context, idList(orderId), orderFields);
    } catch (const BrixalonException &e) {
        // A deleted order can show up as this server error or as an empty reply; both end in the
        // same message. Other errors are rethrown unchanged, which keeps their data for the
        // caller.
        if (e.data && member(member(*e.data, "data"), "name") == "odoo.exceptions.MissingError")
            throw BrixalonException(QStringLiteral("Cotización no encontrada."));
        throw;
    }
    if (!firstRecord(orders))
        throw BrixalonException(QStringLiteral("Cotización no encontrada."));

    const QStringList productFields{
        QStringLiteral("name"),      QStringLiteral("display_name"), QStringLiteral("description_sale"),
        QStringLiteral("lst_price"), QStringLiteral("uom_id"),       QStringLiteral("taxes_id")};
    Json products;
    try {
        products = co_await rpc->read(QStringLiteral("product.product"), context, idList(productId), productFields);
    } catch (const BrixalonException &e) {
        if (e.data && member(member(*e.data, "data"), "name") == "odoo.exceptions.MissingError")
            throw BrixalonException(QStringLiteral("Producto no encontrado."));
        throw;
    }
    const auto product = firstRecord(products);
    if (!product)
        throw BrixalonException(QStringLiteral("Producto no encontrado."));

    const Json &display = member(*product, "display_name");
    const Json &plain = member(*product, "name");
    // The type is tested first because Odoo sends false for an empty text field, and
    // get<std::string> throws on anything but a string.
    QString name = display.is_string() ? QString::fromStdString(display.get<std::string>())
                   : plain.is_string() ? QString::fromStdString(plain.get<std::string>())
                                       : QString();
    const QString description = ServerValues::odooText(member(*product, "description_sale"));
    // Trimming only decides whether there is text to add; the description itself is appended
    // untrimmed on a new line, as in "Cable\nRoll of 10 m".
    if (!description.trimmed().isEmpty())
        name += u'\n' + description;

    Json values = Json::object();
    values["order_id"] = orderId;
    values["product_id"] = productId;
    values["name"] = name.toStdString();
    values["product_uom_qty"] = qty;
    // Without a unit the key is left out entirely, rather than sent as null, so the choice stays
    // with the server.
    if (uomId)
        values["product_uom"] = *uomId;
    values["price_unit"] = priceUnit;
    if (tiers && priceTierId)
        values["price_tier_id"] = *priceTierId;
    co_return co_await rpc->create(kLine, context, values);
}
