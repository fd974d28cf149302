#pragma once

// A signed-in route user against a stand-in with the route module: Ana (the signed-in user,
// supervisor of Beto), Beto (a second salesperson, who can sign in too), their routes and
// customers, and the route state object bound to the session object.

#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"

#include "await_task.h"
#include "failure_of.h"
#include "session_fixture.h"

#include <standin/route_module.h>

#include <QTest>

#include <string>

namespace routetest {

using Json = nlohmann::ordered_json;

inline constexpr const char *kToday = "2026-03-02"; // a Monday, the harness's day
inline const QString kRouteUser = QStringLiteral("brixalon_route_audit.group_brixalon_sales_route_user");

inline QString j(const Json &value) { return QString::fromStdString(value.dump()); }

inline brixtest::SessionServerOptions routeUser()
{
    brixtest::SessionServerOptions o;
    o.groups = {kRouteUser.toStdString(), "brixalon_route_audit.group_brixalon_sales_route_supervisor"};
    return o;
}

struct World {
    explicit World(brixtest::SessionServerOptions options = routeUser(), bool routeModule = true) : srv(std::move(options))
    {
        if (routeModule)
            standin::installRouteModule(srv.server, {kToday});
        betoUid = srv.server.createRecord("res.users", Json{{"name", "Beto Vendedor"}, {"login", "beto"}});
        standin::User beto;
        beto.uid = betoUid;
        beto.login = "beto";
        beto.password = "clave";
        beto.name = "Beto Vendedor";
        beto.groups = srv.options.groups;
        srv.server.addUser("ventas", beto);
        if (routeModule) {
            srv.server.writeRecord("res.users", betoUid, Json{{"sales_route_supervisor_id", srv.uid}});
            anaRoute = srv.server.createRecord("brixalon.sales.route",
                                               Json{{"name", "Ruta Centro"}, {"user_id", srv.uid}, {"target_day", 1500.0}});
            anaSecondRoute = srv.server.createRecord("brixalon.sales.route", Json{{"name", "Ruta Norte"}, {"user_id", srv.uid}});
            betoRoute = srv.server.createRecord("brixalon.sales.route", Json{{"name", "Ruta Beto"}, {"user_id", betoUid}});
        }
        routes = std::make_unique<SalesRouteProvider>([this] { return h.now; });
        routes->setSessionProvider(h.provider.get());
    }

    ~World()
    {
        // Pings still running end before the objects go.
        routes.reset();
        brixtest::settle();
    }

    void signIn(const QString &login = QStringLiteral("ana"))
    {
        BrixalonConnectionConfig config = srv.config();
        config.login = login;
        h.signIn(config);
        srv.server.clearLog();
    }

    int partner(const std::string &name, double latitude = 0, double longitude = 0)
    {
        return srv.server.createRecord(
            "res.partner",
            Json{{"name", name}, {"customer_rank", 1}, {"partner_latitude", latitude}, {"partner_longitude", longitude}});
    }

    int plan(int routeId, int partnerId, const std::string &weekday = "mon", int sequence = 10)
    {
        return srv.server.createRecord(
            "brixalon.sales.route.line",
            Json{{"route_id", routeId}, {"partner_id", partnerId}, {"weekday", weekday}, {"sequence", sequence}});
    }

    // "Abarrotes Ana", with coordinates, planned on Ana's route; its partner id.
    int planAbarrotesAna()
    {
        const int ana = partner("Abarrotes Ana", 14.0818, -87.2068);
        plan(anaRoute, ana);
        return ana;
    }

    // A position of Beto's route tracked at `timestamp` (server time).
    void trackBeto(double latitude, double longitude, const char *timestamp = "2026-03-02 08:30:00")
    {
        srv.server.createRecord("brixalon.sales.route.track", Json{{"route_id", betoRoute},
                                                                   {"user_id", betoUid},
                                                                   {"latitude", latitude},
                                                                   {"longitude", longitude},
                                                                   {"timestamp", timestamp}});
    }

    // The params of the calls to "model/method", in order.
    std::vector<Json> calls(const std::string &target) const
    {
        std::vector<Json> out;
        for (const auto &r : srv.server.requestsTo(target))
            out.push_back(r.params());
        return out;
    }
    Json lastArgs(const std::string &target) const
    {
        const auto all = calls(target);
        return all.empty() ? Json() : all.back()["args"];
    }

    // A method of the route model answering `answer` in place of the module's.
    void answerWith(const std::string &method, Json answer)
    {
        srv.server.registerMethod("brixalon.sales.route", method, [answer](const standin::CallRequest &) { return answer; });
    }

    brixtest::SessionServer srv;
    brixtest::SessionHarness h;
    std::unique_ptr<SalesRouteProvider> routes;
    int betoUid = 0;
    int anaRoute = 0;
    int anaSecondRoute = 0;
    int betoRoute = 0;
};

using brixtest::failureOf;

// The message of the std::logic_error `task` fails with; a null text when it succeeds.
template <typename T> QString stateErrorOf(QCoro::Task<T> task)
{
    try {
        brixtest::await(std::move(task));
    } catch (const std::logic_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace routetest

Q_DECLARE_METATYPE(routetest::Json)
