// Product search (server and local copy), resolution by code and barcode, photo search and
// product detail.
#include "state/sales_session_provider.h"
#include "state/sales_session_rules.h"

#include "services/best_effort.h"
#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"
#include "services/offline/offline_catalog_index.h"
#include "services/server_values.h"
#include "services/offline/product_matcher.h"

#include <QRegularExpression>

#include <algorithm>
#include <unordered_map>

using Json = nlohmann::ordered_json;
using namespace ServerValues;

namespace {

const QString kProductModel = QStringLiteral("product.product");
// The product fields every text search looks in.
const char *const kTextFields[] = {"barcode", "default_code", "name", "description", "description_sale"};
// Caps the online query, the ranking of its rows, and the offline code and word searches. The
// offline listing for blank text does not use it.
constexpr int kListLimit = 80;

// The server row of the online search, keys in a fixed order; the thumbnail read from
// `thumbnailField` (none when empty) goes under image_small.
Json serverListRow(const Json &r, const std::string &thumbnailField, bool qty, bool virtualQty)
{
    // The row is built by hand instead of passing `r` on, so the price moves from lst_price to
    // price and the picture has one key whatever field the server stores it in.
    Json row = Json::object();
    row["id"] = member(r, "id");
    row["name"] = member(r, "name");
    // Only a missing key becomes empty text; a value that is present, even null or false, is
    // passed on as sent.
    for (const char *key : {"default_code", "barcode", "description", "description_sale"})
        row[key] = r.contains(key) ? r[key] : Json("");
    row["price"] = member(r, "lst_price");
    row["uom_id"] = member(r, "uom_id");
    // Null and zero differ here: null means the server has no such field, so it was not asked for,
    // while 0 means the field exists but came without a value.
    row["qty_available"] = qty ? zeroIfNone(member(r, "qty_available")) : Json();
    row["virtual_available"] = virtualQty ? zeroIfNone(member(r, "virtual_available")) : Json();
    row["image_small"] = thumbnailField.empty() ? std::string()
                                                : SalesSessionRules::safeB64(member(r, thumbnailField.c_str())).toStdString();
    return row;
}

// One Odoo "ilike in any of the five text fields" group for `value`.
void appendTextGroup(Json &domain, const QString &value)
{
    // Odoo domains are in prefix notation and each "|" joins two operands, so five conditions need
    // four "|" in front of them. Changing kTextFields means changing the loop count too, or the
    // group would swallow or release neighbouring conditions.
    const std::string v = value.toStdString();
    for (int i = 0; i < 4; ++i)
        domain.push_back("|");
    for (const char *field : kTextFields)
        domain.push_back(Json::array({field, "ilike", v}));
}

} // namespace

// ---- Search ---------------------------------------------------------------------------------

Json SalesSessionProvider::_sellableDomain() const
{
    // Conditions listed without an operator are joined by AND, so callers can append their own
    // conditions or complete "|" groups to this array and still get only sellable products.
    Json domain = Json::array({Json::array({"sale_ok", "=", true})});
    // The server rejects a domain on a field it does not have, so this condition is added only
    // when the capability flag reports the field.
    if (_f.caps.hasSaleSelectableFlag)
        domain.push_back(Json::array({"brix_sale_selectable", "=", true}));
    return domain;
}

// Picks the first small picture field the server has. An empty result means there is none; callers
// must then leave the field out of the query and the row ends up without a picture.
QString SalesSessionProvider::_thumbnailImageField() const
{
    if (_f.caps.hasProductImageSmall)
        return QStringLiteral("image_small");
    if (_f.caps.hasProductImage128)
        return QStringLiteral("image_128");
    return QString();
}

// Works like the thumbnail choice, for the middle size. getProductDetail falls back to it when
// there is no large field.
QString SalesSessionProvider::_mediumImageField() const
{
    if (_f.caps.hasProductImageMedium)
        return QStringLiteral("image_medium");
    if (_f.caps.hasProductImage512)
        return QStringLiteral("image_512");
    return QString();
}

// First choice for the product detail, tried in a fixed order; an empty result sends
// getProductDetail on to the medium and then the thumbnail field.
QString SalesSessionProvider::_largeImageField() const
{
    if (_f.caps.hasProductImage)
        return QStringLiteral("image");
    if (_f.caps.hasProductImage1024)
        return QStringLiteral("image_1024");
    if (_f.caps.hasProductImage1920)
        return QStringLiteral("image_1920");
    return QString();
}

// Delegates to the offline index, so the online domain is split into words by the index's own rule
// and not by a second one that could drift apart.
QStringList SalesSessionRules::searchTokens(const QString &text) { return OfflineCatalogIndex::searchTokens(text); }

// Each token gets its own group and the groups are joined by AND, so every word must be found, but
// each may be found in a different field. Two tokens give 2 x (4 + 5) = 18 elements: four "|" and
// five conditions per word.
Json SalesSessionRules::buildFlexibleProductDomain(const QString &text)
{
    Json domain = Json::array();
    const QStringList tokens = SalesSessionRules::searchTokens(text);
    for (const QString &token : tokens)
        appendTextGroup(domain, token);
    // Text that yields no tokens is searched as one piece. Without this the domain would be empty
    // and would match every product instead of filtering.
    if (tokens.isEmpty())
        appendTextGroup(domain, text.trimmed());
    return domain;
}

// Asks the server when there is a session, a client and a connection; otherwise, or when the
// request fails, answers from the local index. A caller therefore gets rows or an empty list, and
// a server failure shows only as the switch to offline.
QCoro::Task<std::vector<ProductListRow>> SalesSessionProvider::listProducts(QString text)
{
    // The provider can be destroyed while the coroutine is suspended. The QPointer then turns
    // null, so it has to be tested after an await before any member is used.
    QPointer<SalesSessionProvider> self(this);
    if (!(_f.session && _f.rpcClient && _f.isOnline)) {
        // The local copy may still be loading; searching before it is ready would give an empty or
        // partial list.
        co_await _offlineCopyLoaded();
        if (!self)
            co_return std::vector<ProductListRow>();
        co_return _searchProductsOffline(text);
    }

    const QString trimmed = text.trimmed();
    const QString thumbnail = _thumbnailImageField();
    const std::string thumbnailField = thumbnail.toStdString();
    // Read once before the request, so the fields asked for and the decoding of the reply agree
    // even if the capabilities change during the wait.
    const bool qty = _f.caps.hasQtyAvailable, virtualQty = _f.caps.hasVirtualAvailable;
    std::vector<ProductListRow> answer;
    bool failed = false;
    try {
        Json domain = _sellableDomain();
        // Blank text adds no text condition, so the first products by name are listed.
        if (!trimmed.isEmpty()) {
            for (Json &element : SalesSessionRules::buildFlexibleProductDomain(text))
                domain.push_back(std::move(element));
        }
        QStringList fields{QStringLiteral("name"),        QStringLiteral("default_code"),     QStringLiteral("barcode"),
                           QStringLiteral("description"), QStringLiteral("description_sale"), QStringLiteral("lst_price"),
                           QStringLiteral("uom_id")};
        if (!thumbnail.isEmpty())
            fields << thumbnail;
        if (qty)
            fields << QStringLiteral("qty_available");
        if (virtualQty)
            fields << QStringLiteral("virtual_available");

        // The local shared pointer keeps the client alive during the request, even if the provider
        // drops or replaces its own.
        const auto rpc = _f.rpcClient;
        const Json rows = co_await rpc->searchRead(kProductModel, baseContext(), domain, fields, kListLimit, 0,
                                                   QStringLiteral("name asc, id desc"));
        if (!self)
            co_return answer;
        // A reply of the wrong shape is thrown into the catch below on purpose, so it leads to the
        // offline search just like a network error.
        if (!rows.is_array())
            throw BrixalonException(QStringLiteral("Respuesta inesperada de search_read en product.product."));
        std::vector<Json> serverRows;
        for (const Json &r : rows) {
            if (!r.is_object())
                throw BrixalonException(QStringLiteral("Respuesta inesperada de search_read en product.product."));
            // A row that cannot be identified could not be opened or sold later, so it is left out
            // without failing the whole list.
            if (!ServerValues::hasUsableId(r))
                continue;
            serverRows.push_back(serverListRow(r, thumbnailField, qty, virtualQty));
        }
        std::vector<Json> ranked;
        // The server sorts by name, not by relevance, so the rows are ranked again here. The whole
        // trimmed text goes in as one term, unlike the domain, which was split into words.
        if (!trimmed.isEmpty())
            ranked = ProductMatcher::rankCandidates(serverRows, kListLimit, QStringList{trimmed});
        // An empty ranking does not mean an empty answer: the server did find these rows, so they
        // are shown in its own order.
        for (Json &row : ranked.empty() ? serverRows : ranked)
            answer.push_back(ProductListRow::fromJson(std::move(row)));
    } catch (...) {
        // The exception itself is dropped here; the flag carries the failure past the catch, where
        // the provider is tested before its state is changed.
        failed = true;
    }
    // Needed a second time, because an exception can also arrive after the provider is gone and
    // would skip the test inside the try block.
    if (!self)
        co_return std::vector<ProductListRow>();
    if (!failed)
        co_return answer;
    // From here on the session counts as offline, so later searches go straight to the local index
    // until something sets the flag again. Listeners are told before the local answer is returned.
    _f.isOnline = false;
    _notify();
    co_return _searchProductsOffline(text);
}

// Turns a local product into the same row type the online search gives. `product` is taken by
// value because its members are moved out one after another, which leaves nulls behind.
ProductListRow SalesSessionProvider::_mapOfflineProductForList(Json product)
{
    // The members move into the row: a picture's text is not copied again.
    const auto take = [&product](const char *key) {
        // A missing key gives null. A key can be taken only once: a second take of the same key
        // would find the moved-from null.
        const auto it = product.find(key);
        return it == product.end() ? Json() : std::move(*it);
    };
    Json displayName = take("display_name"), name = take("name");
    const bool noName = name.is_null();
    Json row = Json::object();
    row["id"] = take("id");
    // display_name and name stand in for each other when one is null. The name is copied here, not
    // moved, because the next line may still need it.
    row["display_name"] = displayName.is_null() ? name : std::move(displayName);
    row["name"] = noName ? row["display_name"] : std::move(name);
    row["default_code"] = take("default_code");
    row["barcode"] = take("barcode");
    // The price is copied before lst_price is taken on the next line; in the other order it would
    // be null.
    row["price"] = member(product, "lst_price");
    row["lst_price"] = take("lst_price");
    for (const char *key : {"qty_available", "virtual_available", "incoming_qty", "outgoing_qty"})
        row[key] = take(key);
    Json image;
    // Takes the smallest picture there is, as a list needs only a thumbnail. Null entries are
    // skipped, so a product with only `image` still shows it.
    for (const char *key : {"image_small", "image_medium", "image"}) {
        if (!member(product, key).is_null()) {
            image = take(key);
            break;
        }
    }
    row["image_small"] = std::move(image);
    row["uom_id"] = take("uom_id");
    for (const char *key : {"description_sale", "description", "description_tpv"})
        row[key] = take(key);
    return ProductListRow::fromJson(std::move(row));
}

// Works on the raw text of a stored product and decodes only the keys below, which keeps long
// lists cheap. A key that _mapOfflineProductForList reads must also be listed here, or it arrives
// there as missing.
ProductListRow SalesSessionProvider::_mapOfflineRowForList(std::string_view product)
{
    // What a list row shows; the rest (taxes, flags) is decoded once the product is opened.
    static constexpr std::string_view kShown[] = {"id",
                                                  "display_name",
                                                  "name",
                                                  "default_code",
                                                  "barcode",
                                                  "lst_price",
                                                  "qty_available",
                                                  "virtual_available",
                                                  "incoming_qty",
                                                  "outgoing_qty",
                                                  "image_small",
                                                  "image_medium",
                                                  "image",
                                                  "uom_id",
                                                  "description_sale",
                                                  "description",
                                                  "description_tpv"};
    return _mapOfflineProductForList(OfflineRows::membersOf(product, kShown));
}

// Tries the most precise lookup first and stops at the first one that finds something: barcode,
// then code, then words. A scanned barcode thus gives one row and not a list of lookalikes.
std::vector<ProductListRow> SalesSessionProvider::_searchProductsOffline(const QString &text) const
{
    std::vector<ProductListRow> out;
    const OfflineCatalogIndex *catalog = &_f.offlineIndex;
    if (!catalog || catalog->products().isEmpty())
        return out;
    const OfflineRows &products = catalog->products();
    const auto localRow = [&](qsizetype row) { return _mapOfflineRowForList(products.raw(row)); };
    const QString q = text.trimmed();

    // Blank text lists the whole local catalogue by display name with no limit, whereas the online
    // search stops at 80 rows.
    if (q.isEmpty()) {
        for (qsizetype row : catalog->rowsByDisplayName())
            out.push_back(localRow(row));
        return out;
    }

    // Both steps must succeed. A barcode that leads to an id without a stored row falls through to
    // the code search.
    if (const auto id = catalog->productIdByBarcode(q)) {
        if (const auto row = catalog->productRow(*id)) {
            out.push_back(localRow(*row));
            return out;
        }
    }

    // Ids without a stored row are skipped and do not count towards the limit, because the size
    // tested is that of the rows already found.
    for (qint64 id : catalog->productIdsByCode(q)) {
        if (const auto row = catalog->productRow(id))
            out.push_back(localRow(*row));
        if (int(out.size()) == kListLimit)
            break;
    }
    if (!out.empty())
        return out;

    for (qsizetype row : catalog->searchWords(q, kListLimit))
        out.push_back(localRow(row));
    return out;
}

// Replaces the whole index at once; taking it by value lets a caller move a freshly built one in
// without copying.
void SalesSessionProvider::_setOfflineCatalog(OfflineCatalogIndex catalog) { _f.offlineIndex = std::move(catalog); }

// ---- Resolution by code and barcode ------------------------------------------------------

namespace {

// Shared by both ways of resolving a code, since resolvedOf reads the same keys for each.
// product_tmpl_id and uom_id are also needed to fill the unit and template caches.
QStringList resolveFields(bool qty, bool virtualQty)
{
    QStringList fields{QStringLiteral("name"),           QStringLiteral("display_name"), QStringLiteral("barcode"),
                       QStringLiteral("default_code"),   QStringLiteral("lst_price"),    QStringLiteral("uom_id"),
                       QStringLiteral("product_tmpl_id")};
    if (qty)
        fields << QStringLiteral("qty_available");
    if (virtualQty)
        fields << QStringLiteral("virtual_available");
    return fields;
}

QString productNameOf(const Json &row)
{
    const Json &display = member(row, "display_name");
    if (!display.is_null())
        return ServerValues::odooText(display);
    return ServerValues::odooText(member(row, "name"));
}

// Lower is better. For the code "AB1", a reference "AB1" scores 1, "AB12" scores 2, a name
// starting with "ab1" scores 3 and a reference "XAB1" scores 4.
int scoreRow(const Json &row, const QString &code)
{
    const QString b = ServerValues::odooText(member(row, "barcode"));
    const QString c = ServerValues::odooText(member(row, "default_code"));
    const QString n = productNameOf(row).toLower();
    // Only names are compared without regard to case. The server's ilike ignores case everywhere,
    // so a row found through the reference "ab1" for the code "AB1" can still end at 10 if its
    // name does not match.
    const QString lowerCode = code.toLower();
    if (b == code)
        return 0;
    if (c == code)
        return 1;
    if (b.startsWith(code) || c.startsWith(code))
        return 2;
    if (n.startsWith(lowerCode))
        return 3;
    if (b.contains(code) || c.contains(code))
        return 4;
    if (n.contains(lowerCode))
        return 5;
    return 10;
}

// The forced unit is set only when the code belonged to a unit line; for an ordinary product both
// forced keys are null. The base unit is reported in either case, so the caller can tell the two
// apart.
ResolvedProduct resolvedOf(const Json &r, bool qty, bool virtualQty, std::optional<qint64> forcedUomId = std::nullopt,
                           std::optional<QString> forcedUomName = std::nullopt)
{
    Json out = Json::object();
    out["id"] = member(r, "id");
    out["name"] = productNameOf(r).toStdString();
    out["default_code"] = r.contains("default_code") ? r["default_code"] : Json("");
    out["barcode"] = r.contains("barcode") ? r["barcode"] : Json("");
    // A missing price becomes 0 here, while the list rows keep it null.
    out["price"] = member(r, "lst_price").is_null() ? Json(0) : r["lst_price"];
    out["qty_available"] = qty ? zeroIfNone(member(r, "qty_available")) : Json();
    out["virtual_available"] = virtualQty ? zeroIfNone(member(r, "virtual_available")) : Json();
    out["forced_uom_id"] = forcedUomId ? Json(*forcedUomId) : Json();
    out["forced_uom_name"] = forcedUomName ? Json(forcedUomName->toStdString()) : Json();
    const Json &uom = member(r, "uom_id");
    // Odoo sends a link as an [id, name] pair, or false when it is unset. Anything but a non-empty
    // array leaves the base unit null.
    const std::optional<qint64> baseId = uom.is_array() && !uom.empty() ? ServerValues::id(uom.front()) : std::nullopt;
    out["base_uom_id"] = baseId ? Json(*baseId) : Json();
    out["base_uom_name"] = uom.is_array() && uom.size() >= 2 ? Json(ServerValues::odooText(uom[1]).toStdString()) : Json();
    return ResolvedProduct::fromJson(std::move(out));
}

} // namespace

// `rows` must not be empty, because the first element is returned without a test. Afterwards
// `rows` holds the same rows, best first, and the result is a copy of the first one.
Json SalesSessionRules::pickBestProductMatch(std::vector<Json> &rows, const QString &code)
{
    std::vector<std::pair<int, Json>> ranked;
    ranked.reserve(rows.size());
    // The score is worked out before the row is moved: std::move is only a cast, and the move
    // itself happens inside emplace_back once both arguments are ready.
    for (Json &row : rows)
        ranked.emplace_back(scoreRow(row, code), std::move(row));
    // The sort must be stable so that ties keep the server's order. Both searches ask for "id
    // desc", so of two rows with score 2 and ids 41 and 17, the one with 41 wins.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    rows.clear();
    for (auto &entry : ranked)
        rows.push_back(std::move(entry.second));
    return rows.front();
}

// Goes from narrow to wide: equal barcode or reference, then partial matches including the name,
// then the barcodes of unit lines. It gives exactly one product or throws; unlike listProducts it
// does not turn to the local index.
QCoro::Task<ResolvedProduct> SalesSessionProvider::resolveProductByCode(QString input)
{
    const QString code = input.trimmed();
    if (code.isEmpty())
        throw BrixalonException(QStringLiteral("Código vacío."));
    QPointer<SalesSessionProvider> self(this);
    const bool qty = _f.caps.hasQtyAvailable, virtualQty = _f.caps.hasVirtualAvailable, uomLines = _f.caps.hasVqUomLines;
    const QStringList fields = resolveFields(qty, virtualQty);
    const auto rpc = client();
    const std::string c = code.toStdString();

    // Reads as: sellable AND (barcode = code OR reference = code). The "|" takes just the two
    // conditions after it, so the sellable conditions still apply to both.
    Json exact = _sellableDomain();
    exact.push_back("|");
    exact.push_back(Json::array({"barcode", "=", c}));
    exact.push_back(Json::array({"default_code", "=", c}));
    Json rows = co_await rpc->searchRead(kProductModel, baseContext(), exact, fields, 10, 0, QStringLiteral("id desc"));
    // The code below writes to the caches, which belong to the provider, so the coroutine must
    // stop here if it is gone.
    if (!self)
        throw BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado."));
    // The loose search runs only when no exact match exists; otherwise a partial hit could compete
    // with the product whose code was typed in full.
    if (!rows.is_array() || rows.empty()) {
        Json loose = _sellableDomain();
        // Two "|" for three conditions; with only one, the name condition would become a further
        // AND and exclude most matches by code.
        loose.push_back("|");
        loose.push_back("|");
        loose.push_back(Json::array({"barcode", "ilike", c}));
        loose.push_back(Json::array({"default_code", "ilike", c}));
        loose.push_back(Json::array({"name", "ilike", c}));
        rows = co_await rpc->searchRead(kProductModel, baseContext(), loose, fields, 20, 0, QStringLiteral("id desc"));
        if (!self)
            throw BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado."));
    }

    // Elements that are not objects are dropped first, so the scoring can read keys, and the test
    // for an empty list covers both an empty reply and an unusable one.
    std::vector<Json> candidates;
    if (rows.is_array()) {
        for (const Json &row : rows) {
            if (row.is_object())
                candidates.push_back(row);
        }
    }
    if (!candidates.empty()) {
        const Json best = SalesSessionRules::pickBestProductMatch(candidates, code);
        // Remembers the product's base unit and template under its id. Each is stored only when
        // the server sent a usable link, so an older entry is not replaced by nothing.
        if (const Json &id = member(best, "id"); id.is_number_integer()) {
            if (const auto uom = firstIdOf(member(best, "uom_id")))
                _f.caches.baseUomIdByProduct[id.get<qint64>()] = *uom;
            if (const auto tmpl = firstIdOf(member(best, "product_tmpl_id")))
                _f.caches.templateIdByProduct[id.get<qint64>()] = *tmpl;
        }
        co_return resolvedOf(best, qty, virtualQty);
    }

    // Reached only when neither product search gave a row, so a product's own barcode or reference
    // wins over an equal barcode on a unit line.
    if (uomLines) {
        std::optional<ResolvedProduct> byUnit = co_await _resolveProductByVqUomBarcode(code);
        if (byUnit)
            co_return std::move(*byUnit);
    }
    throw BrixalonException(QStringLiteral("Producto no encontrado para \"%1\".").arg(code));
}

// Finds the unit line with this barcode, then a product of that line's template. Every failure,
// including an exception or a destroyed provider, comes back as nullopt, so the caller reports
// "not found" instead of a technical error.
QCoro::Task<std::optional<ResolvedProduct>> SalesSessionProvider::_resolveProductByVqUomBarcode(QString code)
{
    if (!_f.isOnline)
        co_return std::nullopt;
    QPointer<SalesSessionProvider> self(this);
    try {
        const auto rpc = client();
        const bool qty = _f.caps.hasQtyAvailable, virtualQty = _f.caps.hasVirtualAvailable;
        // Only an equal barcode on an active line counts; a partial match could sell the wrong
        // unit. One line is requested, so if several share the barcode the server's order decides.
        const Json lineDomain = Json::array(
            {Json::array({"barcode", "=", code.toStdString()}), Json::array({"active", "=", true})});
        const QStringList lineFields{QStringLiteral("product_tmpl_id"), QStringLiteral("uom_id"), QStringLiteral("price_extra"),
                                     QStringLiteral("barcode")};
        const Json lines = co_await rpc->searchRead(QStringLiteral("product.template.uom.line"), baseContext(), lineDomain,
                                                    lineFields, 1);
        if (!self || !lines.is_array() || lines.empty() || !lines.front().is_object())
            co_return std::nullopt;
        const Json &line = lines.front();
        const auto templateId = firstIdOf(member(line, "product_tmpl_id"));
        const auto uomId = firstIdOf(member(line, "uom_id"));
        // Both links are required: the template leads to the product and the unit is what will be
        // forced on the sale.
        if (!templateId || !uomId)
            co_return std::nullopt;
        const Json &uom = line["uom_id"];
        const QString uomName = uom.size() >= 2 ? ServerValues::odooText(uom[1]) : QString();
        // Stored by template and then unit as soon as the line is known, so the extra price stays
        // cached even if the product search below finds nothing.
        _f.caches.uomPriceExtraByTemplate[*templateId][*uomId] = priceExtraOf(member(line, "price_extra"));

        // The line points to a template, not to a product, so a sellable product of that template
        // is looked up; with several, the one with the highest id is taken.
        Json domain = _sellableDomain();
        domain.push_back(Json::array({"product_tmpl_id", "=", *templateId}));
        const Json products = co_await rpc->searchRead(kProductModel, baseContext(), domain, resolveFields(qty, virtualQty), 1, 0,
                                                       QStringLiteral("id desc"));
        if (!self || !products.is_array() || products.empty() || !products.front().is_object())
            co_return std::nullopt;
        const Json &product = products.front();
        if (const Json &id = member(product, "id"); id.is_number_integer()) {
            _f.caches.templateIdByProduct[id.get<qint64>()] = *templateId;
            if (const auto base = firstIdOf(member(product, "uom_id")))
                _f.caches.baseUomIdByProduct[id.get<qint64>()] = *base;
        }
        // The line's unit is passed as the forced one, while resolvedOf takes the base unit from
        // the product. A line without a unit name gives an empty name, not null.
        co_return resolvedOf(product, qty, virtualQty, uomId, uomName);
    } catch (...) {
        co_return std::nullopt;
    }
}

// ---- Photo search -------------------------------------------------------------------------

QCoro::Task<std::vector<Json>> SalesSessionProvider::_searchSmartProductCandidates(QStringList terms)
{
    // Looks for products matching any of the terms in any of the text fields. It is deliberately
    // wide, since smartProductScan merges and ranks the rows afterwards; with no usable value it
    // returns without asking the server.
    std::vector<Json> out;
    const QStringList values = ProductMatcher::candidateSearchValues(terms);
    if (values.isEmpty())
        co_return out;

    Json conditions = Json::array();
    for (const QString &value : values) {
        for (const char *field : kTextFields)
            conditions.push_back(Json::array({field, "ilike", value.toStdString()}));
    }
    Json domain = _sellableDomain();
    domain.push_back(Json::array({"active", "=", true}));
    // Starting at 1 gives one "|" fewer than there are conditions, which prefix notation requires.
    // Three values in five fields make 15 conditions and 14 "|", forming a single OR group beside
    // the sellable and active conditions.
    for (std::size_t i = 1; i < conditions.size(); ++i)
        domain.push_back("|");
    for (Json &condition : conditions)
        domain.push_back(std::move(condition));

    const QString thumbnail = _thumbnailImageField();
    QStringList fields{QStringLiteral("name"),      QStringLiteral("display_name"), QStringLiteral("default_code"),
                       QStringLiteral("barcode"),   QStringLiteral("description"),  QStringLiteral("description_sale"),
                       QStringLiteral("lst_price"), QStringLiteral("uom_id")};
    if (!thumbnail.isEmpty())
        fields << thumbnail;
    if (_f.caps.hasQtyAvailable)
        fields << QStringLiteral("qty_available");
    if (_f.caps.hasVirtualAvailable)
        fields << QStringLiteral("virtual_available");

    const auto rpc = client();
    // After this await only local variables are used, so no test of the provider is needed here;
    // smartProductScan makes it before going on.
    const Json rows = co_await rpc->searchRead(kProductModel, baseContext(), domain, fields, 360, 0,
                                               QStringLiteral("name asc, id desc"));
    if (!rows.is_array())
        co_return out;
    for (const Json &r : rows) {
        if (!r.is_object())
            continue;
        Json row = r;
        row["price"] = member(r, "lst_price").is_null() ? Json(0) : r["lst_price"];
        // The picture is put under image_small whatever field it came from, and the original key
        // is then removed so the row does not carry it twice. When the field already is
        // image_small, erasing it would lose the picture.
        if (!thumbnail.isEmpty()) {
            const std::string field = thumbnail.toStdString();
            row["image_small"] = SalesSessionRules::safeB64(member(r, field.c_str())).toStdString();
            if (field != "image_small")
                row.erase(field);
        }
        out.push_back(std::move(row));
    }
    co_return out;
}

// The server reads the photo and returns terms and matches; these are then widened with a search
// of our own, ranked again here and written back over the server's answer. A failure of the scan
// itself throws, but a failure of the extra search does not.
QCoro::Task<SmartScanResult> SalesSessionProvider::smartProductScan(QString fileName, QByteArray imageBytes)
{
    if (!_requireOnline())
        throw BrixalonException(QStringLiteral("La lectura VEXA requiere conexión. Puedes seguir buscando productos "
                                               "locales por código, referencia o nombre."));
    if (imageBytes.isEmpty())
        throw BrixalonException(QStringLiteral("Imagen vacía para lectura VEXA."));
    QPointer<SalesSessionProvider> self(this);

    const Json kwargs = {
        {"image_base64", imageBytes.toBase64().toStdString()}, {"filename", fileName.toStdString()}, {"limit", 30}};
    const auto rpc = _f.rpcClient;
    const Json answer = co_await rpc->callKw(kProductModel, QStringLiteral("mobile_smart_product_scan"), Json::array(), kwargs,
                                             baseContext());
    if (!answer.is_object())
        throw BrixalonException(QStringLiteral("Respuesta inesperada de lectura VEXA."));
    if (!self)
        throw BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado."));
    // Working on a copy of the whole answer keeps the server's other keys in the result; only
    // those listed in `values` further down are replaced.
    Json result = answer;

    std::vector<Json> assistantRows;
    if (const Json &matches = member(result, "matches"); matches.is_array()) {
        for (const Json &row : matches) {
            if (row.is_object())
                assistantRows.push_back(row);
        }
    }
    QStringList givenTerms;
    if (const Json &list = member(result, "terms"); list.is_array()) {
        for (const Json &term : list)
            givenTerms.append(ServerValues::text(term));
    }
    // Draws on both the terms the server listed and the full text it read, so a code that appears
    // only in the text can still be searched for.
    const QStringList terms = ProductMatcher::extractTerms(givenTerms, 70, ServerValues::odooText(member(result, "text")));

    // Insertion-ordered merge by product id: a later row's keys overwrite an earlier one's.
    std::vector<Json> merged;
    // Holds positions in `merged`, not pointers, because push_back can move the elements.
    std::unordered_map<qint64, std::size_t> slotById;
    const auto merge = [&](const Json &row) {
        // A row without a usable id cannot be matched with another one, so it is left out of the
        // merge.
        const std::optional<qint64> id = ServerValues::id(member(row, "id"));
        if (!id)
            return;
        // try_emplace adds the next free position only for a new id. If the server's row for id 7
        // sits at position 0, our own row for id 7 updates that entry in place, and merged.size()
        // does not grow.
        const auto [it, added] = slotById.try_emplace(*id, merged.size());
        if (added)
            merged.push_back(Json::object());
        Json &target = merged[it->second];
        for (auto field = row.begin(); field != row.end(); ++field)
            target[field.key()] = field.value();
        // Written last, so the id is a plain integer whatever form the row had it in.
        target["id"] = *id;
    };
    for (const Json &row : assistantRows)
        merge(row);

    // Without our own candidates the answer rests on the assistant's rows.
    const std::optional<std::vector<Json>> own = co_await bestEffort(_searchSmartProductCandidates(terms));
    if (!self)
        throw BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado."));
    // Our own rows are merged after the assistant's, so for the same product their current name,
    // price and stock win, while keys that only the assistant sent are kept.
    if (own) {
        for (const Json &row : *own)
            merge(row);
    }

    std::vector<Json> matches = ProductMatcher::rankCandidates(merged, 30, terms);
    // If the ranking rejects everything, the assistant's first 30 rows are shown as they came,
    // without our own data merged in.
    if (matches.empty()) {
        for (std::size_t i = 0; i < assistantRows.size() && i < 30; ++i)
            matches.push_back(assistantRows[i]);
    }
    // A row counts as exact through either mark, and only once if it has both. The types are
    // tested first, because get would throw on another type.
    int exactCount = 0;
    for (const Json &row : matches) {
        const Json &isExact = member(row, "is_exact");
        const Json &type = member(row, "match_type");
        if ((isExact.is_boolean() && isExact.get<bool>()) || (type.is_string() && type.get<std::string>() == "exact"))
            ++exactCount;
    }
    // Every row that is not exact counts as similar: 5 rows with 2 exact ones give 3 similar.
    const int similarCount = int(matches.size()) - exactCount;
    QString message;
    if (exactCount > 0)
        message = QStringLiteral("Se encontraron %1 coincidencia(s) exacta(s) y %2 opcion(es) relacionada(s).")
                      .arg(exactCount)
                      .arg(similarCount);
    else if (!matches.empty())
        message = QStringLiteral("El codigo o la descripcion leida no coincide exactamente. Se encontraron estas "
                                 "opciones similares para seleccionar.");
    else
        message = QStringLiteral("No se encontraron productos exactos ni similares con los datos leídos.");

    Json termList = Json::array();
    for (const QString &term : terms)
        termList.push_back(term.toStdString());
    Json matchList = Json::array();
    // The rows are moved out here, so the counts and the message, which depend on them, must be
    // finished before.
    for (Json &row : matches)
        matchList.push_back(std::move(row));
    const Json values = {{"schema_version", 2},
                         {"client_ranked", true},
                         {"terms", std::move(termList)},
                         {"matches", std::move(matchList)},
                         {"exact_count", exactCount},
                         {"similar_count", similarCount},
                         {"has_exact", exactCount > 0},
                         {"message", message.toStdString()},
                         {"searched_fields", Json::array({"Código de barras", "Referencia interna", "Nombre",
                                                          "Descripción interna", "Descripción para cliente"})}};
    // ordered_json keeps the place of a key that already exists. Erasing it first puts these keys
    // at the end in the order given above, whatever the server had sent.
    for (auto it = values.begin(); it != values.end(); ++it) {
        result.erase(it.key());
        result[it.key()] = it.value();
    }
    co_return SmartScanResult::fromJson(std::move(result));
}

// ---- Product detail -----------------------------------------------------------------------

namespace {

// A value of the detail: missing and null become the empty text; everything else as sent.
Json textOrEmpty(const Json &record, const char *key)
{
    // An Odoo false for an empty field is not null, so it is passed on as false.
    const Json &v = member(record, key);
    return v.is_null() ? Json("") : v;
}

Json linkDomain(qint64 templateId) { return Json::array({Json::array({"product_tmpl_id", "=", templateId})}); }

// Takes everything by value because a coroutine's reference parameters may dangle after an await.
// It uses nothing of the provider, so it can finish even if the provider is destroyed.
QCoro::Task<QStringList> galleryImages(std::shared_ptr<BrixalonClient> rpc, Json context, QString model, qint64 templateId)
{
    QStringList images;
    try {
        const QStringList asked{QStringLiteral("product_tmpl_id"), QStringLiteral("image_1920"), QStringLiteral("image"),
                                QStringLiteral("image_medium"), QStringLiteral("image_small")};
        const QStringList typeOnly{QStringLiteral("type")};
        // Asks the server which of these fields the model has, since reading an unknown field
        // would fail. A model without a link to the template cannot be filtered, so it gives no
        // pictures.
        const Json fields = co_await rpc->fieldsGet(model, context, asked, typeOnly);
        if (!fields.is_object() || !fields.contains("product_tmpl_id"))
            co_return images;
        QString imageField;
        // Starts at 1 because entry 0 is the template link and not a picture. The first field
        // present wins, so the order of `asked` is the order of preference, from image_1920 down
        // to image_small.
        for (qsizetype i = 1; i < asked.size() && imageField.isEmpty(); ++i) {
            if (fields.contains(asked[i].toStdString()))
                imageField = asked[i];
        }
        if (imageField.isEmpty())
            co_return images;
        const Json domain = linkDomain(templateId);
        const QStringList imageFields{imageField};
        const Json rows = co_await rpc->searchRead(model, context, domain, imageFields, 12, 0, QStringLiteral("id asc"));
        if (!rows.is_array())
            co_return images;
        for (const Json &row : rows) {
            // Rows whose picture is missing or unusable are skipped, so the result can hold fewer
            // than the 12 rows requested.
            const QString image = SalesSessionRules::safeB64(member(row, imageField.toStdString().c_str()));
            if (!image.isEmpty())
                images.append(image);
        }
    } catch (...) { }
    co_return images;
}

} // namespace

// Finds out which picture field the template has and reads just that one. An empty text stands for
// every failure, because a missing picture must not stop the product detail from opening.
QCoro::Task<QString> SalesSessionProvider::_loadTemplateMainImage(qint64 templateId)
{
    try {
        const auto rpc = client();
        const Json context = baseContext();
        const QStringList asked{QStringLiteral("image"), QStringLiteral("image_medium"), QStringLiteral("image_small")};
        const QStringList typeOnly{QStringLiteral("type")};
        const Json fields = co_await rpc->fieldsGet(QStringLiteral("product.template"), context, asked, typeOnly);
        QString field;
        // Runs through our own list and not the server's reply, so the largest size is chosen
        // regardless of the order in which the server names its fields.
        for (const QString &name : asked) {
            if (fields.is_object() && fields.contains(name.toStdString())) {
                field = name;
                break;
            }
        }
        if (field.isEmpty())
            co_return QString();
        const QList<qint64> ids{templateId};
        const QStringList oneField{field};
        const Json rows = co_await rpc->read(QStringLiteral("product.template"), context, ids, oneField);
        if (!rows.is_array() || rows.empty())
            co_return QString();
        co_return SalesSessionRules::safeB64(member(rows.front(), field.toStdString().c_str()));
    } catch (...) {
        co_return QString();
    }
}

// Collects the pictures of both gallery models, one after the other. Duplicates between them are
// left in; getProductDetail removes them.
QCoro::Task<QStringList> SalesSessionProvider::_loadMultiImages(qint64 templateId)
{
    QStringList images;
    std::shared_ptr<BrixalonClient> rpc = _f.rpcClient;
    if (!rpc)
        co_return images;
    // The context and the client are read before the first await; the loop then uses only local
    // variables and does not depend on the provider still existing.
    const Json context = baseContext();
    const QStringList models{QStringLiteral("product.image"), QStringLiteral("product.template.image")};
    for (const QString &model : models) {
        // tryModel: one gallery model, silently skipped when missing or failing.
        const QStringList found = co_await galleryImages(rpc, context, model, templateId);
        images += found;
    }
    co_return images;
}

namespace {

// Builds the same detail type as onlineDetail from a local product. It falls back between related
// keys because the stored data may hold only some of them, and uses `requestedId` when the product
// has no id of its own.
ProductDetail offlineDetail(const Json &p, qint64 requestedId)
{
    Json image;
    // Largest picture first, the reverse of the list row, because the detail shows it at full
    // size.
    for (const char *key : {"image", "image_medium", "image_small"}) {
        if (!member(p, key).is_null()) {
            image = p[key];
            break;
        }
    }
    const QString imageText = SalesSessionRules::safeB64(image);
    Json d = Json::object();
    d["id"] = member(p, "id").is_null() ? Json(requestedId) : p["id"];
    const Json &name = member(p, "name");
    d["name"] = !name.is_null() ? name : textOrEmpty(p, "display_name");
    d["default_code"] = textOrEmpty(p, "default_code");
    d["barcode"] = textOrEmpty(p, "barcode");
    // Uses lst_price first and then price; if neither is there, the price stays null and is not
    // turned into 0.
    d["price"] = !member(p, "lst_price").is_null() ? p["lst_price"] : member(p, "price");
    for (const char *key : {"description", "description_sale", "description_tpv"})
        d[key] = textOrEmpty(p, key);
    for (const char *key : {"qty_available", "virtual_available", "incoming_qty", "outgoing_qty"})
        d[key] = member(p, key);
    // Offline there is at most one picture, as no gallery is read here.
    d["images"] = imageText.isEmpty() ? Json::array() : Json::array({imageText.toStdString()});
    return ProductDetail::fromJson(std::move(d));
}

using StockFlags = std::vector<std::pair<const char *, bool>>;

// `stock` pairs each quantity key with whether the server has it. A quantity that was not asked
// for becomes null, and one that was asked for but came without a value becomes 0, as in the list
// rows.
ProductDetail onlineDetail(const Json &p, bool tpv, const StockFlags &stock, const QStringList &images)
{
    Json d = Json::object();
    d["id"] = member(p, "id");
    d["name"] = textOrEmpty(p, "name");
    d["default_code"] = textOrEmpty(p, "default_code");
    d["barcode"] = textOrEmpty(p, "barcode");
    d["price"] = member(p, "lst_price");
    d["description"] = textOrEmpty(p, "description");
    d["description_sale"] = textOrEmpty(p, "description_sale");
    d["description_tpv"] = tpv ? textOrEmpty(p, "description_tpv") : Json("");
    for (const auto &[key, on] : stock)
        d[key] = on ? zeroIfNone(member(p, key)) : Json();
    Json imageList = Json::array();
    for (const QString &image : images)
        imageList.push_back(image.toStdString());
    d["images"] = std::move(imageList);
    return ProductDetail::fromJson(std::move(d));
}

} // namespace

// Offline it answers from the local index; online it reads the product and then gathers pictures
// from up to three places. Only a missing product, a failed product read or a destroyed provider
// throws; missing pictures do not.
QCoro::Task<ProductDetail> SalesSessionProvider::getProductDetail(qint64 productId)
{
    QPointer<SalesSessionProvider> self(this);
    if (!_requireOnline()) {
        co_await _offlineCopyLoaded();
        // A provider destroyed during the wait gives a null catalogue, which takes the same path
        // as an unknown product, so `catalog` is valid wherever `row` has a value.
        const OfflineCatalogIndex *catalog = self ? &_f.offlineIndex : nullptr;
        const std::optional<qsizetype> row = catalog ? catalog->productRow(productId) : std::nullopt;
        if (!row)
            throw BrixalonException(QStringLiteral("Producto no disponible en los datos locales."));
        co_return offlineDetail(catalog->products().object(*row), productId);
    }

    const auto rpc = _f.rpcClient;
    const bool tpv = _f.caps.hasDescriptionTpv;
    // One list drives both the fields requested and the decoding in onlineDetail, so a quantity
    // cannot be asked for and then ignored, or read without having been asked for.
    const StockFlags stock = {{"qty_available", _f.caps.hasQtyAvailable},
                              {"virtual_available", _f.caps.hasVirtualAvailable},
                              {"incoming_qty", _f.caps.hasIncomingQty},
                              {"outgoing_qty", _f.caps.hasOutgoingQty}};
    // Takes the largest size the server has and goes down from there. If all three are empty, no
    // picture field is requested and the template is tried instead.
    QString imageField = _largeImageField();
    if (imageField.isEmpty())
        imageField = _mediumImageField();
    if (imageField.isEmpty())
        imageField = _thumbnailImageField();

    QStringList fields{QStringLiteral("name"),           QStringLiteral("default_code"), QStringLiteral("barcode"),
                       QStringLiteral("lst_price"),      QStringLiteral("description"),  QStringLiteral("description_sale"),
                       QStringLiteral("product_tmpl_id")};
    if (tpv)
        fields << QStringLiteral("description_tpv");
    if (!imageField.isEmpty())
        fields << imageField;
    for (const auto &[key, on] : stock) {
        if (on)
            fields << QString::fromLatin1(key);
    }

    const QList<qint64> ids{productId};
    const Json rows = co_await rpc->read(kProductModel, baseContext(), ids, fields);
    if (!rows.is_array() || rows.empty() || !rows.front().is_object())
        throw BrixalonException(QStringLiteral("Producto no encontrado."));
    if (!self)
        throw BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado."));
    const Json p = rows.front();
    const std::optional<qint64> templateId = firstIdOf(member(p, "product_tmpl_id"));

    QStringList images;
    // Skips blank pictures and exact repeats while keeping the order, so the first picture added
    // stays the first one shown. The main picture often appears in the gallery again.
    const auto addImage = [&images](const QString &image) {
        if (!image.trimmed().isEmpty() && !images.contains(image))
            images.append(image);
    };
    if (!imageField.isEmpty())
        addImage(SalesSessionRules::safeB64(member(p, imageField.toStdString().c_str())));
    // The template's main picture is only a substitute: it is fetched when the product has none,
    // which saves a request in the other case.
    if (templateId && images.isEmpty()) {
        const QString main = co_await _loadTemplateMainImage(*templateId);
        if (!self)
            throw BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado."));
        addImage(main);
    }
    // The gallery is added even when the product already has a picture. Without a template link
    // there is nothing to look it up by, so the detail is returned with what was found so far.
    if (templateId) {
        const QStringList gallery = co_await _loadMultiImages(*templateId);
        if (!self)
            throw BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado."));
        for (const QString &image : gallery)
            addImage(image);
    }

    co_return onlineDetail(p, tpv, stock, images);
}
