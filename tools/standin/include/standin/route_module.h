#pragma once

#include <string>

namespace standin {

class Server;

struct RouteModuleOptions {
    // The server's "today", "yyyy-mm-dd"; empty: the current UTC date.
    std::string today;
};

// The maker's sales-route module over the standard models (call defineStandardModels first).
// Models: brixalon.sales.route (name, user_id the salesperson, target_day), .route.line (a
// customer planned on a route for a weekday "mon" ... "sun", with sequence and active),
// .route.visit, .route.proof (evidence of a visit) and .route.track (reported positions);
// res.users gains sales_route_supervisor_id, the user's supervisor.
//
// A caller sees a route that is theirs or whose salesperson they supervise. Methods of
// brixalon.sales.route:
// - mobile_my_routes([""]): the caller's active routes with today's figures (planned_count,
//   visited_count, orders_count, amount_total) and target_day;
// - mobile_route_plan([route id, day]): "" is today; {route, stats, planned} with the lines of
//   that weekday by sequence, or {error: "route_not_found"} for a route the caller may not see;
// - mobile_checkin([route, partner, visit type, latitude, longitude, accuracy, note,
//   order id, line id]): the caller's own route only; answers {id, ok};
// - mobile_get_route_tracks([route id, day]): the day's positions in order (AccessError for a
//   route the caller may not see);
// - mobile_supervisor_dashboard([day]): the caller's salespeople under both `subordinates` and
//   `users` (AccessError for a caller outside the supervisor and admin groups, or who
//   supervises nobody);
// - mobile_track_position([route id, latitude, longitude, accuracy, time]): records a position
//   of the caller's own route (the user comes from the session); answers the point's id.
// A caller reads, writes and unlinks only the calendar.event records whose user_id is the caller
// or a salesperson the caller supervises (the searches leave the others out; touching one by id
// is an AccessError).
// Coordinates that are not finite numbers are never sent: they read as 0. Installing again
// keeps the records.
void installRouteModule(Server &server, RouteModuleOptions options = {});

} // namespace standin
