// Download of the offline copy against the stand-in: paging, all-or-nothing storing, start-up
// load, the refresh throttle, a download outliving its sign-in, and clearing.
#include "offsync_fixture.h"
#include "session_test_access.h"

#include "services/server_values.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>

using namespace offsync;

class TstOfflineDownload : public QObject {
    Q_OBJECT

private:
    // Keeps every thread of the global pool busy until released, so work handed to it waits.
    class PoolHold {
    public:
        // Returns only once the whole pool is occupied, so it must be built after earlier
        // background work has finished, and before the call whose file work is to be frozen. Pool
        // work still running would make the constructor wait for it.
        PoolHold() : _threads(QThreadPool::globalInstance()->maxThreadCount())
        {
            for (int i = 0; i < _threads; ++i)
                QThreadPool::globalInstance()->start([this] {
                    // Two semaphores do separate jobs: this one reports that the task has got a
                    // thread, the next keeps that thread parked until release() hands out permits.
                    _started.release();
                    _gate.acquire();
                });
            // With a pool of 4 threads this needs four reports, so no worker is still free when
            // the constructor returns. Without the wait, a test could go on before the pool is
            // known to be full.
            _started.acquire(_threads);
        }
        // QVERIFY and QCOMPARE return from the test when they fail. Releasing here frees the pool
        // on that path too, otherwise the parked tasks would block pool work in the tests that
        // follow.
        ~PoolHold() { release(); }
        void release()
        {
            // The exchange lets the permits out once: an explicit release() clears the flag, and
            // the destructor's later call then does nothing.
            if (std::exchange(_held, false))
                _gate.release(_threads);
        }

    private:
        // Read once, so that the number of tasks started, awaited and released stays equal even if
        // the pool's limit changes in between.
        int _threads;
        bool _held = true;
        QSemaphore _started, _gate;
    };

    // Keeps the row order, so comparing two results also compares their sorting. A row without an
    // id becomes -1 and shows up as a mismatch instead of dropping out of the list.
    static QList<qint64> idsOf(const std::vector<ProductListRow> &rows)
    {
        QList<qint64> ids;
        for (const ProductListRow &row : rows)
            ids.append(row.id().value_or(-1));
        return ids;
    }

    // The end of a download bringing 5 products, 4 customers and 1 price list.
    static QCoro::Task<void> storeNewCopy(SalesSessionProvider &p)
    {
        // The sizes 5, 4 and 1 differ from those of the seeded copy in the sign-out test (3, 2 and
        // 2), so a mix of old and new data shows in the counts alone.
        OfflineRows::Builder products, partners, pricelists;
        for (int i = 0; i < 5; ++i)
            products.append(Json{{"id", 1000 + i},
                                 {"name", "Nuevo " + std::to_string(i)},
                                 {"display_name", "Nuevo " + std::to_string(i)},
                                 {"barcode", "990" + std::to_string(i)}});
        for (int i = 0; i < 4; ++i)
            partners.append(Json{{"id", 2000 + i}, {"name", "Cliente nuevo " + std::to_string(i)}});
        pricelists.append(Json{{"id", 7}, {"name", "Nueva"}, {"currency_id", false}});
        // This is a plain function returning the task, not a coroutine. QCoro tasks start at once,
        // so the storing has already run up to its first suspension when the caller receives the
        // task.
        return SalesSessionProviderTestAccess::storeDownloadedCopy(p, products.finish(), partners.finish(), pricelists.finish());
    }

    // The threads Qt runs a network access manager's connections on.
    static int networkThreads()
    {
        // Linux lists one directory per thread under /proc/self/task, with the thread's name in
        // comm. Without /proc the listing is empty and the count is 0.
        int count = 0;
        for (const QFileInfo &task : QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // The kernel keeps 15 characters of a thread name, which is why the prefix compared
            // below stops at "QNetworkAccessM".
            QFile name(task.filePath() + QStringLiteral("/comm"));
            if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccessM"))
                ++count;
        }
        return count;
    }

    // Offsets come in the order the requests were recorded, so a comparison checks the sequence of
    // pages as well as their number. Each recorded request must carry kwargs.offset, since get()
    // throws on another type.
    static std::vector<qint64> pageOffsets(const brixtest::SessionServer &srv, const std::string &target)
    {
        std::vector<qint64> offsets;
        for (const auto &r : srv.server.requestsTo(target))
            offsets.push_back(r.params()["kwargs"]["offset"].get<qint64>());
        return offsets;
    }

private Q_SLOTS:
    void paging_data()
    {
        QTest::addColumn<int>("products");
        QTest::addColumn<int>("partners");
        // The two page columns hold the offsets expected in the read requests, in order; an empty
        // list means that no read may be sent at all.
        QTest::addColumn<std::vector<qint64>>("productPages");
        QTest::addColumn<std::vector<qint64>>("partnerPages");
        // The server still has the unsellable product, the supplier and the archived customer that
        // seedCatalog adds, so this row also shows that they are not counted: a count of 0 leads
        // to no read.
        QTest::newRow("empty server") << 0 << 0 << std::vector<qint64>{} << std::vector<qint64>{};
        // 300 products fill one page exactly. The count says nothing is left, so no second request
        // at offset 300 is expected.
        QTest::newRow("one page each") << 300 << 2 << std::vector<qint64>{0} << std::vector<qint64>{0};
        // 601 products need offsets 0, 300 and 600, the last page bringing a single row; 301
        // partners need 0 and 300.
        QTest::newRow("601 products") << 601 << 301 << std::vector<qint64>{0, 300, 600} << std::vector<qint64>{0, 300};
    }
    void paging()
    {
        QFETCH(int, products);
        QFETCH(int, partners);
        QFETCH(std::vector<qint64>, productPages);
        QFETCH(std::vector<qint64>, partnerPages);
        brixtest::SessionServer srv;
        const Catalog catalog = seedCatalog(srv.server, products, partners);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        SalesSessionProvider &p = *h.provider;

        QCOMPARE(pageOffsets(srv, "product.product/search_read"), productPages);
        QCOMPARE(pageOffsets(srv, "res.partner/search_read"), partnerPages);
        // Offsets only fit together if the server sorts the same way for each page; ordering by id
        // keeps rows from being repeated or skipped between pages.
        for (const auto &r : srv.server.requestsTo("product.product/search_read")) {
            QCOMPARE(r.params()["kwargs"]["limit"].get<int>(), 300);
            QCOMPARE(r.params()["kwargs"]["order"].get<std::string>(), std::string("id asc"));
        }
        QCOMPARE(p.offlineProductsCount(), qsizetype(products));
        QCOMPARE(p.offlineCustomersCount(), qsizetype(partners));
        QCOMPARE(p.offlinePricelistsCount(), qsizetype(2));
        // Both products and customers are required. The two price lists are present even in the
        // empty case, and they alone do not count as offline data.
        QCOMPARE(p.hasOfflineData(), products > 0 && partners > 0);
        QVERIFY(p.lastSync().has_value());

        const Json file = readJson(offlineDir(h) + "/products.json");
        QVERIFY(file.is_array());
        QCOMPARE(qsizetype(file.size()), qsizetype(products));
        // The catalogue's vector is empty in the first data row, where front() and back() would be
        // undefined behaviour.
        if (products > 0) {
            QCOMPARE(file[0]["id"].get<int>(), catalog.products.front());
            QCOMPARE(file.back()["id"].get<int>(), catalog.products.back());
            const auto row = p.offlineProduct(catalog.products.back());
            QVERIFY(row.has_value());
            // The unit is a many-to-one field, which the server answers as an [id, name] pair, so
            // element 0 is the id.
            QCOMPARE((*row)["uom_id"][0].get<int>(), catalog.uom);
            // The barcode is rebuilt as seedCatalog made it: with 601 products the last index is
            // 600 and the code is "740000600". Using the last product shows that the index covers
            // the final page too.
            QCOMPARE(p.offlineIndex().productIdByBarcode("740000" + QString::number(products - 1)),
                     std::optional<qint64>(catalog.products.back()));
        }
        const Json meta = readJson(offlineDir(h) + "/meta.json");
        QCOMPARE(meta["products"].get<int>(), products);
        QCOMPARE(meta["partners"].get<int>(), partners);
        QCOMPARE(meta["pricelists"].get<int>(), 2);
        // The time in the file must read back as exactly the instant held in memory; a format that
        // dropped part of it would make the two differ.
        QCOMPARE(ServerValues::parseIso(QString::fromStdString(meta["last_sync"].get<std::string>())), p.lastSync());
        std::vector<std::string> metaKeys;
        for (const auto &item : meta.items())
            metaKeys.push_back(item.key());
        // Json is an ordered type, so the keys come out as they stand in the file and this
        // comparison fixes their order, not just their presence.
        QCOMPARE(metaKeys,
                 (std::vector<std::string>{"last_sync", "products", "partners", "pricelists", "origin_server", "origin_db"}));
        QVERIFY(meta["origin_server"] == Json(srv.server.baseUrl()));
        QVERIFY(meta["origin_db"] == Json("ventas"));
    }

    // A false picture, or the word false with blanks around it, is stored as "".
    void picturesMadeSafe()
    {
        brixtest::SessionServerOptions options;
        options.legacyProductImages = true;
        brixtest::SessionServer srv(options);
        srv.server.createRecord("res.partner", Json{{"name", "Cliente"}, {"customer_rank", 1}});
        const int none = srv.server.createRecord("product.product", Json{{"name", "A"}, {"image_small", false}});
        // Mixed blanks, a line break and capitals: the word has to be recognised after trimming
        // and without regard to case. The third product shows that trimming also applies to a real
        // value, which loses the blanks at both ends.
        const int word = srv.server.createRecord("product.product", Json{{"name", "B"}, {"image_small", "  FALSE \n"}});
        const int real = srv.server.createRecord("product.product", Json{{"name", "C"}, {"image_small", " iVBORw0= "}});
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        QVERIFY(h.provider->hasProductImageSmall());
        QVERIFY((*h.provider->offlineProduct(none))["image_small"] == Json(""));
        QVERIFY((*h.provider->offlineProduct(word))["image_small"] == Json(""));
        QVERIFY((*h.provider->offlineProduct(real))["image_small"] == Json("iVBORw0="));
        QVERIFY(!(*h.provider->offlineProduct(real)).contains("image_medium"));
    }

    // A failure after the product pages leaves files, memory and the last download as they were.
    void failureMidwayStoresNothing()
    {
        brixtest::SessionServer srv;
        seedCatalog(srv.server, 5, 3);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        SalesSessionProvider &p = *h.provider;
        // Taken as raw bytes before the failing download, so that even a rewrite with equivalent
        // content but different text would be noticed.
        const QByteArray before = fileBytes(offlineDir(h) + "/products.json");
        const QByteArray metaBefore = fileBytes(offlineDir(h) + "/meta.json");
        const auto lastSync = p.lastSync();

        // The sixth product makes a wrong store visible: if the pages already received were kept,
        // the file and the count of 5 would change.
        srv.server.createRecord("product.product", Json{{"name", "Nuevo"}});
        // Products are read before partners, so failing the partner read stops the download when
        // it already holds complete product data.
        srv.server.addFault("res.partner/search_read", standin::Fault::rpcError("odoo.exceptions.UserError", "Sin acceso"));
        // Moves the test clock, so a last download time wrongly set by the failed run would differ
        // from the saved one.
        h.advance(60);
        QSignalSpy spy(&p, &SalesSessionProvider::changed);
        const QString failure = failureOf(p.syncOfflineMasterData());
        QVERIFY2(failure.contains("Sin acceso"), qPrintable(failure));
        QCOMPARE(spy.count(), 2); // start and end
        QVERIFY(!p.syncingMasterData());
        QCOMPARE(fileBytes(offlineDir(h) + "/products.json"), before);
        QCOMPARE(fileBytes(offlineDir(h) + "/meta.json"), metaBefore);
        QCOMPARE(p.offlineProductsCount(), qsizetype(5));
        QCOMPARE(p.lastSync(), lastSync);
    }

    // A full disk (a file's ".tmp" leads to /dev/full, whose writes fail with ENOSPC) fails the
    // download with the reason. Before meta.json no file changes; meta.json that cannot follow
    // the new files is removed. Memory and the last download stay as they were.
    void fullDiskFailsTheDownload_data()
    {
        QTest::addColumn<QString>("file");
        // True where the failure comes after the new data files have taken their places, so the
        // old contents are expected to be gone; false where the old files must survive byte for
        // byte.
        QTest::addColumn<bool>("filesReplaced");
        QTest::newRow("products.json") << "products.json" << false;
        QTest::newRow("pricelists.json") << "pricelists.json" << false;
        QTest::newRow("meta.json") << "meta.json" << true;
    }
    void fullDiskFailsTheDownload()
    {
        QFETCH(QString, file);
        QFETCH(bool, filesReplaced);
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full on this system");
        brixtest::SessionServer srv;
        seedCatalog(srv.server, 5, 3);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        SalesSessionProvider &p = *h.provider;
        const QString dir = offlineDir(h);
        const QByteArray products = fileBytes(dir + "/products.json");
        const QByteArray pricelists = fileBytes(dir + "/pricelists.json");
        const QByteArray meta = fileBytes(dir + "/meta.json");
        const auto lastSync = p.lastSync();

        // A new product and a new price list make both files differ from the old ones if they are
        // replaced. No partner is added, so partners.json would look the same either way and is
        // not compared.
        srv.server.createRecord("product.product", Json{{"name", "Nuevo"}});
        srv.server.createRecord("product.pricelist", Json{{"name", "Nueva"}});
        // The link has to be made after the sign-in has settled, as the first download writes
        // through the same temporary names and must succeed to give the test its starting copy.
        QVERIFY(QFile::link("/dev/full", dir + "/" + file + ".tmp"));
        h.advance(60);
        const QString failure = failureOf(p.syncOfflineMasterData());
        QVERIFY2(failure.contains("no hay espacio en el disco") && failure.contains(file), qPrintable(failure));
        QVERIFY(!p.syncingMasterData());
        // Compares two booleans: "unchanged" must be the opposite of filesReplaced. The meta.json
        // row thus demands that the contents really did change.
        QCOMPARE(fileBytes(dir + "/products.json") == products, !filesReplaced);
        QCOMPARE(fileBytes(dir + "/pricelists.json") == pricelists, !filesReplaced);
        if (filesReplaced)
            QVERIFY(!QFile::exists(dir + "/meta.json"));
        else
            QCOMPARE(fileBytes(dir + "/meta.json"), meta);
        // exists() follows links, so it is false for a link whose target is missing; isSymLink()
        // covers that case. Together they require that neither a temporary file nor the planted
        // link stays behind.
        for (const char *name : {"products.json", "partners.json", "pricelists.json", "meta.json"})
            QVERIFY2(!QFileInfo::exists(dir + "/" + name + ".tmp") && !QFileInfo(dir + "/" + name + ".tmp").isSymLink(), name);
        // Memory must still show 5 products even in the meta.json row, where products.json on disk
        // has already been replaced.
        QCOMPARE(p.offlineProductsCount(), qsizetype(5));
        QCOMPARE(p.lastSync(), lastSync);
    }

    // Answers that cannot make a whole copy fail the download; the stored copy stays as it was.
    void unusableAnswerStoresNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("failure"); // a part of the message
        // Product reads expected from the failing download alone. It tells at which step the
        // answer was refused: 0 when the product count is bad, 1 when the first page is, 2 when
        // the products were complete and the partners failed.
        QTest::addColumn<int>("productPages");
        // A thousand nested arrays: well-formed JSON that is refused because of its depth, not its
        // syntax.
        const std::string deep = std::string(1000, '[') + std::string(1000, ']');
        QTest::newRow("deep row") << "product.product/search_read"
                                  << QString::fromStdString(R"([{"id":1,"name":"x","deep":)" + deep + "}]")
                                  << "Respuesta no válida desde BRIXALON" << 1;
        QTest::newRow("row not an object") << "product.product/search_read"
                                           << "[1]"
                                           << "product.product" << 1;
        QTest::newRow("partner row not an object") << "res.partner/search_read"
                                                   << "[\"x\"]"
                                                   << "res.partner" << 2;
        QTest::newRow("count -1") << "product.product/search_count"
                                  << "-1"
                                  << "product.product" << 0;
        // A valid JSON number, but a floating-point one far beyond the range of a 64-bit integer.
        QTest::newRow("count 1e308") << "product.product/search_count"
                                     << "1e308"
                                     << "product.product" << 0;
        // The largest unsigned 64-bit value; read as a signed one it would not fit. It is the
        // partner count that is bad here, so both product pages have been fetched by then.
        QTest::newRow("count 2^64-1") << "res.partner/search_count"
                                      << "18446744073709551615"
                                      << "res.partner" << 2;
        // The pages end at the first short one, whatever the count said.
        QTest::newRow("count far too high") << "product.product/search_count"
                                            << "100000000"
                                            << "product.product" << 3;
    }
    void unusableAnswerStoresNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, result);
        QFETCH(QString, failure);
        QFETCH(int, productPages);
        brixtest::SessionServer srv;
        // 600 products are two full pages. With the count of 100000000 the reads at 0 and 300 come
        // back full and the one at 600 comes back empty, which makes the 3 reads expected in that
        // row.
        seedCatalog(srv.server, 600, 3);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        SalesSessionProvider &p = *h.provider;
        const QByteArray products = fileBytes(offlineDir(h) + "/products.json");
        const QByteArray partners = fileBytes(offlineDir(h) + "/partners.json");
        const QByteArray meta = fileBytes(offlineDir(h) + "/meta.json");
        const auto lastSync = p.lastSync();
        // The sign-in's own download has already made product reads, so they are subtracted below
        // to count just those of the failing one.
        const auto before = srv.server.requestsTo("product.product/search_read").size();

        // The bad result is wrapped in a correct JSON-RPC reply with status 200, so the failure
        // must come from checking the content and not from the transport.
        srv.server.addFault(target.toStdString(),
                            standin::Fault::httpStatus(200, R"({"jsonrpc":"2.0","id":1,"result":)" + result.toStdString() + "}",
                                                       "application/json"));
        h.advance(60);
        const QString message = failureOf(p.syncOfflineMasterData());
        QVERIFY2(message.contains(failure), qPrintable(message));
        QVERIFY(!p.syncingMasterData());
        QCOMPARE(int(srv.server.requestsTo("product.product/search_read").size() - before), productPages);
        QCOMPARE(fileBytes(offlineDir(h) + "/products.json"), products);
        QCOMPARE(fileBytes(offlineDir(h) + "/partners.json"), partners);
        QCOMPARE(fileBytes(offlineDir(h) + "/meta.json"), meta);
        QCOMPARE(p.offlineProductsCount(), qsizetype(600));
        QCOMPARE(p.lastSync(), lastSync);
    }

    // A second provider on the same home and secrets plays the next program start. It never signs
    // in here, so the rows it shows must come from the files the first one wrote.
    void startUpLoadsTheCopy()
    {
        brixtest::SessionServer srv;
        const Catalog catalog = seedCatalog(srv.server, 4, 3);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        const auto lastSync = h.provider->lastSync();

        SalesSessionProvider later(h.secrets, [&h] { return h.now; });
        QVERIFY(!later.offlineLoaded());
        brixtest::await(later.init());
        QVERIFY(later.offlineLoaded());
        QVERIFY(later.hasOfflineData());
        QCOMPARE(later.offlineProductsCount(), qsizetype(4));
        QCOMPARE(later.offlineCustomersCount(), qsizetype(3));
        QCOMPARE(later.offlinePricelistsCount(), qsizetype(2));
        QCOMPARE(later.lastSync(), lastSync);
        QVERIFY((*later.offlinePartner(catalog.partners[1]))["name"] == Json("Cliente 1"));
        // The seeded code is "P2"; finding it as "p2" shows that the lookup by code ignores case.
        QCOMPARE(later.offlineIndex().productIdsByCode("p2"), std::vector<qint64>{catalog.products[2]});
        QVERIFY(later.canWorkOffline());
    }

    // Damaged details do not spoil the load: a date that cannot be read leaves lastSync empty, an
    // id stored as the text "7" is found as 7, and a row without an id still counts, giving 2
    // customers. There is no products.json, so hasOfflineData() stays false.
    void startUpWithUnreadableLastSync()
    {
        brixtest::SessionHarness h;
        writeJson(offlineDir(h) + "/meta.json", Json{{"last_sync", "ayer"}, {"products", 0}});
        writeJson(offlineDir(h) + "/partners.json",
                  Json::array({Json{{"id", "7"}, {"name", "Texto"}}, Json{{"name", "Sin id"}}}));
        brixtest::await(h.provider->init());
        QVERIFY(!h.provider->lastSync().has_value());
        QCOMPARE(h.provider->offlineCustomersCount(), qsizetype(2));
        QVERIFY(h.provider->offlinePartner(7).has_value());
        QVERIFY(!h.provider->hasOfflineData());
    }

    // At most one automatic attempt per 15 minutes since the last attempt and since the last
    // finished download; a sign-in forces one.
    void refreshThrottle()
    {
        brixtest::SessionServer srv;
        seedCatalog(srv.server, 2, 2);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        SalesSessionProvider &p = *h.provider;
        // Each download asks for the product count once, so the number of these requests stands
        // for the number of attempts, including those that fail.
        const auto downloads = [&srv] { return srv.count("product.product/search_count"); };
        QCOMPARE(downloads(), size_t(1));

        // 899 seconds is one short of 15 minutes and must not start a download; the next second
        // reaches 900, which does. The limit itself is therefore already due.
        h.advance(899);
        brixtest::await(SalesSessionProviderTestAccess::maybeAutoSyncOfflineMasterData(p));
        QCOMPARE(downloads(), size_t(1));
        h.advance(1);
        brixtest::await(SalesSessionProviderTestAccess::maybeAutoSyncOfflineMasterData(p));
        QCOMPARE(downloads(), size_t(2));

        // A failed attempt also waits 15 minutes from itself.
        h.advance(900);
        srv.server.addFault("product.product/search_count", standin::Fault::rpcError("odoo.exceptions.UserError", "caído"));
        const auto failedAt = h.now;
        brixtest::await(SalesSessionProviderTestAccess::maybeAutoSyncOfflineMasterData(p));
        // The attempt is dated although it failed, otherwise a server in trouble would be asked
        // again at each opportunity.
        QCOMPARE(p.lastMasterAutoSyncAttemptAt(), std::optional<QDateTime>(failedAt));
        QCOMPARE(downloads(), size_t(3));
        h.advance(899);
        brixtest::await(SalesSessionProviderTestAccess::maybeAutoSyncOfflineMasterData(p));
        QCOMPARE(downloads(), size_t(3));
        // Still 899 seconds after the failed attempt, so only the force argument can explain the
        // fourth download.
        brixtest::await(SalesSessionProviderTestAccess::maybeAutoSyncOfflineMasterData(p, true));
        QCOMPARE(downloads(), size_t(4));

        // The online check offers the refresh once it is due.
        h.advance(900);
        brixtest::await(p.forceCheckOnline());
        QCOMPARE(downloads(), size_t(5));
        // The clock has not moved since the check that started the fifth download, so a second
        // check must not add another.
        brixtest::await(p.forceCheckOnline());
        QCOMPARE(downloads(), size_t(5));
    }

    // A download that outlives its sign-in stores nothing, and a second call while one runs
    // returns at once without a notification.
    void downloadOutlivingItsSignIn_data()
    {
        QTest::addColumn<bool>("signInElsewhere");
        QTest::newRow("sign-out") << false;
        QTest::newRow("sign-in to another server") << true;
    }
    void downloadOutlivingItsSignIn()
    {
        QFETCH(bool, signInElsewhere);
        brixtest::SessionServer srv;
        seedCatalog(srv.server, 3, 2);
        brixtest::SessionServer other;
        seedCatalog(other.server, 1, 1);
        // The other server's own sign-in download fails, so only the first one could write.
        other.server.addFault("product.product/search_count",
                              standin::Fault::rpcError("odoo.exceptions.UserError", "x").always());
        // Meant for one request, unlike the always() fault above: it spoils the sign-in's
        // download, while the count of the later explicit download must succeed for that one to
        // reach its page read.
        srv.server.addFault("product.product/search_count", standin::Fault::rpcError("odoo.exceptions.UserError", "x"));
        brixtest::SessionHarness h;
        signInAndSettle(h, srv); // the sign-in's own download fails
        SalesSessionProvider &p = *h.provider;
        // No copy may exist at this point, so any products.json found later could only have been
        // written by the download under test.
        QVERIFY(!QFile::exists(offlineDir(h) + "/products.json"));

        srv.server.addFault("product.product/search_read", standin::Fault::delay(400));
        QString failure;
        bool done = false;
        const auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await p.syncOfflineMasterData();
            } catch (const BrixalonException &e) {
                failure = e.message;
            }
            done = true;
        };
        auto download = run();
        // Waits until the page request has reached the server, so the session changes while the
        // download is truly waiting for an answer.
        QVERIFY(brixtest::waitUntil([&] { return srv.count("product.product/search_read") == 1; }));
        QSignalSpy spy(&p, &SalesSessionProvider::changed);
        // The first download is still held on its page, so this call meets one in progress. The
        // spy was attached after that download's start notice and must stay at 0.
        brixtest::await(p.syncOfflineMasterData());
        QCOMPARE(spy.count(), 0);

        if (signInElsewhere)
            brixtest::await(p.login(other.config()));
        else
            brixtest::await(p.logout());
        QVERIFY(brixtest::waitUntil([&] { return done; }));
        QCOMPARE(failure, QString("Cliente BRIXALON no inicializado."));
        // After signing in elsewhere, that session's own download may still be running, so the
        // flag is awaited before the final state is checked.
        QVERIFY(brixtest::waitUntil([&] { return !p.syncingMasterData(); }));
        // Leaves time for a late write to appear before checking that there is none.
        brixtest::quietFor(100);
        QVERIFY(!QFile::exists(offlineDir(h) + "/products.json"));
        QCOMPARE(p.offlineProductsCount(), qsizetype(0));
        QVERIFY(!p.syncingMasterData());
        if (signInElsewhere) {
            // Lifts the lasting fault, so a download under the new session can finish. Its single
            // product shows that the abandoned download did not block later ones.
            other.server.clearFaults();
            brixtest::await(p.syncOfflineMasterData());
            QCOMPARE(p.offlineProductsCount(), qsizetype(1));
        }
    }

    // A session that goes while a call waits on the server ends it: nothing keeps the call's
    // connection, nor the network thread under it, past the session.
    void callsEndWithTheirSession_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("download waiting on a page") << true;
        QTest::newRow("sign-in waiting on its answer") << false;
    }
    void callsEndWithTheirSession()
    {
        QFETCH(bool, download);
        brixtest::SessionServer srv;
        seedCatalog(srv.server, 3, 2);
        // Taken before the harness exists, as the level the count must come back to at the end.
        const int before = networkThreads();
        brixtest::SessionHarness h;
        bool done = false;
        // The task is taken by value so that the coroutine owns the call for as long as it waits.
        // Either ending, normal or by exception, sets done.
        const auto run = [&](QCoro::Task<void> call) -> QCoro::Task<void> {
            try {
                co_await std::move(call);
            } catch (const BrixalonException &) { }
            done = true;
        };
        // The answer would come long after every wait of this test.
        const standin::Fault stall = standin::Fault::delay(600000);
        QCoro::Task<void> call;
        if (download) {
            // Failing the count keeps the sign-in's download from reaching a page read, so the
            // stall set afterwards hits the explicit download and the request count of 1 is its
            // own.
            srv.server.addFault("product.product/search_count", standin::Fault::rpcError("odoo.exceptions.UserError", "x"));
            signInAndSettle(h, srv);
            srv.server.addFault("product.product/search_read", stall);
            call = run(h.provider->syncOfflineMasterData());
            QVERIFY(brixtest::waitUntil([&] { return srv.count("product.product/search_read") == 1; }));
        } else {
            srv.server.addFault("/web/session/authenticate", stall);
            call = run(h.provider->login(srv.config()));
            QVERIFY(brixtest::waitUntil([&] { return srv.count("/web/session/authenticate") == 1; }));
        }
        // Shows that the waiting call does hold a network thread; without this the final
        // comparison could succeed with nothing to clean up.
        QVERIFY(networkThreads() > before);

        // Destroys the session while the call is suspended. The call must then finish by itself,
        // long before the stalled answer would arrive.
        h.provider.reset();
        brixtest::settle();
        QVERIFY(done);
        // The thread leaves once its manager is gone, a moment after.
        QVERIFY(brixtest::waitUntil([&] { return networkThreads() == before; }));
    }

    // The start-up load runs off the event loop; whoever asks for offline rows meanwhile gets
    // the whole copy once it is in.
    void askingDuringTheStartUpLoadWaitsForIt()
    {
        brixtest::SessionServer srv;
        // 90 products exceed the 80 rows that an unfiltered list returns, so the last one can only
        // be reached by searching or by its id.
        const Catalog catalog = seedCatalog(srv.server, 90, 3);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);

        SalesSessionProvider later(h.secrets, [&h] { return h.now; });
        PoolHold hold; // the load waits for a worker thread until released
        auto starting = later.init();
        QVERIFY(!later.offlineLoaded());
        // All four requests start while the load is still held back. Answering them from the rows
        // present now would give empty results instead of waiting for the copy.
        auto products = later.listProducts("");
        auto found = later.listProducts("Producto 89");
        auto customers = later.listCustomers("");
        auto detail = later.getProductDetail(catalog.products[89]);
        hold.release();
        brixtest::await(std::move(starting));
        QVERIFY(later.offlineLoaded());

        const std::vector<ProductListRow> byName = brixtest::await(std::move(products));
        QCOMPARE(byName.size(), std::size_t(80));
        QCOMPARE(byName.front().id(), std::optional<qint64>(catalog.products[0]));
        // The same list asked for after the load must match in content and order, so waiting
        // callers get no partial or differently sorted view.
        QCOMPARE(idsOf(byName), idsOf(brixtest::await(later.listProducts(""))));
        QCOMPARE(idsOf(brixtest::await(std::move(found))), QList<qint64>{catalog.products[89]});
        QCOMPARE(brixtest::await(std::move(customers)).size(), std::size_t(3));
        QCOMPARE(brixtest::await(std::move(detail)).name(), QStringLiteral("Producto 89"));
    }

    // Once the files of a finished download are being written, a sign-out changes nothing: the
    // files and the memory both end with the whole new copy, also for the next start.
    void signOutDuringTheWriteKeepsOneWholeCopy()
    {
        brixtest::SessionServer srv;
        seedCatalog(srv.server, 3, 2);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        SalesSessionProvider &p = *h.provider;
        QCOMPARE(p.offlineProductsCount(), qsizetype(3));

        PoolHold hold; // the write waits for a worker thread until released
        auto storing = storeNewCopy(p);
        QCOMPARE(p.offlineProductsCount(), qsizetype(3)); // the previous copy until the new one is whole
        // The sign-out runs to its end while the write is still queued behind the held pool, which
        // puts it between the start of the storing and the replacing of the files.
        brixtest::await(p.logout());
        hold.release();
        brixtest::await(std::move(storing));

        QCOMPARE(p.offlineProductsCount(), qsizetype(5));
        QCOMPARE(p.offlineCustomersCount(), qsizetype(4));
        QCOMPARE(p.offlinePricelistsCount(), qsizetype(1));
        // Barcode "9904" belongs to the fifth new product, 1000 + 4, so the lookup index was
        // replaced together with the rows.
        QCOMPARE(p.offlineIndex().productIdByBarcode("9904"), std::optional<qint64>(1004));
        QCOMPARE(readJson(offlineDir(h) + "/products.json").size(), std::size_t(5));
        QCOMPARE(readJson(offlineDir(h) + "/partners.json").size(), std::size_t(4));
        QCOMPARE(readJson(offlineDir(h) + "/pricelists.json").size(), std::size_t(1));
        const Json meta = readJson(offlineDir(h) + "/meta.json");
        QCOMPARE(meta["products"].get<int>(), 5);
        QCOMPARE(meta["partners"].get<int>(), 4);
        QCOMPARE(ServerValues::parseIso(QString::fromStdString(meta["last_sync"].get<std::string>())), p.lastSync());

        // A fresh provider reads the files alone, confirming that the next start finds the same
        // copy as the memory checked above.
        SalesSessionProvider later(h.secrets, [&h] { return h.now; });
        brixtest::await(later.init());
        QCOMPARE(later.offlineProductsCount(), qsizetype(5));
        QCOMPARE(later.offlineCustomersCount(), qsizetype(4));
        QVERIFY(later.offlinePartner(2003).has_value());
    }

    // Clearing while a download's files are being written waits for them, then removes them.
    void clearDuringTheWriteLeavesNothing()
    {
        brixtest::SessionHarness h;
        brixtest::await(h.provider->init());
        SalesSessionProvider &p = *h.provider;
        PoolHold hold;
        auto storing = storeNewCopy(p);
        // Begun while the write is still pending, and both tasks are awaited only after the
        // release. If clearing did not wait its turn, the write would put the files back after
        // their removal.
        auto clearing = p.clearOfflineData();
        hold.release();
        brixtest::await(std::move(storing));
        brixtest::await(std::move(clearing));
        QCOMPARE(p.offlineProductsCount(), qsizetype(0));
        QCOMPARE(p.offlineCustomersCount(), qsizetype(0));
        for (const char *file : {"products.json", "partners.json", "pricelists.json", "meta.json"})
            QVERIFY2(!QFile::exists(offlineDir(h) + "/" + file), file);
    }

    // Clearing also drops quotations not yet sent, so one is queued first to make both the pending
    // count and offline_quotes.json part of the check.
    void clearRemovesCopyAndQueue()
    {
        brixtest::SessionServer srv;
        const Catalog catalog = seedCatalog(srv.server, 2, 2);
        brixtest::SessionHarness h;
        signInAndSettle(h, srv);
        SalesSessionProvider &p = *h.provider;
        brixtest::await(p.createOfflineQuotation(catalog.partners[0], "Cliente 0"));
        QCOMPARE(p.offlinePendingCount(), 1);
        const auto attempt = p.lastMasterAutoSyncAttemptAt();

        QSignalSpy spy(&p, &SalesSessionProvider::changed);
        brixtest::await(p.clearOfflineData());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(p.offlineProductsCount(), qsizetype(0));
        QCOMPARE(p.offlineCustomersCount(), qsizetype(0));
        QCOMPARE(p.offlinePricelistsCount(), qsizetype(0));
        QCOMPARE(p.offlinePendingCount(), 0);
        QVERIFY(!p.offlineProduct(catalog.products[0]).has_value());
        QVERIFY(!p.lastSync().has_value());
        // An emptied copy still counts as loaded. The time of the last automatic attempt is kept
        // as well, so clearing does not by itself make a new automatic download due.
        QVERIFY(p.offlineLoaded());
        QCOMPARE(p.lastMasterAutoSyncAttemptAt(), attempt);
        for (const char *file : {"products.json", "partners.json", "pricelists.json", "offline_quotes.json", "meta.json"})
            QVERIFY2(!QFile::exists(offlineDir(h) + "/" + file), file);
    }
};

// Runs the tests under a QCoreApplication, giving coroutines and timers an event loop without
// needing a display. The moc include below is required because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TstOfflineDownload)
#include "tst_offline_download.moc"
