#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "services/offline/offline_quotation.h"
#include "services/offline/offline_rows.h"

// What was saved of a damaged queue file: how many records were read back from it and where
// the damaged file was kept.
struct OfflineQueueRecovery {
    qsizetype recovered = 0;
    QString damagedCopy;
};

// The user's note about it, e.g. "El archivo de cotizaciones locales estaba dañado. Se
// recuperaron 3 cotizaciones; la copia dañada quedó en <path>."
QString offlineQueueRecoveryMessage(const OfflineQueueRecovery &recovery);

// The device's offline copy: five JSON files in one folder. Every write replaces its file in
// one step (see AtomicFile); a target that is missing while its ".tmp" holds a complete
// document is recovered from it when read. Catalogue, customer, price-list and meta files read
// forgivingly (missing, blank or damaged read as empty); the quotation queue is never silently
// emptied: a damaged queue file is kept aside under a new name, and a failed queue write throws.
class OfflineStore {
public:
    // Opens the store in `dataFolder` + "/brixalon_ventas_offline", creating that folder. An
    // empty or blank `dataFolder` (the data folder could not be had) means the system's temporary
    // folder. Throws BrixalonException when the folder cannot be created.
    static OfflineStore open(const QString &dataFolder);

    const QString &directory() const { return _directory; }
    const QString &productsFile() const { return _productsFile; }
    const QString &partnersFile() const { return _partnersFile; }
    const QString &pricelistsFile() const { return _pricelistsFile; }
    const QString &quotesFile() const { return _quotesFile; }
    const QString &metaFile() const { return _metaFile; }

    // Failures of these four writes are logged and otherwise ignored.
    void writeProducts(const OfflineRows &rows) const;
    void writePartners(const OfflineRows &rows) const;
    void writePricelists(const OfflineRows &rows) const;
    void writeMeta(const nlohmann::ordered_json &meta) const;
    // A downloaded copy: products, customers and price lists are each written to their ".tmp"
    // and put in place only once all three are written, then meta.json. Throws
    // BrixalonException naming the file on a failure: before the renames every file keeps its
    // previous document; a meta.json that cannot be written after them is removed.
    void writeCopy(const OfflineRows &products, const OfflineRows &partners, const OfflineRows &pricelists,
                   const nlohmann::ordered_json &meta) const;
    // Throws BrixalonException when the queue cannot be written (the previous file stays).
    void writeOfflineQuotes(const std::vector<OfflineQuotation> &quotes) const;

    // `damaged` (when given) tells whether the file was there but not a JSON array.
    OfflineRows readProducts(bool *damaged = nullptr) const;
    OfflineRows readPartners() const;
    OfflineRows readPricelists() const;
    // The object elements of the queue file, in order. A file that is not a JSON array is
    // renamed aside ("offline_quotes.json.damaged-<time>"); every complete record object that
    // still parses in it is read back, written to a fresh queue file and returned, and
    // `recovery` (when given) tells how many and where the damaged file went.
    std::vector<OfflineQuotation> readOfflineQuotes(std::optional<OfflineQueueRecovery> *recovery = nullptr) const;
    // The meta document when it is an object, else an empty object.
    nlohmann::ordered_json readMeta() const;

    // Deletes the five files in order; the first failure stops and is ignored.
    void clearAll() const;

private:
    explicit OfflineStore(const QString &directory);

    void _write(const QString &file, const QByteArray &bytes) const;
    OfflineRows _readRows(const QString &file, bool *damaged = nullptr) const;
    bool _keepAsideIfDamaged() const;
    std::optional<QString> _moveQueueAside() const;

    QString _directory;
    QString _productsFile;
    QString _partnersFile;
    QString _pricelistsFile;
    QString _quotesFile;
    QString _metaFile;
};
