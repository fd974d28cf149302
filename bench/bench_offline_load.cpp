// The offline copy at one catalogue size (first argument: 10k, 50k, 200k) and shape (second:
// zipf or real): the start-up load (read the five files, build the lookups and search texts, on
// the application's worker threads) against a simdjson parse of the same products.json, in
// wall time, in CPU time and in wall time with the process on two cores, each from alternated
// pairs; the memory the copy takes, and the longest event-loop stall (the worst of three) during
// init() and during the end of a download (writes and lookups).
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
#include <QThreadPool>

#include <simdjson.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Access = SalesSessionProviderTestAccess;

std::unique_ptr<SalesSessionProvider> newProvider()
{
    return std::make_unique<SalesSessionProvider>(std::make_shared<MemorySecretStore>(),
                                                  [] { return QDateTime::currentDateTime(); });
}

struct Pair {
    double loadMs, loadCpuMs, simdMs, simdCpuMs;
};

// One load of the copy by a new session object, then one simdjson parse of products.json, each
// timed on the wall clock and in the process's CPU time (the load's worker threads included).
std::optional<Pair> alternatedPair(const QString &productsFile, int size, simdjson::dom::parser &parser)
{
    Pair pair{};
    auto provider = newProvider();
    QElapsedTimer t;
    double cpu = bench::processCpuMs();
    t.start();
    bench::run(Access::loadOfflineFromDisk(*provider));
    QThreadPool::globalInstance()->waitForDone();
    pair.loadMs = double(t.nsecsElapsed()) / 1e6;
    pair.loadCpuMs = bench::processCpuMs() - cpu;
    if (provider->offlineProductsCount() != size)
        return std::nullopt;
    provider.reset();
    QThreadPool::globalInstance()->waitForDone();

    cpu = bench::processCpuMs();
    t.restart();
    simdjson::dom::array products;
    if (parser.load(productsFile.toStdString()).get_array().get(products)) {
        std::printf("simdjson could not parse %s\n", qPrintable(productsFile));
        return std::nullopt;
    }
    pair.simdMs = double(t.nsecsElapsed()) / 1e6;
    pair.simdCpuMs = bench::processCpuMs() - cpu;
    if (products.size() != std::size_t(size))
        return std::nullopt;
    return pair;
}

// The ratios and medians of a run of alternated pairs.
struct Series {
    bench::Ratios wall, cpu;
    std::vector<double> loadMs, loadCpuMs, simdMs, simdCpuMs;
};

// `rounds` alternated pairs; none when one of them failed.
std::optional<Series> measure(const QString &productsFile, int size, simdjson::dom::parser &parser, int rounds)
{
    Series series;
    for (int i = 0; i < rounds; ++i) {
        const std::optional<Pair> pair = alternatedPair(productsFile, size, parser);
        if (!pair)
            return std::nullopt;
        series.wall.add(pair->loadMs, pair->simdMs);
        series.cpu.add(pair->loadCpuMs, pair->simdCpuMs);
        series.loadMs.push_back(pair->loadMs);
        series.loadCpuMs.push_back(pair->loadCpuMs);
        series.simdMs.push_back(pair->simdMs);
        series.simdCpuMs.push_back(pair->simdCpuMs);
    }
    return series;
}

} // namespace

int main(int argc, char **argv)
{
    const int size = catalogSizeArgument(argc, argv);
    const CatalogShape shape = catalogShapeArgument(argc, argv);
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
        writeSyntheticCatalog(dataFolder, size, shape);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    QCoreApplication app(argc, argv);
    const std::string name = catalogFigureName(size, shape).toStdString();
    const OfflineStore store = OfflineStore::open(dataFolder);
    const QString productsFile = store.productsFile();
    const double fileBytes = double(QFileInfo(productsFile).size());
    std::printf("products.json at %s products: %.1f MB\n", name.c_str(), fileBytes / 1e6);

    const long long before = residentBytes();
    auto first = newProvider();
    bench::run(Access::loadOfflineFromDisk(*first));
    QThreadPool::globalInstance()->waitForDone();
    const long long after = residentBytes();
    std::printf("loaded %lld products, %lld customers, %lld price lists\n", qint64(first->offlineProductsCount()),
                qint64(first->offlineCustomersCount()), qint64(first->offlinePricelistsCount()));
    std::printf("resident memory: %.1f MB before, %.1f MB after loading\n", before / 1e6, after / 1e6);
    first.reset();

    // Alternated pairs, so both sides see the same load of a shared machine; then the same with
    // the whole process on two cores.
    const int rounds = size >= 200000 ? 7 : 11;
    simdjson::dom::parser parser;
    // One pair unmeasured: the parser's first parse also allocates its buffers.
    if (!alternatedPair(productsFile, size, parser))
        return 1;
    const std::optional<Series> unpinned = measure(productsFile, size, parser, rounds);
    if (!unpinned)
        return 1;
    std::optional<Series> pinned;
    std::string cores;
    {
        const bench::TwoCores two;
        cores = two.cores();
        pinned = measure(productsFile, size, parser, rounds);
    }
    if (!pinned)
        return 1;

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

    std::printf("load and index, median of %d: %.1f ms wall, %.1f ms CPU; simdjson parse of products.json: %.1f ms wall, "
                "%.1f ms CPU\n",
                rounds, bench::median(unpinned->loadMs), bench::median(unpinned->loadCpuMs), bench::median(unpinned->simdMs),
                bench::median(unpinned->simdCpuMs));
    std::printf("pinned to cores %s: load %.1f ms, simdjson %.1f ms\n", cores.c_str(), bench::median(pinned->loadMs),
                bench::median(pinned->simdMs));
    unpinned->wall.print("load_index_over_simdjson_" + name);
    unpinned->cpu.print("load_index_cpu_over_simdjson_" + name);
    pinned->wall.print("load_index_over_simdjson_2cores_" + name);
    std::printf("load_index_cpu_over_simdjson_2cores_%s: %.2f\n", name.c_str(), bench::median(pinned->cpu.values));
    std::printf("memory_over_file_%s: %.2f\n", name.c_str(), double(after - before) / fileBytes);
    std::printf("init_stall_ms_%s: %.1f\n", name.c_str(), *std::max_element(initStall.begin(), initStall.end()));
    std::printf("download_end_stall_ms_%s: %.1f\n", name.c_str(), *std::max_element(storeStall.begin(), storeStall.end()));
    return 0;
}
