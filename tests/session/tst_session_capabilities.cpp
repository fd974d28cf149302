// Capability probes, sales policy, currency and the call context after a sign-in.
#include "services/client/brixalon_exception.h"
#include "state/sales_session_provider.h"

#include "await_task.h"
#include "session_fixture.h"

#include <QFile>
#include <QTest>

using Json = nlohmann::ordered_json;
using brixtest::SessionHarness;
using brixtest::SessionServer;
using brixtest::SessionServerOptions;

// Lets Json be a column type for addColumn and QFETCH in the sales policy test. It has to stand at
// global scope, ahead of that use.
Q_DECLARE_METATYPE(Json)

namespace {
// Reads the file on disk, so a test sees what was persisted and not what the provider holds in
// memory. A file that cannot be opened gives a null Json, which then compares unequal to the
// expected values.
Json prefsOf(const SessionHarness &h)
{
    QFile f(h.home.path() + "/BRIXALON/Ventas/brixalon_ventas_state/prefs.json");
    return f.open(QIODevice::ReadOnly) ? Json::parse(f.readAll().toStdString()) : Json();
}

// Returns the groups in the order they were asked. It reads args[0] as text, which fits the
// [group] form; with [[uid], group] the first argument is an array and get<std::string>() would
// throw.
std::vector<std::string> hasGroupQuestions(const SessionServer &srv)
{
    std::vector<std::string> groups;
    for (const auto &r : srv.server.requestsTo("res.users/has_group"))
        groups.push_back(r.params()["args"][0].get<std::string>());
    return groups;
}
} // namespace

// The options are filled in before the server is built from them, and faults are added before
// login(), because the probes run during the sign-in. The flags are read from the provider once
// login() has been awaited.
class TstSessionCapabilities : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyProbeBothWays_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("features present") << true;
        QTest::newRow("features absent") << false;
    }
    void everyProbeBothWays()
    {
        QFETCH(bool, on);
        SessionServerOptions o;
        o.partnerCustomerRank = on;
        o.partnerCustomerFlag = on;
        o.creditControl = on;
        o.partnerPricelistM2m = on;
        o.legacyProductImages = on;
        o.descriptionTpv = on;
        o.priceTiers = on;
        o.lineIdentities = on;
        o.saleSelectable = on;
        o.uomLines = on;
        o.belowCostModule = on;
        o.salesRoutes = on;
        if (on) {
            o.groups = {"brixalon_route_audit.group_brixalon_sales_route_user",
                        "brixalon_route_audit.group_brixalon_sales_route_supervisor",
                        "brixalon_route_audit.group_brixalon_sales_route_admin", "sales_team.group_sale_manager"};
        }
        SessionServer srv(o);
        SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        const auto &p = *h.provider;
        QCOMPARE(p.hasPartnerCustomerRank(), on);
        QCOMPARE(p.hasPartnerCustomerFlag(), on);
        QCOMPARE(p.hasCreditControl(), on);
        // This probe yields the name of the field found, not a yes or no, so its absence is
        // nullopt.
        QCOMPARE(p.partnerPricelistM2mField(), on ? std::optional<QString>("x_allowed_partner_pricelist_ids") : std::nullopt);
        QCOMPARE(p.hasProductImageSmall(), on);
        QCOMPARE(p.hasProductImageMedium(), on);
        QCOMPARE(p.hasProductImage(), on);
        QCOMPARE(p.hasDescriptionTpv(), on);
        QCOMPARE(p.hasPriceTiers(), on);
        QCOMPARE(p.hasLineIdentities(), on);
        QCOMPARE(p.hasSaleSelectableFlag(), on);
        QCOMPARE(p.hasVqUomLines(), on);
        QCOMPARE(p.belowCostModuleInstalled(), on);
        // True in both rows: it says that the question was settled, while the line above says how.
        QVERIFY(p.belowCostChecked());
        QCOMPARE(p.hasSalesRoutes(), on);
        QCOMPARE(p.isRouteUser(), on);
        QCOMPARE(p.isRouteSupervisor(), on);
        QCOMPARE(p.isRouteAdmin(), on);
        QCOMPARE(p.isSalesManager(), on);
        // The stand-in's product model has stock quantities either way.
        QVERIFY(p.hasQtyAvailable() && p.hasVirtualAvailable() && p.hasIncomingQty() && p.hasOutgoingQty());
        // Without the route model no route group is asked about; both manager groups always are.
        const std::vector<std::string> managerGroups = {"sale.group_sale_manager", "sales_team.group_sale_manager"};
        const auto asked = hasGroupQuestions(srv);
        // Five is the three route groups plus the two manager groups; without the route model the
        // two manager groups remain.
        QCOMPARE(asked.size(), on ? size_t(5) : size_t(2));
        // The manager groups come last and in this order. The size check above returns on failure,
        // so end() - 2 stays inside the vector.
        QVERIFY(std::vector<std::string>(asked.end() - 2, asked.end()) == managerGroups);
    }

    void failedOptionalProbeSwitchesOnlyItsFeatureOff()
    {
        SessionServerOptions o;
        o.priceTiers = o.lineIdentities = o.saleSelectable = o.salesRoutes = true;
        SessionServer srv(o);
        // One failed fields_get on the order line costs both features expected off below, price
        // tiers and line identities. The saleSelectable flag and the route model keep their yes.
        srv.server.addFault("sale.order.line/fields_get", standin::Fault::rpcError("odoo.exceptions.AccessError", "no"));
        // always() repeats the dropped connection for each group question. Each unanswered
        // question counts as a no, and the sign-in still ends with a session.
        srv.server.addFault("res.users/has_group", standin::Fault::drop().always());
        SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        QVERIFY(!h.provider->hasPriceTiers());
        QVERIFY(!h.provider->hasLineIdentities());
        QVERIFY(h.provider->hasSaleSelectableFlag());
        QVERIFY(h.provider->hasSalesRoutes());
        QVERIFY(!h.provider->isRouteUser());
        QVERIFY(!h.provider->isSalesManager());
        QVERIFY(h.provider->session());
    }

    void salesPolicy_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("1") << Json{{"allow_sell_without_stock", 1}} << true;
        QTest::newRow("text 1") << Json{{"allow_sell_without_stock", "1"}} << true;
        // Text is judged without its outer blanks and without regard to case, so this counts as
        // true, while "yes" below does not.
        QTest::newRow("text TRUE with blanks") << Json{{"allow_sell_without_stock", "  TRUE "}} << true;
        QTest::newRow("true") << Json{{"allow_sell_without_stock", true}} << true;
        QTest::newRow("0") << Json{{"allow_sell_without_stock", 0}} << false;
        QTest::newRow("text yes") << Json{{"allow_sell_without_stock", "yes"}} << false;
        QTest::newRow("none") << Json{{"allow_sell_without_stock", nullptr}} << false;
        // The answer has to be an object: a bare list holding true grants nothing.
        QTest::newRow("list answer") << Json::array({true}) << false;
        // A null Json marks a server without the policy and becomes nullopt in the options. It
        // differs from the "none" row, where the server does answer, with a null value.
        QTest::newRow("method missing") << Json() << false;
    }
    void salesPolicy()
    {
        QFETCH(Json, answer);
        QFETCH(bool, allowed);
        SessionServerOptions o;
        o.salesPolicy = answer.is_null() ? std::nullopt : std::optional<Json>(answer);
        SessionServer srv(o);
        SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        QCOMPARE(h.provider->allowSellWithoutStock(), allowed);
        // A refusal is written too: false is expected in the file, and a missing key would read as
        // null and fail.
        QVERIFY(prefsOf(h)["brixalon_sales_allow_sell_no_stock_policy"] == Json(allowed));
    }

    void currencyAndCompanies()
    {
        SessionServerOptions o;
        // The current company is not among the user's companies {1, 3}. It is put in front of
        // them, which gives {2, 1, 3} here and in both company lists of the context.
        o.currentCompany = 2;
        o.userCompanyIds = {1, 3};
        o.currencyName = "USD";
        o.currencySymbol = "$";
        o.currencyPosition = "after";
        // The decimals come from the rounding step: 0.001 gives 3, and the step of 1 in the
        // start-up test gives 0.
        o.currencyRounding = 0.001;
        o.lang = "en_US";
        SessionServer srv(o);
        SessionHarness h;
        brixtest::await(h.provider->init());
        brixtest::await(h.provider->login(srv.config()));
        QCOMPARE(h.provider->companyId(), std::optional<qint64>(2));
        QVERIFY(h.provider->companyIds() == std::vector<qint64>({2, 1, 3}));
        QCOMPARE(h.provider->currencyName(), QString("USD"));
        QCOMPARE(h.provider->currencySymbol(), QString("$"));
        QCOMPARE(h.provider->currencyPosition(), QString("after"));
        QCOMPARE(h.provider->currencyDecimals(), 3);
        Json prefs = prefsOf(h);
        QVERIFY(prefs["brixalon_sales_currency_name"] == Json("USD"));
        // JSON numbers compare by value, so this holds whether the file has 3 or 3.0.
        QVERIFY(prefs["brixalon_sales_currency_decimals"] == Json(3.0));

        const Json context = h.provider->baseContext();
        QVERIFY(context["lang"] == Json("en_US"));
        QVERIFY(context["uid"] == Json(srv.uid));
        QVERIFY(context["company_id"] == Json(2));
        QVERIFY(context["company_ids"] == Json::array({2, 1, 3}));
        QVERIFY(context["allowed_company_ids"] == Json::array({2, 1, 3}));
        QVERIFY(!h.provider->deviceId().isEmpty());
        // value() gives null for a missing key, so the comparison simply fails; operator[] on a
        // const object requires the key to exist.
        QVERIFY(context.value("brixalon_device_id", Json()) == Json(h.provider->deviceId().toStdString()));
        // The user context comes first, in the server's order.
        QCOMPARE(QString::fromStdString(context.begin().key()), QString("lang"));

        // Every later call carries it.
        const auto probes = srv.server.requestsTo("res.partner/fields_get");
        // The first partner probe of the sign-in already has the full company list, so the context
        // is complete before the probing starts. at(0) throws if no such request was logged.
        Json sent = probes.at(0).params();
        QVERIFY2(sent["kwargs"]["context"]["allowed_company_ids"] == Json::array({2, 1, 3}), sent.dump().c_str());
    }

    void startUpReadsTheCurrencyWrittenAtSignIn()
    {
        SessionServerOptions o;
        o.currencySymbol = "Q";
        o.currencyRounding = 1;
        SessionServer srv(o);
        SessionHarness h;
        brixtest::await(h.provider->login(srv.config()));
        brixtest::await(h.provider->logout());
        // A second provider on the same secrets and home stands for the next program start. It
        // does not sign in here, so the symbol and decimals come from what the first one stored.
        // Its clock refers to h, which is declared earlier and so outlives it.
        SalesSessionProvider next(h.secrets, [&h] { return h.now; });
        brixtest::await(next.init());
        QCOMPARE(next.currencySymbol(), QString("Q"));
        QCOMPARE(next.currencyDecimals(), 0);
        QCOMPARE(next.currencyName(), QString("HNL"));
    }
};

QTEST_GUILESS_MAIN(TstSessionCapabilities)
#include "tst_session_capabilities.moc"
