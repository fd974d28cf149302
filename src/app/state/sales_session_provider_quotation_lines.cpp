// Quotation line services: batches and serials, stock in the order's warehouse, last sale and
// the customer's price lists.
#include "state/sales_session_provider.h"

#include "services/best_effort.h"
#include "services/client/brixalon_client.h"
#include "services/server_values.h"

#include <algorithm>

using Json = nlohmann::ordered_json;
using ServerValues::member;
using namespace ServerValues;

namespace {
const QString kLine = QStringLiteral("sale.order.line");
} // namespace

// Three kinds of answer end differently here: an object with a non-null error throws with the
// server's text, an object with a rows array gives one option per object row, and any other shape
// gives an empty list. A caller cannot tell an unexpected shape from a product without lots.
QCoro::Task<std::vector<LotOption>> SalesSessionProvider::saleLotOptions(qint64 productId)
{
    const auto rpc = client();
    const Json kwargs = Json{{"only_stock", true}, {"context", baseContext()}};
    const Json args = Json::array({productId});
    const Json result = co_await rpc->callKw(QStringLiteral("product.product"), QStringLiteral("brix_lot_prices_load"), args,
                                             kwargs);
    std::vector<LotOption> lots;
    if (!result.is_object())
        co_return lots;
    // Checked before the rows, so that a refusal reported inside a normal answer reaches the
    // caller as an exception and not as an empty list.
    if (const Json &error = member(result, "error"); !error.is_null())
        throw BrixalonException(ServerValues::odooText(error));
    const Json &rows = member(result, "rows");
    if (!rows.is_array())
        co_return lots;
    for (const Json &row : rows) {
        if (row.is_object())
            lots.push_back(LotOption{row});
    }
    co_return lots;
}

// Keeps the selections already on the line, because Odoo's command 0, 0, values creates one more
// linked record. Lot 12 with quantity 3 goes out as a single such command, and a second call with
// the same lot sends another create.
QCoro::Task<void> SalesSessionProvider::addSaleLineIdentity(qint64 lineId, qint64 lotId, double quantity)
{
    const auto rpc = client();
    const Json selection = Json{{"lot_id", lotId}, {"quantity", quantity}};
    const Json values = Json{{"brix_identity_selection_ids", Json::array({Json::array({0, 0, selection})})}};
    co_await rpc->write(kLine, baseContext(), idList(lineId), values);
}

QCoro::Task<void> SalesSessionProvider::clearSaleLineIdentities(qint64 lineId)
{
    const auto rpc = client();
    // Odoo's command 5, 0, 0 empties the whole relation, so the existing selection ids need not be
    // read first.
    const Json values = Json{{"brix_identity_selection_ids", Json::array({Json::array({5, 0, 0})})}};
    co_await rpc->write(kLine, baseContext(), idList(lineId), values);
}

QCoro::Task<void> SalesSessionProvider::replaceSaleLineIdentity(qint64 lineId, qint64 lotId, double quantity)
{
    const auto rpc = client();
    const Json selection = Json{{"lot_id", lotId}, {"quantity", quantity}};
    // Clearing has to come first, since the commands are applied in order and the new selection
    // would otherwise go away with the old ones. One write for both also avoids a gap between two
    // calls in which the line has no selection.
    const Json commands = Json::array({Json::array({5, 0, 0}), Json::array({0, 0, selection})});
    const Json values = Json{{"brix_identity_selection_ids", commands}};
    co_await rpc->write(kLine, baseContext(), idList(lineId), values);
}

QCoro::Task<StockForOrder> SalesSessionProvider::productStockForOrder(qint64 orderId, qint64 productId)
{
    const auto rpc = client();
    QPointer<SalesSessionProvider> self(this);
    _bindQuotationCachesToSignIn();

    // The cached value is itself optional: an order read without a warehouse is remembered as
    // having none and is not asked again. The lookup therefore tests the iterator, not the value.
    std::optional<qint64> warehouse;
    if (const auto cached = _f.quotationCaches.warehouseIdByOrder.find(orderId);
        cached != _f.quotationCaches.warehouseIdByOrder.end()) {
        warehouse = cached->second;
    } else {
        // Only a read that answered is kept; a failed one is asked again next time.
        const QStringList orderFields{QStringLiteral("warehouse_id")};
        const std::optional<Json> rows = co_await bestEffort(
            rpc->read(QStringLiteral("sale.order"), baseContext(), idList(orderId), orderFields));
        // The provider can be destroyed during the wait, and the steps below read its members.
        if (!self)
            co_return StockForOrder();
        if (const auto order = rows ? firstRecord(*rows) : std::nullopt) {
            warehouse = strictFirstId(member(*order, "warehouse_id"));
            // After another sign-in the answer belongs to the old client, so it serves this call
            // but stays out of the caches.
            if (_f.rpcClient == rpc)
                _f.quotationCaches.warehouseIdByOrder[orderId] = warehouse;
        }
    }

    QStringList fields{QStringLiteral("type")};
    // Odoo fails a whole read that names an unknown field, so optional fields are requested only
    // where the capabilities report them.
    if (_f.caps.hasProductIsStorable)
        fields << QStringLiteral("is_storable");
    if (_f.caps.hasQtyAvailable)
        fields << QStringLiteral("qty_available");
    Json context = baseContext();
    // Odoo computes qty_available for the warehouse named in the context; the key is left out when
    // the order's warehouse is unknown.
    if (warehouse)
        context["warehouse"] = *warehouse;
    const Json rows = co_await rpc->read(QStringLiteral("product.product"), context, idList(productId), fields);
    if (const auto product = firstRecord(rows))
        co_return StockForOrder{*product};
    co_return StockForOrder();
}

// Offline and a non-object answer both give no value, while a failed call throws.
QCoro::Task<std::optional<LastSale>> SalesSessionProvider::getPartnerProductLastSale(qint64 partnerId, qint64 productId)
{
    if (!_f.isOnline)
        co_return std::nullopt;
    const auto rpc = client();
    const Json args = Json::array({partnerId, productId});
    const Json kwargs = contextKwargs(baseContext());
    const Json result = co_await rpc->callKw(QStringLiteral("res.partner"), QStringLiteral("mobile_get_product_last_sale"), args,
                                             kwargs);
    if (result.is_object())
        co_return LastSale{result};
    co_return std::nullopt;
}

QCoro::Task<std::vector<PricelistOption>> SalesSessionProvider::getPartnerPricelists(qint64 partnerId)
{
    const auto rpc = client();
    const Json context = baseContext();
    std::vector<PricelistOption> options;
    // A blank field name counts as no field, because it would otherwise be sent to the server in
    // the read below.
    const std::optional<QString> m2m = _f.caps.partnerPricelistM2mField && !_f.caps.partnerPricelistM2mField->trimmed().isEmpty()
                                           ? _f.caps.partnerPricelistM2mField
                                           : std::nullopt;
    QStringList fields{QStringLiteral("property_product_pricelist")};
    if (m2m)
        fields << *m2m;
    const Json rows = co_await rpc->read(QStringLiteral("res.partner"), context, idList(partnerId), fields);
    const auto partner = firstRecord(rows);
    if (!partner)
        co_return options;

    // Collects the allowed lists first and then the customer's own one, without duplicates:
    // allowed 4 and 7 with own list 7 gives 4, 7, and with own list 9 gives 4, 7, 9.
    QList<qint64> ids;
    if (m2m) {
        const Json &allowed = member(*partner, m2m->toStdString().c_str());
        if (allowed.is_array()) {
            for (const Json &id : allowed) {
                if (id.is_number_integer() && !ids.contains(id.get<qint64>()))
                    ids.append(id.get<qint64>());
            }
        }
    }
    if (const auto property = strictFirstId(member(*partner, "property_product_pricelist")); property && !ids.contains(*property))
        ids.append(*property);
    if (ids.isEmpty())
        co_return options;

    const QStringList listFields{QStringLiteral("name"), QStringLiteral("currency_id")};
    const Json lists = co_await rpc->read(QStringLiteral("product.pricelist"), context, ids, listFields);
    if (lists.is_array()) {
        for (const Json &list : lists) {
            const Json &id = member(list, "id");
            if (!id.is_number_integer())
                continue;
            const Json &name = member(list, "name");
            options.push_back({id.get<qint64>(), name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString(),
                               strictFirstId(member(list, "currency_id"))});
        }
    }
    // The comparison is case sensitive, so "Zona" sorts before "alfa"; lists with equal names keep
    // the order of the server's answer.
    std::stable_sort(options.begin(), options.end(), [](const PricelistOption &a, const PricelistOption &b) {
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    co_return options;
}
