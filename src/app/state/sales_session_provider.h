#pragma once

#include "models/brixalon_connection_config.h"
#include "models/brixalon_session.h"
#include "state/customer_records.h"
#include "state/product_records.h"
#include "state/quotation_records.h"
#include "services/offline/offline_catalog_index.h"
#include "services/offline/offline_origin.h"
#include "services/offline/offline_quotation.h"
#include "services/offline/offline_rows.h"
#include "services/offline/offline_store.h"
#include "services/shared_outcome.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <optional>
#include <vector>

class BrixalonClient;
class OfflineCatalogIndex;
class OfflineStore;
class SecretStore;

// The map every model-method call passes as its "context".
using CallContext = nlohmann::ordered_json;

// The session and business state object shared by every screen and by the route and agenda
// state objects. Views read its state through the accessors and call its operations; they
// never write it. `changed()` is emitted only at the points each operation documents.
//
// The implementation is split by concern into sales_session_provider_<concern>.cpp. A file
// of a new concern adds a public section "// ---- <Concern> (its file) ----" after the last
// one, its private helpers to the private part, and any new state to `Fields` with a read
// accessor in the State section. Coroutines of this class guard every resumption with a
// QPointer to the object, and a sign-in with the sign-in generation.
class SalesSessionProvider : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // The real keyring and the wall clock.
    explicit SalesSessionProvider(QObject *parent = nullptr);
    // `secrets` holds the saved password; `clock` gives "now" to every time rule.
    SalesSessionProvider(std::shared_ptr<SecretStore> secrets, Clock clock, QObject *parent = nullptr);
    ~SalesSessionProvider() override;

    // ---- State (read by views) -------------------------------------------------------------
    bool initialized() const { return _f.initialized; }
    const std::optional<BrixalonConnectionConfig> &connectionConfig() const { return _f.connectionConfig; }
    const std::optional<BrixalonSession> &session() const { return _f.session; }
    const std::shared_ptr<BrixalonClient> &rpcClient() const { return _f.rpcClient; }
    const QString &deviceId() const { return _f.deviceId; }
    double qtyPerScan() const { return _f.qtyPerScan; }
    bool allowSellWithoutStock() const { return _f.allowSellWithoutStock; }
    bool isOnline() const { return _f.isOnline; }
    const std::shared_ptr<OfflineStore> &offlineStore() const { return _f.offlineStore; }
    bool offlineLoaded() const { return _f.offlineLoaded; }
    // The offline copy: products and customers with their lookups (by id, barcode, code, the
    // local word search) in `offlineIndex()`; rows are compact JSON texts, decoded on demand
    // (`OfflineRows::object(i)`), and `offlineProduct(id)` / `offlinePartner(id)` answer one row
    // decoded. The whole copy is replaced at once after a download; hold a copy of an
    // `OfflineRows` (cheap, shared) rather than a reference across a wait.
    const OfflineCatalogIndex &offlineIndex() const { return _f.offlineIndex; }
    const OfflineRows &offlineProducts() const { return _f.offlineIndex.products(); }
    const OfflineRows &offlinePartners() const { return _f.offlineIndex.partners(); }
    const OfflineRows &offlinePricelists() const { return _f.offlinePricelists; }
    // The local quotation queue, oldest first; screens use offlineQuotationsView() instead.
    const std::vector<OfflineQuotation> &offlineQuotations() const { return _f.offlineQuotations; }
    // Set when the start-up load found the queue file damaged: how many quotations were read
    // back from it and where the damaged file was kept.
    const std::optional<OfflineQueueRecovery> &offlineQueueRecovery() const { return _f.queueRecovery; }
    // The last load found products.json damaged (and read no products); a stored download
    // clears it.
    bool offlineProductsDamaged() const { return _f.offlineProductsDamaged; }
    // The last sign-in that succeeded (kept across restarts): its server, database and user.
    const std::optional<OfflineOrigin> &lastSignIn() const { return _f.lastSignIn; }
    // The local copy's files came from another server or database than the last sign-in's:
    // they are not used (no products, customers or price lists) until a download replaces them.
    bool offlineCopyWithheld() const { return _f.offlineCopyWithheld; }
    const std::map<qint64, std::vector<nlohmann::ordered_json>> &uomOptionsByProduct() const
    {
        return _f.caches.uomOptionsByProduct;
    }
    QTimer *connectivityTimer() const { return _f.connectivityTimer; }
    bool checkingOnline() const { return _f.sync.checkingOnline; }
    bool syncingOfflineQuotations() const { return _f.sync.syncingOfflineQuotations; }
    bool syncingMasterData() const { return _f.sync.syncingMasterData; }
    bool userLoggedOutExplicitly() const { return _f.userLoggedOutExplicitly; }
    bool autoLoginInProgress() const { return _f.autoLoginInProgress; }
    bool pendingLogin() const { return bool(_f.pendingLogin); }
    const std::optional<QDateTime> &lastAutoLoginAttemptAt() const { return _f.lastAutoLoginAttemptAt; }
    const std::optional<QDateTime> &lastMasterAutoSyncAttemptAt() const { return _f.sync.lastMasterAutoSyncAttemptAt; }
    const std::optional<QDateTime> &lastSync() const { return _f.sync.lastSync; }
    const QString &currencySymbol() const { return _f.currency.symbol; }
    const QString &currencyPosition() const { return _f.currency.position; }
    int currencyDecimals() const { return _f.currency.decimals; }
    const QString &currencyName() const { return _f.currency.name; }
    const std::optional<qint64> &companyId() const { return _f.companyId; }
    const std::vector<qint64> &companyIds() const { return _f.companyIds; }
    bool hasPartnerCustomerRank() const { return _f.caps.hasPartnerCustomerRank; }
    bool hasPartnerCustomerFlag() const { return _f.caps.hasPartnerCustomerFlag; }
    // Odoo 19 has no res.partner mobile: rows and details then carry an empty mobile.
    bool hasPartnerMobile() const { return _f.caps.hasPartnerMobile; }
    const std::optional<QString> &partnerPricelistM2mField() const { return _f.caps.partnerPricelistM2mField; }
    bool hasProductImageSmall() const { return _f.caps.hasProductImageSmall; }
    bool hasProductImageMedium() const { return _f.caps.hasProductImageMedium; }
    bool hasProductImage() const { return _f.caps.hasProductImage; }
    // The picture fields of Odoo 13 on.
    bool hasProductImage128() const { return _f.caps.hasProductImage128; }
    bool hasProductImage512() const { return _f.caps.hasProductImage512; }
    bool hasProductImage1024() const { return _f.caps.hasProductImage1024; }
    bool hasProductImage1920() const { return _f.caps.hasProductImage1920; }
    bool hasDescriptionTpv() const { return _f.caps.hasDescriptionTpv; }
    bool hasQtyAvailable() const { return _f.caps.hasQtyAvailable; }
    bool hasVirtualAvailable() const { return _f.caps.hasVirtualAvailable; }
    bool hasIncomingQty() const { return _f.caps.hasIncomingQty; }
    bool hasOutgoingQty() const { return _f.caps.hasOutgoingQty; }
    bool hasPriceTiers() const { return _f.caps.hasPriceTiers; }
    bool belowCostModuleInstalled() const { return _f.caps.belowCostModuleInstalled; }
    bool belowCostChecked() const { return _f.caps.belowCostChecked; }
    bool hasVqUomLines() const { return _f.caps.hasVqUomLines; }
    bool hasSalesRoutes() const { return _f.caps.hasSalesRoutes; }
    bool hasLineIdentities() const { return _f.caps.hasLineIdentities; }
    bool hasSaleSelectableFlag() const { return _f.caps.hasSaleSelectableFlag; }
    bool hasCreditControl() const { return _f.caps.hasCreditControl; }
    bool isRouteUser() const { return _f.caps.isRouteUser; }
    bool isRouteSupervisor() const { return _f.caps.isRouteSupervisor; }
    bool isRouteAdmin() const { return _f.caps.isRouteAdmin; }
    bool isSalesManager() const { return _f.caps.isSalesManager; }
    const std::map<qint64, qint64> &templateIdByProduct() const { return _f.caches.templateIdByProduct; }
    const std::map<qint64, qint64> &baseUomIdByProduct() const { return _f.caches.baseUomIdByProduct; }
    const std::map<qint64, std::map<qint64, double>> &uomPriceExtraByTemplate() const
    {
        return _f.caches.uomPriceExtraByTemplate;
    }
    const std::optional<QDateTime> &lastPingAt() const { return _f.lastPingAt; }
    const std::optional<QString> &lastSessionError() const { return _f.lastSessionError; }
    const std::map<qint64, std::optional<qint64>> &warehouseIdByOrder() const { return _f.quotationCaches.warehouseIdByOrder; }
    const std::optional<bool> &pdfPermissionServiceAvailable() const { return _f.quotationCaches.pdfPermissionServiceAvailable; }
    const std::optional<QString> &quotationReportName() const { return _f.quotationReportName; }

    // ---- Start-up and accessors (sales_session_provider.cpp) --------------------------------
    // The start-up load; never fails. Notifies once, when `initialized` became true.
    QCoro::Task<void> init();
    // The current client; throws BrixalonException "Cliente BRIXALON no inicializado." without one.
    std::shared_ptr<BrixalonClient> client() const;
    bool canWorkOffline() const;
    // Stores the quantity per scan (zero or less becomes 1.0), then notifies.
    QCoro::Task<void> setQtyPerScan(double value);
    // Name of the protected-store entry that holds the saved connection's password.
    static QString passwordSecretKey();

    // ---- Sign-in, automatic sign-in, sign-out (sales_session_provider_signin.cpp) -----------
    // The user's sign-in with `config`. A running automatic attempt is cancelled first, so the
    // typed settings are always used; while another of the user's sign-ins runs, its outcome
    // is shared and `config` is not used.
    QCoro::Task<void> login(BrixalonConnectionConfig config);
    // Ends the running automatic sign-in at once: `autoLoginInProgress` becomes false and the
    // attempt's late answer is dropped. Notifies when an attempt ran.
    void cancelAutoLogin();
    // Drops the client and the session and stops the monitor; a sign-in still running is
    // dropped when it completes. Notifies once.
    QCoro::Task<void> logout();

    // ---- Capabilities, sales policy, currency (sales_session_provider_capabilities.cpp) -----
    QCoro::Task<bool> moduleInstalled();

    // ---- Connectivity (sales_session_provider_connectivity.cpp) ----------------------------
    // One tick of the 10 s monitor: checks at most once a minute while online.
    void connectivityTick();
    QCoro::Task<void> forceCheckOnline();

    // ---- Call context and device identifier (sales_session_provider_context.cpp) -----------
    CallContext baseContext() const;

    // ---- Customers, receivables and collections (sales_session_provider_customers.cpp) ----
    // Connected below means `session` and `rpcClient` set and `isOnline` true. Every server call
    // passes a fresh `baseContext`.
    //
    // Connected: res.partner customers (own and unassigned ones unless a sales manager) whose
    // name, phone or e-mail holds the trimmed text, at most 80, by name. Otherwise, or when the
    // server search fails (then `isOnline` becomes false and listeners are notified), the
    // offline copy. Never fails for lack of a connection.
    QCoro::Task<std::vector<CustomerListRow>> listCustomers(QString searchText);
    // Connected: the server's row ("Cliente no encontrado." when there is none); when the read
    // fails for want of the server, `isOnline` becomes false, listeners are notified and the
    // offline row answers ("Cliente no encontrado en los datos locales." when absent).
    QCoro::Task<CustomerDetail> getCustomerDetail(qint64 customerId);
    // Creates the res.partner with the session user as salesperson unless one is given, and the
    // customer marking the server knows. Answers the new id.
    QCoro::Task<qint64> createCustomer(NewCustomerValues values);
    // mobile_set_coords_v2; answers the server's map (empty when it answered something else).
    QCoro::Task<nlohmann::ordered_json> setPartnerCoords(qint64 customerId, double latitude, double longitude);
    // The five collection operations fail at once with their own "... requiere conexión con
    // BRIXALON." message when not connected; server failures are passed on unchanged.
    QCoro::Task<std::vector<ReceivableCustomerRow>> listReceivableCustomers(QString searchText);
    QCoro::Task<PartnerReceivables> getPartnerReceivables(qint64 customerId);
    // `amount` must be a finite number above zero; the server's result map.
    QCoro::Task<nlohmann::ordered_json> registerCashCollection(qint64 invoiceId, QString note, double amount);
    QCoro::Task<CollectionClosing> getCollectionClosing();
    // `countedCash` must be a finite number, zero or more; the server's result map.
    QCoro::Task<nlohmann::ordered_json> closeCollection(QString note, double countedCash);
    // {enabled: false} when offline, without the credit capability or on any failure.
    QCoro::Task<CreditProfile> getPartnerCreditProfile(qint64 customerId);
    // None when offline or when the server has no suggestions; failures are passed on.
    QCoro::Task<std::optional<PurchaseSuggestions>> getPartnerPurchaseSuggestions(qint64 customerId);

    // ---- Products, units and formats (sales_session_provider_products.cpp) ----
    // Product list search: online the server's tolerant text search ranked by the matcher,
    // otherwise (or when the server call fails, which sets `isOnline` false and notifies) the
    // local copy. At most 80 rows. Never fails.
    QCoro::Task<std::vector<ProductListRow>> listProducts(QString text);

    // The one product a scanned or typed code means; fails with BrixalonException
    // ("Código vacío.", "Producto no encontrado para \"code\".", or the client's failure).
    QCoro::Task<ResolvedProduct> resolveProductByCode(QString code);

    // Photo search through the server's recognition assistant; online only.
    QCoro::Task<SmartScanResult> smartProductScan(QString fileName, QByteArray imageBytes);

    // Detail of one product with its images; offline from the local copy. Fails with
    // BrixalonException.
    QCoro::Task<ProductDetail> getProductDetail(qint64 productId);

    // Two decimals, "," grouping, "." decimal mark; money with the currency symbol.
    QString formatMoney(double value) const;
    static QString formatNumber(double value);
    // Why a price was not computed: its unit's extra price could not be read.
    static QString unknownUnitExtraMessage();
    // Units a product can be sold in, base unit first; empty: no choice. Never fails.
    QCoro::Task<std::vector<UomOptionRow>> getUomOptionsForProduct(qint64 productId);

    // ---- Server quotations, prices and credit (sales_session_provider_quotations.cpp,
    // _pricing.cpp, _quotation_lines.cpp, _credit.cpp, _quotation_pdf.cpp) ----
    // Every operation here calls the server through `client()` with `baseContext()`; failures
    // are BrixalonException with a Spanish message unless an operation says it never fails.

    // A draft sale.order for the customer, with the customer's price list and payment term
    // when they can be read. Answers the new id.
    QCoro::Task<qint64> createQuotation(qint64 partnerId);
    // The newest order of that name; none for a blank name or without a usable session.
    QCoro::Task<std::optional<qint64>> findQuotationIdByName(QString name);
    // Fails with "Cotización no encontrada." when the order does not exist.
    QCoro::Task<QuotationDetail> getQuotation(qint64 orderId);
    // The user's orders in `state` (every salesperson's for a sales manager), newest first,
    // at most 80; a non-blank text narrows by order or customer name.
    QCoro::Task<std::vector<QuotationListRow>> listQuotations(QString text, QString state);
    // One write of the update; an empty update makes no call.
    QCoro::Task<void> writeQuotation(qint64 orderId, QuotationWriteValues values);
    // Quantity zero or less becomes 1; the tier is dropped on servers without tiers.
    SaleLineValues newSaleLineValues(std::optional<qint64> priceTierId, std::optional<double> priceUnit, qint64 productId,
                                     std::optional<qint64> uomId, double quantity) const;

    // Price tiers of a product with their unit prices (plus the unit's extra price): empty means
    // no tiers. A server without the tier method switches tiers off until the next sign-in.
    // Fails only when the unit's extra price cannot be read (`unknownUnitExtraMessage`).
    QCoro::Task<std::vector<TierPriceRow>> getTierPriceOptions(std::optional<qint64> partnerId, std::optional<qint64> pricelistId,
                                                               qint64 productId, std::optional<qint64> uomId, double quantity);
    // The price list's unit price plus the unit's extra price; the fallback without a price
    // list or when the price list fails. Fails only when the unit's extra price cannot be read
    // (`unknownUnitExtraMessage`).
    QCoro::Task<double> computePriceUnitPreview(std::optional<qint64> partnerId, std::optional<qint64> pricelistId,
                                                qint64 productId, double fallbackPrice, double quantity,
                                                std::optional<qint64> uomId = std::nullopt);
    // Tries the server's below-cost rule on a trial line that is deleted at once; fails with
    // the server's refusal. Only with the below-cost module, online. A trial line that cannot
    // be deleted (two tries) fails the check with a message saying so.
    QCoro::Task<void> validateNotBelowCost(qint64 orderId, std::optional<qint64> priceTierId, qint64 productId,
                                           std::optional<qint64> uomId, double priceUnit, double quantity);
    QCoro::Task<qint64> createSaleOrderLine(qint64 orderId, std::optional<qint64> priceTierId, qint64 productId,
                                            std::optional<qint64> uomId, double priceUnit, double quantity);

    // Batches or serials of a product that have stock; fails with the server's own error text.
    QCoro::Task<std::vector<LotOption>> saleLotOptions(qint64 productId);
    // Adds one batch or serial selection to a saved line / removes all of them.
    QCoro::Task<void> addSaleLineIdentity(qint64 lineId, qint64 lotId, double quantity);
    QCoro::Task<void> clearSaleLineIdentities(qint64 lineId);
    // Replaces every selection of a saved line by one batch in a single write, so a refused
    // write leaves the earlier selection in place.
    QCoro::Task<void> replaceSaleLineIdentity(qint64 lineId, qint64 lotId, double quantity);
    // The product's type and stock in the order's warehouse (cached per order and sign-in).
    QCoro::Task<StockForOrder> productStockForOrder(qint64 orderId, qint64 productId);
    // None offline or when the customer never bought the product.
    QCoro::Task<std::optional<LastSale>> getPartnerProductLastSale(qint64 partnerId, qint64 productId);
    // The customer's allowed price lists, by name (character codes).
    QCoro::Task<std::vector<PricelistOption>> getPartnerPricelists(qint64 partnerId);

    // The credit module's view of the quotation; {enabled: false} without the module or on any
    // failure. Never fails.
    QCoro::Task<CreditInfo> getQuotationCreditInfo(qint64 orderId, std::optional<qint64> paymentTermId, double amount);
    // With the credit module always the server's check (a missing connection fails); without
    // it every term passes.
    QCoro::Task<PaymentTermCheck> validateQuotationPaymentTerm(qint64 orderId, std::optional<qint64> paymentTermId = std::nullopt,
                                                               std::optional<double> amount = std::nullopt);
    // With the credit module through the server (which may refuse); otherwise written directly.
    QCoro::Task<PaymentTermCheck> applyQuotationPaymentTerm(qint64 orderId, std::optional<qint64> paymentTermId);
    // New customer with its price list and payment term on a draft, then the lines re-priced.
    // Fails before writing anything when offline, the order is missing or not a draft, or the
    // customer cannot be read. Both answer how many lines kept their price because their unit's
    // extra price could not be read.
    QCoro::Task<int> updateQuotationPartner(qint64 orderId, qint64 partnerId);
    QCoro::Task<int> repriceQuotationLines(qint64 orderId);

    // Turns the quotation into a sales order; the server's refusal reaches the caller.
    QCoro::Task<void> confirmQuotation(qint64 orderId);
    // Asks the PDF permission, then has the server e-mail the quotation.
    QCoro::Task<void> sendQuotationEmail(qint64 orderId);
    // Asks the PDF permission, then renders or downloads the quotation report.
    QCoro::Task<QuotationPdf> getQuotationPdf(qint64 orderId);
    // "Cotizacion_<name>.pdf" with the name made a plain file name on every platform.
    static QString quotationPdfFileName(const QString &orderName);

    // ---- Offline copy and local quotation queue (sales_session_provider_offline*.cpp) ----
    // Downloads products, customers and price lists (pages of 300) and replaces the local copy
    // only when every read succeeded. Returns at once while a download runs. A sign-out or a
    // new sign-in during the download ends it with "Cliente BRIXALON no inicializado.".
    QCoro::Task<void> syncOfflineMasterData();
    // Deletes the local copy and the quotation queue, then notifies.
    QCoro::Task<void> clearOfflineData();
    qsizetype offlineProductsCount() const { return _f.offlineIndex.products().size(); }
    qsizetype offlineCustomersCount() const { return _f.offlineIndex.partners().size(); }
    qsizetype offlinePricelistsCount() const { return _f.offlinePricelists.size(); }
    bool hasOfflineData() const;
    // One decoded row of the local copy by id, or none.
    std::optional<nlohmann::ordered_json> offlineProduct(qint64 id) const;
    std::optional<nlohmann::ordered_json> offlinePartner(qint64 id) const;

    // The queue (sales_session_provider_offline_queue.cpp). Create and save throw
    // BrixalonException when the queue file cannot be written.
    QCoro::Task<QString> createOfflineQuotation(qint64 partnerId, QString partnerName);
    std::optional<OfflineQuotation> getOfflineQuotation(const QString &localId) const;
    // Replaces the stored record with the same local_id (nothing when there is none); stamps
    // `record.updatedAt`, the caller's value included. Refused while that record uploads; the
    // upload's outcome on the stored record (synced, server id, an unanswered create) stays.
    QCoro::Task<void> saveOfflineQuotation(OfflineQuotation &record);
    // Copies for display: pending first, each group by updated_at, newest first.
    std::vector<OfflineQuotation> offlineQuotationsView() const;
    int offlinePendingCount() const;
    // Made by another user, server or database than the last sign-in's: it stays pending
    // until its author signs in there again.
    bool isOfflineQuotationOfOtherSession(const OfflineQuotation &record) const;
    // Uploads one record as a sale.order (or adopts the oldest order made from it before) and
    // answers its id. Calls for the same local_id while one runs share its outcome. After a
    // create without an answer, the next upload waits twice the receive limit, then searches.
    QCoro::Task<qint64> syncOneOfflineQuotation(QString localId);
    // Uploads every pending record in queue order; a failing record keeps its error on the
    // record (sync_error) and the others go on, except after a request that got no answer (a
    // time-out or a lost connection): the rest then waits for the next upload.
    QCoro::Task<void> syncPendingOfflineQuotations();
    // Ends when no queue upload runs: at once when none does, else when the running one ends.
    QCoro::Task<void> waitUntilOfflineUploadIdle();

Q_SIGNALS:
    void changed();

private:
    friend class SalesSessionProviderTestAccess;

    // Start-up and accessors (sales_session_provider.cpp)
    bool _requireOnline() const;

    // Sign-in, automatic sign-in, sign-out (sales_session_provider_signin.cpp)
    // Single flight: joins the running sign-in or starts `_loginNow`.
    QCoro::Task<void> _signIn(BrixalonConnectionConfig config, bool automatic);
    QCoro::Task<void> _loginNow(BrixalonConnectionConfig config);
    // A client for `config`, ended (its calls in flight too) when this object goes.
    std::shared_ptr<BrixalonClient> _newClient(const BrixalonConnectionConfig &config);
    // Never fails; skipped while signed in, signed out explicitly, without a complete saved
    // connection, within 30 s of the last attempt (unless `ignoreThrottle`) or during one.
    QCoro::Task<void> _tryAutoLoginIfPossible(bool ignoreThrottle = false);

    // Capabilities, sales policy, currency (sales_session_provider_capabilities.cpp)
    QCoro::Task<void> _loadCurrencyInfo();
    QCoro::Task<void> _loadCapabilities();
    QCoro::Task<void> _loadServerSalesPolicies();
    // One has_group question in the argument form the server takes; false when it fails.
    QCoro::Task<bool> _inGroup(QString group);

    // Connectivity (sales_session_provider_connectivity.cpp)
    void _startConnectivityMonitor();
    QCoro::Task<void> _checkOnlineAndMaybeSync(bool forceNotify = false);
    QCoro::Task<bool> _ping();

    // Products, units and formats (sales_session_provider_products.cpp)
    // sale_ok, plus brix_sale_selectable when the server has it; a new list on every call.
    nlohmann::ordered_json _sellableDomain() const;
    // The product picture field of each size that this server has; empty when it has none.
    QString _thumbnailImageField() const; // image_small, else image_128
    QString _mediumImageField() const; // image_medium, else image_512
    QString _largeImageField() const; // image, else image_1024, else image_1920
    std::vector<ProductListRow> _searchProductsOffline(const QString &text) const;
    static ProductListRow _mapOfflineProductForList(nlohmann::ordered_json product);
    // The same from a stored product's compact text, decoding only the members a list row shows.
    static ProductListRow _mapOfflineRowForList(std::string_view product);
    QCoro::Task<std::optional<ResolvedProduct>> _resolveProductByVqUomBarcode(QString code);
    QCoro::Task<std::vector<nlohmann::ordered_json>> _searchSmartProductCandidates(QStringList terms);
    QCoro::Task<QString> _loadTemplateMainImage(qint64 templateId);
    QCoro::Task<QStringList> _loadMultiImages(qint64 templateId);
    // Extra unit price of a product sold in `uomId`; 0 when none, none when the unit's line could
    // not be searched (unknown, asked again next time). Never fails.
    QCoro::Task<std::optional<double>> _vqGetPriceExtra(qint64 productId, qint64 uomId);
    QCoro::Task<void> _ensureProductMetaCached(qint64 productId);
    // Replaces the offline copy's products and customers with their lookups and search texts.
    void _setOfflineCatalog(OfflineCatalogIndex catalog);

    // Server quotations, prices and credit (sales_session_provider_quotations.cpp and the others)
    // `computePriceUnitPreview`'s price; none when the unit's extra price could not be read.
    QCoro::Task<std::optional<double>> _computePriceUnit(std::optional<qint64> partnerId, std::optional<qint64> pricelistId,
                                                         qint64 productId, std::optional<qint64> uomId, double fallbackPrice,
                                                         double quantity);
    // The unit whose extra price prices a product: `uomId`, else the product's own unit.
    QCoro::Task<std::optional<qint64>> _priceExtraUnit(qint64 productId, std::optional<qint64> uomId);
    // Completes when PDFs may be generated. Only a server without the permission service
    // switches the check off; a refusal, an unclear answer or any other failure refuses this
    // request and the permission is asked again next time.
    QCoro::Task<void> _ensurePdfAllowed();
    // The localised quotation report when the server has it, else the standard one. Never fails.
    QCoro::Task<QString> _quotationReportName();
    // Empties the per-sign-in caches of this section when the client changed since they were
    // filled (each sign-in makes a new client).
    void _bindQuotationCachesToSignIn();

    // Offline copy and local quotation queue (sales_session_provider_offline*.cpp)
    QCoro::Task<void> _syncOfflineMasterDataCore();
    // The end of a download: joins the pages, writes the files and builds the lookups on a
    // worker thread, then swaps the new copy in and notifies.
    // `place` is the server and database the rows came from.
    QCoro::Task<void> _storeDownloadedCopy(std::vector<OfflineRows> productPages, std::vector<OfflineRows> partnerPages,
                                           OfflineRows pricelists, std::optional<OfflineOrigin> place);
    // At a sign-in: a copy that does not say where it came from becomes this server's (meta.json
    // is written with it); another server's copy is withheld.
    void _bindOfflineCopyToSignIn();
    // Empties the copy in memory and marks it withheld; its files stay until a download.
    void _withholdOfflineCopy();
    // `origin` names another server or database than the last sign-in's.
    bool _isForeignCopy(const std::optional<OfflineOrigin> &origin) const;
    // The automatic download: with a live session and online, at most once per 15 minutes
    // since the last attempt and since the last finished download (`force` skips the wait).
    // Never fails.
    QCoro::Task<void> _maybeAutoSyncOfflineMasterData(bool force = false);
    // Reads the local files on a worker thread and swaps them in; never fails, sends no
    // notification. Starts after any running load or write of the files.
    QCoro::Task<void> _loadOfflineFromDisk();
    // Opens the store when none, then loads the files when not loaded yet.
    QCoro::Task<void> _ensureOfflineReady();
    // Waits while the offline files are being loaded, so no answer comes from half a copy.
    QCoro::Task<void> _offlineCopyLoaded();
    // Waits until no load or write of the offline files runs.
    QCoro::Task<void> _offlineFilesIdle();
    void _persistOfflineQuotes();
    // With a session: records that do not say who made them become the signed-in user's.
    void _claimUnownedOfflineQuotes();
    // Made by the signed-in user on this server and database.
    bool _isOwnOfflineQuotation(const OfflineQuotation &record) const;
    QCoro::Task<qint64> _uploadOfflineQuotationNow(QString localId);
    // The stored record becomes `uploaded` with the upload's outcome.
    void _markOfflineQuotationSynced(const OfflineQuotation &uploaded, qint64 serverId, const QString &serverName);
    // Marks that a create got no answer, so the next upload first lets it settle.
    void _recordUnansweredCreate(const QString &localId);
    void _recordOfflineUploadFailure(const QString &localId, const QString &message);

    void _notify();
    QDateTime _now() const { return _clock(); }
    // Writes the connection's JSON form (empty password) and its password into the store.
    QCoro::Task<void> _saveConnection(const BrixalonConnectionConfig &config);
    // Reads the saved connection, moving a password kept in the clear into the store.
    QCoro::Task<std::optional<BrixalonConnectionConfig>> _readSavedConnection();
    // The last successful sign-in as the preference file keeps it.
    static std::optional<OfflineOrigin> _readLastSignIn();
    // Clears every sign-in result of a failed or dropped sign-in.
    void _dropSignIn();

    // Offline-copy hooks: filled in by the offline copy's file of this class.
    QCoro::Task<void> _loadOfflineData();
    QCoro::Task<void> _uploadPendingOfflineQuotes();
    int _pendingOfflineQuoteCount() const;
    // Downloads the offline copy again; without `force` only when it is due. Never fails.
    QCoro::Task<void> _refreshOfflineCopy(bool force);

    // Optional server features, probed after each sign-in.
    struct Capabilities {
        bool hasPartnerCustomerRank = false;
        bool hasPartnerCustomerFlag = false;
        bool hasPartnerMobile = false;
        std::optional<QString> partnerPricelistM2mField; // detected customer-to-price-list field
        bool hasProductImageSmall = false;
        bool hasProductImageMedium = false;
        bool hasProductImage = false;
        bool hasProductImage128 = false;
        bool hasProductImage512 = false;
        bool hasProductImage1024 = false;
        bool hasProductImage1920 = false;
        bool hasDescriptionTpv = false;
        bool hasQtyAvailable = false;
        bool hasVirtualAvailable = false;
        bool hasIncomingQty = false;
        bool hasOutgoingQty = false;
        bool hasProductIsStorable = false; // Odoo 18 on: stocked goods are type "consu" with is_storable
        bool hasPriceTiers = false;
        bool belowCostModuleInstalled = false;
        bool belowCostChecked = false;
        bool hasVqUomLines = false;
        bool hasSalesRoutes = false;
        bool hasLineIdentities = false;
        bool hasSaleSelectableFlag = false;
        bool hasCreditControl = false;
        bool isRouteUser = false;
        bool isRouteSupervisor = false;
        bool isRouteAdmin = false;
        bool isSalesManager = false;
        // The has_group argument form the server answered: [group] (Odoo 17 and before) or
        // [[uid], group] (18 on, a record method); none until one worked in this sign-in.
        std::optional<bool> groupQuestionWithIds;
    };

    // The company currency, loaded at sign-in and kept in the preference file.
    struct Currency {
        QString symbol;
        QString position = QStringLiteral("before"); // "before" or "after" the amount
        int decimals = 2;
        QString name;
    };

    // The online check, the local-copy download and the queue upload.
    struct SyncState {
        bool checkingOnline = false; // an online check runs
        bool syncingOfflineQuotations = false; // the queue upload runs
        SharedOutcome<> offlineUploadIdle; // ends with the running queue upload
        std::map<QString, SharedOutcome<qint64>> offlineUploadsInFlight; // by local_id
        bool syncingMasterData = false; // the local-copy download runs
        quint64 offlineDownloadRun = 0; // numbers the downloads; only the latest clears syncingMasterData
        std::optional<QDateTime> lastMasterAutoSyncAttemptAt;
        std::optional<QDateTime> lastSync; // end of the last local-copy download
    };

    // Product and unit answers of the current sign-in; emptied as a whole at every sign-in.
    struct SignInCaches {
        std::map<qint64, std::vector<nlohmann::ordered_json>> uomOptionsByProduct;
        std::map<qint64, qint64> templateIdByProduct;
        std::map<qint64, qint64> baseUomIdByProduct;
        std::map<qint64, std::map<qint64, double>> uomPriceExtraByTemplate;
    };

    // Server quotation answers, bound to the sign-in whose client filled them.
    struct QuotationCaches {
        std::map<qint64, std::optional<qint64>> warehouseIdByOrder;
        std::optional<bool> pdfPermissionServiceAvailable; // none: not known yet
        std::weak_ptr<BrixalonClient> client;
    };

    struct Fields {
        bool initialized = false; // the start-up load has finished
        std::optional<BrixalonConnectionConfig> connectionConfig; // the saved or last used connection
        std::optional<BrixalonSession> session; // the current sign-in
        std::shared_ptr<BrixalonClient> rpcClient; // the client of the current sign-in
        QString deviceId;
        double qtyPerScan = 1.0;
        bool allowSellWithoutStock = false; // the company's sales policy
        bool isOnline = false; // the server answered the last check
        std::shared_ptr<OfflineStore> offlineStore; // the local file store, opened on first use
        bool offlineLoaded = false; // the local files were read
        OfflineCatalogIndex offlineIndex; // local product and customer copy with its lookups
        OfflineRows offlinePricelists; // local price list copy
        std::vector<OfflineQuotation> offlineQuotations; // queue of local quotations, oldest first
        std::optional<OfflineQueueRecovery> queueRecovery; // the damaged queue file found at start-up
        bool offlineProductsDamaged = false;
        std::optional<OfflineOrigin> lastSignIn; // server, database and user of the last sign-in
        std::optional<OfflineOrigin> copyOrigin; // where the copy's files came from, when known
        bool offlineCopyWithheld = false; // the files are another server's and not in memory
        std::optional<SharedOutcome<>> offlineLoading; // the running load of the local files
        std::optional<SharedOutcome<>> offlineFileWork; // the running load or write of the local files
        QTimer *connectivityTimer = nullptr; // the 10 s monitor
        bool userLoggedOutExplicitly = false; // the user signed out; no automatic sign-in
        bool autoLoginInProgress = false; // an automatic sign-in runs
        std::optional<SharedOutcome<>> pendingLogin; // the sign-in that a second caller joins
        std::optional<QDateTime> lastAutoLoginAttemptAt;
        std::optional<QDateTime> lastPingAt; // start of the last session check
        std::optional<QString> lastSessionError; // the server's rejection of the last session check
        std::optional<qint64> companyId; // the user's current company
        std::vector<qint64> companyIds; // the user's allowed companies, current first
        std::optional<QString> quotationReportName; // cached quotation report name
        Capabilities caps;
        Currency currency;
        SyncState sync;
        SignInCaches caches;
        QuotationCaches quotationCaches;
    };

    Fields _f;
    std::shared_ptr<SecretStore> _secrets;
    Clock _clock;
    // Bumped by every sign-in start and by logout; a sign-in whose number is no longer current
    // drops its result.
    quint64 _signInGeneration = 0;
    // The running sign-in (`pendingLogin`) was started by an automatic attempt.
    bool _pendingLoginIsAutomatic = false;
    // Bumped by every automatic attempt and by its cancellation; an attempt whose number is
    // no longer current leaves `autoLoginInProgress` alone.
    quint64 _autoLoginAttempt = 0;
    // Counts notifications, so a rolled-back sign-in knows whether views saw its state.
    quint64 _notifications = 0;
    // The longest a sign-in waits for the queue upload it starts (see _uploadPendingOfflineQuotes).
    std::chrono::milliseconds _signInUploadWait{15000};
    // Every client this object made: a call in flight holds its client, which would keep its
    // connections (and the network thread under them) past this object.
    std::vector<std::weak_ptr<BrixalonClient>> _clients;
};
