/*
 * Adds sales-route models to the server, plus the mobile_ methods that list routes, plan a day,
 * check in, record positions and report on a team. installRouteModule defines the fields and
 * models, then builds one Routes object that the handlers and the calendar rule share. Routes
 * keeps no records itself: handlers read the server's records on each call, and checkIn and
 * trackPosition add to them. Access rests on the caller's uid and on sales_route_supervisor_id,
 * which links a salesperson to a supervisor. Days and times are held as text, so day filters
 * compare strings.
 */
#include "standin/route_module.h"

#include "standin/server.h"

#include "days.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

namespace standin {

namespace {
using T = FieldType;
namespace chr = std::chrono;

const char *const kRoute = "brixalon.sales.route";
const char *const kLine = "brixalon.sales.route.line";
const char *const kVisit = "brixalon.sales.route.visit";
const char *const kProof = "brixalon.sales.route.proof";
const char *const kTrack = "brixalon.sales.route.track";

Field f(std::string name, T type, std::string relation = {}, std::string inverse = {})
{
    return Field(std::move(name), type, std::move(relation), std::move(inverse));
}

std::string str(const json &v) { return v.is_string() ? v.get<std::string>() : std::string(); }
// A finite number, else 0: the answers never carry a number JSON cannot.
double num(const json &v) { return v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : 0.0; }
// Takes both shapes of a many2one: 42 and [42, "Name"] give 42. Null, false, an empty list or text
// give 0, which the callers treat as no record.
int idOf(const json &v)
{
    if (v.is_number_integer())
        return v.get<int>();
    if (v.is_array() && !v.empty() && v[0].is_number_integer())
        return v[0].get<int>();
    return 0;
}
// Rounds to cents, halves away from zero: 10.126 becomes 1012.6, then 1013, then 10.13.
double money(double x) { return std::round(x * 100.0) / 100.0; }
json textOrFalse(const json &v) { return v.is_string() && !v.get<std::string>().empty() ? v : json(false); }

const json &arg(const CallRequest &c, size_t index)
{
    // Static because a reference to it is returned. A missing argument thus reads as null, which
    // idOf turns into 0 and str into an empty text, so handlers need no count check.
    static const json none;
    return index < c.args.size() ? c.args[index] : none;
}

std::string weekdayCode(chr::sys_days day)
{
    // In the order of c_encoding, where Sunday is 0 and Saturday 6. The codes must equal the
    // weekday selection keys of the line model, since linesOf compares them as text.
    static const char *const codes[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    return codes[chr::weekday(day).c_encoding()];
}

RpcError accessError(const std::string &message) { return RpcError("odoo.exceptions.AccessError", message); }

struct Routes {
    Server &server;
    RouteModuleOptions options;

    chr::sys_days today() const { return days::todayOr(options.today); }

    // "" is today; anything else must be a "yyyy-mm-dd" day.
    chr::sys_days dayArg(const json &value) const
    {
        // A null or a number also becomes empty text here, so a call that leaves the day out gets
        // today.
        const std::string text = str(value);
        if (text.empty())
            return today();
        // The length test turns down a text of any other length even if parse finds a day in it,
        // which keeps the argument to the ten-character form.
        if (const auto day = days::parse(text); day && text.size() == 10)
            return *day;
        throw RpcError("odoo.exceptions.UserError", "Fecha no válida: " + text);
    }

    // UTC time from the system clock; options.today plays no part, so this can name another day
    // than today(). The fixed layout matters: its first ten characters are the day, and later
    // times sort after earlier ones as plain text.
    std::string nowText() const
    {
        const std::time_t t = chr::system_clock::to_time_t(chr::system_clock::now());
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
        return buf;
    }

    std::string nameOf(const char *model, int id) const
    {
        const auto rec = id ? server.record(model, id) : std::nullopt;
        return rec ? str((*rec)["name"]) : std::string();
    }

    // Looks one level up only: the supervisor of a supervisor does not count. A salesperson of 0
    // or an unknown user gives false. Unlike subordinatesOf, it does not ask whether the user is
    // active.
    bool supervises(int uid, int salesperson) const
    {
        const auto user = salesperson ? server.record("res.users", salesperson) : std::nullopt;
        return user && idOf((*user)["sales_route_supervisor_id"]) == uid;
    }

    std::vector<int> subordinatesOf(int uid) const
    {
        std::vector<int> out;
        // Only an explicit false marks a user as archived. Archived salespeople drop out of the
        // dashboard team, though supervises still holds for them.
        for (const json &u : server.records("res.users"))
            if (idOf(u["sales_route_supervisor_id"]) == uid && u["active"] != json(false))
                out.push_back(u["id"].get<int>());
        return out;
    }

    std::optional<json> route(int id) const { return id ? server.record(kRoute, id) : std::nullopt; }

    // The test for reading a route: its salesperson or that person's direct supervisor. Adding
    // visits or positions goes through ownRoute instead, which leaves the supervisor out.
    bool visible(const json &route, int uid) const
    {
        const int salesperson = idOf(route["user_id"]);
        return salesperson == uid || supervises(uid, salesperson);
    }

    // The caller's own route, else an AccessError.
    json ownRoute(const CallRequest &c) const
    {
        const auto r = route(idOf(arg(c, 0)));
        // A route that does not exist and one that belongs to somebody else give the same error,
        // so the answer does not tell them apart.
        if (!r || idOf((*r)["user_id"]) != c.uid)
            throw accessError("No tiene acceso a esta ruta.");
        return *r;
    }

    std::vector<json> linesOf(int routeId, const std::string &weekday) const
    {
        std::vector<json> out;
        for (const json &l : server.records(kLine))
            if (idOf(l["route_id"]) == routeId && l["active"] != json(false) && str(l["weekday"]) == weekday)
                out.push_back(l);
        // Stable, so lines with equal sequence keep the order of the records: sequences 10, 5, 10
        // come out as the 5, then the first 10, then the second. The default sequence is 10, which
        // makes ties likely.
        std::stable_sort(out.begin(), out.end(),
                         [](const json &a, const json &b) { return num(a["sequence"]) < num(b["sequence"]); });
        return out;
    }

    // A routeId or userId of 0 switches that filter off: stats and routePlan ask by route, the
    // dashboard asks by user across all routes. The day must be in the same text form as the
    // stored date.
    std::vector<json> visits(const std::string &day, int routeId, int userId = 0) const
    {
        std::vector<json> out;
        for (const json &v : server.records(kVisit))
            if (str(v["date"]) == day && (!routeId || idOf(v["route_id"]) == routeId)
                && (!userId || idOf(v["user_id"]) == userId))
                out.push_back(v);
        return out;
    }

    struct Figures {
        int orders = 0;
        double amount = 0;
    };

    // Counts distinct orders, not visits. Visits with orders 7, 7, none and 9, whose totals are
    // 100.10 and 50.25, give 2 orders and 150.35.
    Figures orderFigures(const std::vector<json> &dayVisits) const
    {
        Figures out;
        std::set<int> seen;
        for (const json &v : dayVisits) {
            const int order = idOf(v["order_id"]);
            // insert reports false for an order already seen, so an order linked to two visits
            // adds its amount once.
            if (!order || !seen.insert(order).second)
                continue;
            const auto rec = server.record("sale.order", order);
            // Counted before the record is looked at: an order that no longer exists still adds
            // one to orders, with an amount of 0.
            ++out.orders;
            out.amount += rec ? num((*rec)["amount_total"]) : 0.0;
        }
        out.amount = money(out.amount);
        return out;
    }

    json stats(const json &route, chr::sys_days day) const
    {
        const int routeId = route["id"].get<int>();
        const auto lines = linesOf(routeId, weekdayCode(day));
        const auto dayVisits = visits(days::text(day), routeId);
        std::set<int> visited;
        for (const json &v : dayVisits)
            visited.insert(idOf(v["partner_id"]));
        // Counts planned lines whose partner was visited, so it cannot exceed planned_count. With
        // lines for partners 3, 4 and 4 and visits to 4 and 9, planned is 3 and visited is 2; an
        // order from the visit to 9 still enters the figures, which cover all the route's visits
        // that day.
        int visitedCount = 0;
        for (const json &l : lines)
            visitedCount += visited.count(idOf(l["partner_id"])) ? 1 : 0;
        const Figures figures = orderFigures(dayVisits);
        return json{{"planned_count", int(lines.size())},
                    {"visited_count", visitedCount},
                    {"orders_count", figures.orders},
                    {"amount_total", figures.amount}};
    }

    json myRoutes(const CallRequest &c) const
    {
        json rows = json::array();
        for (const json &r : server.records(kRoute)) {
            // Only the caller's own active routes are listed. A supervisor does not find the
            // team's routes here, but can open them by id through routePlan.
            if (idOf(r["user_id"]) != c.uid || r["active"] == json(false))
                continue;
            json row = {{"id", r["id"]}, {"name", str(r["name"])}, {"user_id", c.uid}};
            // Merges the four stats keys into the row itself, whereas routePlan nests them under
            // "stats".
            row.update(stats(r, today()));
            row["target_day"] = num(r["target_day"]);
            rows.push_back(row);
        }
        return rows;
    }

    json stop(const json &line, const std::set<int> &visited) const
    {
        const int partnerId = idOf(line["partner_id"]);
        const auto p = server.record("res.partner", partnerId);
        // A line whose partner is gone still yields a stop: the empty object makes the lookups
        // below fall back to empty text, false or 0.
        const json partner = p ? *p : json::object();
        std::string address;
        // Empty parts are skipped together with their comma: a street and a city without street2
        // are joined by a single comma.
        for (const char *key : {"street", "street2", "city"}) {
            const std::string part = str(partner.value(key, json()));
            if (!part.empty())
                address += (address.empty() ? "" : ", ") + part;
        }
        return json{{"partner_id", partnerId},
                    {"line_id", line["id"]},
                    {"partner_name", str(partner.value("name", json()))},
                    {"partner_phone", textOrFalse(partner.value("phone", json()))},
                    {"partner_mobile", textOrFalse(partner.value("mobile", json()))},
                    {"partner_address", address},
                    {"visited", visited.count(partnerId) > 0},
                    {"partner_latitude", num(partner.value("partner_latitude", json()))},
                    {"partner_longitude", num(partner.value("partner_longitude", json()))}};
    }

    json routePlan(const CallRequest &c) const
    {
        const auto r = route(idOf(arg(c, 0)));
        // Answers with an error object where the other route handlers throw, so callers must look
        // for the "error" key. This comes before the day is parsed: a bad date on a hidden route
        // still reads as route_not_found.
        if (!r || !visible(*r, c.uid))
            return json{{"error", "route_not_found"}};
        const chr::sys_days day = dayArg(arg(c, 1));
        // Visits are matched by partner, not by line, so a check-in that carried no line_id still
        // marks the stop, and a partner planned twice is marked on both.
        std::set<int> visited;
        for (const json &v : visits(days::text(day), (*r)["id"].get<int>()))
            visited.insert(idOf(v["partner_id"]));
        json planned = json::array();
        for (const json &line : linesOf((*r)["id"].get<int>(), weekdayCode(day)))
            planned.push_back(stop(line, visited));
        return json{{"date", days::text(day)},
                    {"route",
                     {{"id", (*r)["id"]},
                      {"name", str((*r)["name"])},
                      {"user_id", idOf((*r)["user_id"])},
                      {"target_day", num((*r)["target_day"])}}},
                    {"stats", stats(*r, day)},
                    {"planned", planned}};
    }

    // Arguments by position: route, partner, visit type, latitude, longitude, accuracy, note,
    // order, line; those after the type are optional. The partner need not be on the day's plan.
    // Nothing merges repeated check-ins: a second one adds another visit, which raises
    // visits_count on the dashboard but not visited_count.
    json checkIn(const CallRequest &c) const
    {
        const json r = ownRoute(c);
        const int partnerId = idOf(arg(c, 1));
        if (!partnerId || !server.record("res.partner", partnerId))
            throw RpcError("odoo.exceptions.MissingError", "El cliente no existe.");
        const std::string type = str(arg(c, 2));
        if (type != "in_person" && type != "phone" && type != "other")
            throw RpcError("odoo.exceptions.ValidationError", "Tipo de visita no válido: " + type);
        json values = {{"route_id", r["id"]}, {"partner_id", partnerId},     {"user_id", c.uid},
                       {"visit_type", type},  {"date", days::text(today())}, {"checkin_time", nowText()}};
        // A coordinate that is missing or not a number is left out of the values instead of being
        // sent as 0, which would be a real place on the map.
        for (const auto &[index, key] :
             std::vector<std::pair<size_t, const char *>>{{3, "latitude"}, {4, "longitude"}, {5, "accuracy"}})
            if (arg(c, index).is_number())
                values[key] = num(arg(c, index));
        if (arg(c, 6).is_string())
            values["note"] = arg(c, 6);
        // An id of 0 means none was given, and the key is then left out.
        if (const int order = idOf(arg(c, 7)))
            values["order_id"] = order;
        if (const int line = idOf(arg(c, 8)))
            values["line_id"] = line;
        const int id = server.createRecord(kVisit, values);
        return json{{"id", id}, {"ok", true}};
    }

    json routeTracks(const CallRequest &c) const
    {
        const auto r = route(idOf(arg(c, 0)));
        // Same access test as routePlan, but a failure is thrown as an AccessError.
        if (!r || !visible(*r, c.uid))
            throw accessError("No tiene acceso a esta ruta.");
        const std::string day = days::text(dayArg(arg(c, 1)));
        json points = json::array();
        // The day is cut from the first ten characters of the timestamp. Points follow the order
        // of the records; they are not sorted by time.
        for (const json &t : server.records(kTrack))
            if (idOf(t["route_id"]) == (*r)["id"].get<int>() && str(t["timestamp"]).substr(0, 10) == day)
                points.push_back(json{{"latitude", num(t["latitude"])},
                                      {"longitude", num(t["longitude"])},
                                      {"accuracy", num(t["accuracy"])},
                                      {"timestamp", str(t["timestamp"])}});
        return points;
    }

    // The newest position on or before the day, not just from that day: asked for Wednesday with
    // positions from Monday and Thursday, it gives Monday's. Gives null when there is none.
    json lastLocation(int userId, const std::string &day) const
    {
        const json *last = nullptr;
        // Held in a named vector because last points into it and is read after the loop.
        const std::vector<json> tracks = server.records(kTrack);
        for (const json &t : tracks)
            if (idOf(t["user_id"]) == userId && str(t["timestamp"]).substr(0, 10) <= day
                && (!last || str(t["timestamp"]) >= str((*last)["timestamp"])))
                last = &t;
        if (!last)
            return nullptr;
        return json{{"timestamp", str((*last)["timestamp"])},
                    {"latitude", num((*last)["latitude"])},
                    {"longitude", num((*last)["longitude"])},
                    {"route_name", nameOf(kRoute, idOf((*last)["route_id"]))}};
    }

    json dashboard(const CallRequest &c) const
    {
        // Either group opens the dashboard, but the team check below applies to both: an admin
        // without active subordinates is refused as well.
        const bool allowed = server.userHasGroup(c.db, c.uid, "brixalon_route_audit.group_brixalon_sales_route_supervisor")
                             || server.userHasGroup(c.db, c.uid, "brixalon_route_audit.group_brixalon_sales_route_admin");
        if (!allowed)
            throw accessError("Solo los supervisores de rutas pueden ver el monitoreo.");
        const std::vector<int> team = subordinatesOf(c.uid);
        if (team.empty())
            throw accessError("No supervisa a ningún vendedor.");
        const std::string day = days::text(dayArg(arg(c, 0)));
        json people = json::array();
        for (const int userId : team) {
            // All the person's visits that day, on whatever route, archived ones included,
            // although the routes listed below are the active ones.
            const auto dayVisits = visits(day, 0, userId);
            const Figures figures = orderFigures(dayVisits);
            json routes = json::array();
            for (const json &r : server.records(kRoute))
                if (idOf(r["user_id"]) == userId && r["active"] != json(false))
                    routes.push_back(json{{"id", r["id"]}, {"name", str(r["name"])}});
            json person = {{"user_id", userId},
                           {"user_name", nameOf("res.users", userId)},
                           {"visits_count", int(dayVisits.size())},
                           {"orders_count", figures.orders},
                           {"amount_total", figures.amount}};
            const json last = lastLocation(userId, day);
            // A person without any position gets no last_location key at all, instead of a null
            // one.
            if (!last.is_null())
                person["last_location"] = last;
            person["routes"] = routes;
            people.push_back(person);
        }
        // Both keys carry the same list, so a caller may read either.
        return json{{"date", day}, {"subordinates", people}, {"users", people}};
    }

    json trackPosition(const CallRequest &c) const
    {
        const json r = ownRoute(c);
        const json &lat = arg(c, 1);
        const json &lon = arg(c, 2);
        // The limits themselves are allowed: a latitude of 90 or a longitude of -180 passes. The
        // type tests must come first, as get<double> throws on a value that is not a number.
        if (!lat.is_number() || !lon.is_number() || std::fabs(lat.get<double>()) > 90 || std::fabs(lon.get<double>()) > 180)
            throw RpcError("odoo.exceptions.ValidationError", "Coordenadas no válidas.");
        // A time sent by the caller is stored as it stands. routeTracks and lastLocation take its
        // first ten characters as the day, so it needs the layout of nowText to be found by day.
        const std::string time = str(arg(c, 4));
        return server.createRecord(kTrack, json{{"route_id", r["id"]},
                                                {"user_id", c.uid},
                                                {"latitude", lat.get<double>()},
                                                {"longitude", lon.get<double>()},
                                                {"accuracy", num(arg(c, 3))},
                                                {"timestamp", time.empty() ? nowText() : time}});
    }
};
} // namespace

void installRouteModule(Server &s, RouteModuleOptions options)
{
    // The link that supervises and subordinatesOf read; the calendar rule depends on it too.
    s.addFields("res.users", {f("sales_route_supervisor_id", T::Many2one, "res.users")});
    // target_day is an amount, not a date, and is answered as a number. active defaults to true,
    // so a route created without it appears in myRoutes.
    s.defineOrExtendModel(kRoute,
                          {f("name", T::Char).asRequired(), f("user_id", T::Many2one, "res.users"), f("target_day", T::Monetary),
                           f("active", T::Boolean).withDefault(true), f("line_ids", T::One2many, kLine, "route_id")});
    // These records have no name field, so the label is built from the id: record 5 shows as
    // "Línea 5". Visits, proofs and tracks do the same with their own word.
    s.defineOrExtendModel(kLine,
                          {f("route_id", T::Many2one, kRoute).asRequired(),
                           f("partner_id", T::Many2one, "res.partner").asRequired(),
                           f("weekday", T::Selection)
                               .withSelection({{"mon", "Lunes"},
                                               {"tue", "Martes"},
                                               {"wed", "Miércoles"},
                                               {"thu", "Jueves"},
                                               {"fri", "Viernes"},
                                               {"sat", "Sábado"},
                                               {"sun", "Domingo"}}),
                           f("sequence", T::Integer).withDefault(10), f("active", T::Boolean).withDefault(true)},
                          {"display_name", "sequence, id", [](const json &r) { return "Línea " + r["id"].dump(); }});
    // The visit_type keys are the three that checkIn accepts; a new type has to be added in both
    // places.
    s.defineOrExtendModel(
        kVisit,
        {f("route_id", T::Many2one, kRoute), f("partner_id", T::Many2one, "res.partner"), f("line_id", T::Many2one, kLine),
         f("user_id", T::Many2one, "res.users"),
         f("visit_type", T::Selection).withSelection({{"in_person", "Presencial"}, {"phone", "Teléfono"}, {"other", "Otro"}}),
         f("latitude", T::Float), f("longitude", T::Float), f("accuracy", T::Float), f("note", T::Text),
         f("order_id", T::Many2one, "sale.order"), f("date", T::Date), f("checkin_time", T::Datetime),
         f("proof_ids", T::One2many, kProof, "visit_id")},
        {"display_name", "id", [](const json &r) { return "Visita " + r["id"].dump(); }});
    s.defineOrExtendModel(
        kProof,
        {f("visit_id", T::Many2one, kVisit).asRequired(), f("image", T::Binary), f("filename", T::Char), f("note", T::Text)},
        {"display_name", "id", [](const json &r) { return "Evidencia " + r["id"].dump(); }});
    s.defineOrExtendModel(kTrack,
                          {f("route_id", T::Many2one, kRoute), f("user_id", T::Many2one, "res.users"), f("latitude", T::Float),
                           f("longitude", T::Float), f("accuracy", T::Float), f("timestamp", T::Datetime)},
                          {"display_name", "id", [](const json &r) { return "Posición " + r["id"].dump(); }});

    // Shared ownership keeps Routes alive after this function returns, as the rule and each
    // handler hold a copy of the pointer. Routes refers to the server by reference, so the
    // handlers must not run after the server is gone.
    const auto routes = std::make_shared<Routes>(Routes{s, std::move(options)});
    s.setRecordRule("calendar.event", [routes](const json &event, int uid) {
        const int owner = idOf(event["user_id"]);
        // Holds for the event's owner and the owner's direct supervisor. An event without an owner
        // matches nobody, because 0 is ruled out before the comparison with uid.
        return owner != 0 && (owner == uid || routes->supervises(uid, owner));
    });
    const auto bind = [&](const char *method, json (Routes::*handler)(const CallRequest &) const) {
        // routes and handler are captured by value, since the registered function outlives bind
        // and its parameters.
        s.registerMethod(kRoute, method, [routes, handler](const CallRequest &c) { return ((*routes).*handler)(c); });
    };
    bind("mobile_my_routes", &Routes::myRoutes);
    bind("mobile_route_plan", &Routes::routePlan);
    bind("mobile_checkin", &Routes::checkIn);
    bind("mobile_get_route_tracks", &Routes::routeTracks);
    bind("mobile_supervisor_dashboard", &Routes::dashboard);
    bind("mobile_track_position", &Routes::trackPosition);
}

} // namespace standin
