#pragma once

// A signed-in session against a stand-in with the customer and collection module, with a
// second salesperson, and helpers to seed customers and invoices and to read the log.

#include "services/client/brixalon_exception.h"
#include "state/sales_session_provider.h"

#include "await_task.h"
#include "failure_of.h"
#include "session_fixture.h"

#include <standin/customer_module.h>

#include <QTest>

#include <string>

namespace customertest {

using Json = nlohmann::ordered_json;

inline constexpr const char *kToday = "2026-03-02";

// JSON as text, for QCOMPARE.
inline QString j(const Json &value) { return QString::fromStdString(value.dump()); }

struct World {
    explicit World(brixtest::SessionServerOptions options = {}, bool creditControl = true) : srv(std::move(options))
    {
        standin::installCustomerModule(srv.server, {kToday, creditControl});
        otherUid = srv.server.createRecord("res.users", Json{{"name", "Beto Vendedor"}, {"login", "beto"}});
    }

    void signIn()
    {
        h.signIn(srv.config());
        srv.server.clearLog();
    }

    // The session stays signed in but the online check finds the server silent (the server
    // answers again afterwards).
    void goOffline()
    {
        srv.server.addFault("res.users/read", standin::Fault::drop().always());
        brixtest::await(h.provider->forceCheckOnline());
        srv.server.clearFaults();
        QVERIFY(!h.provider->isOnline());
        QVERIFY(h.provider->session());
        srv.server.clearLog();
    }

    int partner(Json values)
    {
        if (!values.contains("customer_rank"))
            values["customer_rank"] = 1;
        return srv.server.createRecord("res.partner", values);
    }

    int invoice(int partnerId, const std::string &number, double total, double residual, const std::string &due)
    {
        return srv.server.createRecord("account.move", Json{{"name", number},
                                                            {"partner_id", partnerId},
                                                            {"invoice_date", "2026-01-15"},
                                                            {"invoice_date_due", due},
                                                            {"amount_total", total},
                                                            {"amount_residual", residual}});
    }

    // The params of the calls to "model/method", in order.
    std::vector<Json> calls(const std::string &target) const
    {
        std::vector<Json> out;
        for (const auto &r : srv.server.requestsTo(target))
            out.push_back(r.params());
        return out;
    }

    brixtest::SessionServer srv;
    brixtest::SessionHarness h;
    int otherUid = 0;
};

using brixtest::failureOf;

} // namespace customertest

// Rows of data-driven tests carry JSON values.
Q_DECLARE_METATYPE(customertest::Json)
