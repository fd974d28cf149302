// Money and quantity formats, units of measure and the extra price of a unit.
#include "state/sales_session_provider.h"

#include "services/client/brixalon_client.h"
#include "services/offline/offline_catalog_index.h"
#include "services/server_values.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using Json = nlohmann::ordered_json;
using namespace ServerValues;

namespace {
// Both the full unit list and the lookup of one unit's extra query this model, and only while
// _f.caps.hasVqUomLines is set.
const QString kUomLineModel = QStringLiteral("product.template.uom.line");
} // namespace

QString SalesSessionProvider::formatNumber(double value)
{
    // Rounding comes before the zero test: -0.004 becomes -0.0 here, compares equal to 0 and is
    // replaced by a positive zero, while -0.006 stays -0.01.
    double rounded = std::round(value * 100.0) / 100.0;
    if (rounded == 0)
        rounded = 0; // no "-0.00"
    // A fixed locale keeps the text the same whatever the system's settings: 1234.5 gives
    // "1,234.50".
    static const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    return enUs.toString(rounded, 'f', 2);
}

QString SalesSessionProvider::formatMoney(double value) const
{
    const QString n = formatNumber(value);
    const QString symbol = _f.currency.symbol.trimmed();
    if (symbol.isEmpty())
        return n;
    // Only the exact word "after" puts the symbol behind the number; any other value, an empty one
    // included, puts it in front.
    if (_f.currency.position == QLatin1String("after"))
        return n + u' ' + symbol;
    return symbol + u' ' + n;
}

// Tries the cache, then the local copy while offline, then the server. Online the base unit comes
// first, followed by the units of the product's lines. An empty result means that no base unit
// could be found, and it is not cached.
QCoro::Task<std::vector<UomOptionRow>> SalesSessionProvider::getUomOptionsForProduct(qint64 productId)
{
    std::vector<UomOptionRow> options;
    // An empty cached list counts as a miss, so the product is looked up again.
    if (const auto cached = _f.caches.uomOptionsByProduct.find(productId);
        cached != _f.caches.uomOptionsByProduct.end() && !cached->second.empty()) {
        for (const Json &row : cached->second) {
            if (auto option = UomOptionRow::fromJson(row))
                options.push_back(*option);
        }
        co_return options;
    }

    if (!_f.isOnline) {
        // Answered from the local copy each time: it knows the base unit only, so the answer
        // is not kept as the product's unit list once the connection returns.
        const OfflineCatalogIndex *catalog = &_f.offlineIndex;
        const std::optional<qsizetype> row = catalog ? catalog->productRow(productId) : std::nullopt;
        if (!row)
            co_return options;
        // Only an [id, name] pair with an integer id gives an option; any other value leaves the
        // list empty.
        const Json uom = member(catalog->products().object(*row), "uom_id");
        if (uom.is_array() && uom.size() >= 2 && uom[0].is_number_integer())
            options.push_back({uom[0].get<qint64>(), ServerValues::odooText(uom[1])});
        co_return options;
    }

    // The provider can be destroyed while a request is pending, so `self` is tested after each
    // wait before _f is touched. The client is held by a shared pointer copy, and the capability
    // and context are taken once, so both requests work with the same ones.
    QPointer<SalesSessionProvider> self(this);
    std::shared_ptr<BrixalonClient> rpc = _f.rpcClient;
    if (!rpc)
        co_return options;
    const bool uomLines = _f.caps.hasVqUomLines;
    const Json context = baseContext();

    UomOptionRow base;
    std::optional<qint64> templateId;
    try {
        const QList<qint64> ids{productId};
        const QStringList fields{QStringLiteral("uom_id"), QStringLiteral("product_tmpl_id")};
        const Json rows = co_await rpc->read(QStringLiteral("product.product"), context, ids, fields);
        if (!self || !rows.is_array() || rows.empty() || !rows.front().is_object())
            co_return options;
        const Json &product = rows.front();
        const Json &uom = member(product, "uom_id");
        const std::optional<qint64> baseId = uom.is_array() && uom.size() >= 2 ? firstIdOf(uom) : std::nullopt;
        if (!baseId)
            co_return options;
        base = {*baseId, ServerValues::odooText(uom[1])};
        // These two maps are what _ensureProductMetaCached looks at, so a later price lookup for
        // this product needs no second read.
        _f.caches.baseUomIdByProduct[productId] = *baseId;
        templateId = firstIdOf(member(product, "product_tmpl_id"));
        if (templateId)
            _f.caches.templateIdByProduct[productId] = *templateId;
    } catch (...) {
        co_return options;
    }

    options.push_back(base);
    // Decides whether the list is cached. It stays true when unit lines are not supported or no
    // template id was found: the base unit alone is then the full answer.
    bool definitive = true;
    if (uomLines && templateId) {
        try {
            const Json domain = Json::array(
                {Json::array({"product_tmpl_id", "=", *templateId}), Json::array({"active", "=", true})});
            const QStringList fields{QStringLiteral("uom_id"), QStringLiteral("barcode"), QStringLiteral("price_extra"),
                                     QStringLiteral("sequence")};
            // Reads at most 200 lines; their order by sequence, then id, becomes the order of the
            // options after the base unit.
            const Json lines = co_await rpc->searchRead(kUomLineModel, context, domain, fields, 200, 0,
                                                        QStringLiteral("sequence,id"));
            if (!self)
                co_return options;
            // Thrown to reach the catch below, so an unreadable answer is handled like a failed
            // request.
            if (!lines.is_array())
                throw std::runtime_error("unit lines: not a list");
            for (const Json &line : lines) {
                const Json &uom = member(line, "uom_id");
                const std::optional<qint64> uomId = firstIdOf(uom);
                if (!uomId)
                    continue;
                // Stored before the tests for name and duplicates, so the extra of the base unit
                // is kept too. If a unit has several lines, the last one read wins.
                // _vqGetPriceExtra answers from this map without a request.
                _f.caches.uomPriceExtraByTemplate[*templateId][*uomId] = priceExtraOf(member(line, "price_extra"));
                const bool listed = std::any_of(options.begin(), options.end(),
                                                [&](const UomOptionRow &o) { return o.id == *uomId; });
                if (uom.size() >= 2 && !listed)
                    options.push_back({*uomId, ServerValues::odooText(uom[1])});
            }
        } catch (...) {
            // Not an answer about the product's units: the base unit alone, not kept.
            if (!self)
                co_return options;
            // Drops the units added before the failure; the base unit is at index 0.
            options.resize(1);
            definitive = false;
        }
    }
    if (definitive) {
        // Kept as JSON, the form that the cache branch at the top reads back with fromJson.
        std::vector<Json> stored;
        for (const UomOptionRow &option : options)
            stored.push_back(option.toJson());
        _f.caches.uomOptionsByProduct[productId] = std::move(stored);
    }
    co_return options;
}

// Reports nothing to the caller: failures are swallowed, and the caller must look in the maps to
// learn whether the ids are there.
QCoro::Task<void> SalesSessionProvider::_ensureProductMetaCached(qint64 productId)
{
    if ((_f.caches.templateIdByProduct.count(productId) && _f.caches.baseUomIdByProduct.count(productId)) || !_f.isOnline)
        co_return;
    QPointer<SalesSessionProvider> self(this);
    try {
        const auto rpc = client();
        const QList<qint64> ids{productId};
        const QStringList fields{QStringLiteral("product_tmpl_id"), QStringLiteral("uom_id")};
        const Json rows = co_await rpc->read(QStringLiteral("product.product"), baseContext(), ids, fields);
        if (!self || !rows.is_array() || rows.empty())
            co_return;
        // Each id is stored on its own, so an unreadable template does not lose the base unit.
        if (const auto tmpl = firstIdOf(member(rows.front(), "product_tmpl_id")))
            _f.caches.templateIdByProduct[productId] = *tmpl;
        if (const auto uom = firstIdOf(member(rows.front(), "uom_id")))
            _f.caches.baseUomIdByProduct[productId] = *uom;
    } catch (...) { }
}

// Answers 0.0 when no extra applies or none can be looked up: lines not supported, offline, or
// template unknown. An empty optional means that the search itself failed or was unreadable, so
// callers must tell the two apart.
QCoro::Task<std::optional<double>> SalesSessionProvider::_vqGetPriceExtra(qint64 productId, qint64 uomId)
{
    if (!_f.caps.hasVqUomLines || !_f.isOnline)
        co_return 0.0;
    QPointer<SalesSessionProvider> self(this);
    co_await _ensureProductMetaCached(productId);
    if (!self)
        co_return 0.0;
    const auto tmpl = _f.caches.templateIdByProduct.find(productId);
    if (tmpl == _f.caches.templateIdByProduct.end())
        co_return 0.0;
    const qint64 templateId = tmpl->second;
    {
        // The first lookup for a template creates its empty map. The block ends the reference
        // before the wait below.
        const std::map<qint64, double> &extras = _f.caches.uomPriceExtraByTemplate[templateId];
        if (const auto hit = extras.find(uomId); hit != extras.end())
            co_return double(hit->second);
    }

    try {
        const auto rpc = client();
        const Json domain = Json::array({Json::array({"product_tmpl_id", "=", templateId}), Json::array({"uom_id", "=", uomId}),
                                         Json::array({"active", "=", true})});
        const QStringList fields{QStringLiteral("price_extra"), QStringLiteral("barcode")};
        const Json rows = co_await rpc->searchRead(kUomLineModel, baseContext(), domain, fields, 1);
        if (!self)
            co_return 0.0;
        if (!rows.is_array())
            co_return std::nullopt;
        // A unit without an active line is a definitive answer too, kept as 0.
        const double extra = rows.empty() ? 0.0 : priceExtraOf(member(rows.front(), "price_extra"));
        _f.caches.uomPriceExtraByTemplate[templateId][uomId] = extra;
        co_return extra;
    } catch (...) {
        // A failed search is no answer: the extra is unknown, and asked again next time.
        co_return std::nullopt;
    }
}
