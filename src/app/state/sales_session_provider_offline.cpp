/*
 * Keeps the local copy of products, partners and price lists: loads it from disk, downloads a new
 * one, decides whether it belongs to the signed-in server, and clears it. A download collects its
 * pages in memory, checks product and partner rows against the server's count, and only then hands
 * them to a worker thread that writes the files and builds the lookup index. That index is swapped
 * into the shared state `_f`. Loads and saves take turns through `_f.offlineFileWork`: each waits
 * until the files are idle, then publishes its own outcome there. Code that uses the provider
 * after an await checks a QPointer first, because the provider can be destroyed while suspended.
 */
#include "state/sales_session_provider.h"
#include "state/sales_session_rules.h"

#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"
#include "services/device/native_share.h"
#include "services/offline/offline_copy.h"
#include "services/offline/offline_store.h"
#include "services/server_values.h"

#include <QCoroFuture>
#include <QLoggingCategory>

#include <cctype>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

using nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcOfflineCopy, "brixalon.offline.copy")

namespace {

// Serves both as the limit of each request and as the test for the last page: a page with fewer
// rows ends the paging.
constexpr int kPageSize = 300;
// 15 * 60 * 1000 = 900000 ms, compared with both the last finished download and the last automatic
// attempt.
constexpr qint64 kRefreshIntervalMs = 15 * 60 * 1000;

// Also thrown when the provider was destroyed, or its client replaced, while a coroutine was
// suspended.
BrixalonException clientGone() { return BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado.")); }

BrixalonException unusableRow(const QString &model)
{
    return BrixalonException(
        QStringLiteral("La descarga de %1 trajo un registro ilegible; se conserva la copia local anterior.").arg(model));
}

// The message shows the received number before the counted one, the reverse of the parameter
// order.
BrixalonException incompleteCopy(const QString &model, qint64 counted, qint64 received)
{
    return BrixalonException(QStringLiteral("La descarga de %1 quedó incompleta (%2 de %3 registros); se conserva la "
                                            "copia local anterior.")
                                 .arg(model)
                                 .arg(received)
                                 .arg(counted));
}

// Works on single bytes of UTF-8 text: the bytes of a multi-byte character are all above 0x7F, so
// none is mistaken for a blank.
bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// safeB64 for a text, without a round trip through QString for the large pictures.
std::string safePictureText(const std::string &text)
{
    // The trimming only moves the ends of a view; the text itself is copied once, at the return.
    std::string_view v(text);
    while (!v.empty() && isBlankByte(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isBlankByte(v.back()))
        v.remove_suffix(1);
    // Only a value of exactly five bytes can spell "false", so a large picture is never copied to
    // lower case. For example " False " is trimmed to "False", matches, and gives an empty string.
    if (v.size() == 5) {
        std::string lower(v);
        for (char &c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "false")
            return {};
    }
    return std::string(v);
}

// A download's pages so far; those never handed on (a failed or abandoned download) are freed
// on a worker thread.
class DownloadedPages {
public:
    DownloadedPages() = default;
    // Not copyable, so the pages have one owner and are released once.
    DownloadedPages(const DownloadedPages &) = delete;
    DownloadedPages &operator=(const DownloadedPages &) = delete;
    ~DownloadedPages()
    {
        // After take() the vector is empty, so pages that were handed on are not released here.
        if (!_pages.empty())
            OfflineCopyWork::release(std::make_shared<std::vector<OfflineRows>>(std::move(_pages)));
    }

    void add(OfflineRows page)
    {
        // The size is read before the page is moved from.
        _rows += page.size();
        _pages.push_back(std::move(page));
    }
    qsizetype rows() const { return _rows; }
    std::vector<OfflineRows> take()
    {
        // The row count is reset together with the pages, so rows() agrees with what is still
        // held.
        _rows = 0;
        return std::exchange(_pages, {});
    }

private:
    std::vector<OfflineRows> _pages;
    qsizetype _rows = 0;
};

// Field lists and domains, built outside the coroutines (GCC 12 cannot keep braced lists of
// string literals in a coroutine frame).
QStringList productFieldsFor(bool tpv, bool qty, bool virt, bool incoming, bool outgoing, const QString &pictureField)
{
    // The base fields are always requested; an optional one is added only when its flag says the
    // server has it. At most one picture field is added, which keeps the rows small.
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
    if (!pictureField.isEmpty())
        fields << pictureField;
    return fields;
}

ordered_json productDomainFor(bool saleSelectable)
{
    // Conditions listed side by side must all hold. The same domain goes to the count and to the
    // page reads, otherwise the two numbers could not be compared.
    ordered_json domain = ordered_json::array({ordered_json::array({"sale_ok", "=", true})});
    if (saleSelectable)
        domain.push_back(ordered_json::array({"brix_sale_selectable", "=", true}));
    domain.push_back(ordered_json::array({"active", "=", true}));
    return domain;
}

QStringList partnerFieldsFor(bool mobile, const std::optional<QString> &pricelistM2m)
{
    QStringList fields{"id",      "name", "display_name", "vat",      "ref",        "street",
                       "street2", "city", "zip",          "state_id", "country_id", "phone"};
    if (mobile)
        fields << "mobile";
    fields << "email"
           << "property_product_pricelist";
    if (pricelistM2m)
        fields << *pricelistM2m;
    return fields;
}

ordered_json partnerDomainFor(bool customerRank, bool customerFlag)
{
    // The rank condition wins when both flags are set; with neither, all active partners are
    // downloaded.
    ordered_json domain = ordered_json::array({ordered_json::array({"active", "=", true})});
    if (customerRank)
        domain.push_back(ordered_json::array({"customer_rank", ">", 0}));
    else if (customerFlag)
        domain.push_back(ordered_json::array({"customer", "=", true}));
    return domain;
}

ordered_json activeDomain() { return ordered_json::array({ordered_json::array({"active", "=", true})}); }
QStringList pricelistFields() { return QStringList{"name", "currency_id"}; }

// A downloaded product row made ready to store: picture values through safeB64, and an
// image_128 thumbnail kept under the copy's own key image_small.
void preparePictures(ordered_json &row)
{
    // The value is moved out before the erase and the new key is inserted last, because both
    // changes to the row can invalidate `it`. A row that already has image_small keeps it.
    if (const auto it = row.find("image_128"); it != row.end() && !row.contains("image_small")) {
        ordered_json picture = std::move(*it);
        row.erase(it);
        row["image_small"] = std::move(picture);
    }
    static const char *const keys[] = {"image_small", "image_medium", "image"};
    // Keys absent from the row are not added. A picture sent as false becomes an empty string, so
    // readers of the copy find text under these keys.
    for (const char *key : keys)
        if (const auto it = row.find(key); it != row.end())
            *it = it->is_string() ? safePictureText(it->get_ref<const std::string &>())
                                  : SalesSessionRules::safeB64(*it).toStdString();
}

QString dataFolder()
{
    // The exception stops here, so callers get an empty path instead of a failure and pass that
    // on.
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
    // Either boolean means no picture, true as well as false.
    if (value.is_null() || value.is_boolean())
        return QString();
    if (value.is_string())
        return QString::fromStdString(safePictureText(value.get_ref<const std::string &>()));
    // Other JSON types are turned into text first and then held to the same rule: blank or "false"
    // in any case gives an empty string.
    const QString text = ServerValues::text(value).trimmed();
    if (text.isEmpty() || text.toLower() == QLatin1String("false"))
        return QString();
    return text;
}

bool SalesSessionProvider::hasOfflineData() const
{
    // Both tables must have rows: products without partners do not count as usable data. A
    // withheld copy has an empty index and so gives false too.
    return _f.offlineLoaded && !_f.offlineIndex.products().isEmpty() && !_f.offlineIndex.partners().isEmpty();
}

std::optional<ordered_json> SalesSessionProvider::offlineProduct(qint64 id) const
{
    // The index maps the id to a row position, and the JSON object is fetched from that row. An
    // unknown id gives nullopt.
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

QCoro::Task<void> SalesSessionProvider::_offlineCopyLoaded()
{
    QPointer<SalesSessionProvider> self(this);
    // `self` is tested first, so no member is read once the provider is gone. It is a loop because
    // another load may have started by the time this one resumes.
    while (self && _f.offlineLoading && !_f.offlineLoading->isDone()) {
        // Awaits a copy of the outcome, since the field may be reset while this coroutine is
        // suspended.
        const SharedOutcome<> running = *_f.offlineLoading;
        co_await running;
    }
}

QCoro::Task<void> SalesSessionProvider::_offlineFilesIdle()
{
    QPointer<SalesSessionProvider> self(this);
    // The same waiting pattern as for loads, but for any work on the files, saves included.
    while (self && _f.offlineFileWork && !_f.offlineFileWork->isDone()) {
        const SharedOutcome<> running = *_f.offlineFileWork;
        co_await running;
    }
}

QCoro::Task<void> SalesSessionProvider::_loadOfflineFromDisk()
{
    QPointer<SalesSessionProvider> self(this);
    // Must come before the outcome is published below; no await stands between the two, so two
    // operations cannot both take the files.
    co_await _offlineFilesIdle();
    if (!self)
        co_return;
    // One outcome stands in both fields, so those waiting for the load and those waiting for the
    // files wait for the same thing.
    const FinishOnExit done{SharedOutcome<>()};
    _f.offlineFileWork = done.outcome();
    _f.offlineLoading = done.outcome();
    const QFuture<std::shared_ptr<OfflineCopy>> reading = OfflineCopyWork::load(dataFolder());
    // Stays null when the read throws, which leads to the branch that leaves `offlineLoaded`
    // false.
    std::shared_ptr<OfflineCopy> copy;
    try {
        copy = co_await reading;
    } catch (const std::exception &e) {
        qCWarning(lcOfflineCopy) << "offline copy not loaded:" << e.what();
    }
    if (self) {
        // Both fields are reset before the outcome's guard goes out of scope at the end of the
        // coroutine.
        _f.offlineLoading.reset();
        _f.offlineFileWork.reset();
        if (copy && copy->store) {
            // Swapped, so that the previous copy is freed off this thread.
            _f.offlineStore = copy->store;
            // The origin is recorded even for a foreign copy, because it describes what the files
            // hold, not what is in use.
            _f.copyOrigin = copy->origin;
            // For a foreign copy the rows stay in `copy` and are freed with it. The store is kept,
            // so a new download can still write to it.
            if (_isForeignCopy(copy->origin)) {
                _withholdOfflineCopy();
            } else {
                std::swap(_f.offlineIndex, copy->index);
                std::swap(_f.offlinePricelists, copy->pricelists);
                _f.offlineProductsDamaged = copy->productsDamaged;
                // Without a stored time the value already in memory is left as it is.
                if (copy->lastSyncText)
                    _f.sync.lastSync = ServerValues::parseIso(*copy->lastSyncText);
                _f.offlineCopyWithheld = false;
            }
            // The queue is taken over whatever server the copy came from: each quotation carries
            // its own origin, which is checked when it is sent.
            std::swap(_f.offlineQuotations, copy->quotes);
            if (copy->queueRecovery)
                _f.queueRecovery = copy->queueRecovery;
            _f.offlineLoaded = true;
        } else {
            // Leaves the way open for another try: _ensureOfflineReady loads again while this is
            // false.
            _f.offlineLoaded = false;
        }
    }
    // The awaited future keeps its own pointer to the copy until a later turn of the event loop:
    // what the copy holds moves out, to be freed off this thread.
    if (copy)
        OfflineCopyWork::release(std::make_shared<OfflineCopy>(std::move(*copy)));
}

bool SalesSessionProvider::_isForeignCopy(const std::optional<OfflineOrigin> &origin) const
{
    // All three parts are needed. An unknown origin, or no sign-in yet, does not make a copy
    // foreign, so it can be used before anyone signs in.
    return origin && _f.lastSignIn && !origin->sameServer(*_f.lastSignIn);
}

void SalesSessionProvider::_withholdOfflineCopy()
{
    // Only memory is emptied; the files and the quotation queue are not touched. The index is
    // exchanged for an empty one and freed on a worker thread.
    OfflineCopyWork::release(std::make_shared<OfflineCatalogIndex>(std::exchange(_f.offlineIndex, OfflineCatalogIndex())));
    _f.offlinePricelists = OfflineRows();
    _f.offlineProductsDamaged = false;
    // Without a last sync time the 15-minute rule on finished downloads cannot hold back a
    // download from the new server.
    _f.sync.lastSync.reset();
    _f.offlineCopyWithheld = true;
}

void SalesSessionProvider::_bindOfflineCopyToSignIn()
{
    if (!_f.offlineLoaded || _f.offlineCopyWithheld || !_f.lastSignIn)
        return;
    // A copy with a known origin is only compared, never relabelled.
    if (_f.copyOrigin) {
        if (_isForeignCopy(_f.copyOrigin))
            _withholdOfflineCopy();
        return;
    }
    // A copy written by an older version, which does not say where it came from, is taken as
    // this server's, once; a running write of the files writes a meta.json of its own.
    const bool hasCopy = !_f.offlineIndex.products().isEmpty() || !_f.offlineIndex.partners().isEmpty()
                         || _f.offlineProductsDamaged;
    // An empty copy gets no origin. The files are left alone while other work on them runs,
    // because the reading and writing below happen directly on this thread.
    if (!hasCopy || !_f.offlineStore || (_f.offlineFileWork && !_f.offlineFileWork->isDone()))
        return;
    // The existing meta is read first and only extended, so its other entries, such as last_sync,
    // survive the write.
    ordered_json meta = _f.offlineStore->readMeta();
    _f.copyOrigin = _f.lastSignIn->place();
    _f.copyOrigin->writeInto(meta, "origin_");
    _f.offlineStore->writeMeta(meta);
}

QCoro::Task<void> SalesSessionProvider::_ensureOfflineReady()
{
    QPointer<SalesSessionProvider> self(this);
    // Waits for running file work first, which may be the very load that sets `offlineLoaded`.
    co_await _offlineFilesIdle();
    if (!self)
        co_return;
    if (!_f.offlineStore) {
        // A store that cannot be opened is only logged; callers have to check `offlineStore` and
        // `offlineLoaded` themselves.
        try {
            _f.offlineStore = std::make_shared<OfflineStore>(OfflineStore::open(dataFolder()));
        } catch (const std::exception &e) {
            qCWarning(lcOfflineCopy) << "offline store not opened:" << e.what();
        }
    }
    if (!_f.offlineLoaded)
        co_await _loadOfflineFromDisk();
}

QCoro::Task<void> SalesSessionProvider::_loadOfflineData() { co_await _loadOfflineFromDisk(); }

QCoro::Task<void> SalesSessionProvider::clearOfflineData()
{
    QPointer<SalesSessionProvider> self(this);
    co_await _ensureOfflineReady();
    if (!self)
        co_return;
    // The disk comes first: if clearAll throws, the state in memory is still as it was.
    if (_f.offlineStore)
        _f.offlineStore->clearAll();
    OfflineCopyWork::release(std::make_shared<OfflineCatalogIndex>(std::exchange(_f.offlineIndex, OfflineCatalogIndex())));
    _f.offlinePricelists = OfflineRows();
    _f.offlineProductsDamaged = false;
    // Drops quotations that were never sent along with the rest.
    _f.offlineQuotations.clear();
    _f.sync.lastSync.reset();
    _f.copyOrigin.reset();
    // Nothing is left to withhold once the copy is gone.
    _f.offlineCopyWithheld = false;
    _notify();
}

QCoro::Task<void> SalesSessionProvider::syncOfflineMasterData()
{
    // A second call returns at once; it does not wait for the running download.
    if (_f.sync.syncingMasterData)
        co_return;
    QPointer<SalesSessionProvider> self(this);
    // Numbers the downloads. Say run 1 is going when a sign-out clears the flag and run 2 starts:
    // when run 1 ends, 1 differs from 2, so it leaves the flag set for run 2.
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
    // The flag is dropped on failure as well, and the exception still reaches the caller.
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
        // `isOnline` is only the last known state, so the server is asked once more before the
        // download is refused.
        const bool answered = co_await _ping();
        if (!self)
            throw clientGone();
        _f.isOnline = answered;
        if (!answered)
            throw BrixalonException(QStringLiteral("Sin conexión. No se pueden sincronizar los datos locales."));
    }

    // Bound to the client it started with: a sign-out or another sign-in ends it.
    const std::shared_ptr<BrixalonClient> rpc = _f.rpcClient;
    // Taken together with the client, with no await in between, so the rows are labelled with the
    // server they come from even if a later sign-in changes `lastSignIn`.
    const std::optional<OfflineOrigin> place = _f.lastSignIn ? std::optional(_f.lastSignIn->place()) : std::nullopt;
    // The ping above may have suspended long enough for a sign-out to drop the client.
    if (!rpc)
        throw clientGone();
    // Has to run after each await before members are used. Comparing pointers is reliable because
    // `rpc` keeps the old client alive, so its address cannot be given to a new one.
    const auto ensureSameClient = [&self, &rpc] {
        if (!self || self->_f.rpcClient != rpc)
            throw clientGone();
    };

    // One picture: the thumbnail (image_small, else image_128), else image_medium, else image.
    QString pictureField = _thumbnailImageField();
    if (pictureField.isEmpty() && _f.caps.hasProductImageMedium)
        pictureField = QStringLiteral("image_medium");
    if (pictureField.isEmpty() && _f.caps.hasProductImage)
        pictureField = QStringLiteral("image");
    const QStringList productFields = productFieldsFor(_f.caps.hasDescriptionTpv, _f.caps.hasQtyAvailable,
                                                       _f.caps.hasVirtualAvailable, _f.caps.hasIncomingQty,
                                                       _f.caps.hasOutgoingQty, pictureField);
    const ordered_json productDomain = productDomainFor(_f.caps.hasSaleSelectableFlag);

    const qint64 productCount = co_await rpc->searchCount(QStringLiteral("product.product"), baseContext(), productDomain);
    ensureSameClient();
    // Paging ends at the first short page, whatever the count said; a copy with fewer rows
    // than counted is refused below.
    const QString productModel = QStringLiteral("product.product");
    // A row that is not an object fails the whole download instead of being skipped. The lambda
    // holds its own copy of the model name and uses nothing of the provider.
    const BrixalonClient::RowPreparer prepareProduct = [productModel](ordered_json &row) {
        if (!row.is_object())
            throw unusableRow(productModel);
        preparePictures(row);
    };
    DownloadedPages products;
    // With 650 products the offsets are 0, 300 and 600, and the third page of 50 rows ends the
    // loop. With 600 the loop stops after two full pages, and with 0 no page is requested.
    for (qint64 offset = 0; offset < productCount; offset += kPageSize) {
        ensureSameClient();
        OfflineRows page = co_await rpc->searchReadRows(productModel, baseContext(), productDomain, productFields, kPageSize,
                                                        offset, QStringLiteral("id asc"), prepareProduct);
        ensureSameClient();
        // Worked out before the page is moved into `products`.
        const bool lastPage = page.size() < kPageSize;
        products.add(std::move(page));
        if (lastPage)
            break;
    }
    // Only too few rows are refused; extra ones, from products added since the count, are kept.
    if (products.rows() < productCount)
        throw incompleteCopy(productModel, productCount, products.rows());

    const QStringList partnerFields = partnerFieldsFor(_f.caps.hasPartnerMobile, _f.caps.partnerPricelistM2mField);
    const ordered_json partnerDomain = partnerDomainFor(_f.caps.hasPartnerCustomerRank, _f.caps.hasPartnerCustomerFlag);

    ensureSameClient();
    const qint64 partnerCount = co_await rpc->searchCount(QStringLiteral("res.partner"), baseContext(), partnerDomain);
    ensureSameClient();
    const QString partnerModel = QStringLiteral("res.partner");
    const BrixalonClient::RowPreparer preparePartner = [partnerModel](ordered_json &row) {
        if (!row.is_object())
            throw unusableRow(partnerModel);
    };
    DownloadedPages partners;
    for (qint64 offset = 0; offset < partnerCount; offset += kPageSize) {
        ensureSameClient();
        // Names can repeat, so the id breaks ties. Without a fixed order a partner could appear on
        // two pages and another on none.
        OfflineRows page = co_await rpc->searchReadRows(partnerModel, baseContext(), partnerDomain, partnerFields, kPageSize,
                                                        offset, QStringLiteral("name asc, id asc"), preparePartner);
        ensureSameClient();
        const bool lastPage = page.size() < kPageSize;
        partners.add(std::move(page));
        if (lastPage)
            break;
    }
    if (partners.rows() < partnerCount)
        throw incompleteCopy(partnerModel, partnerCount, partners.rows());

    ensureSameClient();
    const QString pricelistModel = QStringLiteral("product.pricelist");
    const BrixalonClient::RowPreparer preparePricelist = [pricelistModel](ordered_json &row) {
        if (!row.is_object())
            throw unusableRow(pricelistModel);
    };
    // Price lists come in a single request of up to 5000 rows, with no count to compare against.
    OfflineRows pricelists = co_await rpc->searchReadRows(pricelistModel, baseContext(), activeDomain(), pricelistFields(), 5000,
                                                          0, QStringLiteral("name asc, id asc"), preparePricelist);
    ensureSameClient();

    // Every read succeeded and every row is kept: only now is anything stored.
    co_await _storeDownloadedCopy(products.take(), partners.take(), std::move(pricelists), place);
}

QCoro::Task<void> SalesSessionProvider::_storeDownloadedCopy(std::vector<OfflineRows> productPages,
                                                             std::vector<OfflineRows> partnerPages, OfflineRows pricelistRows,
                                                             std::optional<OfflineOrigin> place)
{
    QPointer<SalesSessionProvider> self(this);
    // Unlike in _ensureOfflineReady, a store that fails to open ends the download with an
    // exception.
    if (!_f.offlineStore)
        _f.offlineStore = std::make_shared<OfflineStore>(OfflineStore::open(dataFolder()));
    // The worker gets its own shared pointer, so the store outlives the provider if that is
    // destroyed during the write.
    const std::shared_ptr<const OfflineStore> store = _f.offlineStore;
    // Read once, so the time in the files and the one in memory are the same.
    const QDateTime finished = _now();
    ordered_json meta = ordered_json::object();
    meta["last_sync"] = ServerValues::isoText(finished).toStdString();
    // The counts must be taken here, before the pages are moved to the worker.
    meta["products"] = OfflineRows::count(productPages);
    meta["partners"] = OfflineRows::count(partnerPages);
    meta["pricelists"] = pricelistRows.size();
    if (place)
        place->writeInto(meta, "origin_");

    // The files are written and the lookups built on a worker thread. Once started, the write
    // runs to its end whatever happens here (a sign-out included), and the new copy then
    // replaces the old one in memory too, so files and memory both hold one whole copy.
    co_await _offlineFilesIdle();
    // A sign-in elsewhere while the files were busy: these rows are not its server's.
    if (!self || _isForeignCopy(place))
        throw clientGone();
    // Follows the idle wait with no await in between, as in the load, so the files are taken by
    // one operation at a time.
    const FinishOnExit done{SharedOutcome<>()};
    _f.offlineFileWork = done.outcome();
    // The pages are moved away, but the price lists are passed without a move because they are
    // needed again for the copy in memory.
    const QFuture<SavedCopy> saving = OfflineCopyWork::save(store, std::move(productPages), std::move(partnerPages),
                                                            pricelistRows, std::move(meta));
    SavedCopy saved = co_await saving;
    std::shared_ptr<OfflineCatalogIndex> index = std::move(saved.index);
    // A null index means the lookups could not be built; the old copy then stays in use.
    const bool replaced = self && index;
    if (self)
        _f.offlineFileWork.reset();
    if (replaced) {
        // Set for a foreign copy too, since it describes the files just written.
        _f.copyOrigin = place;
        _f.offlineLoaded = true;
        if (_isForeignCopy(place)) {
            // Written while a sign-in to another server happened: on disk, not in use.
            _withholdOfflineCopy();
        } else {
            // The swap leaves the previous index in `*index`, which is released on a worker thread
            // below.
            std::swap(_f.offlineIndex, *index);
            _f.offlinePricelists = std::move(pricelistRows);
            _f.offlineProductsDamaged = false;
            _f.sync.lastSync = finished;
            _f.offlineCopyWithheld = false;
        }
    }
    // As after the load: the future's own pointer outlives this frame.
    if (index)
        OfflineCopyWork::release(std::make_shared<OfflineCatalogIndex>(std::exchange(*index, OfflineCatalogIndex())));
    if (!self)
        throw clientGone();
    // Failures are raised only after memory is settled, so an index that came back with a write
    // failure is already in use when the caller hears of it.
    if (!saved.writeFailure.isEmpty())
        throw BrixalonException(saved.writeFailure);
    if (!replaced)
        throw BrixalonException(QStringLiteral("No se pudo preparar en memoria la copia local descargada."));
    _notify();
}

QCoro::Task<void> SalesSessionProvider::_maybeAutoSyncOfflineMasterData(bool force)
{
    if (!_f.session || !_f.rpcClient || !_f.isOnline || _f.sync.syncingMasterData)
        co_return;
    const QDateTime now = _now();
    if (!force) {
        // With an attempt at 10:00, a call at 10:10 finds 600000 ms, less than 900000, and
        // returns; one at 10:15 goes on. `force` skips both time checks, but not the conditions
        // above.
        if (_f.sync.lastMasterAutoSyncAttemptAt && _f.sync.lastMasterAutoSyncAttemptAt->msecsTo(now) < kRefreshIntervalMs)
            co_return;
        if (_f.sync.lastSync && _f.sync.lastSync->msecsTo(now) < kRefreshIntervalMs)
            co_return;
    }
    // Set before the download starts, so a failed attempt counts too and is not repeated at each
    // call.
    _f.sync.lastMasterAutoSyncAttemptAt = now;
    try {
        // Failures end here, so callers never see the outcome of an automatic download.
        co_await syncOfflineMasterData();
    } catch (const std::exception &e) {
        qCInfo(lcOfflineCopy) << "automatic download failed:" << e.what();
    } catch (...) { }
}

QCoro::Task<void> SalesSessionProvider::_refreshOfflineCopy(bool force) { co_await _maybeAutoSyncOfflineMasterData(force); }
