/*
 * Runs the slow offline work on the thread pool: reading the stored copy, saving a downloaded one
 * and freeing an old one. Loading fills one OfflineCopy from the store, moves the product and
 * partner rows into the lookups and hands over the store last. Saving goes the other way, from
 * joined pages to files and then to lookups over the same rows. Ordinary failures come back inside
 * the value, so callers look at its fields before using it.
 */
#include "services/offline/offline_copy.h"
#include "services/worker_threads.h"

#include "services/client/brixalon_exception.h"

#include <QLoggingCategory>
#include <QThreadPool>

#include <exception>

using nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcOfflineWork, "brixalon.offline.work")

namespace OfflineCopyWork {

QFuture<std::shared_ptr<OfflineCopy>> load(const QString &dataFolder)
{
    return WorkerThreads::runOnPool([dataFolder] {
        // `store` is assigned only after every read and the index have succeeded, so a null
        // `store` marks a load that failed at any step. Other fields may already be filled by
        // then.
        auto copy = std::make_shared<OfflineCopy>();
        try {
            auto store = std::make_shared<OfflineStore>(OfflineStore::open(dataFolder));
            OfflineRows products = store->readProducts(&copy->productsDamaged);
            OfflineRows partners = store->readPartners();
            copy->pricelists = store->readPricelists();
            copy->quotes = store->readOfflineQuotes(&copy->queueRecovery);
            const ordered_json meta = store->readMeta();
            if (const auto it = meta.find("last_sync"); it != meta.end() && it->is_string())
                copy->lastSyncText = QString::fromStdString(it->get<std::string>());
            copy->origin = OfflineOrigin::readFrom(meta, "origin_", false);
            copy->index = OfflineCatalogIndex(std::move(products), std::move(partners));
            copy->store = std::move(store);
        } catch (const std::exception &e) {
            qCWarning(lcOfflineWork) << "offline copy not loaded:" << e.what();
            copy->store.reset();
        }
        return copy;
    });
}

QFuture<SavedCopy> save(std::shared_ptr<const OfflineStore> store, std::vector<OfflineRows> productPages,
                        std::vector<OfflineRows> partnerPages, OfflineRows pricelists, ordered_json meta)
{
    // `mutable` lets the job move the captured pages out instead of copying them.
    return WorkerThreads::runOnPool([store = std::move(store), productPages = std::move(productPages),
                                     partnerPages = std::move(partnerPages), pricelists = std::move(pricelists),
                                     meta = std::move(meta)]() mutable {
        SavedCopy saved;
        OfflineRows products = OfflineRows::join(std::move(productPages));
        OfflineRows partners = OfflineRows::join(std::move(partnerPages));
        try {
            // The rows are still needed for the lookups, so they are moved only after this write;
            // a failed write returns with no index.
            store->writeCopy(products, partners, pricelists, meta);
        } catch (const BrixalonException &e) {
            saved.writeFailure = e.message;
            return saved;
        }
        // The files are already written here, so a failure leaves `index` null while
        // `writeFailure` stays empty, which tells the two cases apart.
        try {
            saved.index = std::make_shared<OfflineCatalogIndex>(std::move(products), std::move(partners));
        } catch (const std::exception &e) {
            qCWarning(lcOfflineWork) << "offline lookups not built:" << e.what();
        }
        return saved;
    });
}

void release(std::shared_ptr<void> old)
{
    if (old)
        QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
}

} // namespace OfflineCopyWork
