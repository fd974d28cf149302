// A re-download of the offline copy from the stand-in at one catalogue size (first argument:
// 10k, 50k, 200k) and shape (second: zipf or real), with the UI thread probed for the whole
// download: the longest stall and the stalls over 16 ms, free and on two cores. Then init() on
// two cores, right after that download saved its copy and cold in a new process. Each figure
// is the worst one seen.
#include "bench_support.h"
#include "catalog_generator.h"
#include "session_fixture.h"

#include "services/offline/offline_store.h"
#include "state/sales_session_provider.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <string>

namespace {

using nlohmann::ordered_json;

const char *const kColdInit = "--cold-init";

// The value of a generated row's member as the stand-in stores it (a blank text as false).
ordered_json stored(const ordered_json &row, const char *key)
{
    const auto it = row.find(key);
    if (it == row.end() || (it->is_string() && it->get_ref<const std::string &>().empty()))
        return false;
    return *it;
}

// The generated catalogue's products and customers as the stand-in's records.
void seed(standin::Server &server, const QString &generatedFolder)
{
    const int uom = server.createRecord("uom.uom", ordered_json{{"name", "Unidad"}});
    const int tax = server.createRecord("account.tax", ordered_json{{"name", "ISV"}});
    const OfflineStore store = OfflineStore::open(generatedFolder);
    const OfflineRows products = store.readProducts();
    for (qsizetype i = 0; i < products.size(); ++i) {
        const ordered_json row = products.object(i);
        ordered_json record = ordered_json::object();
        for (const char *key : {"name", "default_code", "barcode", "lst_price", "description", "description_sale",
                                "qty_available", "virtual_available"})
            record[key] = stored(row, key);
        record["uom_id"] = uom;
        record["taxes_id"] = ordered_json::array({tax});
        record["image_128"] = stored(row, "image_small");
        server.createRecord("product.product", record);
    }
    const OfflineRows partners = store.readPartners();
    for (qsizetype i = 0; i < partners.size(); ++i) {
        const ordered_json row = partners.object(i);
        ordered_json record = ordered_json::object();
        for (const char *key : {"name", "vat", "street", "city", "phone", "email"})
            record[key] = stored(row, key);
        record["customer_rank"] = 1;
        server.createRecord("res.partner", record);
    }
}

void print(const std::string &name, const bench::Stalls &stalls)
{
    std::printf("longest stall %.1f ms, %.1f ms of it the UI thread's CPU, ending at %.0f of %.0f ms\n", stalls.longestMs,
                stalls.longestCpuMs, stalls.longestEndMs, stalls.elapsedMs);
    std::printf("%s: %.1f\n", name.c_str(), stalls.longestMs);
}

// init() of a new session object on the copy in this process's data folder.
bench::Stalls initStalls(const std::shared_ptr<SecretStore> &secrets)
{
    SalesSessionProvider provider(secrets, [] { return QDateTime::currentDateTime(); });
    SalesSessionProvider *p = &provider;
    const bench::Stalls stalls = bench::stallsDuring([p] { return p->init(); });
    QThreadPool::globalInstance()->waitForDone();
    return stalls;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == kColdInit) {
        QCoreApplication app(argc, argv);
        const bench::Stalls stalls = initStalls(std::make_shared<MemorySecretStore>());
        std::printf("%.1f %.1f\n", stalls.longestMs, stalls.longestCpuMs);
        return 0;
    }
    const int size = catalogSizeArgument(argc, argv);
    const CatalogShape shape = catalogShapeArgument(argc, argv);
    const std::string name = catalogFigureName(size, shape).toStdString();
    QCoreApplication app(argc, argv);

    QTemporaryDir generated;
    writeSyntheticCatalog(generated.path(), size, shape);
    brixtest::SessionServer srv;
    seed(srv.server, generated.path());
    brixtest::SessionHarness h;
    h.signIn(srv.config()); // the first download, unmeasured
    if (h.provider->offlineProductsCount() != size) {
        std::printf("the first download brought %lld of %d products\n", qint64(h.provider->offlineProductsCount()), size);
        return 1;
    }

    SalesSessionProvider *p = h.provider.get();
    const auto download = [p] { return p->syncOfflineMasterData(); };
    const bench::Stalls free = bench::stallsDuring(download);
    bench::Stalls pinned, afterSave;
    std::string cores;
    QByteArray cold;
    {
        const bench::TwoCores two;
        cores = two.cores();
        pinned = bench::stallsDuring(download);
        afterSave = initStalls(h.secrets);
        // A new process on the same two cores and data folder.
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kColdInit)});
        child.waitForFinished(-1);
        cold = child.readAllStandardOutput().trimmed();
    }
    if (h.provider->offlineProductsCount() != size || cold.isEmpty())
        return 1;

    std::printf("re-download of %d products: %.0f ms, %d stalls over 16 ms; on cores %s: %.0f ms, %d over 16 ms\n", size,
                free.elapsedMs, free.overFrame, cores.c_str(), pinned.elapsedMs, pinned.overFrame);
    print("download_stall_max_ms_" + name, free);
    std::printf("download_stalls_over_16ms_%s: %d\n", name.c_str(), free.overFrame);
    print("download_stall_max_ms_2cores_" + name, pinned);
    std::printf("download_stalls_over_16ms_2cores_%s: %d\n", name.c_str(), pinned.overFrame);
    print("init_stall_max_ms_after_save_2cores_" + name, afterSave);
    const QList<QByteArray> coldFigures = cold.split(' ');
    std::printf("longest stall %s ms, %s ms of it the UI thread's CPU\n", coldFigures.value(0).constData(),
                coldFigures.value(1).constData());
    std::printf("init_stall_max_ms_cold_2cores_%s: %s\n", name.c_str(), coldFigures.value(0).constData());
    return 0;
}
