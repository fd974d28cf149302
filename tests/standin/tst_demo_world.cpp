// The demo world that scripts/run-demo serves, as each of its users sees it through the
// session and state objects: routes, receivables, the open closing, the agenda, the monitoring
// of both salespeople and the taxes of a new quotation line, on an older and a current server.
#include "await_task.h"
#include "session_fixture.h"

#include "demo_data.h"

#include "services/server_values.h"
#include "state/calendar_provider.h"
#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"

#include <standin/server.h>

#include <QSet>
#include <QTest>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// A demo server of the chosen version. The data is seeded before the server starts, so no client
// can meet a half-filled world.
struct DemoServer {
    explicit DemoServer(int version) : server(standin::Options{.odooVersion = version, .tls = {}})
    {
        demo::seed(server);
        server.start();
    }
    BrixalonConnectionConfig config(const QString &login) const
    {
        // Login and password are the same word for the demo's users, so a test picks its user with
        // one string, such as "supervisor".
        return BrixalonConnectionConfig{.baseUrl = QString::fromStdString(server.baseUrl()),
                                        .db = QStringLiteral("demo"),
                                        .login = login,
                                        .password = login,
                                        .allowBadCertificates = false,
                                        .rememberCredentials = true,
                                        .manualDb = true};
    }
    int productByCode(const std::string &code) const
    {
        // Returns the first match, or 0 when no product has the code. Odoo numbers its records
        // from 1, so 0 stands for no product.
        const auto ids = server.search("product.product", Json::array({Json::array({"default_code", "=", code})}));
        return ids.empty() ? 0 : ids.front();
    }
    standin::Server server;
};

// Signs a user in and then binds both providers to that session. The harness is declared first and
// so destroyed last, which means routes and calendar go before the session provider they point to.
struct Signed {
    Signed(const DemoServer &demo, const QString &login)
    {
        h.signIn(demo.config(login));
        routes.setSessionProvider(h.provider.get());
        calendar.setSessionProvider(h.provider.get());
    }
    // The destructor body runs before the members are destroyed, so pending work settles while the
    // session and both providers still exist.
    ~Signed() { brixtest::settle(); }
    SalesSessionProvider &p() { return *h.provider; }
    brixtest::SessionHarness h;
    SalesRouteProvider routes{[] { return QDateTime::currentDateTime(); }};
    CalendarProvider calendar;
};

// The route feature must be present and the user must hold at least one of the three roles. A
// sales manager with no route role gets false.
bool routeCondition(const SalesSessionProvider &p)
{
    return p.hasSalesRoutes() && (p.isRouteUser() || p.isRouteSupervisor() || p.isRouteAdmin());
}

} // namespace

// Each test seeds a server of its own, so the quotations that some of them create do not reach the
// others.
class TstDemoWorld : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot named after a test plus "_data" to fill its table, so
    // salesperson_data() and supervisor_data() forward here. It does not run slots ending in
    // "_data" as tests themselves.
    void versions_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("16") << 16;
        QTest::newRow("19") << 19;
    }

    void salesperson_data() { versions_data(); }
    void salesperson()
    {
        QFETCH(int, version);
        DemoServer demo(version);
        Signed s(demo, QStringLiteral("demo"));
        SalesSessionProvider &p = s.p();
        QVERIFY(routeCondition(p));
        QVERIFY(!s.routes.isSupervisorOrAdmin());
        QVERIFY(p.hasPriceTiers() && p.hasLineIdentities() && p.belowCostModuleInstalled());
        QVERIFY(p.hasProductImage128());

        // The offline copy carries the thumbnails.
        const auto picture = p.offlineProduct(demo.productByCode("HER-TAL850"));
        // The && stops at a missing product, so the picture is read only when there is one.
        QVERIFY(picture && !(*picture)["image_small"].get<std::string>().empty());

        // Today's route: 5 to 8 planned customers, some visits and orders already made, some
        // customers without coordinates.
        const auto routes = brixtest::await(s.routes.myRoutes());
        // QCOMPARE leaves the test on failure, so routes[0] below is reached only when there is
        // exactly one route.
        QCOMPARE(routes.size(), size_t(1));
        QVERIFY(routes[0].plannedCount >= 5 && routes[0].plannedCount <= 8);
        QVERIFY(routes[0].visitedCount >= 2 && routes[0].ordersCount >= 1 && routes[0].amountTotal > 0);
        const RoutePlan plan = brixtest::await(s.routes.routePlan(*routes[0].id));
        // Compares two sources: the count in the route list and the stops that the plan really
        // contains.
        QCOMPARE(qint64(plan.planned.size()), routes[0].plannedCount);
        QVERIFY(
            std::any_of(plan.planned.begin(), plan.planned.end(), [](const RoutePlanStop &stop) { return !stop.hasCoords(); }));
        QVERIFY(std::any_of(plan.planned.begin(), plan.planned.end(), [](const RoutePlanStop &stop) { return stop.visited; }));
        const RoutePlan tomorrow = brixtest::await(s.routes.routePlan(*routes[0].id, QDateTime::currentDateTime().addDays(1)));
        QVERIFY(tomorrow.planned.size() >= 5 && tomorrow.planned.size() <= 8);

        // Receivables: several customers, some overdue; an open closing with two receipts.
        const auto receivables = brixtest::await(p.listReceivableCustomers(QString()));
        QVERIFY(receivables.size() >= 5);
        QVERIFY(std::any_of(receivables.begin(), receivables.end(),
                            [](const ReceivableCustomerRow &r) { return r.overdueCount > 0; }));
        QVERIFY(std::any_of(receivables.begin(), receivables.end(),
                            [](const ReceivableCustomerRow &r) { return r.overdueCount == 0; }));
        const CollectionClosing closing = brixtest::await(p.getCollectionClosing());
        QCOMPARE(closing.state, QStringLiteral("draft"));
        QCOMPARE(closing.lines.size(), size_t(2));
        QCOMPARE(closing.expectedCash, 370.0);

        // This week's activities, some with a reminder.
        const QDateTime now = QDateTime::currentDateTime();
        // The window opens an hour (3600 seconds) before now, so an activity that has just begun
        // is still included, and it closes seven days after now.
        const auto events = brixtest::await(s.calendar.listEvents(now.addSecs(-3600), now.addDays(7), p.session()->uid));
        QCOMPARE(events.size(), size_t(5));
        QVERIFY(std::any_of(events.begin(), events.end(), [](const Json &e) {
            return e["description"].get<std::string>().find("[REMINDER:") != std::string::npos;
        }));

        // A quotation line written without taxes gets its product's.
        const int customer = demo.server.search("res.partner", Json::array({Json::array({"name", "=", "Acabados Modernos"})}))[0];
        const qint64 order = brixtest::await(p.createQuotation(customer));
        QuotationWriteValues add;
        add.addLine(p.newSaleLineValues(std::nullopt, 25.0, demo.productByCode("SRV-TRANSP"), std::nullopt, 2));
        brixtest::await(p.writeQuotation(order, add));
        // Read back from the server, because the values sent above name no taxes and cannot show
        // what was added to the line.
        const QuotationDetail detail = brixtest::await(p.getQuotation(order));
        // 25.0 times 2 gives 50.0 untaxed, and 7.5 is 15 % of that. A line left without taxes
        // would show 0 instead.
        QCOMPARE(detail.order.amountUntaxed(), 50.0);
        QCOMPARE(detail.order.amountTax(), 7.5);
    }

    // Every customer's credit status agrees with its own figures, and the demo holds each status.
    void creditStatusesFollowTheFigures()
    {
        DemoServer demo(16);
        Signed s(demo, QStringLiteral("demo"));
        SalesSessionProvider &p = s.p();
        QSet<QString> statuses;
        for (const int customer : demo.server.search("res.partner", Json::array({Json::array({"customer_rank", ">", 0})}))) {
            // Credit figures are asked for per order, so each customer first needs a quotation.
            const qint64 order = brixtest::await(p.createQuotation(customer));
            const CreditInfo info = brixtest::await(p.getQuotationCreditInfo(order, std::nullopt, 0));
            const QString status = info.creditStatus();
            const QString who = QString::number(customer) + QStringLiteral(": ") + status;
            // The rule runs one way: an overdue amount more than 15 days late must mean "blocked",
            // but a customer may be blocked for other reasons. At 16 days it applies, at exactly
            // 15 it says nothing.
            if (info.overdueAmount() > 0 && info.maxOverdueDays() > 15)
                QVERIFY2(status == QLatin1String("blocked"), qPrintable(who));
            // Both statuses are accepted for a negative available amount, but a customer who also
            // meets the rule above has already been required to be "blocked".
            if (info.availableAmount() < 0)
                QVERIFY2(status == QLatin1String("blocked") || status == QLatin1String("cash"), qPrintable(who));
            statuses.insert(status);
        }
        // Comparing sets ignores order and repeats, yet fails both on a status that no customer
        // has and on an unexpected one.
        QCOMPARE(statuses, (QSet<QString>{"blocked", "cash", "pending", "credit"}));
    }

    // The product list and the stock check before an add read the same stock for a seeded
    // draft's products: the demo's one warehouse holds all of it.
    void listedAndCheckedStockAgree()
    {
        DemoServer demo(16);
        Signed s(demo, QStringLiteral("demo"));
        SalesSessionProvider &p = s.p();
        const int cement = demo.productByCode("CEM-021");
        const std::vector<ProductListRow> rows = brixtest::await(p.listProducts(QStringLiteral("CEM-021")));
        // The search may return more than one row, so the row is picked by id. The id is optional,
        // and a row without one does not match.
        const auto listed = std::find_if(
            rows.begin(), rows.end(), [cement](const ProductListRow &row) { return row.id() == std::optional<qint64>(cement); });
        QVERIFY(listed != rows.end());
        const std::optional<double> shown = ServerValues::figureOf(ServerValues::member(listed->map, "qty_available"));
        // The figure must be present and positive, otherwise two zeros would agree without proving
        // anything.
        QVERIFY(shown && *shown > 0);
        for (const char *name : {"S00011", "S00001"}) {
            const auto orders = demo.server.search("sale.order", Json::array({Json::array({"name", "=", name})}));
            // Guards orders[0] below: the name must find exactly one order.
            QCOMPARE(orders.size(), size_t(1));
            QVERIFY(demo.server.record("sale.order", orders[0]).value()["state"] == "draft");
            const StockForOrder stock = brixtest::await(p.productStockForOrder(orders[0], cement));
            QCOMPARE(stock.qtyAvailable(), shown);
        }
    }

    void supervisor_data() { versions_data(); }
    void supervisor()
    {
        QFETCH(int, version);
        DemoServer demo(version);
        Signed s(demo, QStringLiteral("supervisor"));
        QVERIFY(routeCondition(s.p()));
        QVERIFY(s.routes.isSupervisorOrAdmin());
        QVERIFY(s.p().isSalesManager());
        const SupervisorDashboard dashboard = brixtest::await(s.routes.supervisorDashboard(QDateTime::currentDateTime()));
        QStringList names;
        for (const SubordinateSummary &person : dashboard.subordinates) {
            names << person.userName;
            QVERIFY(person.lastLocation);
            QVERIFY(person.ordersCount >= 1);
        }
        // Names are compared in the order received, so the order counts as well. This also catches
        // an empty dashboard, for which the loop above checks nothing.
        QCOMPARE(names, (QStringList{"Demo Vendedor", "Carla Mendoza"}));
    }

    void secondSalesperson()
    {
        DemoServer demo(16);
        Signed s(demo, QStringLiteral("vendedor2"));
        QVERIFY(routeCondition(s.p()));
        QVERIFY(!s.routes.isSupervisorOrAdmin());
        const auto routes = brixtest::await(s.routes.myRoutes());
        QCOMPARE(routes.size(), size_t(1));
        // The second route has a fixed number of customers, unlike the 5 to 8 accepted for the
        // first salesperson.
        QCOMPARE(routes[0].plannedCount, qint64(5));
    }
};

QTEST_MAIN(TstDemoWorld)
#include "tst_demo_world.moc"
