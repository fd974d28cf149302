#pragma once

#include "services/device/route_position_source.h"
#include "state/route_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class SalesRouteProvider;
class SalesSessionProvider;

// The evidence image of a visit: its file name (no folder) and its bytes.
struct VisitEvidence {
    QString name;
    QByteArray bytes;
};

// Asks for the evidence image once the visit has an id: none when the user declines; may throw.
using VisitEvidencePicker = std::function<QCoro::Task<std::optional<VisitEvidence>>()>;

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
    // Why the evidence was not added; the visit stands. Choosing the image failed, or sending it.
    std::exception_ptr pickFailure;
    std::exception_ptr proofFailure;
};

// Registers route visits the way both route screens do: the quotation when asked for, the
// check-in with the trimmed note (blank: none) and the position of an in-person visit, then
// the evidence image. A quotation created for a visit whose check-in failed is kept and carried
// by the next visit with a quotation of that customer instead of creating another. Quotation
// and check-in failures pass on; evidence failures are kept in the outcome.
class RouteVisitRegistration {
public:
    RouteVisitRegistration(SalesSessionProvider *session, SalesRouteProvider *routes);

    // Without `pickEvidence`, no evidence is asked for.
    QCoro::Task<RouteVisitOutcome> registerVisit(RouteVisitRequest request, VisitEvidencePicker pickEvidence = {});

private:
    using SpareQuotations = std::map<qint64, qint64>; // customer id -> quotation id

    static QCoro::Task<RouteVisitOutcome> run(std::shared_ptr<SpareQuotations> spare, SalesSessionProvider *session,
                                              SalesRouteProvider *routes, RouteVisitRequest request,
                                              VisitEvidencePicker pickEvidence);

    SalesSessionProvider *_session;
    SalesRouteProvider *_routes;
    // Shared with running registrations, so a screen may go while one waits.
    std::shared_ptr<SpareQuotations> _spare = std::make_shared<SpareQuotations>();
};
