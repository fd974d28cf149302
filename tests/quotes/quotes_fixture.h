#pragma once

// A stand-in server with the sales modules and a small shop: units, two products (one below a
// cost), a price list with a fixed rule, payment terms, a customer with its price list and
// term, and a signed-in session object.

#include "services/client/brixalon_exception.h"
#include "state/sales_session_provider.h"

#include "await_task.h"
#include "failure_of.h"
#include "session_fixture.h"

#include <standin/sales_module.h>

#include <QTest>

#include <memory>
#include <string>

namespace quotestest {

using Json = nlohmann::ordered_json;

// Capabilities on: tiers, line identities, credit, below-cost module.
inline brixtest::SessionServerOptions fullServer()
{
    brixtest::SessionServerOptions o;
    o.priceTiers = true;
    o.lineIdentities = true;
    o.creditControl = true;
    o.belowCostModule = true;
    return o;
}

// A plain server: none of the sales modules.
inline standin::SalesModuleOptions noModules()
{
    standin::SalesModuleOptions m;
    m.priceTiers = m.lineIdentities = m.creditControl = m.belowCost = m.pdfPermissionService = false;
    return m;
}

struct Shop {
    explicit Shop(brixtest::SessionServerOptions options = fullServer(), standin::SalesModuleOptions module = {})
        : srv(std::move(options))
    {
        standin::Server &s = srv.server;
        standin::installSalesModule(s, module);
        unit = s.createRecord("uom.uom", Json{{"name", "Unidad"}});
        box = s.createRecord("uom.uom", Json{{"name", "Caja"}});
        pricelist = s.createRecord("product.pricelist", Json{{"name", "Mayoreo"}});
        otherList = s.createRecord("product.pricelist", Json{{"name", "Detalle"}});
        cash = s.createRecord("account.payment.term", Json{{"name", "Contado"}});
        days30 = s.createRecord("account.payment.term", Json{{"name", "30 días"}});
        if (module.creditControl) {
            s.writeRecord("account.payment.term", days30, Json{{"brix_days", 30}});
        }
        cement = addProduct("Cemento", 10.0, 6.0);
        rebar = addProduct("Varilla", 5.0, 4.0);
        customer = s.createRecord("res.partner", Json{{"name", "Ferretería Sol"},
                                                      {"customer_rank", 1},
                                                      {"property_product_pricelist", pricelist},
                                                      {"property_payment_term_id", days30}});
    }

    int addProduct(const std::string &name, double price, double cost)
    {
        const Json values = {
            {"name", name}, {"lst_price", price}, {"list_price", price}, {"standard_price", cost}, {"uom_id", unit}};
        Json templ = values;
        templ.erase("lst_price");
        const int tmpl = srv.server.createRecord("product.template", templ);
        Json product = values;
        product["product_tmpl_id"] = tmpl;
        return srv.server.createRecord("product.product", product);
    }

    // A draft order of `partner` (the shop's customer by default) with lines of (product, qty, price).
    int addOrder(std::vector<std::tuple<int, double, double>> lines = {}, int partner = 0, const std::string &state = "draft")
    {
        Json commands = Json::array();
        for (const auto &[product, qty, price] : lines)
            commands.push_back(Json::array({0, 0,
                                            Json{{"product_id", product},
                                                 {"name", "línea"},
                                                 {"product_uom_qty", qty},
                                                 {"price_unit", price},
                                                 {"product_uom", unit}}}));
        const int id = srv.server.createRecord("sale.order", Json{{"partner_id", partner ? partner : customer},
                                                                  {"user_id", srv.uid},
                                                                  {"pricelist_id", pricelist},
                                                                  {"state", state},
                                                                  {"order_line", commands}});
        srv.server.writeRecord("sale.order", id, Json{{"name", "S0000" + std::to_string(id)}});
        return id;
    }

    Json rec(const std::string &model, int id) const { return srv.server.record(model, id).value_or(Json()); }
    size_t count(const std::string &target) const { return srv.count(target); }
    // The params of the last call to "model/method".
    Json lastParams(const std::string &target) const
    {
        const auto calls = srv.server.requestsTo(target);
        return calls.empty() ? Json() : calls.back().params();
    }

    brixtest::SessionServer srv;
    int unit = 0, box = 0, pricelist = 0, otherList = 0, cash = 0, days30 = 0;
    int cement = 0, rebar = 0, customer = 0;
};

// The session object signed in to the shop.
struct Session {
    explicit Session(Shop &shop)
    {
        brixtest::await(h.provider->login(shop.srv.config()));
        shop.srv.server.clearLog();
    }
    SalesSessionProvider &p() { return *h.provider; }
    brixtest::SessionHarness h;
};

// The session's online check fails: `isOnline` becomes false while the client stays.
inline void goOffline(Shop &shop, SalesSessionProvider &provider)
{
    shop.srv.server.addFault("res.users/read", standin::Fault::drop().always());
    brixtest::await(provider.forceCheckOnline());
    shop.srv.server.clearFaults();
    shop.srv.server.clearLog();
}

// JSON compared as its compact text.
inline QString J(const Json &value) { return QString::fromStdString(value.dump()); }

// Awaits `task`; a BrixalonException is printed before it fails the test.
template <typename T> T ok(QCoro::Task<T> task)
{
    try {
        return brixtest::await(std::move(task));
    } catch (const BrixalonException &e) {
        qWarning("BrixalonException: %s", qPrintable(e.message));
        throw;
    }
}

using brixtest::failureOf;

} // namespace quotestest
