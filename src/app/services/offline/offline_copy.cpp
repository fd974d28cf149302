#include "services/offline/offline_copy.h"

#include "services/client/brixalon_exception.h"

#include <QLoggingCategory>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <type_traits>

using nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcOfflineWork, "brixalon.offline.work")

namespace {

template <typename F> QFuture<std::invoke_result_t<F>> runOnPool(F job)
{
    using Result = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, job = std::move(job)]() mutable {
        promise->addResult(job());
        promise->finish();
    });
    return future;
}

} // namespace

namespace OfflineCopyWork {

QFuture<std::shared_ptr<OfflineCopy>> load(const QString &dataFolder)
{
    return runOnPool([dataFolder] {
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

QFuture<SavedCopy> save(std::shared_ptr<const OfflineStore> store, OfflineRows products, OfflineRows partners,
                        OfflineRows pricelists, ordered_json meta)
{
    return runOnPool([store = std::move(store), products = std::move(products), partners = std::move(partners),
                      pricelists = std::move(pricelists), meta = std::move(meta)]() mutable {
        SavedCopy saved;
        try {
            store->writeCopy(products, partners, pricelists, meta);
        } catch (const BrixalonException &e) {
            saved.writeFailure = e.message;
            return saved;
        }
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
