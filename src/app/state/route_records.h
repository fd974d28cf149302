#pragma once

// Records of the sales-route operations of SalesRouteProvider. Each keeps the server's map
// unchanged in `raw` (so an id 7.0 stays a real number, never an id) and reads the keys the
// screens use into typed members, with the defaults a missing or mistyped key gets.

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// One route of the signed-in user.
struct SalesRouteRow {
    std::optional<qint64> id; // none when not an integer
    QString name; // empty when missing; the card shows "Ruta" then
    std::optional<qint64> userId; // the route's salesperson; none when not an integer
    qint64 plannedCount = 0;
    qint64 visitedCount = 0;
    qint64 ordersCount = 0;
    double amountTotal = 0;
    double targetDay = 0; // daily target; shown only above 0
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static SalesRouteRow fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// One planned customer of a route plan. An entry of the plan that is not a map gives an
// empty stop whose `isMap` is false.
struct RoutePlanStop {
    bool isMap = false;
    std::optional<qint64> partnerId;
    std::optional<qint64> lineId;
    qint64 visitLineId = 0; // line_id as a visit sends it: a number's whole part, else its text as a decimal integer, else 0
    QString partnerName; // only a text counts; empty otherwise
    QString title; // partner_name when it is a text (even empty), else "Cliente"
    QString partnerPhone; // only text values count
    QString partnerMobile; // only text values count
    QString partnerAddress;
    bool visited = false; // only true counts
    std::optional<double> latitude; // set when the server sent a number
    std::optional<double> longitude;
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static RoutePlanStop fromJson(const nlohmann::ordered_json &entry);
    nlohmann::ordered_json toJson() const { return raw; }
    // Both coordinates are numbers and not both zero (NaN counts as non-zero).
    bool hasCoords() const;
    static bool hasCoords(const std::optional<double> &latitude, const std::optional<double> &longitude);
};

// One route's plan for one day.
struct RoutePlan {
    std::optional<QString> error; // "route_not_found", "unexpected_response" or the server's text
    QString routeName;
    std::optional<qint64> routeUserId;
    double targetDay = 0;
    qint64 plannedCount = 0;
    qint64 visitedCount = 0;
    qint64 ordersCount = 0;
    double amountTotal = 0;
    std::vector<RoutePlanStop> planned; // the server's order; empty when missing or not a list
    bool plannedMalformed = false; // "planned" is there and neither none nor a list
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static RoutePlan fromJson(const nlohmann::ordered_json &map);
    // {error: "unexpected_response"}
    static RoutePlan unexpectedResponse();
    nlohmann::ordered_json toJson() const { return raw; }
};

// One recorded position of a route.
struct RouteTrackPoint {
    std::optional<double> latitude;
    std::optional<double> longitude;
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static RouteTrackPoint fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// The last reported position of a salesperson.
struct SubordinateLocation {
    QString timestamp;
    std::optional<double> latitude;
    std::optional<double> longitude;
    QString routeName;
    QString latitudeText; // as received: a text as is, anything else (none too) as its JSON text
    QString longitudeText;
};

// One route of a salesperson, as the dashboard lists it.
struct SubordinateRoute {
    std::optional<qint64> id;
    QString name;

    static SubordinateRoute fromJson(const nlohmann::ordered_json &map);
};

// One salesperson of the supervisor's dashboard.
struct SubordinateSummary {
    std::optional<qint64> userId; // user_id only; readers that accept `id` use raw
    QString userName;
    qint64 visitsCount = 0;
    qint64 ordersCount = 0;
    double amountTotal = 0;
    std::optional<SubordinateLocation> lastLocation; // none when missing or not a map
    std::vector<SubordinateRoute> routes; // the map entries of `routes`
    // As an assignee of a new activity: user_id, else id (an integer, a number truncated, or a
    // text read as an integer); the trimmed text of user_name, else of name.
    std::optional<qint64> assigneeId;
    QString assigneeName;
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static SubordinateSummary fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// The supervisor's view of the salespeople for one day.
struct SupervisorDashboard {
    std::vector<SubordinateSummary> subordinates; // the map entries of `subordinates`
    std::vector<SubordinateSummary> users; // the map entries of `users`
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static SupervisorDashboard fromJson(const nlohmann::ordered_json &map);
    // The salespeople of the list: `subordinates` when it is a list, else `users` when it is a
    // list, else none.
    std::vector<SubordinateSummary> listed() const;
    // The salespeople of the map: `users` unless missing or null, else `subordinates`; the
    // value must be a list (else BrixalonException), of which the maps count, and each one's
    // user_id must be an integer or null (else BrixalonException).
    std::vector<SubordinateSummary> mapped() const;
    // {subordinates: []}
    static SupervisorDashboard empty();
    nlohmann::ordered_json toJson() const { return raw; }
};

// What a visit dialog of the route screens hands back; no value means no visit.
struct VisitChoice {
    QString visitType = QStringLiteral("in_person"); // "in_person", "phone" or "other"
    QString note; // exactly as typed
    bool takePhoto = false;

    // A missing visitType is "in_person", a missing note empty; takePhoto only when true.
    static VisitChoice fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const;
};
