/*
 * Gives tests a way to call the session provider's underscore-named internals without going
 * through its public operations. Each function is a static forwarder that takes the provider by
 * reference and adds no checks, waits or state of its own; only storeDownloadedCopy reshapes its
 * arguments.
 */
#pragma once

// The few internals of the session object that tests and benchmarks drive directly.

#include "state/sales_session_provider.h"

class SalesSessionProviderTestAccess {
    using P = SalesSessionProvider;

public:
    static bool requireOnline(const P &p) { return p._requireOnline(); }
    static QCoro::Task<void> tryAutoLoginIfPossible(P &p, bool ignoreThrottle)
    {
        // The task is handed back and not awaited here, so the caller must await it and keep the
        // provider alive until it ends. The same holds for the other forwarders that return a
        // task.
        return p._tryAutoLoginIfPossible(ignoreThrottle);
    }
    static QCoro::Task<void> checkOnlineAndMaybeSync(P &p) { return p._checkOnlineAndMaybeSync(); }
    static QCoro::Task<bool> ping(P &p) { return p._ping(); }
    static QCoro::Task<void> maybeAutoSyncOfflineMasterData(P &p, bool force = false)
    {
        return p._maybeAutoSyncOfflineMasterData(force);
    }
    static QCoro::Task<void> ensurePdfAllowed(P &p) { return p._ensurePdfAllowed(); }
    static QCoro::Task<std::optional<double>> vqGetPriceExtra(P &p, qint64 productId, qint64 uomId)
    {
        return p._vqGetPriceExtra(productId, uomId);
    }
    static QCoro::Task<void> storeDownloadedCopy(P &p, OfflineRows products, OfflineRows partners, OfflineRows pricelists)
    {
        // The provider takes products and partners as lists of pages; a test passes one batch of
        // each, which becomes a single page.
        std::vector<OfflineRows> productPages, partnerPages;
        productPages.push_back(std::move(products));
        partnerPages.push_back(std::move(partners));
        // The copy is labelled with the place of the last sign-in, or with none when nobody has
        // signed in.
        return p._storeDownloadedCopy(std::move(productPages), std::move(partnerPages), std::move(pricelists),
                                      p._f.lastSignIn ? std::optional(p._f.lastSignIn->place()) : std::nullopt);
    }
    static QCoro::Task<void> loadOfflineFromDisk(P &p) { return p._loadOfflineFromDisk(); }
    static void setSignInUploadWait(P &p, std::chrono::milliseconds wait) { p._signInUploadWait = wait; }
    static void setOfflineCatalog(P &p, OfflineCatalogIndex catalog) { p._setOfflineCatalog(std::move(catalog)); }
    static std::vector<ProductListRow> searchProductsOffline(const P &p, const QString &text)
    {
        return p._searchProductsOffline(text);
    }
    static ProductListRow mapOfflineRowForList(std::string_view product) { return P::_mapOfflineRowForList(product); }
};
