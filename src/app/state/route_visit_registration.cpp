/*
 * Carries out one route visit in order: quotation, check-in, evidence image. `registerVisit` hands
 * everything to the static coroutine `run`, which works on its own copies and a shared map of
 * spare quotations rather than on the object, while the session and route providers are borrowed
 * and must outlive it. The quotation comes first because the check-in sends its id, and the
 * evidence last because it needs the visit's id.
 */
#include "state/route_visit_registration.h"

#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include <utility>

RouteVisitRegistration::RouteVisitRegistration(SalesSessionProvider *session, SalesRouteProvider *routes)
    : _session(session), _routes(routes)
{ }

QCoro::Task<RouteVisitOutcome> RouteVisitRegistration::registerVisit(RouteVisitRequest request, VisitEvidencePicker pickEvidence)
{
    return run(_spare, _session, _routes, std::move(request), std::move(pickEvidence));
}

QCoro::Task<RouteVisitOutcome> RouteVisitRegistration::run(std::shared_ptr<SpareQuotations> spare, SalesSessionProvider *session,
                                                           SalesRouteProvider *routes, RouteVisitRequest request,
                                                           VisitEvidencePicker pickEvidence)
{
    RouteVisitOutcome outcome;
    const std::optional<RouteGpsFix> fix = request.choice.visitType == QLatin1String("in_person") ? request.fix
                                                                                                  : std::optional<RouteGpsFix>();

    const qint64 partnerId = request.partnerId;
    if (request.withQuotation) {
        // Customer 42 gets quotation 900 and the check-in throws: 900 stays in the map, and the
        // next visit of 42 with a quotation sends 900 again without creating one.
        if (const auto kept = spare->find(partnerId); kept != spare->end()) {
            outcome.quotationId = kept->second;
        } else {
            const qint64 created = co_await session->createQuotation(partnerId);
            (*spare)[partnerId] = created;
            outcome.quotationId = created;
        }
    }

    const QString note = request.choice.note.trimmed();
    const std::optional<QString> sentNote = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    outcome.visitId = co_await routes->checkIn(request.routeId, partnerId, request.choice.visitType, fix, sentNote,
                                               outcome.quotationId, request.lineId);
    // Reached only when checkIn returned without throwing, visit id or not, so the quotation now
    // counts as used.
    if (request.withQuotation)
        spare->erase(partnerId);

    if (!outcome.visitId || !request.choice.takePhoto || !pickEvidence)
        co_return outcome;
    std::optional<VisitEvidence> image;
    try {
        image = co_await pickEvidence();
    } catch (...) {
        outcome.pickFailure = std::current_exception();
        co_return outcome;
    }
    // Declining leaves both failure members null, which tells it apart from a picker that threw.
    if (!image)
        co_return outcome;
    // Chosen before the co_await: inside a co_await expression GCC 12 copies a conditional's
    // result bit for bit and destroys both copies, releasing the note's text once too often.
    const QString proofNote = note.isEmpty() ? QStringLiteral("Evidencia de visita") : note;
    try {
        co_await routes->addProof(QString::fromLatin1(image->bytes.toBase64()), image->name, proofNote, *outcome.visitId);
    } catch (...) {
        outcome.proofFailure = std::current_exception();
    }
    co_return outcome;
}
