#pragma once

#include "services/device/route_position_source.h"
#include "state/route_records.h"
#include "state/session_bound_provider.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The sales-route state object: the only place that talks to the server's route models
// (routes, plans, visits, evidence, route lines, tracks, the supervisor's dashboard), and the
// owner of route tracking. It keeps no route data: every operation answers what the server
// sent. The root binds it to the session object.
//
// Every server operation, in this order: unbound fails with std::logic_error
// "SalesSessionProvider no inicializado"; no client fails with BrixalonException "Cliente
// BRIXALON no inicializado."; the client's failures pass on unchanged. Answers of an
// unexpected shape never fail (see each operation).
//
// Tracking reports the position every `trackingPeriod` while a route of the signed-in route
// user is followed. It stops when replaced, on `stopTracking`, and as soon as the session
// object has no session or another user signed in.
class SalesRouteProvider : public SessionBoundProvider {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using FixSource = std::function<QCoro::Task<std::optional<RouteGpsFix>>()>;

    static constexpr std::chrono::milliseconds defaultTrackingPeriod{120000};

    explicit SalesRouteProvider(QObject *parent = nullptr);
    // `clock` gives the current local date-time that "today" is read from.
    SalesRouteProvider(Clock clock, QObject *parent = nullptr);
    ~SalesRouteProvider() override;

    // The bound session's user is a route supervisor or a route administrator; false unbound.
    bool isSupervisorOrAdmin() const;

    // The signed-in user's routes; empty, without a server call, while the server has no
    // routes module; empty when the answer is not a list (entries that are not maps dropped).
    QCoro::Task<std::vector<SalesRouteRow>> myRoutes();
    // The route's plan for `date` (none: today); {error: "unexpected_response"} when the
    // answer is not a map.
    QCoro::Task<RoutePlan> routePlan(qint64 routeId, std::optional<QDateTime> date = std::nullopt);
    QCoro::Task<RoutePlan> loadRouteDetail(qint64 routeId);
    // Registers a visit; answers its id, or none when the answer holds no integer id.
    QCoro::Task<std::optional<qint64>> checkIn(qint64 routeId, qint64 partnerId, QString visitType,
                                               std::optional<RouteGpsFix> fix, std::optional<QString> note,
                                               std::optional<qint64> quotationId, qint64 routeLineId);
    // Attaches an evidence image (Base64) to a visit.
    QCoro::Task<void> addProof(QString imageBase64, QString fileName, QString note, qint64 visitId);
    // Plans the customer on the route for a weekday ("mon" ... "sun"); answers the line id.
    QCoro::Task<qint64> addCustomerToRoute(qint64 partnerId, qint64 routeId, QString weekday);
    // Empty when the answer is not a list (entries that are not maps dropped).
    QCoro::Task<std::vector<RouteTrackPoint>> routeTracks(qint64 routeId, QDateTime date);
    // {subordinates: []} when the answer is not a map.
    QCoro::Task<SupervisorDashboard> supervisorDashboard(QDateTime date);

    // Follows `routeId`: leaves any tracking first, pings once and waits for it, then pings
    // every period. Refuses (BrixalonException, tracking unchanged) unless the session's user
    // is a route user and `userId`, the route's salesperson, is that user. A second call while
    // the first waits for its ping replaces it.
    QCoro::Task<void> startTracking(qint64 routeId, FixSource fixSource, std::optional<qint64> userId);
    // Leaves tracking (also when nothing is tracked) and notifies.
    void stopTracking();
    // Sends one fix of the tracked route (mobile_track_position); none without contacting the
    // server while offline. Answers the server's id of the recorded point.
    QCoro::Task<std::optional<qint64>> ping(RouteGpsFix fix, qint64 routeId);

    // Set while a route is tracked (the timer after the first ping).
    QTimer *trackingTimer() const { return _trackingTimer; }
    const std::optional<qint64> &trackedRouteId() const { return _trackedRouteId; }
    // Tracking of `routeId` is active: the timer runs for that route.
    bool isTracking(qint64 routeId) const { return _trackingTimer && _trackedRouteId == routeId; }

    std::chrono::milliseconds trackingPeriod() const { return _trackingPeriod; }
    // Applies to trackings started afterwards.
    void setTrackingPeriod(std::chrono::milliseconds period) { _trackingPeriod = period; }

    // The current local date-time that "today" is read from.
    QDateTime now() const { return _clock(); }

    // "" for none or today, else "yyyy-MM-dd".
    QString _routeDateArg(const std::optional<QDateTime> &date) const;

private:
    struct TrackingRun;

    // The bound session object; fails like every operation while unbound.
    SalesSessionProvider &_session() const { return session(); }
    QCoro::Task<void> _doPing(std::shared_ptr<TrackingRun> run);
    void _onTick(std::shared_ptr<TrackingRun> run);
    // The run still belongs to the signed-in user; stops tracking when it does not.
    bool _ownerStillSignedIn(const std::shared_ptr<TrackingRun> &run);
    void _clearTracking();

    Clock _clock;
    std::chrono::milliseconds _trackingPeriod = defaultTrackingPeriod;
    std::shared_ptr<TrackingRun> _run;
    QPointer<QTimer> _trackingTimer;
    std::optional<qint64> _trackedRouteId;
    QMetaObject::Connection _sessionWatch;
};
