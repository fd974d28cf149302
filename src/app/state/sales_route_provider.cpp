/*
 * Calls the server for sales routes and reports the position along one route over time. The route
 * operations share a pattern: take the session, build the arguments with helpers outside the
 * coroutine, await the call with the session's context, and turn an answer of the wrong shape into
 * a default. Tracking keeps its state in a shared run object; `_run` points to the current one,
 * and work that resumes after a wait compares its own run with it before going on. Stopping,
 * restarting or a change of user clears or replaces `_run`, which is how late pings find out.
 */
#include "state/sales_route_provider.h"

#include "services/client/brixalon_client.h"
#include "services/client/brixalon_date_utils.h"
#include "services/client/brixalon_exception.h"
#include "state/record_fields.h"
#include "state/sales_session_provider.h"

namespace {
using Json = nlohmann::ordered_json;

const QString kRouteModel = QStringLiteral("brixalon.sales.route");
const QString kLineModel = QStringLiteral("brixalon.sales.route.line");
const QString kProofModel = QStringLiteral("brixalon.sales.route.proof");

// JSON with braced lists is built outside the coroutines (GCC 12 mis-compiles braced
// initialiser lists inside a coroutine body).
Json kwargsWith(const CallContext &context) { return Json{{"context", context}}; }

Json textOrNull(const QString &text) { return text.isEmpty() ? Json() : Json(text.toStdString()); }

template <typename Value> Json valueOrNull(const std::optional<Value> &value) { return value ? Json(*value) : Json(); }

Json checkInArgs(qint64 routeId, qint64 partnerId, const QString &visitType, const std::optional<RouteGpsFix> &fix,
                 const std::optional<QString> &note, std::optional<qint64> quotationId, qint64 routeLineId)
{
    // The values are positional, so absent ones are sent as null rather than left out: a phone
    // visit of customer 42 on route 5 with no position, note, quotation or line becomes [5, 42,
    // "phone", null, null, null, null, null, null].
    Json args = Json::array();
    args.push_back(routeId);
    args.push_back(partnerId);
    args.push_back(visitType.toStdString());
    args.push_back(fix ? Json(fix->latitude) : Json());
    args.push_back(fix ? Json(fix->longitude) : Json());
    args.push_back(fix ? valueOrNull(fix->accuracy) : Json());
    args.push_back(textOrNull(note.value_or(QString()).trimmed()));
    args.push_back(valueOrNull(quotationId));
    // Only ids from 1 up are sent; the 0 that visitLineIdOf gives for an unreadable line goes out
    // as null.
    args.push_back(routeLineId >= 1 ? Json(routeLineId) : Json());
    return args;
}

Json proofValues(const QString &imageBase64, const QString &fileName, const QString &note, qint64 visitId)
{
    // A blank name gets a stock file name, and a blank note is sent as false, not as null as in
    // checkInArgs.
    const QString name = fileName.trimmed();
    const QString text = note.trimmed();
    return Json{{"visit_id", visitId},
                {"image", imageBase64.toStdString()},
                {"filename", name.isEmpty() ? std::string("evidencia.jpg") : name.toStdString()},
                {"note", text.isEmpty() ? Json(false) : Json(text.toStdString())}};
}

Json lineValues(qint64 partnerId, qint64 routeId, const QString &weekday)
{
    return Json{
        {"route_id", routeId}, {"partner_id", partnerId}, {"weekday", weekday.toStdString()}, {"sequence", 10}, {"active", true}};
}

Json pingArgs(const RouteGpsFix &fix, qint64 routeId)
{
    const QDateTime time = fix.timestamp.isValid() ? fix.timestamp : QDateTime();
    return Json::array({Json(routeId), Json(fix.latitude), Json(fix.longitude), valueOrNull(fix.accuracy),
                        time.isValid() ? Json(BrixalonDateUtils::formatBrixalonDateTime(time).toStdString()) : Json()});
}

Json args(Json first) { return Json::array({std::move(first)}); }
Json args(Json first, Json second) { return Json::array({std::move(first), std::move(second)}); }

std::optional<qint64> integerId(const Json &answer)
{
    if (!answer.is_object())
        return std::nullopt;
    // {"id": 31} gives 31, while {"id": "31"} and {"id": 31.0} give none.
    const auto id = answer.find("id");
    if (id == answer.end() || !id->is_number_integer())
        return std::nullopt;
    return id->get<qint64>();
}

BrixalonException notOwnRoute()
{
    return BrixalonException(QStringLiteral("Solo puedes iniciar el seguimiento de tus propias rutas."));
}
} // namespace

// One tracking: what its pings need, shared with the pings still running.
struct SalesRouteProvider::TrackingRun {
    qint64 routeId = 0;
    qint64 ownerUid = 0; // the signed-in user the tracking belongs to
    FixSource fixSource;
    bool pinging = false;
};

SalesRouteProvider::SalesRouteProvider(QObject *parent) : SalesRouteProvider([] { return QDateTime::currentDateTime(); }, parent)
{ }

SalesRouteProvider::SalesRouteProvider(Clock clock, QObject *parent) : SessionBoundProvider(parent), _clock(std::move(clock)) { }

// Cut here while the members still exist: QObject would drop the connection only in its own
// destructor, after `_run` is gone, and the handler reads `_run`.
SalesRouteProvider::~SalesRouteProvider() { QObject::disconnect(_sessionWatch); }

bool SalesRouteProvider::isSupervisorOrAdmin() const
{
    const SalesSessionProvider *session = sessionProvider();
    return session && (session->isRouteSupervisor() || session->isRouteAdmin());
}

QString SalesRouteProvider::_routeDateArg(const std::optional<QDateTime> &date) const
{
    // Days are compared, not times: 08:00 and 23:00 of the clock's current day both give the empty
    // text.
    if (!date || date->date() == _clock().date())
        return QString();
    return BrixalonDateUtils::formatBrixalonDate(*date);
}

QCoro::Task<std::vector<SalesRouteRow>> SalesRouteProvider::myRoutes()
{
    SalesSessionProvider &session = _session();
    if (!session.hasSalesRoutes())
        co_return std::vector<SalesRouteRow>();
    const auto rpc = session.client();
    const Json answer = co_await rpc->callKw(kRouteModel, QStringLiteral("mobile_my_routes"), args(Json("")),
                                             kwargsWith(session.baseContext()));
    co_return RecordFields::objectsOf<SalesRouteRow>(answer);
}

QCoro::Task<RoutePlan> SalesRouteProvider::routePlan(qint64 routeId, std::optional<QDateTime> date)
{
    SalesSessionProvider &session = _session();
    const auto rpc = session.client();
    const Json positional = args(Json(routeId), Json(_routeDateArg(date).toStdString()));
    const Json answer = co_await rpc->callKw(kRouteModel, QStringLiteral("mobile_route_plan"), positional,
                                             kwargsWith(session.baseContext()));
    // A list, false or null becomes a plan carrying an error, so such an answer reaches callers
    // like any other failed plan; exceptions of the call itself pass through.
    co_return answer.is_object() ? RoutePlan::fromJson(answer) : RoutePlan::unexpectedResponse();
}

QCoro::Task<RoutePlan> SalesRouteProvider::loadRouteDetail(qint64 routeId) { co_return co_await routePlan(routeId); }

QCoro::Task<std::optional<qint64>> SalesRouteProvider::checkIn(qint64 routeId, qint64 partnerId, QString visitType,
                                                               std::optional<RouteGpsFix> fix, std::optional<QString> note,
                                                               std::optional<qint64> quotationId, qint64 routeLineId)
{
    SalesSessionProvider &session = _session();
    const auto rpc = session.client();
    const Json positional = checkInArgs(routeId, partnerId, visitType, fix, note, quotationId, routeLineId);
    const Json answer = co_await rpc->callKw(kRouteModel, QStringLiteral("mobile_checkin"), positional,
                                             kwargsWith(session.baseContext()));
    // An answer without an integer id gives none and does not throw; RouteVisitRegistration then
    // skips the evidence.
    co_return integerId(answer);
}

QCoro::Task<void> SalesRouteProvider::addProof(QString imageBase64, QString fileName, QString note, qint64 visitId)
{
    SalesSessionProvider &session = _session();
    const auto rpc = session.client();
    co_await rpc->create(kProofModel, session.baseContext(), proofValues(imageBase64, fileName, note, visitId));
}

QCoro::Task<qint64> SalesRouteProvider::addCustomerToRoute(qint64 partnerId, qint64 routeId, QString weekday)
{
    SalesSessionProvider &session = _session();
    const auto rpc = session.client();
    const qint64 id = co_await rpc->create(kLineModel, session.baseContext(), lineValues(partnerId, routeId, weekday));
    co_return qint64(id);
}

QCoro::Task<std::vector<RouteTrackPoint>> SalesRouteProvider::routeTracks(qint64 routeId, QDateTime date)
{
    SalesSessionProvider &session = _session();
    const auto rpc = session.client();
    const Json positional = args(Json(routeId), Json(BrixalonDateUtils::formatBrixalonDate(date).toStdString()));
    const Json answer = co_await rpc->callKw(kRouteModel, QStringLiteral("mobile_get_route_tracks"), positional,
                                             kwargsWith(session.baseContext()));
    co_return RecordFields::objectsOf<RouteTrackPoint>(answer);
}

QCoro::Task<SupervisorDashboard> SalesRouteProvider::supervisorDashboard(QDateTime date)
{
    SalesSessionProvider &session = _session();
    const auto rpc = session.client();
    const Json positional = args(Json(BrixalonDateUtils::formatBrixalonDate(date).toStdString()));
    const Json answer = co_await rpc->callKw(kRouteModel, QStringLiteral("mobile_supervisor_dashboard"), positional,
                                             kwargsWith(session.baseContext()));
    // The empty dashboard holds a real empty list, so both listed() and mapped() return nothing
    // for it and neither throws.
    co_return answer.is_object() ? SupervisorDashboard::fromJson(answer) : SupervisorDashboard::empty();
}

// ---- Tracking ---------------------------------------------------------------------------------

QCoro::Task<void> SalesRouteProvider::startTracking(qint64 routeId, FixSource fixSource, std::optional<qint64> userId)
{
    SalesSessionProvider &session = _session();
    const qint64 uid = session.session() ? session.session()->uid : 0;
    // `userId` is optional, and none never equals `uid`, so leaving it out is refused too. The
    // test runs before stopTracking, so a refused start leaves a running tracking alone.
    if (!session.isRouteUser() || uid == 0 || userId != uid)
        throw notOwnRoute();

    // Must precede the assignments below, which it would otherwise wipe.
    stopTracking();
    auto run = std::make_shared<TrackingRun>();
    run->routeId = routeId;
    run->ownerUid = uid;
    run->fixSource = std::move(fixSource);
    // The pointer itself is the tracking's identity: restarting the same route makes a new run,
    // and pings of the old one no longer match.
    _run = run;
    _trackedRouteId = routeId;
    _sessionWatch = connect(&session, &SalesSessionProvider::changed, this, [this] {
        if (_run)
            _ownerStillSignedIn(_run);
    });
    Q_EMIT changed();

    QPointer<SalesRouteProvider> self(this);
    // The first ping goes out at once and the timer is created only after it ends. The provider
    // may be destroyed during the wait, so `self` is tested before any member is read.
    co_await _doPing(run);
    // Stopped, replaced or signed out meanwhile: this tracking ends here.
    if (!self || _run != run)
        co_return;
    auto *timer = new QTimer(this);
    timer->setInterval(_trackingPeriod);
    connect(timer, &QTimer::timeout, this, [this, run] { _onTick(run); });
    _trackingTimer = timer;
    timer->start();
}

void SalesRouteProvider::stopTracking()
{
    _clearTracking();
    Q_EMIT changed();
}

void SalesRouteProvider::_clearTracking()
{
    if (_trackingTimer) {
        _trackingTimer->stop();
        // This can run inside the timer's own timeout, through _onTick, _doPing and
        // _ownerStillSignedIn, so the timer must not be deleted on the spot.
        _trackingTimer->deleteLater();
    }
    _trackingTimer = nullptr;
    _trackedRouteId.reset();
    _run.reset();
    QObject::disconnect(_sessionWatch);
}

bool SalesRouteProvider::_ownerStillSignedIn(const std::shared_ptr<TrackingRun> &run)
{
    const SalesSessionProvider *session = sessionProvider();
    // Signed out reads as 0, which no run's owner can be since startTracking refuses it.
    const qint64 uid = session && session->session() ? session->session()->uid : 0;
    if (uid == run->ownerUid)
        return true;
    // An old run must not stop a newer one: if user 7's late ping checks while user 9 tracks, it
    // gets false and 9's tracking goes on.
    if (_run == run)
        stopTracking();
    return false;
}

void SalesRouteProvider::_onTick(std::shared_ptr<TrackingRun> run)
{
    // A tick while the previous ping still waits is skipped.
    if (_run != run || run->pinging)
        return;
    // Dropping a QCoro task does not cancel it; the coroutine runs on and its own `run` copy keeps
    // the state alive.
    auto started = _doPing(run);
    Q_UNUSED(started);
}

QCoro::Task<void> SalesRouteProvider::_doPing(std::shared_ptr<TrackingRun> run)
{
    QPointer<SalesRouteProvider> self(this);
    run->pinging = true;
    try {
        if (_ownerStillSignedIn(run)) {
            const std::optional<RouteGpsFix> fix = co_await run->fixSource();
            // The tracking or the user may have changed while waiting for the fix, so both are
            // checked again; `self` comes first because the other tests read members.
            if (fix && self && _run == run && _ownerStillSignedIn(run))
                co_await ping(*fix, run->routeId);
        }
    } catch (...) {
        // Tracking failures are silent; the timer keeps running.
    }
    // Reached after failures too, since the catch swallows them; otherwise the timer's later ticks
    // would be skipped. It touches just the run, as the provider may be gone.
    run->pinging = false;
}

QCoro::Task<std::optional<qint64>> SalesRouteProvider::ping(RouteGpsFix fix, qint64 routeId)
{
    SalesSessionProvider &session = _session();
    // Offline, the position is dropped and not queued.
    if (!session.isOnline())
        co_return std::nullopt;
    const auto rpc = session.client();
    const Json answer = co_await rpc->callKw(kRouteModel, QStringLiteral("mobile_track_position"), pingArgs(fix, routeId),
                                             kwargsWith(session.baseContext()));
    co_return answer.is_number_integer() ? std::optional<qint64>(answer.get<qint64>()) : std::nullopt;
}
