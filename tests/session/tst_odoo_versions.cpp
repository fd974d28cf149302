// Sign-in, the offline download, the customers and a server quotation's stock check against
// each Odoo version the stand-in speaks: 18 stocks "consu" products flagged is_storable, 19 has
// no res.partner mobile.
#include "await_task.h"
#include "session_fixture.h"

#include "state/sales_session_provider.h"
#include "state/sales_session_rules.h"

#include <QTest>

using Json = nlohmann::ordered_json;

class TstOdooVersions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void currentAndOlderServers_data()
    {
        QTest::addColumn<int>("version");
        for (const int version : {14, 16, 18, 19})
            QTest::newRow(qPrintable(QString::number(version))) << version;
    }
    void currentAndOlderServers()
    {
        QFETCH(int, version);
        const bool mobile = version < 19;
        brixtest::SessionServerOptions options;
        options.odooVersion = version;
        brixtest::SessionServer srv(options);
        standin::Server &s = srv.server;
        Json marta = {{"name", "Pulpería Marta"}, {"phone", false}, {"customer_rank", 1}, {"user_id", srv.uid}};
        if (mobile)
            marta["mobile"] = "9988-7766";
        const int martaId = s.createRecord("res.partner", marta);
        const Json stocked = version >= 18 ? Json{{"name", "Cemento"}, {"type", "consu"}, {"is_storable", true}}
                                           : Json{{"name", "Cemento"}, {"type", "product"}};
        const int cement = s.createRecord("product.product", stocked);
        const int service = s.createRecord("product.product", Json{{"name", "Flete"}, {"type", "service"}});
        const int bag = s.createRecord("product.product", Json{{"name", "Bolsa"}, {"type", "consu"}});
        const int order = s.createRecord("sale.order", Json{{"partner_id", martaId}});

        brixtest::SessionHarness h;
        h.signIn(srv.config());
        SalesSessionProvider &p = *h.provider;
        QVERIFY(p.session());
        QCOMPARE(p.hasPartnerMobile(), mobile);

        // The offline download is complete; its customers carry the mobile where the server has one.
        QVERIFY(p.hasOfflineData());
        QCOMPARE(p.offlineProductsCount(), qsizetype(3));
        QCOMPARE(p.offlineCustomersCount(), qsizetype(1));
        QCOMPARE(SalesSessionRules::searchCustomersOffline(p.offlinePartners(), QStringLiteral("9988")).size(),
                 size_t(mobile ? 1 : 0));

        // The server answers the list and the detail (a customer newer than the copy is listed).
        s.createRecord("res.partner", Json{{"name", "Pulpería Norte"}, {"phone", "2233"}, {"customer_rank", 1}});
        const auto rows = brixtest::await(p.listCustomers(QStringLiteral("pulpería")));
        QVERIFY(p.isOnline());
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].name, QStringLiteral("Pulpería Marta"));
        QCOMPARE(rows[0].phone, mobile ? QStringLiteral("9988-7766") : QString());
        const CustomerDetail detail = brixtest::await(p.getCustomerDetail(martaId));
        QVERIFY(p.isOnline());
        QCOMPARE(detail.name, QStringLiteral("Pulpería Marta"));
        QCOMPARE(detail.mobile, mobile ? QStringLiteral("9988-7766") : QString());

        // A mobile handed to the creation is kept: as the phone where the server has no mobile.
        NewCustomerValues values;
        values.name = QStringLiteral("Abarrotes Nuevos");
        values.extra = Json{{"mobile", "5555-0000"}};
        const qint64 created = brixtest::await(p.createCustomer(values));
        const Json record = *s.record("res.partner", int(created));
        QCOMPARE(QString::fromStdString(record["name"].get<std::string>()), values.name);
        QCOMPARE(QString::fromStdString(record[mobile ? "mobile" : "phone"].dump()), QStringLiteral("\"5555-0000\""));

        // A stocked product without stock is judged at 0; a service or a consumable never is.
        QCOMPARE(brixtest::await(p.productStockForOrder(order, cement)).quantityToCheck(std::nullopt),
                 std::optional<double>(0.0));
        QCOMPARE(brixtest::await(p.productStockForOrder(order, service)).quantityToCheck(0.0), std::optional<double>());
        QCOMPARE(brixtest::await(p.productStockForOrder(order, bag)).quantityToCheck(0.0), std::optional<double>());
    }
};

QTEST_MAIN(TstOdooVersions)
#include "tst_odoo_versions.moc"
