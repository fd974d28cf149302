/*
 * Registers a route visit as a chain of server steps: an optional quotation, the check-in, then an
 * optional evidence image. Each step waits for the one before, because the check-in carries the
 * quotation id and the evidence needs the visit id. Quotations still waiting for a successful
 * check-in sit in a map by customer, shared by the registrations of one object.
 */
#include "ui/screens/routes/route_visit_registration.h"

#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include "ui/widgets/file_picker.h"
#include "ui/widgets/screen_tasks.h"

#include <exception>
#include <utility>

RouteVisitRegistration::RouteVisitRegistration(SalesSessionProvider *session, SalesRouteProvider *routes)
    : _session(session), _routes(routes)
{ }

// Hands everything to a static coroutine, so a waiting registration never reads `this`. The two
// providers are plain pointers and must outlive it.
QCoro::Task<RouteVisitOutcome> RouteVisitRegistration::registerVisit(RouteVisitRequest request, QWidget *photoContext)
{
    return run(_spare, _session, _routes, std::move(request), QPointer<QWidget>(photoContext));
}

QCoro::Task<RouteVisitOutcome> RouteVisitRegistration::run(std::shared_ptr<SpareQuotations> spare, SalesSessionProvider *session,
                                                           SalesRouteProvider *routes, RouteVisitRequest request,
                                                           QPointer<QWidget> photoContext)
{
    RouteVisitOutcome outcome;
    // A position given with another visit type is dropped here.
    const std::optional<RouteGpsFix> fix = request.choice.visitType == QLatin1String("in_person") ? request.fix
                                                                                                  : std::optional<RouteGpsFix>();

    const qint64 partnerId = request.partnerId;
    if (request.withQuotation) {
        // If the check-in of customer 7 fails after quotation 91 was created, the map keeps 7 ->
        // 91; the next try finds it and sends 91 again.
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
    // A throw leaves here before the erase below, which is what keeps the quotation for the next
    // try.
    outcome.visitId = co_await routes->checkIn(request.routeId, partnerId, request.choice.visitType, fix, sentNote,
                                               outcome.quotationId, request.lineId);
    if (request.withQuotation)
        spare->erase(partnerId);

    // Without a visit id there is nothing to attach the image to.
    if (!outcome.visitId || !request.choice.takePhoto || !photoContext)
        co_return outcome;
    std::optional<PickedImage> image;
    try {
        image = co_await pickImage(photoContext);
    } catch (...) {
        outcome.proofFailure = failureText(std::current_exception());
        co_return outcome;
    }
    // No image was picked, which is not a failure: proofFailure stays empty.
    if (!image)
        co_return outcome;
    // Chosen before the co_await: inside a co_await expression GCC 12 copies a conditional's
    // result bit for bit and destroys both copies, releasing the note's text once too often.
    const QString proofNote = note.isEmpty() ? QStringLiteral("Evidencia de visita") : note;
    // The visit is registered by now, so a failed upload is noted in the outcome instead of
    // thrown; a throw would make the whole visit look failed.
    try {
        co_await routes->addProof(QString::fromLatin1(image->bytes.toBase64()), image->name, proofNote, *outcome.visitId);
    } catch (...) {
        outcome.proofFailure = failureText(std::current_exception(),
                                           {QStringLiteral("No se pudo adjuntar la evidencia: "), QString(), QString()});
    }
    co_return outcome;
}

// `into` is written on success alone, and a returned text means it was left as it was.
QCoro::Task<std::optional<QString>> RouteVisitRegistration::keepOutcome(QCoro::Task<RouteVisitOutcome> registration,
                                                                        std::shared_ptr<std::optional<RouteVisitOutcome>> into)
{
    std::optional<QString> failure;
    try {
        *into = co_await std::move(registration);
    } catch (...) {
        failure = failureText(std::current_exception(),
                              {QStringLiteral("No se pudo registrar la visita: "), QString(), QString()});
    }
    co_return failure;
}
