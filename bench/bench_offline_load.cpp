// Start-up load of the offline copy (read the five files, build the lookups and the search
// texts) against a simdjson parse of the same products.json, and the memory the copy takes.
#include "catalog_generator.h"

#include "services/offline/offline_catalog_index.h"
#include "services/offline/offline_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct LoadedCopy {
    OfflineCatalogIndex index;
    OfflineRows pricelists;
    std::vector<OfflineQuotation> quotes;
    nlohmann::ordered_json meta;
};

LoadedCopy loadAsStartUp(const QString &dataFolder)
{
    const OfflineStore store = OfflineStore::open(dataFolder);
    OfflineRows products = store.readProducts();
    OfflineRows partners = store.readPartners();
    LoadedCopy copy{OfflineCatalogIndex(std::move(products), std::move(partners)), store.readPricelists(),
                    store.readOfflineQuotes(), store.readMeta()};
    return copy;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Generated in a child process, so this process's heap starts clean for the memory figure.
    const pid_t child = fork();
    if (child == 0) {
        writeSyntheticCatalog(dir.path());
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const QString productsFile = OfflineStore::open(dir.path()).productsFile();
    const double fileBytes = double(QFileInfo(productsFile).size());
    std::printf("products.json: %.1f MB\n", fileBytes / 1e6);

    const long long before = residentBytes();
    LoadedCopy first = loadAsStartUp(dir.path());
    const long long after = residentBytes();
    std::printf("loaded %lld products, %lld customers, %lld price lists\n", qint64(first.index.products().size()),
                qint64(first.index.partners().size()), qint64(first.pricelists.size()));
    std::printf("resident memory: %.1f MB before, %.1f MB after loading\n", before / 1e6, after / 1e6);

    // Alternated, so both see the same load of a shared machine.
    std::vector<double> loadMs, simdMs;
    simdjson::dom::parser parser;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        {
            LoadedCopy copy = loadAsStartUp(dir.path());
            loadMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        t.restart();
        simdjson::dom::array products;
        if (parser.load(productsFile.toStdString()).get_array().get(products)) {
            std::printf("simdjson could not parse %s\n", qPrintable(productsFile));
            return 1;
        }
        simdMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (products.size() != std::size_t(first.index.products().size()))
            return 1;
    }

    const double load = median(loadMs), simd = median(simdMs);
    std::printf("load and index (median of 15): %.1f ms\n", load);
    std::printf("simdjson parse of products.json (median of 15): %.1f ms\n", simd);
    std::printf("load_index_over_simdjson: %.2f\n", load / simd);
    std::printf("memory_over_file: %.2f\n", double(after - before) / fileBytes);
    return 0;
}
