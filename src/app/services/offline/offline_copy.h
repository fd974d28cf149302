#pragma once

#include <QFuture>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "services/offline/offline_catalog_index.h"
#include "services/offline/offline_origin.h"
#include "services/offline/offline_quotation.h"
#include "services/offline/offline_rows.h"
#include "services/offline/offline_store.h"
#include "services/shared_outcome.h"

// The offline copy as its files hold it, read whole on a worker thread so that the UI thread
// only swaps it in.
struct OfflineCopy {
    std::shared_ptr<OfflineStore> store; // none when the offline folder could not be opened
    OfflineCatalogIndex index;
    OfflineRows pricelists;
    std::vector<OfflineQuotation> quotes;
    std::optional<OfflineQueueRecovery> queueRecovery;
    bool productsDamaged = false; // products.json was there but could not be read
    std::optional<QString> lastSyncText; // meta.json's last_sync when it is a text
    std::optional<OfflineOrigin> origin; // the server and database the copy came from, when meta.json says
};

// What saving a downloaded copy gave.
struct SavedCopy {
    QString writeFailure; // the message of a failed write; empty when the files were written
    std::shared_ptr<OfflineCatalogIndex> index; // none when not written or the lookups could not be built
};

// Ends an outcome when it leaves scope, however the work it stands for ends.
class FinishOnExit {
public:
    explicit FinishOnExit(SharedOutcome<> outcome) : _outcome(std::move(outcome)) { }
    FinishOnExit(const FinishOnExit &) = delete;
    FinishOnExit &operator=(const FinishOnExit &) = delete;
    ~FinishOnExit() { _outcome.finish(); }
    const SharedOutcome<> &outcome() const { return _outcome; }

private:
    SharedOutcome<> _outcome;
};

// The slow work on the offline files, each job on a worker thread of the global pool. A job
// touches only what it is given and reports the failures it expects in its value; its future
// ends on the thread pool, holding any other failure as the exception thrown.
namespace OfflineCopyWork {

// Opens the store under `dataFolder` (blank: the temporary folder) and reads the five files.
QFuture<std::shared_ptr<OfflineCopy>> load(const QString &dataFolder);

// Joins the downloaded pages, writes the copy (`OfflineStore::writeCopy`) and, once it is
// written, builds the lookups over the new rows.
QFuture<SavedCopy> save(std::shared_ptr<const OfflineStore> store, std::vector<OfflineRows> productPages,
                        std::vector<OfflineRows> partnerPages, OfflineRows pricelists, nlohmann::ordered_json meta);

// Frees `old` (a copy swapped out) on a worker thread. A future of this namespace keeps its own
// pointer to its value until a later turn of the event loop: hand over the value's contents
// (moved into a new object), not that pointer, or the UI thread may free them last.
void release(std::shared_ptr<void> old);

} // namespace OfflineCopyWork
