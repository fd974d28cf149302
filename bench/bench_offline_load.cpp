// The offline copy at one catalogue size (first argument: 10k, 50k, 200k): the start-up load
// (read the five files, build the lookups and search texts, on the application's worker thread)
// against a simdjson parse of the same products.json, the memory the copy takes, and the longest
// event-loop stall during init() and during the end of a download (writes and lookups).
#include "bench_support.h"
#include "catalog_generator.h"
#include "session_test_access.h"

#include "services/device/secret_store.h"
#include "services/offline/offline_store.h"
#include "state/sales_session_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <simdjson.h>

#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Access = SalesSessionProviderTestAccess;

std::unique_ptr<SalesSessionProvider> newProvider()
{
    return std::make_unique<SalesSessionProvider>(std::make_shared<MemorySecretStore>(),
                                                  [] { return QDateTime::currentDateTime(); });
}

QString sizeName(int n) { return n % 1000 == 0 ? QString::number(n / 1000) + QLatin1Char('k') : QString::number(n); }

} // namespace

int main(int argc, char **argv)
{
    const int size = catalogSizeArgument(argc, argv);
    QTemporaryDir dir;
    // The application's data folder is under HOME.
    qunsetenv("LOCALAPPDATA");
    qunsetenv("APPDATA");
    qputenv("HOME", QFile::encodeName(dir.path()));
    const QString dataFolder = dir.path() + QStringLiteral("/BRIXALON/Ventas");
    QDir().mkpath(dataFolder);
    // Generated in a child process, so this process's heap starts clean for the memory figure.
    const pid_t child = fork();
    if (child == 0) {
        writeSyntheticCatalog(dataFolder, size);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    QCoreApplication app(argc, argv);
    const QString name = sizeName(size);
    const OfflineStore store = OfflineStore::open(dataFolder);
    const QString productsFile = store.productsFile();
    const double fileBytes = double(QFileInfo(productsFile).size());
    std::printf("products.json at %s products: %.1f MB\n", qPrintable(name), fileBytes / 1e6);

    const long long before = residentBytes();
    auto first = newProvider();
    bench::run(Access::loadOfflineFromDisk(*first));
    const long long after = residentBytes();
    std::printf("loaded %lld products, %lld customers, %lld price lists\n", qint64(first->offlineProductsCount()),
                qint64(first->offlineCustomersCount()), qint64(first->offlinePricelistsCount()));
    std::printf("resident memory: %.1f MB before, %.1f MB after loading\n", before / 1e6, after / 1e6);

    // Alternated, so both see the same load of a shared machine.
    const int rounds = size >= 200000 ? 7 : 15;
    std::vector<double> loadMs, simdMs;
    simdjson::dom::parser parser;
    for (int i = 0; i < rounds; ++i) {
        auto provider = newProvider();
        QElapsedTimer t;
        t.start();
        bench::run(Access::loadOfflineFromDisk(*provider));
        loadMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (provider->offlineProductsCount() != size)
            return 1;
        provider.reset();
        t.restart();
        simdjson::dom::array products;
        if (parser.load(productsFile.toStdString()).get_array().get(products)) {
            std::printf("simdjson could not parse %s\n", qPrintable(productsFile));
            return 1;
        }
        simdMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (products.size() != std::size_t(size))
            return 1;
    }

    // The stall probes: init() with the copy on disk, and the end of a download replacing it.
    std::vector<double> initStall, storeStall;
    for (int i = 0; i < 3; ++i) {
        auto provider = newProvider();
        SalesSessionProvider *p = provider.get();
        initStall.push_back(bench::longestStall([p] { return p->init(); }));
        if (p->offlineProductsCount() != size)
            return 1;
        OfflineRows products = store.readProducts(), partners = store.readPartners(), pricelists = store.readPricelists();
        // The rows move into the call, as the download hands over its own.
        storeStall.push_back(bench::longestStall([p, products, partners, pricelists]() mutable {
            return Access::storeDownloadedCopy(*p, std::move(products), std::move(partners), std::move(pricelists));
        }));
        if (p->offlineProductsCount() != size || !QFileInfo::exists(productsFile))
            return 1;
    }

    const double load = bench::median(loadMs), simd = bench::median(simdMs);
    std::printf("load and index, median of %d: %.1f ms; simdjson parse of products.json: %.1f ms\n", rounds, load, simd);
    std::printf("load_index_over_simdjson_%s: %.2f\n", qPrintable(name), load / simd);
    std::printf("memory_over_file_%s: %.2f\n", qPrintable(name), double(after - before) / fileBytes);
    std::printf("init_stall_ms_%s: %.1f\n", qPrintable(name), bench::median(initStall));
    std::printf("download_end_stall_ms_%s: %.1f\n", qPrintable(name), bench::median(storeStall));
    return 0;
}
