/*
 * Turns the server's answers for sales routes into typed records. Each `fromJson` reads the known
 * keys through the RecordFields readers, so a missing or mistyped value becomes a default instead
 * of an error. Larger records build on smaller ones: a plan reads its stops, a dashboard its
 * salespeople and their routes. The dashboard later chooses between its two lists by looking at
 * `raw` again, so `raw` and the typed members must come from the same answer.
 */
#include "state/route_records.h"

#include "services/client/brixalon_exception.h"
#include "state/record_fields.h"

#include <cmath>

using namespace RecordFields;
using Json = nlohmann::ordered_json;

namespace {
// A number's whole part; anything else through its text parsed as a decimal integer; 0 otherwise.
qint64 visitLineIdOf(const Json &entry)
{
    // A const `operator[]` must not be given a missing key, so the key is checked first; `entry`
    // must already be an object, which RoutePlanStop::fromJson makes sure of.
    if (!entry.contains("line_id"))
        return 0;
    const Json &value = entry["line_id"];
    if (value.is_number()) {
        // 7.9 gives 7 and -3.9 gives -3; the finite check comes before the cast because infinity
        // and NaN have no integer value.
        const double whole = value.get<double>();
        return std::isfinite(whole) ? qint64(std::trunc(whole)) : 0;
    }
    bool ok = false;
    // The text "12" gives 12, while "12.5", true and null do not parse and give 0.
    const qint64 parsed = asReceived(entry, "line_id").toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

// user_id, else id: an integer, a number truncated, or a text read as an integer.
std::optional<qint64> assigneeIdOf(const Json &map)
{
    const Json &userId = member(map, "user_id");
    // `id` is consulted only when user_id is missing or null: a user_id of "abc" beside an id of 5
    // gives none, not 5.
    const Json &value = userId.is_null() ? member(map, "id") : userId;
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return qint64(value.get<double>());
    bool ok = false;
    // The text " 15 " gives 15; null, true, maps and lists go through their JSON text, which is no
    // integer, and give none.
    const QString form = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                           : QString::fromStdString(value.dump());
    const qint64 read = form.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(read) : std::nullopt;
}
} // namespace

SalesRouteRow SalesRouteRow::fromJson(const Json &map)
{
    SalesRouteRow row;
    row.id = integer(map, "id");
    row.name = text(map, "name");
    row.userId = integer(map, "user_id");
    row.plannedCount = whole(map, "planned_count");
    row.visitedCount = whole(map, "visited_count");
    row.ordersCount = whole(map, "orders_count");
    row.amountTotal = real(map, "amount_total");
    row.targetDay = real(map, "target_day");
    row.raw = copyOf(map);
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
    stop.visitLineId = visitLineIdOf(entry);
    stop.partnerName = text(entry, "partner_name");
    stop.title = member(entry, "partner_name").is_string() ? stop.partnerName : QStringLiteral("Cliente");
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
    plan.raw = copyOf(map);
    // Set before the error branch below, so a plan that carries an error still tells whether its
    // list was malformed.
    plan.plannedMalformed = !member(map, "planned").is_null() && !member(map, "planned").is_array();
    const Json &error = member(map, "error");
    if (!error.is_null()) {
        // Anything but null counts as an error, even false, which becomes the text "false"; the
        // typed members below then keep their defaults and the answer stays readable through
        // `raw`.
        plan.error = error.is_string() ? QString::fromStdString(error.get<std::string>()) : QString::fromStdString(error.dump());
        return plan;
    }
    const Json &route = member(map, "route");
    plan.routeName = text(route, "name");
    plan.routeUserId = integer(route, "user_id");
    plan.targetDay = real(route, "target_day");
    const Json &stats = member(map, "stats");
    plan.plannedCount = whole(stats, "planned_count");
    plan.visitedCount = whole(stats, "visited_count");
    plan.ordersCount = whole(stats, "orders_count");
    plan.amountTotal = real(stats, "amount_total");
    // Entries that are no maps still add an empty stop, so positions in `planned` match those in
    // the server's list; with [map, 3] the second stop has `isMap` false.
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
    point.raw = copyOf(map);
    return point;
}

SubordinateRoute SubordinateRoute::fromJson(const Json &map) { return SubordinateRoute{integer(map, "id"), text(map, "name")}; }

SubordinateSummary SubordinateSummary::fromJson(const Json &map)
{
    SubordinateSummary s;
    s.userId = integer(map, "user_id");
    s.userName = text(map, "user_name");
    s.visitsCount = whole(map, "visits_count");
    s.ordersCount = whole(map, "orders_count");
    s.amountTotal = real(map, "amount_total");
    const Json &last = member(map, "last_location");
    // Aggregate initialisation follows the field order of SubordinateLocation, so the two must
    // change together. A missing coordinate gives no number but the text "null".
    if (last.is_object())
        s.lastLocation = SubordinateLocation{text(last, "timestamp"),      number(last, "latitude"),
                                             number(last, "longitude"),    text(last, "route_name"),
                                             asReceived(last, "latitude"), asReceived(last, "longitude")};
    s.routes = objects<SubordinateRoute>(map, "routes");
    s.assigneeId = assigneeIdOf(map);
    s.assigneeName = text(map, "user_name").trimmed();
    if (s.assigneeName.isEmpty())
        s.assigneeName = text(map, "name").trimmed();
    s.raw = copyOf(map);
    return s;
}

SupervisorDashboard SupervisorDashboard::fromJson(const Json &map)
{
    SupervisorDashboard d;
    d.subordinates = objects<SubordinateSummary>(map, "subordinates");
    d.users = objects<SubordinateSummary>(map, "users");
    d.raw = copyOf(map);
    return d;
}

std::vector<SubordinateSummary> SupervisorDashboard::listed() const
{
    // An empty `subordinates` list is still a list and wins over a filled `users`.
    if (member(raw, "subordinates").is_array())
        return subordinates;
    if (member(raw, "users").is_array())
        return users;
    return {};
}

std::vector<SubordinateSummary> SupervisorDashboard::mapped() const
{
    // The order of preference is the reverse of listed(). It reads `raw` because the typed vectors
    // have already turned a value that is no list into an empty one and a mistyped user_id into
    // none, which the checks below could no longer see.
    const Json &listedUsers = member(raw, "users");
    const Json &chosen = listedUsers.is_null() ? member(raw, "subordinates") : listedUsers;
    if (chosen.is_null())
        return {};
    if (!chosen.is_array())
        throw BrixalonException(QStringLiteral("La lista de vendedores no tiene el formato esperado."));
    std::vector<SubordinateSummary> out;
    for (const Json &entry : chosen) {
        if (!entry.is_object())
            continue;
        const Json &id = member(entry, "user_id");
        // 7.0 or "7" throws and no partial list is returned; a missing user_id passes and leaves
        // `userId` none.
        if (!id.is_null() && !id.is_number_integer())
            throw BrixalonException(QStringLiteral("Vendedor con identificador no válido."));
        out.push_back(SubordinateSummary::fromJson(entry));
    }
    return out;
}

SupervisorDashboard SupervisorDashboard::empty() { return fromJson(Json{{"subordinates", Json::array()}}); }

VisitChoice VisitChoice::fromJson(const Json &map)
{
    VisitChoice choice;
    // A text is taken as it stands, even one outside the listed kinds; otherwise the member's
    // initial "in_person" remains.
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
