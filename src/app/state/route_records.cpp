#include "state/route_records.h"

#include "state/product_values.h"

#include <cmath>

using ProductValues::member;

namespace {
using Json = nlohmann::ordered_json;

QString text(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

std::optional<qint64> integer(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_number_integer() ? std::optional<qint64>(v.get<qint64>()) : std::nullopt;
}

// A count: an integer, or a whole real number; 0 otherwise.
qint64 count(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) < 9e15)
        return qint64(std::llround(v.get<double>()));
    return 0;
}

std::optional<double> number(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}

double amount(const Json &map, const char *key) { return number(map, key).value_or(0.0); }

Json objectOrEmpty(const Json &value) { return value.is_object() ? value : Json::object(); }

template <typename Record>
std::vector<Record> mapEntries(const Json &list)
{
    std::vector<Record> out;
    if (!list.is_array())
        return out;
    for (const Json &entry : list)
        if (entry.is_object())
            out.push_back(Record::fromJson(entry));
    return out;
}
} // namespace

SalesRouteRow SalesRouteRow::fromJson(const Json &map)
{
    SalesRouteRow row;
    row.id = integer(map, "id");
    row.name = text(map, "name");
    row.userId = integer(map, "user_id");
    row.plannedCount = count(map, "planned_count");
    row.visitedCount = count(map, "visited_count");
    row.ordersCount = count(map, "orders_count");
    row.amountTotal = amount(map, "amount_total");
    row.targetDay = amount(map, "target_day");
    row.raw = objectOrEmpty(map);
    return row;
}

RoutePlanStop RoutePlanStop::fromJson(const Json &entry)
{
    RoutePlanStop stop;
    if (!entry.is_object())
        return stop;
    stop.isMap = true;
    stop.partnerId = integer(entry, "partner_id");
    stop.lineId = integer(entry, "line_id");
    stop.partnerName = text(entry, "partner_name");
    stop.partnerPhone = text(entry, "partner_phone");
    stop.partnerMobile = text(entry, "partner_mobile");
    stop.partnerAddress = text(entry, "partner_address");
    stop.visited = member(entry, "visited") == Json(true);
    stop.latitude = number(entry, "partner_latitude");
    stop.longitude = number(entry, "partner_longitude");
    stop.raw = entry;
    return stop;
}

bool RoutePlanStop::hasCoords() const { return hasCoords(latitude, longitude); }

bool RoutePlanStop::hasCoords(const std::optional<double> &latitude, const std::optional<double> &longitude)
{
    // NaN compares unequal to 0, so it counts as non-zero.
    return latitude && longitude && !(*latitude == 0.0 && *longitude == 0.0);
}

RoutePlan RoutePlan::fromJson(const Json &map)
{
    RoutePlan plan;
    plan.raw = objectOrEmpty(map);
    const Json &error = member(map, "error");
    if (!error.is_null()) {
        plan.error = error.is_string() ? QString::fromStdString(error.get<std::string>())
                                       : QString::fromStdString(error.dump());
        return plan;
    }
    const Json &route = member(map, "route");
    plan.routeName = text(route, "name");
    plan.routeUserId = integer(route, "user_id");
    plan.targetDay = amount(route, "target_day");
    const Json &stats = member(map, "stats");
    plan.plannedCount = count(stats, "planned_count");
    plan.visitedCount = count(stats, "visited_count");
    plan.ordersCount = count(stats, "orders_count");
    plan.amountTotal = amount(stats, "amount_total");
    const Json &planned = member(map, "planned");
    if (planned.is_array())
        for (const Json &entry : planned)
            plan.planned.push_back(RoutePlanStop::fromJson(entry));
    return plan;
}

RoutePlan RoutePlan::unexpectedResponse() { return fromJson(Json{{"error", "unexpected_response"}}); }

RouteTrackPoint RouteTrackPoint::fromJson(const Json &map)
{
    RouteTrackPoint point;
    point.latitude = number(map, "latitude");
    point.longitude = number(map, "longitude");
    point.raw = objectOrEmpty(map);
    return point;
}

SubordinateRoute SubordinateRoute::fromJson(const Json &map) { return SubordinateRoute{integer(map, "id"), text(map, "name")}; }

SubordinateSummary SubordinateSummary::fromJson(const Json &map)
{
    SubordinateSummary s;
    s.userId = integer(map, "user_id");
    s.userName = text(map, "user_name");
    s.visitsCount = count(map, "visits_count");
    s.ordersCount = count(map, "orders_count");
    s.amountTotal = amount(map, "amount_total");
    const Json &last = member(map, "last_location");
    if (last.is_object())
        s.lastLocation = SubordinateLocation{text(last, "timestamp"), number(last, "latitude"),
                                             number(last, "longitude"), text(last, "route_name")};
    s.routes = mapEntries<SubordinateRoute>(member(map, "routes"));
    s.raw = objectOrEmpty(map);
    return s;
}

SupervisorDashboard SupervisorDashboard::fromJson(const Json &map)
{
    SupervisorDashboard d;
    d.subordinates = mapEntries<SubordinateSummary>(member(map, "subordinates"));
    d.users = mapEntries<SubordinateSummary>(member(map, "users"));
    d.raw = objectOrEmpty(map);
    return d;
}

SupervisorDashboard SupervisorDashboard::empty() { return fromJson(Json{{"subordinates", Json::array()}}); }

VisitChoice VisitChoice::fromJson(const Json &map)
{
    VisitChoice choice;
    if (member(map, "visitType").is_string())
        choice.visitType = text(map, "visitType");
    choice.note = text(map, "note");
    choice.takePhoto = member(map, "takePhoto") == Json(true);
    return choice;
}

Json VisitChoice::toJson() const
{
    return Json{{"visitType", visitType.toStdString()}, {"note", note.toStdString()}, {"takePhoto", takePhoto}};
}
