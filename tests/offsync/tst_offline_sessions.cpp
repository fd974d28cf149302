// Whose local data it is: quotations made by one user on one server and database upload only
// in that user's sign-in there, with that user as salesperson; another server's copy is not
// used until that server's own download replaces it. Two stand-ins with different data.
#include "offsync_fixture.h"

#include "services/server_values.h"

#include <QTest>

using namespace offsync;

namespace {

// Server A: databases "ventas" and "acme" (one store for both), users ana and pedro.
// Server B: database "ventas", user ana, other products and customers under the same ids.
struct TwoServers {
    TwoServers() : a(optionsA())
    {
        catalogA = seedCatalog(a.server, 3, 2);
        pedro = a.server.createRecord("res.users", Json{{"name", "Pedro Vendedor"}, {"login", "pedro"}});
        standin::User user;
        user.uid = pedro;
        user.login = "pedro";
        user.password = "clave";
        user.name = "Pedro Vendedor";
        a.server.addUser("ventas", user);

        const int uom = b.server.createRecord("uom.uom", Json{{"name", "Unidad"}});
        for (const char *name : {"Azúcar blanca 2 kg", "Arroz 5 lb", "Café molido"})
            productsB.push_back(b.server.createRecord("product.product", Json{{"name", name}, {"uom_id", uom}}));
        for (const char *name : {"Pulpería La Bendición", "Abarrotería Central", "Tienda Don Juan"})
            partnersB.push_back(b.server.createRecord("res.partner", Json{{"name", name}, {"customer_rank", 1}}));
        b.server.createRecord("product.pricelist", Json{{"name", "Detalle"}});
    }

    static brixtest::SessionServerOptions optionsA()
    {
        brixtest::SessionServerOptions options;
        options.databases = {"ventas", "acme"};
        return options;
    }

    static BrixalonConnectionConfig signIn(const brixtest::SessionServer &srv, const QString &db, const QString &login)
    {
        return BrixalonConnectionConfig{.baseUrl = QString::fromStdString(srv.server.baseUrl()),
                                        .db = db,
                                        .login = login,
                                        .password = QStringLiteral("clave"),
                                        .manualDb = true};
    }

    // Signs in and waits for the download the sign-in starts (the clock moves, so the attempt
    // is told from the one before).
    void signInAndSettle(const BrixalonConnectionConfig &config)
    {
        h.advance(60);
        const QDateTime attempt = h.now;
        brixtest::await(h.provider->login(config));
        QVERIFY(brixtest::waitUntil(
            [&] { return h.provider->lastMasterAutoSyncAttemptAt() == attempt && !h.provider->syncingMasterData(); }));
    }

    // ana on A's "ventas" makes two quotations for A's first customer and product, then signs out.
    std::vector<QString> queueTwoAndSignOut()
    {
        signInAndSettle(signIn(a, "ventas", "ana"));
        std::vector<QString> ids;
        for (int i = 0; i < 2; ++i) {
            const QString id = brixtest::await(h.provider->createOfflineQuotation(catalogA.partners[0], "Cliente 0"));
            OfflineQuotation record = *h.provider->getOfflineQuotation(id);
            record.lines.push_back(OfflineQuotationLine::fromJson(
                Json{{"product_id", catalogA.products[0]}, {"product_name", "Producto 0"}, {"qty", 2.0}, {"price_unit", 10.5}}));
            brixtest::await(h.provider->saveOfflineQuotation(record));
            ids.push_back(id);
        }
        brixtest::await(h.provider->logout());
        return ids;
    }

    size_t ordersWithRef(const brixtest::SessionServer &srv, const QString &localId) const
    {
        return srv.server
            .search("sale.order", Json::array({Json::array({"client_order_ref", "=", ("OFFLINE-" + localId).toStdString()})}))
            .size();
    }

    // Every order A was asked to create came from ana's records: her, A's customer and product.
    void checkCreatesOnA(size_t expected) const
    {
        const auto creates = a.server.requestsTo("sale.order/create");
        QCOMPARE(creates.size(), expected);
        for (const auto &create : creates) {
            const Json values = create.params()["args"][0];
            QVERIFY(values["user_id"] == Json(a.uid));
            QVERIFY(values["partner_id"] == Json(catalogA.partners[0]));
            QVERIFY(values["order_line"][0][2]["product_id"] == Json(catalogA.products[0]));
        }
    }

    brixtest::SessionServer a;
    brixtest::SessionServer b;
    Catalog catalogA;
    int pedro = 0;
    std::vector<int> productsB;
    std::vector<int> partnersB;
    brixtest::SessionHarness h;
};

} // namespace

class TstOfflineSessions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queueAndCopyBelongToTheirSession_data()
    {
        QTest::addColumn<QString>("second"); // the sign-in after ana's
        QTest::addColumn<bool>("downloadFails"); // that sign-in's download of the copy
        for (const char *second : {"same user", "other user", "other server", "other database"})
            for (const bool fails : {false, true})
                QTest::addRow("%s, download %s", second, fails ? "failing" : "ok") << QString(second) << fails;
    }
    void queueAndCopyBelongToTheirSession()
    {
        QFETCH(QString, second);
        QFETCH(bool, downloadFails);
        TwoServers s;
        SalesSessionProvider &p = *s.h.provider;
        const std::vector<QString> ids = s.queueTwoAndSignOut();
        std::vector<Json> before;
        for (const QString &id : ids)
            before.push_back(p.getOfflineQuotation(id)->toJson());
        s.a.server.clearLog();

        const bool sameUser = second == "same user";
        const bool sameServer = sameUser || second == "other user";
        brixtest::SessionServer &target = second == "other server" ? s.b : s.a;
        if (downloadFails)
            target.server.addFault("product.product/search_count",
                                   standin::Fault::rpcError("odoo.exceptions.AccessError", "No").always());
        const BrixalonConnectionConfig config = second == "other user"       ? TwoServers::signIn(s.a, "ventas", "pedro")
                                                : second == "other server"   ? TwoServers::signIn(s.b, "ventas", "ana")
                                                : second == "other database" ? TwoServers::signIn(s.a, "acme", "ana")
                                                                             : TwoServers::signIn(s.a, "ventas", "ana");
        s.signInAndSettle(config);

        s.checkCreatesOnA(sameUser ? 2 : 0);
        QCOMPARE(s.b.count("sale.order/create"), size_t(0));
        for (size_t i = 0; i < ids.size(); ++i) {
            const OfflineQuotation record = *p.getOfflineQuotation(ids[i]);
            QCOMPARE(p.isOfflineQuotationOfOtherSession(record), !sameUser);
            if (sameUser)
                QCOMPARE(record.status, QString("synced"));
            else
                QVERIFY2(record.toJson() == before[i], record.toJson().dump().c_str());
        }
        QCOMPARE(p.offlinePendingCount(), sameUser ? 0 : 2);

        // The copy: the same server keeps its own; another server's is withheld until its own
        // download is stored, which for B holds B's customers.
        const bool withheld = !sameServer && downloadFails;
        QCOMPARE(p.offlineCopyWithheld(), withheld);
        QCOMPARE(p.hasOfflineData(), !withheld);
        QCOMPARE(p.canWorkOffline(), !withheld);
        QCOMPARE(p.offlinePricelistsCount() == 0, withheld);
        if (withheld) {
            QCOMPARE(p.offlineCustomersCount(), 0);
            QVERIFY(!p.offlinePartner(s.catalogA.partners[0]));
        } else if (second == "other server") {
            QCOMPARE(p.offlinePartner(s.partnersB[0])->value("name", ""), std::string("Pulpería La Bendición"));
        } else {
            QCOMPARE(p.offlinePartner(s.catalogA.partners[0])->value("name", ""), std::string("Cliente 0"));
        }
        // Nor does a new local quotation take a price list from the withheld copy.
        if (withheld)
            QVERIFY(!p.getOfflineQuotation(brixtest::await(p.createOfflineQuotation(s.catalogA.partners[0], "Cliente 0")))
                         ->pricelistId);

        // ana's own sign-in on A's "ventas" uploads each of her records exactly once.
        brixtest::await(p.logout());
        target.server.clearFaults();
        s.signInAndSettle(TwoServers::signIn(s.a, "ventas", "ana"));
        for (const QString &id : ids) {
            QCOMPARE(s.ordersWithRef(s.a, id), size_t(1));
            QCOMPARE(s.ordersWithRef(s.b, id), size_t(0));
            QCOMPARE(p.getOfflineQuotation(id)->status, QString("synced"));
            QVERIFY(!p.isOfflineQuotationOfOtherSession(*p.getOfflineQuotation(id)));
        }
        s.checkCreatesOnA(2);
        QVERIFY(s.b.server.records("sale.order").empty());
        QVERIFY(!p.offlineCopyWithheld());
        QCOMPARE(p.offlinePartner(s.catalogA.partners[0])->value("name", ""), std::string("Cliente 0"));
    }

    // Files of an older version say nothing of their origin: the next sign-in takes the queue
    // and the copy as its own, once, and writes that down; later sign-ins elsewhere, and a
    // restart, keep them apart.
    void olderFilesAreTheNextSignInsOnce()
    {
        TwoServers s;
        writeJson(offlineDir(s.h) + "/partners.json",
                  Json::array({Json{{"id", s.catalogA.partners[0]}, {"name", "Cliente 0"}, {"display_name", "Cliente 0"}}}));
        writeJson(offlineDir(s.h) + "/products.json",
                  Json::array({Json{{"id", s.catalogA.products[0]}, {"name", "Producto 0"}, {"display_name", "Producto 0"}}}));
        writeJson(offlineDir(s.h) + "/meta.json",
                  Json{{"last_sync", "2026-03-01T18:00:00.000"}, {"products", 1}, {"partners", 1}});
        writeJson(offlineDir(s.h) + "/offline_quotes.json",
                  Json::array({Json{
                      {"local_id", "OFQ-1-0001"},
                      {"status", "pending"},
                      {"partner_id", s.catalogA.partners[0]},
                      {"lines", Json::array({Json{{"product_id", s.catalogA.products[0]}, {"qty", 1}, {"price_unit", 2}}})}}}));
        SalesSessionProvider &p = *s.h.provider;
        brixtest::await(p.init());
        QVERIFY(p.hasOfflineData());

        // pedro's sign-in on A takes both; its download fails, so the old copy stays in use.
        s.a.server.addFault("product.product/search_count",
                            standin::Fault::rpcError("odoo.exceptions.AccessError", "No").always());
        s.signInAndSettle(TwoServers::signIn(s.a, "ventas", "pedro"));
        QVERIFY(s.a.server.requestsTo("sale.order/create").at(0).params()["args"][0]["user_id"] == Json(s.pedro));
        const OfflineQuotation claimed = *p.getOfflineQuotation("OFQ-1-0001");
        QCOMPARE(claimed.status, QString("synced"));
        QCOMPARE(claimed.origin->uid, qint64(s.pedro));
        QVERIFY(readJson(offlineDir(s.h) + "/offline_quotes.json")[0].value("origin_uid", Json()) == Json(s.pedro));
        const Json meta = readJson(offlineDir(s.h) + "/meta.json");
        QVERIFY(meta.value("origin_server", Json()) == Json(s.a.server.baseUrl()));
        QVERIFY(meta.value("origin_db", Json()) == Json("ventas"));
        QVERIFY(meta.value("last_sync", Json()) == Json("2026-03-01T18:00:00.000"));
        QVERIFY(!p.offlineCopyWithheld());
        QCOMPARE(p.offlineCustomersCount(), 1);
        const QString waiting = brixtest::await(p.createOfflineQuotation(s.catalogA.partners[0], "Cliente 0"));
        brixtest::await(p.logout());

        // ana on B: A's copy is withheld, pedro's record waits and is refused by name.
        s.b.server.addFault("product.product/search_count",
                            standin::Fault::rpcError("odoo.exceptions.AccessError", "No").always());
        s.signInAndSettle(TwoServers::signIn(s.b, "ventas", "ana"));
        QVERIFY(p.offlineCopyWithheld());
        QCOMPARE(p.offlineCustomersCount(), 0);
        QVERIFY(!p.lastSync());
        QCOMPARE(failureOf(p.syncOneOfflineQuotation(waiting)),
                 QString("Esta cotización se hizo en otra sesión (usuario pedro en %1 (base ventas)); se enviará cuando ese "
                         "usuario vuelva a iniciar sesión allí.")
                     .arg(QString::fromStdString(s.a.server.baseUrl())));
        QCOMPARE(s.b.count("sale.order/search_read") + s.b.count("sale.order/create"), size_t(0));
        QCOMPARE(p.getOfflineQuotation(waiting)->status, QString("pending"));
        QVERIFY(!p.getOfflineQuotation(waiting)->syncError);

        // A restart still knows whose everything is.
        SalesSessionProvider later(s.h.secrets, [&s] { return s.h.now; });
        brixtest::await(later.init());
        QVERIFY(later.offlineCopyWithheld());
        QCOMPARE(later.offlineCustomersCount(), 0);
        QVERIFY(!later.canWorkOffline());
        QVERIFY(later.isOfflineQuotationOfOtherSession(*later.getOfflineQuotation(waiting)));
        QCOMPARE(later.offlinePendingCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TstOfflineSessions)
#include "tst_offline_sessions.moc"
