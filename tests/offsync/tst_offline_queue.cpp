// The local quotation queue: creation, saving, view order, failed writes, and the upload to the
// stand-in (lines, adoption, records already synced, creates without an answer, edits refused
// during an upload, one upload per record, racing uploaders, the batch).
#include "offsync_fixture.h"
#include "session_test_access.h"

#include "services/client/brixalon_client.h"
#include "services/server_values.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace offsync;

// Declares Json to Qt's metatype system, so the data tables can hold it in columns made with
// addColumn<Json> and the tests can read it back with QFETCH. A Json column lets one table mix
// numbers, text, null, false and whole arrays.
Q_DECLARE_METATYPE(Json)

class TstOfflineQueue : public QObject {
    Q_OBJECT

private:
    // A stand-in with a small catalogue, signed in, its copy downloaded.
    struct Online {
        explicit Online(brixtest::SessionServerOptions options = {}) : srv(options)
        {
            catalog = seedCatalog(srv.server, 3, 2);
            signInAndSettle(h, srv);
        }
        SalesSessionProvider &p() { return *h.provider; }
        // Appends a record to the queue as the local editor leaves it.
        QString queued(const Json &lines, qint64 partner = 0)
        {
            // A partner of 0 stands for the first seeded customer. Creation already writes a
            // record without lines to the queue; the lines come with the save below, so each call
            // goes through both operations.
            const QString id = brixtest::await(p().createOfflineQuotation(partner ? partner : catalog.partners[0], "Cliente 0"));
            // This is a copy. Changes to it reach the queue only through saveOfflineQuotation,
            // which finds the stored record by its local id.
            OfflineQuotation record = *p().getOfflineQuotation(id);
            for (const Json &line : lines)
                record.lines.push_back(OfflineQuotationLine::fromJson(line));
            brixtest::await(p().saveOfflineQuotation(record));
            return id;
        }
        std::vector<int> ordersWithRef(const QString &localId) const
        {
            auto ids = srv.server.search(
                "sale.order", Json::array({Json::array({"client_order_ref", "=", ("OFFLINE-" + localId).toStdString()})}));
            // Sorted so that tests can compare the result with a list in ascending id order,
            // whatever order the search gives.
            std::sort(ids.begin(), ids.end());
            return ids;
        }
        // Members are destroyed in reverse order, so the harness and its provider go before the
        // server they talk to. Keep srv first: the constructor body also needs it to be built with
        // its options before anything is seeded.
        brixtest::SessionServer srv;
        Catalog catalog;
        brixtest::SessionHarness h;
    };

    // Builds a stored record by hand. A null status or date leaves the key out altogether, which
    // is a different case from a key with an unreadable value such as "no es fecha".
    static Json queueRecord(const std::string &id, const Json &status, const Json &updatedAt)
    {
        Json r = {{"local_id", id}};
        if (!status.is_null())
            r["status"] = status;
        if (!updatedAt.is_null())
            r["updated_at"] = updatedAt;
        r["partner_id"] = 1;
        return r;
    }

private Q_SLOTS:
    void createTakesTheCustomersPricelist_data()
    {
        // The customer's pricelist comes as a many-to-one value: an array of id and name, or false
        // when there is none. The rows also cover a missing name, which gives an empty string, and
        // an id sent as text, where "6" must be stored as the number 6.
        QTest::addColumn<Json>("pricelist");
        QTest::addColumn<Json>("expectedId");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("id and name") << Json::array({4, "Mayoreo"}) << Json(4) << "Mayoreo";
        QTest::newRow("id only") << Json::array({5}) << Json(5) << "";
        QTest::newRow("id as text") << Json::array({"6", "Detalle"}) << Json(6) << "Detalle";
        QTest::newRow("none") << Json(false) << Json(nullptr) << "";
    }
    void createTakesTheCustomersPricelist()
    {
        QFETCH(Json, pricelist);
        QFETCH(Json, expectedId);
        QFETCH(QString, expectedName);
        brixtest::SessionHarness h;
        // The customer copy has to be on disk before init() runs, since init() is what loads it.
        // No server takes part in this test, so the pricelist can come from this file alone.
        writeJson(offlineDir(h) + "/partners.json",
                  Json::array({Json{{"id", 9}, {"name", "Ferretería"}, {"property_product_pricelist", pricelist}}}));
        brixtest::await(h.provider->init());
        // Connected after init(), so that the count covers the creation alone and must be exactly
        // one.
        QSignalSpy spy(h.provider.get(), &SalesSessionProvider::changed);
        const QString id = brixtest::await(h.provider->createOfflineQuotation(9, "Ferretería Sol"));
        QCOMPARE(spy.count(), 1);
        QVERIFY2(QRegularExpression("^OFQ-\\d{13}-\\d{4}$").match(id).hasMatch(), qPrintable(id));

        const Json file = readJson(offlineDir(h) + "/offline_quotes.json");
        QCOMPARE(file.size(), size_t(1));
        const Json &r = file[0];
        std::vector<std::string> keys;
        for (const auto &item : r.items())
            keys.push_back(item.key());
        // The keys are compared as an ordered list, so their position in the file counts as well
        // as their names. A field added to fresh records must be added here too, at the same
        // place.
        QCOMPARE(keys, (std::vector<std::string>{"local_id", "status", "created_at", "updated_at", "partner_id", "partner_name",
                                                 "pricelist_id", "pricelist_name", "note", "lines"}));
        QVERIFY(r["status"] == Json("pending"));
        QVERIFY(r["partner_id"] == Json(9));
        // The name given by the caller is stored, although the downloaded customer 9 is called
        // "Ferretería". The pricelist, by contrast, is taken from the downloaded customer.
        QVERIFY(r["partner_name"] == Json("Ferretería Sol"));
        QVERIFY(r["pricelist_id"] == expectedId);
        QCOMPARE(QString::fromStdString(r["pricelist_name"].get<std::string>()), expectedName);
        // The text is parsed before the comparison, so the test fixes the moment and leaves the
        // exact ISO spelling open. The moment must be the harness clock's, not the machine's.
        QCOMPARE(ServerValues::parseIso(QString::fromStdString(r["created_at"].get<std::string>())),
                 std::optional<QDateTime>(h.now));
        QCOMPARE(h.provider->offlinePendingCount(), 1);
    }

    // The harness clock stands still, so every record is made in one millisecond.
    void recordsOfOneMillisecondKeepTheirOwnIds()
    {
        brixtest::SessionHarness h;
        brixtest::await(h.provider->init());
        QSet<QString> ids;
        // The id ends in four digits, so there are 10,000 endings for one millisecond. Endings
        // drawn at random without a check would give about 4.5 equal pairs in 300 records (300 ×
        // 299 / 2 / 10,000), so a duplicate would almost certainly show up here.
        for (int i = 0; i < 300; ++i)
            ids.insert(brixtest::await(h.provider->createOfflineQuotation(9, "Ferretería Sol")));
        // The set drops duplicates, so a size of 300 means that no id came twice. The pending
        // count below adds that no record replaced another in the queue.
        QCOMPARE(ids.size(), 300);
        QCOMPARE(h.provider->offlinePendingCount(), 300);
    }

    void saveReplacesByLocalId()
    {
        brixtest::SessionHarness h;
        brixtest::await(h.provider->init());
        SalesSessionProvider &p = *h.provider;
        const QString first = brixtest::await(p.createOfflineQuotation(1, "Uno"));
        const QString second = brixtest::await(p.createOfflineQuotation(2, "Dos"));

        // A save whose local id is not in the queue does nothing: it sends no signal, and the size
        // of 2 checked further down shows that it was not appended as a new record either.
        OfflineQuotation unknown = *p.getOfflineQuotation(first);
        unknown.localId = "OFQ-1-0000";
        QSignalSpy spy(&p, &SalesSessionProvider::changed);
        brixtest::await(p.saveOfflineQuotation(unknown));
        QCOMPARE(spy.count(), 0);

        // The clock has to move here; otherwise the new updated_at would equal the creation time
        // and the check below could not tell whether the save had set it.
        h.advance(120);
        OfflineQuotation edited = *p.getOfflineQuotation(first);
        edited.note = "Entregar el lunes";
        brixtest::await(p.saveOfflineQuotation(edited));
        QCOMPARE(spy.count(), 1);
        // The save writes the new time into the caller's own object as well, so an editor that
        // keeps its copy goes on with the current value.
        QCOMPARE(ServerValues::parseIso(edited.updatedAt), std::optional<QDateTime>(h.now));
        QCOMPARE(p.offlineQuotations().size(), size_t(2));
        // The edited record keeps its place at index 0. Saving replaces it where it stands and
        // does not move it to the end of the list.
        QCOMPARE(p.offlineQuotations()[0].note, QString("Entregar el lunes"));
        QCOMPARE(p.offlineQuotations()[1].localId, second);

        // A second provider on the same data starts with nothing in memory, so the note it returns
        // can only have come from the file. Its clock refers to h, which is declared earlier and
        // therefore outlives it.
        SalesSessionProvider later(h.secrets, [&h] { return h.now; });
        brixtest::await(later.init());
        QCOMPARE(later.getOfflineQuotation(first)->note, QString("Entregar el lunes"));
    }

    // A queue that cannot be written is reported; a failed creation leaves no record behind,
    // a failed save keeps the change in memory.
    void failedQueueWriteIsReported()
    {
        brixtest::SessionHarness h;
        brixtest::await(h.provider->init());
        SalesSessionProvider &p = *h.provider;
        const QString id = brixtest::await(p.createOfflineQuotation(1, "Uno"));
        const QByteArray before = fileBytes(offlineDir(h) + "/offline_quotes.json");
        // A directory now occupies the name of the temporary file, so that file cannot be opened
        // for writing. Unlike withdrawn write permission, this also stops a privileged user, so
        // the test behaves the same under any account.
        QVERIFY(QDir().mkpath(offlineDir(h) + "/offline_quotes.json.tmp"));

        QSignalSpy spy(&p, &SalesSessionProvider::changed);
        // failureOf gives the failure's text, and an empty text would mean that the call
        // succeeded. After the failed creation the list must be back to one record and no change
        // may be signalled, or the view would show a quotation that is not on disk.
        QVERIFY(!failureOf(p.createOfflineQuotation(2, "Dos")).isEmpty());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(p.offlineQuotations().size(), size_t(1));

        OfflineQuotation edited = *p.getOfflineQuotation(id);
        edited.note = "cambio";
        QVERIFY(!failureOf(p.saveOfflineQuotation(edited)).isEmpty());
        // Memory and disk differ on purpose here. The user's text stays in the open session, while
        // the file keeps its earlier bytes and is not left half written or emptied.
        QCOMPARE(p.getOfflineQuotation(id)->note, QString("cambio"));
        QCOMPARE(fileBytes(offlineDir(h) + "/offline_quotes.json"), before);
    }

    void viewOrder()
    {
        brixtest::SessionHarness h;
        // Gives times relative to the harness clock, so the distances between the records stay
        // fixed however late the test runs.
        const auto at = [&h](int secondsAgo) { return Json(ServerValues::isoText(h.now.addSecs(-secondsAgo)).toStdString()); };
        // The records are stored in neither date nor status order, so a view that merely repeated
        // the file would fail. The undated ones cover both an unreadable date and an absent one.
        writeJson(
            offlineDir(h) + "/offline_quotes.json",
            Json::array({queueRecord("synced-minute", "synced", at(60)), queueRecord("pending-week", "pending", at(7 * 86400)),
                         queueRecord("pending-undated", "pending", "no es fecha"), queueRecord("no-status", nullptr, at(10)),
                         queueRecord("pending-now", "pending", at(0)), queueRecord("synced-undated", "synced", nullptr)}));
        SalesSessionProvider &p = *h.provider;
        QVERIFY(p.offlineQuotationsView().empty()); // not loaded yet
        brixtest::await(p.init());
        QStringList order;
        for (const OfflineQuotation &r : p.offlineQuotationsView())
            order << r.localId;
        // Pending records come first, then the rest, each group with the newest first and undated
        // records last. A record without status is not pending, so it stands among the synced ones
        // by age: 10 seconds old, it comes before the one that is 60 seconds old.
        QCOMPARE(order,
                 QStringList({"pending-now", "pending-week", "pending-undated", "no-status", "synced-minute", "synced-undated"}));
        // The undated record counts as pending because its status says so. The one without status
        // does not count.
        QCOMPARE(p.offlinePendingCount(), 3);
    }

    void uploadErrors_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("localId");
        QTest::addColumn<QString>("message");
        // This row uses the same stored record as "no customer", whose partner is unusable.
        // Getting the session message instead shows that the session is checked before the
        // record's contents.
        QTest::newRow("no session") << false << "OFQ-1-0001"
                                    << "Debes iniciar sesión.";
        QTest::newRow("unknown record") << true << "OFQ-9-9999"
                                        << "Cotización local no encontrada.";
        QTest::newRow("no customer") << true << "OFQ-1-0001"
                                     << "Cliente inválido.";
    }
    void uploadErrors()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, localId);
        QFETCH(QString, message);
        brixtest::SessionServer srv;
        brixtest::SessionHarness h;
        writeJson(offlineDir(h) + "/offline_quotes.json",
                  Json::array({Json{{"local_id", "OFQ-1-0001"}, {"status", "pending"}, {"partner_id", "x"}}}));
        brixtest::await(h.provider->init());
        // Signing in uploads the queue too, so in these rows the stored record has already been
        // tried once before the direct call. The zero creates checked at the end cover both
        // attempts.
        if (signedIn)
            brixtest::await(h.provider->login(srv.config()));
        QCOMPARE(failureOf(h.provider->syncOneOfflineQuotation(localId)), message);
        QCOMPARE(srv.count("sale.order/create"), size_t(0));
    }

    // What each line becomes in the order: lines without a product are dropped, the unit comes
    // from the line or the offline product, the text falls back to "Producto", and the tier is
    // sent only when the server has tiers.
    void uploadLines_data()
    {
        QTest::addColumn<bool>("priceTiers");
        QTest::addColumn<bool>("withProducts"); // lines that name a product
        QTest::newRow("lines, no tiers") << false << true;
        QTest::newRow("lines with tiers") << true << true;
        // With the product lines left out, the single remaining line has no product. The order is
        // still created, but without the order_line key, not with an empty list.
        QTest::newRow("every line dropped") << false << false;
    }
    void uploadLines()
    {
        QFETCH(bool, priceTiers);
        QFETCH(bool, withProducts);
        brixtest::SessionServerOptions options;
        options.priceTiers = priceTiers;
        Online o(options);
        const int p0 = o.catalog.products[0];
        const int p1 = o.catalog.products[1];
        // The line to be dropped comes first, so the expected list also shows that dropping it
        // leaves no gap and does not disturb the order of the others.
        Json lines = Json::array({Json{{"product_name", "Sin producto"}, {"qty", 1.0}, {"price_unit", 1.0}}});
        if (withProducts) {
            // This line carries its own unit, and only the id from the pair is sent: 77 from [77,
            // "Caja"]. The tier is stored as the text "12" and must go out as the number 12.
            lines.push_back(Json{{"product_id", p0},
                                 {"product_name", "Producto 0"},
                                 {"qty", 2.0},
                                 {"price_unit", 10.5},
                                 {"uom_id", Json::array({77, "Caja"})},
                                 {"price_tier_id", "12"}});
            // Everything here needs converting or filling in: the product id and quantity are
            // text, the unit is null and so comes from the offline product, and a null product
            // name with an empty line text leads to "Producto".
            lines.push_back(Json{{"product_id", std::to_string(p1)},
                                 {"product_name", nullptr},
                                 {"qty", "1.5"},
                                 {"price_unit", 3},
                                 {"uom_id", nullptr},
                                 {"name", ""}});
            // Product 999 is not in the offline copy, so no unit can be found and product_uom is
            // left out of the values. The line is still sent, and its own text wins over the
            // product name.
            lines.push_back(Json{{"product_id", 999},
                                 {"product_name", "Fuera de copia"},
                                 {"qty", 1},
                                 {"price_unit", 1},
                                 {"name", "Texto propio"}});
        }
        // The second customer is used, so that the pricelist checked below cannot pass by being
        // the first in the catalogue.
        const QString id = o.queued(lines, o.catalog.partners[1]);
        const qint64 orderId = brixtest::await(o.p().syncOneOfflineQuotation(id));

        const auto creates = o.srv.server.requestsTo("sale.order/create");
        QCOMPARE(creates.size(), size_t(1));
        const Json values = creates[0].params()["args"][0];
        std::vector<std::string> keys;
        for (const auto &item : values.items())
            keys.push_back(item.key());
        // The keys are compared in order. order_line comes last and only when a line remains after
        // the dropping.
        std::vector<std::string> expectedKeys{"partner_id", "pricelist_id", "note", "client_order_ref", "user_id"};
        if (withProducts)
            expectedKeys.push_back("order_line");
        QCOMPARE(keys, expectedKeys);
        QVERIFY(values["partner_id"] == Json(o.catalog.partners[1]));
        QVERIFY(values["pricelist_id"] == Json(o.catalog.pricelists[1]));
        QVERIFY(values["client_order_ref"] == Json(("OFFLINE-" + id).toStdString()));
        QVERIFY(values["user_id"] == Json(o.srv.uid));
        if (withProducts) {
            Json first = {
                {"product_id", p0}, {"product_uom_qty", 2.0}, {"price_unit", 10.5}, {"name", "Producto 0"}, {"product_uom", 77}};
            // Without tiers on the server the key must be missing entirely, although the stored
            // line has a tier. Creating a record with a field the server does not know would be
            // refused.
            if (priceTiers)
                first["price_tier_id"] = 12;
            // Each entry is a relational command: 0, 0 and the values mean that a new line is
            // created together with the order.
            const Json expected = Json::array({
                Json::array({0, 0, first}),
                Json::array({0, 0,
                             Json{{"product_id", p1},
                                  {"product_uom_qty", 1.5},
                                  {"price_unit", 3.0},
                                  {"name", "Producto"},
                                  {"product_uom", o.catalog.uom}}}),
                Json::array(
                    {0, 0, Json{{"product_id", 999}, {"product_uom_qty", 1.0}, {"price_unit", 1.0}, {"name", "Texto propio"}}}),
            });
            QVERIFY2(values["order_line"] == expected, values["order_line"].dump().c_str());
        }

        // Fetched after the upload, because the upload changes the stored record and not a copy
        // taken earlier. The order's id, its name and the sync time are all expected on it.
        const OfflineQuotation record = *o.p().getOfflineQuotation(id);
        QCOMPARE(record.status, QString("synced"));
        QCOMPARE(record.serverId, std::optional<qint64>(orderId));
        QCOMPARE(record.serverName, std::optional<QString>(QString::fromStdString(
                                        o.srv.server.record("sale.order", int(orderId))->value("name", ""))));
        QVERIFY(record.syncedAt.has_value());
        QCOMPARE(o.p().offlinePendingCount(), 0);
    }

    // A quantity or price that is not a number fails the record instead of sending 0.
    void unreadableNumberFailsTheRecord_data()
    {
        QTest::addColumn<Json>("qty");
        QTest::addColumn<Json>("price");
        QTest::addColumn<bool>("uploads");
        // A decimal comma is not accepted, so "1,5" fails and is not read as 1, 15 or 0. Text with
        // a decimal point is accepted even with spaces around it: " 1.5 " is sent as 1.5.
        QTest::newRow("decimal comma") << Json("1,5") << Json(2.0) << false;
        QTest::newRow("price text") << Json(1.0) << Json("diez") << false;
        QTest::newRow("null quantity") << Json(nullptr) << Json(2.0) << false;
        QTest::newRow("decimal point text") << Json(" 1.5 ") << Json("2") << true;
    }
    void unreadableNumberFailsTheRecord()
    {
        QFETCH(Json, qty);
        QFETCH(Json, price);
        QFETCH(bool, uploads);
        Online o;
        const QString id = o.queued(
            Json::array({Json{{"product_id", o.catalog.products[0]}, {"qty", qty}, {"price_unit", price}}}));
        // The batch itself succeeds even when a record cannot be sent. The failure is kept on the
        // record as syncError with the time of the attempt, and both stay empty on a record that
        // was uploaded.
        brixtest::await(o.p().syncPendingOfflineQuotations());
        const OfflineQuotation record = *o.p().getOfflineQuotation(id);
        QCOMPARE(o.srv.count("sale.order/create"), size_t(uploads ? 1 : 0));
        QCOMPARE(record.status, QString(uploads ? "synced" : "pending"));
        QCOMPARE(record.syncError.has_value(), !uploads);
        QCOMPARE(record.lastSyncAttemptAt.has_value(), !uploads);
        if (!uploads)
            QVERIFY2(record.syncError->contains("no es un número"), qPrintable(*record.syncError));
        else
            QVERIFY(o.srv.server.requestsTo("sale.order/create")[0].params()["args"][0]["order_line"][0][2]["product_uom_qty"]
                    == Json(1.5));
    }

    // The oldest order with the record's reference is adopted; the others stay on the server.
    void adoptsTheOldestExistingOrder()
    {
        Online o;
        const QString id = o.queued(Json::array());
        const std::string ref = ("OFFLINE-" + id).toStdString();
        const int oldest = o.srv.server.createRecord(
            "sale.order", Json{{"name", "S0001"}, {"partner_id", o.catalog.partners[0]}, {"client_order_ref", ref}});
        const int newer = o.srv.server.createRecord(
            "sale.order", Json{{"name", "S0002"}, {"partner_id", o.catalog.partners[0]}, {"client_order_ref", ref}});
        QCOMPARE(brixtest::await(o.p().syncOneOfflineQuotation(id)), qint64(oldest));
        QCOMPARE(o.srv.count("sale.order/create"), size_t(0));
        QCOMPARE(o.srv.count("sale.order/unlink"), size_t(0));
        // Both orders are still there. The upload links the record to the first and leaves the
        // duplicate for a person to deal with.
        QCOMPARE(o.ordersWithRef(id), (std::vector<int>{oldest, newer}));
        QCOMPARE(o.p().getOfflineQuotation(id)->serverName, std::optional<QString>("S0001"));
        QCOMPARE(o.p().getOfflineQuotation(id)->status, QString("synced"));
    }

    // A search answer whose first row has no usable id adopts nothing and creates nothing: the
    // batch leaves the record pending with the failure, and a sound answer later creates it.
    void unusableSearchRowAdoptsNothing_data()
    {
        QTest::addColumn<Json>("answer");
        // A usable id is a whole number above zero inside an object. Each row breaks this in
        // another way: no id, a word, zero, a negative number, or a row that is no object at all.
        QTest::newRow("empty object") << Json::array({Json::object()});
        QTest::newRow("id as word") << Json::array({Json{{"id", "abc"}, {"name", "S0001"}}});
        QTest::newRow("id zero") << Json::array({Json{{"id", 0}}});
        QTest::newRow("negative id") << Json::array({Json{{"id", -4}}});
        QTest::newRow("not an object") << Json::array({7});
    }
    void unusableSearchRowAdoptsNothing()
    {
        QFETCH(Json, answer);
        Online o;
        const QString first = o.queued(Json::array());
        const QString second = o.queued(Json::array());
        // Replaces the search on orders until the method is registered again below. The answer is
        // captured by value, so the handler does not depend on the test's variable.
        o.srv.server.registerMethod("sale.order", "search_read", [answer](const standin::CallRequest &) { return answer; });
        brixtest::await(o.p().syncPendingOfflineQuotations());
        QCOMPARE(o.srv.count("sale.order/create"), size_t(0));
        QCOMPARE(o.p().offlinePendingCount(), 2);
        // Both records must carry the error. An unusable answer is still an answer, so the batch
        // goes on to the second record, unlike after a time-out.
        for (const QString &id : {first, second}) {
            const OfflineQuotation record = *o.p().getOfflineQuotation(id);
            QCOMPARE(record.status, QString("pending"));
            QVERIFY(!record.serverId);
            QVERIFY2(record.syncError && record.syncError->contains("sin un número de pedido válido"),
                     qPrintable(record.syncError.value_or(QString())));
        }

        // An empty list is a sound answer: no order has this reference, so one may be created. The
        // clock has not moved since the failure, so a failed search, unlike an unanswered create,
        // imposes no wait.
        o.srv.server.registerMethod("sale.order", "search_read", [](const standin::CallRequest &) { return Json::array(); });
        brixtest::await(o.p().syncPendingOfflineQuotations());
        QCOMPARE(o.p().offlinePendingCount(), 0);
        QCOMPARE(o.ordersWithRef(first).size(), size_t(1));
        QCOMPARE(o.ordersWithRef(second).size(), size_t(1));
    }

    // A create that gets no answer (a time-out, a lost connection) ends the batch: the other
    // records are not tried and stay pending without an error. A server's refusal does not.
    void batchEndsAtTheFirstUnansweredRequest_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("pending");
        // Two queue lengths show that the number of records tried after a lost answer does not
        // grow with the queue. With a time-out for each record, 20 records would keep the user
        // waiting 20 times as long.
        for (const int pending : {3, 20}) {
            QTest::addRow("time-out, %d pending", pending) << "time-out" << pending;
            QTest::addRow("connection lost, %d pending", pending) << "lost" << pending;
            QTest::addRow("502, %d pending", pending) << "502" << pending;
        }
    }
    void batchEndsAtTheFirstUnansweredRequest()
    {
        QFETCH(QString, fault);
        QFETCH(int, pending);
        Online o;
        BrixalonClient::Timeouts limits = o.p().rpcClient()->timeouts();
        limits.receive = std::chrono::milliseconds(300);
        o.p().rpcClient()->setTimeouts(limits);
        std::vector<QString> ids;
        for (int i = 0; i < pending; ++i)
            ids.push_back(o.queued(Json::array()));
        // always() keeps the fault in place for later creates as well. A fault used up by the
        // first record would let the others succeed if the batch wrongly went on.
        if (fault == "time-out")
            o.srv.server.addFault("sale.order/create", standin::Fault::delay(3000).always());
        else if (fault == "lost")
            o.srv.server.addFault("sale.order/create", standin::Fault::drop().always());
        else
            o.srv.server.addFault("sale.order/create", standin::Fault::httpStatus(502).always());
        brixtest::await(o.p().syncPendingOfflineQuotations());
        QCOMPARE(o.p().offlinePendingCount(), pending);
        // A 502 is an answer, even if an unhelpful one, so the server can be reached and the batch
        // continues. Of 20 records all 20 then carry an error, while after a time-out or a lost
        // connection one does.
        const bool goesOn = fault == "502";
        int tried = 0;
        for (const QString &id : ids)
            tried += o.p().getOfflineQuotation(id)->syncError.has_value() ? 1 : 0;
        QCOMPARE(tried, goesOn ? pending : 1);
        QVERIFY(o.p().getOfflineQuotation(ids.front())->syncError.has_value());
    }

    // A sign-in whose upload meets a stalled create returns within its bound while the upload
    // goes on behind it; the records wait, pending.
    void signInWaitForTheUploadIsBounded_data()
    {
        QTest::addColumn<int>("pending");
        QTest::newRow("3 pending") << 3;
        QTest::newRow("20 pending") << 20;
    }
    void signInWaitForTheUploadIsBounded()
    {
        QFETCH(int, pending);
        Online o;
        for (int i = 0; i < pending; ++i)
            o.queued(Json::array());
        // The queue survives the sign-out, so the next sign-in finds these records and uploads
        // them.
        brixtest::await(o.p().logout());
        o.srv.server.clearLog();
        // The delay of 60 seconds is far longer than the sign-in may wait. If login() waited for
        // the upload to end, it could not return with the upload still running, as is checked
        // below.
        o.srv.server.addFault("sale.order/create", standin::Fault::delay(60000).always());
        SalesSessionProviderTestAccess::setSignInUploadWait(o.p(), std::chrono::milliseconds(200));
        brixtest::await(o.p().login(o.srv.config()));
        QVERIFY(o.p().session());
        QVERIFY(o.p().syncingOfflineQuotations());
        // One create, however many records wait: the upload sends them one after another and is
        // still held at the first.
        QCOMPARE(o.srv.count("sale.order/create"), size_t(1));
        QCOMPARE(o.p().offlinePendingCount(), pending);
    }

    // A synced record answers its order without asking the server; one without a usable
    // server_id is found again by its reference, or fails clearly and creates nothing.
    void syncedRecord_data()
    {
        QTest::addColumn<Json>("serverId");
        QTest::addColumn<bool>("orderOnServer");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("with server_id") << Json(42) << false << true;
        QTest::newRow("server_id as text") << Json("42") << false << true;
        QTest::newRow("no server_id, order found") << Json(nullptr) << true << true;
        QTest::newRow("unusable server_id, order found") << Json("abc") << true << true;
        QTest::newRow("no server_id, no order") << Json(nullptr) << false << false;
    }
    void syncedRecord()
    {
        QFETCH(Json, serverId);
        QFETCH(bool, orderOnServer);
        QFETCH(bool, succeeds);
        brixtest::SessionServer srv;
        const Catalog catalog = seedCatalog(srv.server, 1, 1);
        int order = 0;
        if (orderOnServer)
            order = srv.server.createRecord(
                "sale.order",
                Json{{"name", "S0007"}, {"partner_id", catalog.partners[0]}, {"client_order_ref", "OFFLINE-OFQ-5-0005"}});
        brixtest::SessionHarness h;
        Json record = {{"local_id", "OFQ-5-0005"}, {"status", "synced"}, {"partner_id", catalog.partners[0]}};
        if (!serverId.is_null())
            record["server_id"] = serverId;
        writeJson(offlineDir(h) + "/offline_quotes.json", Json::array({record}));
        brixtest::await(h.provider->init());
        signInAndSettle(h, srv);
        // The sign-in makes requests of its own. Clearing the log leaves only those made by the
        // direct call to be counted.
        srv.server.clearLog();

        if (succeeds) {
            const qint64 id = brixtest::await(h.provider->syncOneOfflineQuotation("OFQ-5-0005"));
            QCOMPARE(id, orderOnServer ? qint64(order) : qint64(42));
            // One search when the order must be found again by its reference, and none when the
            // record already knows its id.
            QCOMPARE(srv.count("sale.order/search_read"), size_t(orderOnServer ? 1 : 0));
        } else {
            // The message names the reference, so the user can look for the order on the server.
            QVERIFY(failureOf(h.provider->syncOneOfflineQuotation("OFQ-5-0005")).contains("OFFLINE-OFQ-5-0005"));
        }
        QCOMPARE(srv.count("sale.order/create"), size_t(0));
    }

    // A create without an answer (the answer lost after the order was made, a proxy's 502 after
    // it, an order that lands after the receive limit, a reset before it) marks the record; the
    // next upload waits twice the receive limit, then adopts the order when there is one.
    // Nothing is made twice and nothing is removed.
    void unansweredCreateSettlesBeforeTheNextUpload_data()
    {
        // The number is an index into the faults array in the test, so the rows and that array
        // must stay in the same order.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("orderMade");
        QTest::newRow("answer dropped after the effect") << 0 << true;
        QTest::newRow("502 after the effect") << 1 << true;
        QTest::newRow("late original") << 2 << true;
        QTest::newRow("reset before the effect") << 3 << false;
    }
    void unansweredCreateSettlesBeforeTheNextUpload()
    {
        QFETCH(int, fault);
        QFETCH(bool, orderMade);
        Online o;
        BrixalonClient::Timeouts limits = o.p().rpcClient()->timeouts();
        limits.receive = std::chrono::milliseconds(1500); // a loaded machine still answers in time
        o.p().rpcClient()->setTimeouts(limits);
        const QString id = o.queued(Json::array({Json{{"product_id", o.catalog.products[0]}, {"qty", 1}, {"price_unit", 2}}}));
        const standin::Fault faults[] = {standin::Fault::dropAfterEffect(), standin::Fault::statusAfterEffect(502),
                                         standin::Fault::delay(4000), standin::Fault::drop()};
        // The fault applies to one create only. In the row where nothing was made, the second
        // create must get through. The 4000 ms delay exceeds the receive limit of 1500 ms, so that
        // order lands after the client has given up.
        o.srv.server.addFault("sale.order/create", faults[fault]);
        brixtest::await(o.p().syncPendingOfflineQuotations());
        const OfflineQuotation failed = *o.p().getOfflineQuotation(id);
        QCOMPARE(failed.status, QString("pending"));
        QVERIFY(failed.syncError.has_value());
        QCOMPARE(failed.createUnansweredAt, std::optional<QString>(ServerValues::isoText(o.h.now)));
        // The mark must be in the file too; otherwise a restart would forget it and allow a new
        // create while the first may still be under way.
        QVERIFY(readJson(offlineDir(o.h) + "/offline_quotes.json")[0].contains("create_unanswered_at"));

        // At once, and just before the limit, the server may still be making the order.
        QVERIFY(failureOf(o.p().syncOneOfflineQuotation(id)).contains("aún podría estar registrando"));
        // Twice the receive limit of 1500 ms is 3000 ms. At 2999 ms the upload is still refused,
        // and the millisecond added further down reaches the limit, at which it is allowed.
        o.h.now = o.h.now.addMSecs(2999);
        QVERIFY(failureOf(o.p().syncOneOfflineQuotation(id)).contains("aún podría estar registrando"));
        QCOMPARE(o.srv.count("sale.order/create"), size_t(1));

        // The time passes for the server too.
        QVERIFY(brixtest::waitUntil([&] { return o.srv.server.requestsInProgress() == 0; }));
        o.h.now = o.h.now.addMSecs(1);
        const qint64 kept = brixtest::await(o.p().syncOneOfflineQuotation(id));
        QCOMPARE(o.ordersWithRef(id), std::vector<int>{int(kept)});
        // Where the first create took effect, its order is adopted and the count stays at 1. After
        // the reset nothing was made, so a second create is needed.
        QCOMPARE(o.srv.count("sale.order/create"), size_t(orderMade ? 1 : 2));
        QCOMPARE(o.srv.count("sale.order/unlink"), size_t(0));
        const OfflineQuotation record = *o.p().getOfflineQuotation(id);
        QCOMPARE(record.status, QString("synced"));
        QCOMPARE(record.serverId, std::optional<qint64>(kept));
        QVERIFY(!record.syncError.has_value());
        QVERIFY(!record.createUnansweredAt.has_value());
    }

    // A server refusal (a JSON-RPC error) made nothing: the record is not marked and the next
    // upload may create at once.
    void refusedCreateRetriesAtOnce()
    {
        Online o;
        const QString id = o.queued(Json::array({Json{{"product_id", o.catalog.products[0]}, {"qty", 1}, {"price_unit", 2}}}));
        // The fault applies once, so the second upload gets through although the clock has not
        // moved. The server's own text reaches the caller unchanged.
        o.srv.server.addFault("sale.order/create", standin::Fault::rpcError("odoo.exceptions.UserError", "Bloqueado"));
        QCOMPARE(failureOf(o.p().syncOneOfflineQuotation(id)), QString("Bloqueado"));
        QVERIFY(!o.p().getOfflineQuotation(id)->createUnansweredAt.has_value());
        const qint64 made = brixtest::await(o.p().syncOneOfflineQuotation(id));
        QCOMPARE(o.ordersWithRef(id), std::vector<int>{int(made)});
    }

    // A save while the record uploads is refused and the caller keeps its edit; afterwards the
    // stored record is what the server got, with its order id.
    void editDuringUploadIsRefused()
    {
        Online o;
        const QString id = o.queued(Json::array({Json{{"product_id", o.catalog.products[0]}, {"qty", 1}, {"price_unit", 2}}}));
        const OfflineQuotation before = *o.p().getOfflineQuotation(id);
        // Holds the create open long enough for the save below to arrive while the record is being
        // sent.
        o.srv.server.addFault("sale.order/create", standin::Fault::delay(300));
        qint64 uploaded = 0;
        bool done = false;
        // The coroutine reads its captures through the lambda object, so the lambda needs a name
        // and must live until the upload ends. Called as a temporary, it would leave the coroutine
        // with dangling captures. The done flag lets the test wait from outside.
        const auto run = [&]() -> QCoro::Task<void> {
            uploaded = co_await o.p().syncOneOfflineQuotation(id);
            done = true;
        };
        auto upload = run();
        // Once the create has reached the server, its values are fixed and a later edit could no
        // longer be part of the order.
        QVERIFY(brixtest::waitUntil([&] { return o.srv.count("sale.order/create") == 1; }));
        OfflineQuotation edited = *o.p().getOfflineQuotation(id);
        edited.note = "Agregado durante el envío";
        edited.lines.push_back(
            OfflineQuotationLine::fromJson(Json{{"product_id", o.catalog.products[1]}, {"qty", 4}, {"price_unit", 1}}));
        // Accepting the save would leave a record marked as synced with a note and a second line
        // that the server never got. The caller's object keeps both, so nothing typed is lost.
        QCOMPARE(failureOf(o.p().saveOfflineQuotation(edited)),
                 QString("La cotización se está enviando; espera a que termine para cambiarla."));
        QCOMPARE(edited.note, QString("Agregado durante el envío"));
        QCOMPARE(edited.lines.size(), size_t(2));
        QVERIFY(brixtest::waitUntil([&] { return done; }));

        const OfflineQuotation record = *o.p().getOfflineQuotation(id);
        QCOMPARE(record.status, QString("synced"));
        QCOMPARE(record.serverId, std::optional<qint64>(uploaded));
        QCOMPARE(record.note, before.note);
        QCOMPARE(record.lines.size(), size_t(1));
        const Json order = o.srv.server.readRecord("sale.order", int(uploaded), {"order_line"});
        QCOMPARE(order["order_line"].size(), record.lines.size());
        QVERIFY(readJson(offlineDir(o.h) + "/offline_quotes.json")[0] == record.toJson());

        // Once the upload ended, saving works again; the copy read before the upload keeps the
        // record synced with its order, so it is never sent twice.
        brixtest::await(o.p().saveOfflineQuotation(edited));
        QCOMPARE(o.p().getOfflineQuotation(id)->status, QString("synced"));
        QCOMPARE(o.p().getOfflineQuotation(id)->serverId, std::optional<qint64>(uploaded));
        brixtest::await(o.p().syncPendingOfflineQuotations());
        QCOMPARE(o.srv.count("sale.order/create"), size_t(1));
    }

    // Two session objects on one data folder (the instance lock bypassed) upload the same
    // queue together: no order is removed, and every record names an order that exists.
    void racingUploadersRemoveNothing()
    {
        Online o;
        std::vector<QString> ids;
        for (int i = 0; i < 4; ++i)
            ids.push_back(o.queued(Json::array({Json{{"product_id", o.catalog.products[0]}, {"qty", 1}, {"price_unit", 2}}})));
        // Four records searched for by two uploaders make eight delayed searches. The delay widens
        // the time in which both have searched and neither has created, which is where they can
        // get in each other's way.
        o.srv.server.addFault("sale.order/search_read", standin::Fault::delay(200).times(8));
        bool firstDone = false;
        const auto run = [&]() -> QCoro::Task<void> {
            co_await o.p().syncPendingOfflineQuotations();
            firstDone = true;
        };
        auto first = run();
        // The second one's sign-in uploads the same queue while the first upload runs.
        SalesSessionProvider other(o.h.secrets, [&o] { return o.h.now; });
        brixtest::await(other.init());
        brixtest::await(other.login(o.srv.config()));
        // Waits for both uploads and for the download that follows the second sign-in, so that no
        // work is still running on either provider when the test ends.
        QVERIFY(brixtest::waitUntil(
            [&] { return firstDone && other.lastMasterAutoSyncAttemptAt().has_value() && !other.syncingMasterData(); }));
        QCOMPARE(o.srv.count("sale.order/unlink"), size_t(0));
        for (SalesSessionProvider *p : {&o.p(), &other})
            for (const QString &id : ids) {
                const OfflineQuotation r = *p->getOfflineQuotation(id);
                QCOMPARE(r.status, QString("synced"));
                QVERIFY(o.srv.server.record("sale.order", int(*r.serverId)).has_value());
                // At least one order is required, not exactly one. Two uploaders without the lock
                // may both find nothing and both create; what must hold is that neither removes an
                // order the other's record refers to.
                QVERIFY(!o.ordersWithRef(id).empty());
            }
    }

    // The editor's upload and the batch upload of the same record share one upload.
    void singleAndBatchShareOneUpload()
    {
        Online o;
        const QString id = o.queued(Json::array({Json{{"product_id", o.catalog.products[0]}, {"qty", 1}, {"price_unit", 2}}}));
        // The search is the upload's first request here, so delaying it keeps the single upload
        // running when the batch starts.
        o.srv.server.addFault("sale.order/search_read", standin::Fault::delay(300));
        qint64 single = 0;
        bool done = false;
        const auto run = [&]() -> QCoro::Task<void> {
            single = co_await o.p().syncOneOfflineQuotation(id);
            done = true;
        };
        auto upload = run();
        QVERIFY(!done);
        // The batch meets the record while it is being sent and must wait for that upload, not
        // start one of its own. The call after it then gets the order id from the synced record.
        brixtest::await(o.p().syncPendingOfflineQuotations());
        const qint64 again = brixtest::await(o.p().syncOneOfflineQuotation(id));
        // The first coroutine sets its result just before done, so the result may be compared only
        // after this wait.
        QVERIFY(brixtest::waitUntil([&] { return done; }));
        QCOMPARE(o.srv.count("sale.order/create"), size_t(1));
        QCOMPARE(o.ordersWithRef(id).size(), size_t(1));
        QCOMPARE(again, single);
    }

    // One failing record keeps its error; the ones before and after it are uploaded. A record
    // without status is left alone.
    void batchGoesOnAfterAFailure()
    {
        brixtest::SessionServer srv;
        const Catalog catalog = seedCatalog(srv.server, 1, 1);
        brixtest::SessionHarness h;
        const Json good = {{"status", "pending"}, {"partner_id", catalog.partners[0]}, {"lines", Json::array()}};
        Json first = good, bad = good, third = good, noStatus = good;
        first["local_id"] = "OFQ-1-0001";
        bad["local_id"] = "OFQ-1-0002";
        // False is how an empty customer field arrives. The bad record stands between two good
        // ones, so the third can only be uploaded if the batch goes on after the failure.
        bad["partner_id"] = false;
        third["local_id"] = "OFQ-1-0003";
        noStatus["local_id"] = "OFQ-1-0004";
        noStatus.erase("status");
        writeJson(offlineDir(h) + "/offline_quotes.json", Json::array({first, bad, third, noStatus}));
        brixtest::await(h.provider->init());
        // The bad record is pending like its neighbours until it is tried. The one without status
        // is not counted.
        QCOMPARE(h.provider->offlinePendingCount(), 3);

        // The sign-in uploads the queue before it completes.
        QSignalSpy spy(h.provider.get(), &SalesSessionProvider::changed);
        brixtest::await(h.provider->login(srv.config()));
        SalesSessionProvider &p = *h.provider;
        QVERIFY(!p.syncingOfflineQuotations());
        QCOMPARE(p.getOfflineQuotation("OFQ-1-0001")->status, QString("synced"));
        QCOMPARE(p.getOfflineQuotation("OFQ-1-0003")->status, QString("synced"));
        const OfflineQuotation failed = *p.getOfflineQuotation("OFQ-1-0002");
        QCOMPARE(failed.status, QString("pending"));
        QCOMPARE(failed.syncError, std::optional<QString>("Cliente inválido."));
        QCOMPARE(failed.lastSyncAttemptAt, std::optional<QString>(ServerValues::isoText(h.now)));
        QVERIFY(p.getOfflineQuotation("OFQ-1-0004")->status.isEmpty());
        // Two creates, for the first and third records. The bad one fails before anything is sent,
        // and the one without status is not tried.
        QCOMPARE(srv.count("sale.order/create"), size_t(2));
        QCOMPARE(p.offlinePendingCount(), 1);
        QVERIFY(spy.count() > 0);
    }
};

// Runs the tests with an event loop but without a GUI application, so no display is needed. The
// moc include below is required because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TstOfflineQueue)
#include "tst_offline_queue.moc"
