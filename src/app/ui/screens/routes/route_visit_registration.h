#pragma once

#include "services/device/route_position_source.h"
#include "state/route_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class SalesRouteProvider;
class SalesSessionProvider;

// One visit to register on a route.
struct RouteVisitRequest {
    qint64 routeId = 0;
    qint64 partnerId = 0;
    qint64 lineId = 0;
    VisitChoice choice; // takePhoto: an evidence image is asked for once the visit has an id
    std::optional<RouteGpsFix> fix; // where an in-person visit took place; other visits send none
    bool withQuotation = false;
};

// What a registration did.
struct RouteVisitOutcome {
    std::optional<qint64> visitId;
    std::optional<qint64> quotationId;
    std::optional<QString> proofFailure; // why the evidence was not added; the visit stands
};

// Registers route visits the way both route screens do: the quotation when asked for, the
// check-in with the trimmed note (blank: none) and the position of an in-person visit, then
// the evidence image. A quotation created for a visit whose check-in failed is kept and carried
// by the next visit with a quotation of that customer instead of creating another. Quotation
// and check-in failures pass on; evidence failures are reported in the outcome.
class RouteVisitRegistration {
public:
    RouteVisitRegistration(SalesSessionProvider *session, SalesRouteProvider *routes);

    // `photoContext` is where the image picker opens; gone or null, no evidence is asked for.
    QCoro::Task<RouteVisitOutcome> registerVisit(RouteVisitRequest request, QWidget *photoContext = nullptr);
    // Awaits `registration` for the visit dialog: its outcome goes to `into`; a failure gives its
    // text ("No se pudo registrar la visita: " and why) instead.
    static QCoro::Task<std::optional<QString>> keepOutcome(QCoro::Task<RouteVisitOutcome> registration,
                                                           std::shared_ptr<std::optional<RouteVisitOutcome>> into);

private:
    using SpareQuotations = std::map<qint64, qint64>; // customer id -> quotation id

    static QCoro::Task<RouteVisitOutcome> run(std::shared_ptr<SpareQuotations> spare, SalesSessionProvider *session,
                                              SalesRouteProvider *routes, RouteVisitRequest request,
                                              QPointer<QWidget> photoContext);

    SalesSessionProvider *_session;
    SalesRouteProvider *_routes;
    // Shared with running registrations, so a screen may go while one waits.
    std::shared_ptr<SpareQuotations> _spare = std::make_shared<SpareQuotations>();
};
