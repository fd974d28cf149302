#include "state/sales_session_provider.h"
#include "state/sales_session_rules.h"

#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"
#include "services/file_bytes.h"
#include "services/device/native_share.h"
#include "services/offline/offline_store.h"
#include "services/server_values.h"

#include <QLoggingCategory>

#include <cctype>
#include <string_view>

using nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcOfflineCopy, "brixalon.offline.copy")

namespace {

constexpr int kPageSize = 300;
constexpr qint64 kRefreshIntervalMs = 15 * 60 * 1000;

BrixalonException clientGone() { return BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado.")); }

// The rows of one download, kept as the compact text of a JSON array while they arrive.
class RowsBuilder {
public:
    void append(const ordered_json &row)
    {
        _text += _count++ ? ',' : '[';
        const std::string text = row.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        _text.append(text.data(), qsizetype(text.size()));
    }
    qsizetype count() const { return _count; }
    // The rows as stored; none when the text does not read back as the rows appended.
    std::optional<OfflineRows> take()
    {
        _text += _count ? "]" : "[]";
        std::optional<OfflineRows> rows = OfflineRows::fromDocument(FileBytes::fromBytes(std::move(_text)));
        if (!rows || rows->size() != _count)
            return std::nullopt;
        return rows;
    }

private:
    QByteArray _text;
    qsizetype _count = 0;
};

BrixalonException unusableRow(const QString &model)
{
    return BrixalonException(
        QStringLiteral("La descarga de %1 trajo un registro ilegible; se conserva la copia local anterior.").arg(model));
}

BrixalonException incompleteCopy(const QString &model, qint64 counted, qint64 received)
{
    return BrixalonException(QStringLiteral("La descarga de %1 quedó incompleta (%2 de %3 registros); se conserva la "
                                            "copia local anterior.")
                                 .arg(model)
                                 .arg(received)
                                 .arg(counted));
}

OfflineRows finishedRows(RowsBuilder &rows, const QString &model)
{
    std::optional<OfflineRows> taken = rows.take();
    if (!taken)
        throw unusableRow(model);
    return std::move(*taken);
}

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// safeB64 for a text, without a round trip through QString for the large pictures.
std::string safePictureText(const std::string &text)
{
    std::string_view v(text);
    while (!v.empty() && isBlankByte(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isBlankByte(v.back()))
        v.remove_suffix(1);
    if (v.size() == 5) {
        std::string lower(v);
        for (char &c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "false")
            return {};
    }
    return std::string(v);
}

// Field lists and domains, built outside the coroutines (GCC 12 cannot keep braced lists of
// string literals in a coroutine frame).
QStringList productFieldsFor(bool tpv, bool qty, bool virt, bool incoming, bool outgoing, bool small, bool medium, bool image)
{
    QStringList fields{"id",      "name",   "display_name", "default_code", "barcode",         "lst_price",
                       "sale_ok", "uom_id", "taxes_id",     "description",  "description_sale"};
    if (tpv)
        fields << "description_tpv";
    if (qty)
        fields << "qty_available";
    if (virt)
        fields << "virtual_available";
    if (incoming)
        fields << "incoming_qty";
    if (outgoing)
        fields << "outgoing_qty";
    if (small)
        fields << "image_small";
    else if (medium)
        fields << "image_medium";
    else if (image)
        fields << "image";
    return fields;
}

ordered_json productDomainFor(bool saleSelectable)
{
    ordered_json domain = ordered_json::array({ordered_json::array({"sale_ok", "=", true})});
    if (saleSelectable)
        domain.push_back(ordered_json::array({"brix_sale_selectable", "=", true}));
    domain.push_back(ordered_json::array({"active", "=", true}));
    return domain;
}

QStringList partnerFieldsFor(bool mobile, const std::optional<QString> &pricelistM2m)
{
    QStringList fields{"id", "name", "display_name", "vat", "ref", "street", "street2", "city", "zip",
                       "state_id", "country_id", "phone"};
    if (mobile)
        fields << "mobile";
    fields << "email" << "property_product_pricelist";
    if (pricelistM2m)
        fields << *pricelistM2m;
    return fields;
}

ordered_json partnerDomainFor(bool customerRank, bool customerFlag)
{
    ordered_json domain = ordered_json::array({ordered_json::array({"active", "=", true})});
    if (customerRank)
        domain.push_back(ordered_json::array({"customer_rank", ">", 0}));
    else if (customerFlag)
        domain.push_back(ordered_json::array({"customer", "=", true}));
    return domain;
}

ordered_json activeDomain() { return ordered_json::array({ordered_json::array({"active", "=", true})}); }
QStringList pricelistFields() { return QStringList{"name", "currency_id"}; }

// A downloaded product row made ready to store: picture values through safeB64.
void preparePictures(ordered_json &row)
{
    static const char *const keys[] = {"image_small", "image_medium", "image"};
    for (const char *key : keys)
        if (const auto it = row.find(key); it != row.end())
            *it = it->is_string() ? safePictureText(it->get_ref<const std::string &>())
                                  : SalesSessionRules::safeB64(*it).toStdString();
}

QString dataFolder()
{
    try {
        return NativeShare::appFilesDirPath();
    } catch (const std::exception &e) {
        qCWarning(lcOfflineCopy) << "no data folder, using the temporary folder:" << e.what();
        return QString();
    }
}

} // namespace

QString SalesSessionRules::safeB64(const ordered_json &value)
{
    if (value.is_null() || value.is_boolean())
        return QString();
    if (value.is_string())
        return QString::fromStdString(safePictureText(value.get_ref<const std::string &>()));
    const QString text = ServerValues::text(value).trimmed();
    if (text.isEmpty() || text.toLower() == QLatin1String("false"))
        return QString();
    return text;
}

bool SalesSessionProvider::hasOfflineData() const
{
    return _f.offlineLoaded && !_f.offlineIndex.products().isEmpty() && !_f.offlineIndex.partners().isEmpty();
}

std::optional<ordered_json> SalesSessionProvider::offlineProduct(qint64 id) const
{
    if (const auto row = _f.offlineIndex.productRow(id))
        return _f.offlineIndex.products().object(*row);
    return std::nullopt;
}

std::optional<ordered_json> SalesSessionProvider::offlinePartner(qint64 id) const
{
    if (const auto row = _f.offlineIndex.partnerRow(id))
        return _f.offlineIndex.partners().object(*row);
    return std::nullopt;
}

void SalesSessionProvider::_loadOfflineFromDisk()
{
    try {
        _f.offlineStore = std::make_shared<OfflineStore>(OfflineStore::open(dataFolder()));
        const OfflineStore &store = *_f.offlineStore;
        OfflineRows products = store.readProducts();
        OfflineRows partners = store.readPartners();
        _f.offlinePricelists = store.readPricelists();
        _f.offlineQuotations = store.readOfflineQuotes(&_f.queueRecovery);
        const ordered_json meta = store.readMeta();
        if (const auto it = meta.find("last_sync"); it != meta.end() && it->is_string())
            _f.sync.lastSync = ServerValues::parseIso(QString::fromStdString(it->get<std::string>()));
        _f.offlineIndex = OfflineCatalogIndex(std::move(products), std::move(partners));
        _f.offlineLoaded = true;
    } catch (const std::exception &e) {
        qCWarning(lcOfflineCopy) << "offline copy not loaded:" << e.what();
        _f.offlineLoaded = false;
    }
}

void SalesSessionProvider::_ensureOfflineReady()
{
    if (!_f.offlineStore) {
        try {
            _f.offlineStore = std::make_shared<OfflineStore>(OfflineStore::open(dataFolder()));
        } catch (const std::exception &e) {
            qCWarning(lcOfflineCopy) << "offline store not opened:" << e.what();
        }
    }
    if (!_f.offlineLoaded)
        _loadOfflineFromDisk();
}

QCoro::Task<void> SalesSessionProvider::_loadOfflineData()
{
    _loadOfflineFromDisk();
    co_return;
}

QCoro::Task<void> SalesSessionProvider::clearOfflineData()
{
    _ensureOfflineReady();
    if (_f.offlineStore)
        _f.offlineStore->clearAll();
    _f.offlineIndex = OfflineCatalogIndex();
    _f.offlinePricelists = OfflineRows();
    _f.offlineQuotations.clear();
    _f.sync.lastSync.reset();
    _notify();
    co_return;
}

QCoro::Task<void> SalesSessionProvider::syncOfflineMasterData()
{
    if (_f.sync.syncingMasterData)
        co_return;
    QPointer<SalesSessionProvider> self(this);
    const quint64 run = ++_f.sync.offlineDownloadRun;
    _f.sync.syncingMasterData = true;
    _notify();
    // A sign-out clears the flag; a download started after it owns the flag then.
    const auto finish = [&self, run] {
        if (self && self->_f.sync.offlineDownloadRun == run) {
            self->_f.sync.syncingMasterData = false;
            self->_notify();
        }
    };
    try {
        co_await _syncOfflineMasterDataCore();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

QCoro::Task<void> SalesSessionProvider::_syncOfflineMasterDataCore()
{
    QPointer<SalesSessionProvider> self(this);
    if (!_f.session || !_f.rpcClient)
        throw BrixalonException(QStringLiteral("Debes iniciar sesión para sincronizar los datos locales."));
    if (!_f.isOnline) {
        const bool answered = co_await _ping();
        if (!self)
            throw clientGone();
        _f.isOnline = answered;
        if (!answered)
            throw BrixalonException(QStringLiteral("Sin conexión. No se pueden sincronizar los datos locales."));
    }

    // Bound to the client it started with: a sign-out or another sign-in ends it.
    const std::shared_ptr<BrixalonClient> rpc = _f.rpcClient;
    if (!rpc)
        throw clientGone();
    const auto ensureSameClient = [&self, &rpc] {
        if (!self || self->_f.rpcClient != rpc)
            throw clientGone();
    };

    const QStringList productFields = productFieldsFor(
        _f.caps.hasDescriptionTpv, _f.caps.hasQtyAvailable, _f.caps.hasVirtualAvailable, _f.caps.hasIncomingQty,
        _f.caps.hasOutgoingQty, _f.caps.hasProductImageSmall, _f.caps.hasProductImageMedium, _f.caps.hasProductImage);
    const ordered_json productDomain = productDomainFor(_f.caps.hasSaleSelectableFlag);

    const qint64 productCount = co_await rpc->searchCount(QStringLiteral("product.product"), baseContext(), productDomain);
    ensureSameClient();
    // Paging ends at the first short page, whatever the count said; a copy with fewer rows
    // than counted is refused below.
    const QString productModel = QStringLiteral("product.product");
    RowsBuilder products;
    for (qint64 offset = 0; offset < productCount; offset += kPageSize) {
        ensureSameClient();
        const ordered_json page = co_await rpc->searchRead(productModel, baseContext(), productDomain, productFields, kPageSize,
                                                           offset, QStringLiteral("id asc"));
        ensureSameClient();
        for (ordered_json row : page) {
            if (!row.is_object())
                throw unusableRow(productModel);
            preparePictures(row);
            products.append(row);
        }
        if (qsizetype(page.size()) < kPageSize)
            break;
    }
    if (products.count() < productCount)
        throw incompleteCopy(productModel, productCount, products.count());

    const QStringList partnerFields = partnerFieldsFor(_f.caps.hasPartnerMobile, _f.caps.partnerPricelistM2mField);
    const ordered_json partnerDomain = partnerDomainFor(_f.caps.hasPartnerCustomerRank, _f.caps.hasPartnerCustomerFlag);

    ensureSameClient();
    const qint64 partnerCount = co_await rpc->searchCount(QStringLiteral("res.partner"), baseContext(), partnerDomain);
    ensureSameClient();
    const QString partnerModel = QStringLiteral("res.partner");
    RowsBuilder partners;
    for (qint64 offset = 0; offset < partnerCount; offset += kPageSize) {
        ensureSameClient();
        const ordered_json page = co_await rpc->searchRead(partnerModel, baseContext(), partnerDomain, partnerFields, kPageSize,
                                                           offset, QStringLiteral("name asc, id asc"));
        ensureSameClient();
        for (const ordered_json &row : page) {
            if (!row.is_object())
                throw unusableRow(partnerModel);
            partners.append(row);
        }
        if (qsizetype(page.size()) < kPageSize)
            break;
    }
    if (partners.count() < partnerCount)
        throw incompleteCopy(partnerModel, partnerCount, partners.count());

    ensureSameClient();
    const ordered_json pricelistPage = co_await rpc->searchRead(QStringLiteral("product.pricelist"), baseContext(),
                                                                activeDomain(), pricelistFields(), 5000, 0,
                                                                QStringLiteral("name asc, id asc"));
    ensureSameClient();
    const QString pricelistModel = QStringLiteral("product.pricelist");
    RowsBuilder pricelists;
    for (const ordered_json &row : pricelistPage) {
        if (!row.is_object())
            throw unusableRow(pricelistModel);
        pricelists.append(row);
    }

    // Every read succeeded and every row is kept: only now is anything stored.
    OfflineRows productRows = finishedRows(products, productModel);
    OfflineRows partnerRows = finishedRows(partners, partnerModel);
    OfflineRows pricelistRows = finishedRows(pricelists, pricelistModel);
    if (!_f.offlineStore)
        _f.offlineStore = std::make_shared<OfflineStore>(OfflineStore::open(dataFolder()));
    const std::shared_ptr<OfflineStore> store = _f.offlineStore;
    store->writeProducts(productRows);
    store->writePartners(partnerRows);
    store->writePricelists(pricelistRows);
    const qsizetype productTotal = productRows.size();
    const qsizetype partnerTotal = partnerRows.size();
    _f.offlineIndex = OfflineCatalogIndex(std::move(productRows), std::move(partnerRows));
    _f.offlinePricelists = std::move(pricelistRows);
    _f.sync.lastSync = _now();
    ordered_json meta = ordered_json::object();
    meta["last_sync"] = ServerValues::isoText(*_f.sync.lastSync).toStdString();
    meta["products"] = productTotal;
    meta["partners"] = partnerTotal;
    meta["pricelists"] = _f.offlinePricelists.size();
    store->writeMeta(meta);
    _f.offlineLoaded = true;
    _notify();
}

QCoro::Task<void> SalesSessionProvider::_maybeAutoSyncOfflineMasterData(bool force)
{
    if (!_f.session || !_f.rpcClient || !_f.isOnline || _f.sync.syncingMasterData)
        co_return;
    const QDateTime now = _now();
    if (!force) {
        if (_f.sync.lastMasterAutoSyncAttemptAt && _f.sync.lastMasterAutoSyncAttemptAt->msecsTo(now) < kRefreshIntervalMs)
            co_return;
        if (_f.sync.lastSync && _f.sync.lastSync->msecsTo(now) < kRefreshIntervalMs)
            co_return;
    }
    _f.sync.lastMasterAutoSyncAttemptAt = now;
    try {
        co_await syncOfflineMasterData();
    } catch (const std::exception &e) {
        qCInfo(lcOfflineCopy) << "automatic download failed:" << e.what();
    } catch (...) { }
}

QCoro::Task<void> SalesSessionProvider::_refreshOfflineCopy(bool force) { co_await _maybeAutoSyncOfflineMasterData(force); }
