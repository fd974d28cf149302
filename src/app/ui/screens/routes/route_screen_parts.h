#pragma once

// View pieces shared by the route screens: labels, the figure chip of a route card, the
// visit dialog and the weekday code of a planned customer.

#include "services/device/route_position_source.h"
#include "state/route_records.h"
#include "state/route_visit_registration.h"
#include "ui/theme/brixalon_theme.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QWidget;

namespace routeparts {

// The route screens' evidence picker: the image dialog over `context`; `context` gone, none.
VisitEvidencePicker evidencePicker(QWidget *context);
// Awaits `registration` for the visit dialog: its outcome goes to `into`; a failure gives its
// text ("No se pudo registrar la visita: " and why) instead.
QCoro::Task<std::optional<QString>> keepVisitOutcome(QCoro::Task<RouteVisitOutcome> registration,
                                                     std::shared_ptr<std::optional<RouteVisitOutcome>> into);
// Why a registered visit's evidence was not added, for the user; none when nothing failed.
std::optional<QString> evidenceFailureText(const RouteVisitOutcome &outcome);

// Caps the label at `lines` lines of its font.
void limitLines(QLabel *label, int lines);
// "label: value" in one bold small text on an outlined, rounded chip (object name "routeMetric").
QWidget *metricChip(const QString &label, const QString &value, QWidget *parent = nullptr);
// The day's stops visited of the planned ones, "5/6"; the visit records a supervisor counts are
// another figure (one customer may be visited twice).
QString visitedStops(qint64 visited, qint64 planned);

// What the visit dialog offers.
struct VisitDialogLook {
    QString title; // "Registrar visita" or "Visita + Cotización"
    QString customerName;
    QString typeLabel; // the caption above the three visit types
    QString noteHint;
    bool offerPhoto = false; // the "Adjuntar foto de evidencia" row
    // Asked for the position of an in-person visit when it is saved.
    std::function<QCoro::Task<std::optional<RouteGpsFix>>()> locate;
};

// What the visit dialog answers: the choice and, for an in-person visit, its position.
struct VisitAnswer {
    VisitChoice choice;
    std::optional<RouteGpsFix> fix;
};

// Registers an answer while the dialog waits: none when it was registered, else why not.
using VisitSubmit = std::function<QCoro::Task<std::optional<QString>>(VisitAnswer)>;

// The visit dialog over the window of `context`: "Presencial" (chosen at the start),
// "Teléfono" and "Otro", the note as typed and, when offered, the photo wish. "Guardar"
// answers the choice; for "Presencial" the dialog first asks `locate`, saying "Obteniendo
// ubicación..." meanwhile, and closes only with a position: without one it says so and keeps
// what was typed. Then `submit` registers the answer, "Registrando visita..." meanwhile; the
// dialog closes once it is registered, and after a failure it says why and keeps what was
// typed. "Cancelar" or dismissing answers none.
QCoro::Task<std::optional<VisitAnswer>> visitDialog(QWidget *context, VisitDialogLook look, VisitSubmit submit);

// "mon" ... "sun".
QString weekdayCode(const QDate &date);

} // namespace routeparts
