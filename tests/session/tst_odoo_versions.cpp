// Sign-in, the offline download, the customers and a server quotation's stock check against
// each Odoo version the stand-in speaks: 18 stocks "consu" products flagged is_storable, 19 has
// no res.partner mobile. Group questions in each version's form (has_group is a record method
// from 18) and product pictures in the fields of 13 on (image_128 ... image_1920).
#include "await_task.h"
#include "session_fixture.h"

#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include "state/sales_session_rules.h"

#include <QRegularExpression>
#include <QTest>

#include <set>

using Json = nlohmann::ordered_json;

namespace {
const std::string kRouteUser = "brixalon_route_audit.group_brixalon_sales_route_user";
const std::string kRouteSupervisor = "brixalon_route_audit.group_brixalon_sales_route_supervisor";
const std::string kSalesman = "sales_team.group_sale_salesman";
const std::string kManager = "sales_team.group_sale_manager";

// The argument form of every has_group question sent: "group" for [group], "ids" for [[uid], group].
QStringList askedForms(const brixtest::SessionServer &srv)
{
    QStringList forms;
    for (const auto &r : srv.server.requestsTo("res.users/has_group")) {
        const Json args = r.params()["args"];
        const bool ids = args.size() == 2 && args[0] == Json::array({srv.uid}) && args[1].is_string();
        forms << (ids ? QStringLiteral("ids") : args.size() == 1 && args[0].is_string() ? QStringLiteral("group") : QString());
    }
    return forms;
}

// has_group of a server whose form is not the one its version suggests: a record method
// ([[uid], group]) or a model method ([group]); the other form is a TypeError.
void answerGroupsAs(brixtest::SessionServer &srv, bool recordMethod)
{
    const std::set<std::string> groups(srv.options.groups.begin(), srv.options.groups.end());
    srv.server.registerMethod("res.users", "has_group", [groups, recordMethod](const standin::CallRequest &c) -> Json {
        if (c.args.size() != (recordMethod ? 2u : 1u))
            throw standin::RpcError("builtins.TypeError", "Users.has_group() takes 2 positional arguments");
        return c.args.back().is_string() && groups.count(c.args.back().get<std::string>()) > 0;
    });
}

QStringList repeated(const QString &form, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << form;
    return out;
}
} // namespace

class TstOdooVersions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupsByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("role");
        for (const int version : {14, 16, 17, 18, 19}) {
            for (const char *role : {"route user", "supervisor", "salesperson", "manager"})
                QTest::addRow("%d %s", version, role) << version << QString::fromLatin1(role);
        }
    }
    // Each version's form is asked once per group, and the answers reach the flags that the home
    // screen ("Ruta de ventas"), the routes list ("Monitoreo") and the customer list read.
    void groupsByVersion()
    {
        QFETCH(int, version);
        QFETCH(QString, role);
        brixtest::SessionServerOptions options;
        options.odooVersion = version;
        options.salesRoutes = true;
        options.groups = {kSalesman};
        if (role == QLatin1String("route user"))
            options.groups.push_back(kRouteUser);
        if (role == QLatin1String("supervisor"))
            options.groups.push_back(kRouteSupervisor);
        if (role == QLatin1String("manager"))
            options.groups.push_back(kManager);
        brixtest::SessionServer srv(options);
        srv.server.createRecord("res.partner", Json{{"name", "Cliente propio"}, {"customer_rank", 1}, {"user_id", srv.uid}});
        const int other = srv.server.createRecord("res.users", Json{{"name", "Otro Vendedor"}, {"login", "otro"}});
        srv.server.createRecord("res.partner", Json{{"name", "Cliente ajeno"}, {"customer_rank", 1}, {"user_id", other}});

        brixtest::SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        const SalesSessionProvider &p = *h.provider;
        QCOMPARE(askedForms(srv), repeated(version >= 18 ? QStringLiteral("ids") : QStringLiteral("group"), 5));

        SalesRouteProvider routes([] { return QDateTime::currentDateTime(); });
        routes.setSessionProvider(h.provider.get());
        const bool routeCondition = p.hasSalesRoutes() && (p.isRouteUser() || p.isRouteSupervisor() || p.isRouteAdmin());
        QCOMPARE(routeCondition, role == QLatin1String("route user") || role == QLatin1String("supervisor"));
        QCOMPARE(routes.isSupervisorOrAdmin(), role == QLatin1String("supervisor"));
        QCOMPARE(p.isRouteUser(), role == QLatin1String("route user"));
        QCOMPARE(p.isSalesManager(), role == QLatin1String("manager"));

        // A manager's customer list holds the other salespeople's customers too.
        QStringList names;
        for (const CustomerListRow &row : brixtest::await(h.provider->listCustomers(QString())))
            names << row.name;
        names.sort();
        const QStringList expected = role == QLatin1String("manager") ? QStringList{"Cliente ajeno", "Cliente propio"}
                                                                      : QStringList{"Cliente propio"};
        QCOMPARE(names, expected);
    }

    void groupQuestionForms_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("reportsVersion");
        QTest::addColumn<int>("answersAs"); // 0: as its version, 1: record method, 2: model method
        QTest::addColumn<QStringList>("forms");
        const QString group = QStringLiteral("group"), ids = QStringLiteral("ids");
        QTest::newRow("16 without a version") << 16 << false << 0 << repeated(group, 5);
        QTest::newRow("18 without a version") << 18 << false << 0 << (QStringList{group} + repeated(ids, 5));
        QTest::newRow("says 17, a record method") << 17 << true << 1 << (QStringList{group} + repeated(ids, 5));
        QTest::newRow("says 18, a model method") << 18 << true << 2 << (QStringList{ids} + repeated(group, 5));
    }
    // The other form is tried once when the version is unknown or the chosen form is a
    // TypeError; the form that worked is used for the rest of the sign-in.
    void groupQuestionForms()
    {
        QFETCH(int, version);
        QFETCH(bool, reportsVersion);
        QFETCH(int, answersAs);
        QFETCH(QStringList, forms);
        brixtest::SessionServerOptions options;
        options.odooVersion = version;
        options.reportsVersion = reportsVersion;
        options.salesRoutes = true;
        options.groups = {kRouteUser, kManager};
        brixtest::SessionServer srv(options);
        if (answersAs)
            answerGroupsAs(srv, answersAs == 1);
        brixtest::SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        QCOMPARE(h.provider->session()->serverMajorVersion, reportsVersion ? std::optional<int>(version) : std::nullopt);
        QCOMPARE(askedForms(srv), forms);
        QVERIFY(h.provider->isRouteUser());
        QVERIFY(!h.provider->isRouteSupervisor());
        QVERIFY(h.provider->isSalesManager());
    }

    // A question that fails otherwise (the version is known, the failure no TypeError) is a "no",
    // logged, and asked again in no other form; the next questions are still asked.
    void failedGroupQuestionCountsAsNo()
    {
        brixtest::SessionServerOptions options;
        options.odooVersion = 18;
        options.salesRoutes = true;
        options.groups = {kRouteUser, kRouteSupervisor};
        brixtest::SessionServer srv(options);
        srv.server.addFault("res.users/has_group", standin::Fault::rpcError("odoo.exceptions.AccessError", "Sin acceso"));
        brixtest::SessionHarness h;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^group brixalon_route_audit.group_brixalon_sales_route_user "
                                                              "counted as not granted: .+"));
        brixtest::await(h.provider->login(srv.config()));
        QCOMPARE(askedForms(srv), repeated(QStringLiteral("ids"), 5));
        QVERIFY(!h.provider->isRouteUser());
        QVERIFY(h.provider->isRouteSupervisor());
    }

    void picturesByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("legacyFields");
        for (const int version : {14, 16, 17, 18, 19})
            QTest::addRow("%d", version) << version << false;
        QTest::newRow("16 with image_small, image_medium and image added back") << 16 << true;
    }
    // The list and the offline copy show the thumbnail, the detail the large picture; the copy
    // keeps its picture under image_small whichever field it came from.
    void picturesByVersion()
    {
        QFETCH(int, version);
        QFETCH(bool, legacyFields);
        brixtest::SessionServerOptions options;
        options.odooVersion = version;
        options.legacyProductImages = legacyFields;
        brixtest::SessionServer srv(options);
        Json values = {{"name", "Taladro"},   {"image_128", "MTI4"},      {"image_256", "MjU2"},
                       {"image_512", "NTEy"}, {"image_1024", "MTAyNA=="}, {"image_1920", "MTkyMA=="}};
        if (legacyFields) {
            values["image_small"] = "U01BTEw=";
            values["image_medium"] = "TUVESVVN";
            values["image"] = "SU1BR0U=";
        }
        const int drill = srv.server.createRecord("product.product", values);
        const QString thumbnail = legacyFields ? QStringLiteral("U01BTEw=") : QStringLiteral("MTI4");
        const QString large = legacyFields ? QStringLiteral("SU1BR0U=") : QStringLiteral("MTAyNA==");

        brixtest::SessionHarness h;
        h.signIn(srv.config());
        SalesSessionProvider &p = *h.provider;
        QCOMPARE(p.hasProductImageSmall(), legacyFields);
        QVERIFY(p.hasProductImage128() && p.hasProductImage512() && p.hasProductImage1024() && p.hasProductImage1920());

        const auto rows = brixtest::await(p.listProducts(QString()));
        QVERIFY(p.isOnline());
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].imageSmall(), thumbnail);
        QCOMPARE(brixtest::await(p.getProductDetail(drill)).images().value(0), large);

        const auto stored = p.offlineProduct(drill);
        QVERIFY(stored);
        QCOMPARE(QString::fromStdString((*stored)["image_small"].get<std::string>()), thumbnail);
        QVERIFY(!stored->contains("image_128"));

        // Signed out, the list and the detail come from the offline copy.
        brixtest::await(p.logout());
        const auto local = brixtest::await(p.listProducts(QString()));
        QCOMPARE(local.size(), size_t(1));
        QCOMPARE(local[0].imageSmall(), thumbnail);
        QCOMPARE(brixtest::await(p.getProductDetail(drill)).images(), QStringList{thumbnail});
    }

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
