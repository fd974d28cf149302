/*
 * Builds the visit dialog and runs the work behind its save button, next to small helpers for
 * labels, evidence and failure texts. visitDialog lays out the inputs and waits for a result code.
 * Its save action copies the inputs into a VisitAnswer and launches saveVisit, which gets the
 * position if needed, hands a copy to the submit callback and finishes the dialog once no failure
 * comes back. The dialog's handlers, the save task and the waiting coroutine share that one
 * VisitAnswer through a shared_ptr.
 */
#include "ui/screens/routes/route_screen_parts.h"

#include "ui/screens/collections/collection_widgets.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/file_picker.h"
#include "ui/widgets/screen_tasks.h"
#include "ui/widgets/text_label.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace routeparts {

namespace {
// visitDialog takes a result other than kSaved as no answer, so a dismissal needs no code of its
// own.
constexpr int kCancelled = 0;
constexpr int kSaved = 1;

struct VisitType {
    const char *code;
    const char *label;
    BrixalonIconKind icon;
};
// The order here is the order of the chips, and the first one gets the initial focus. The codes go
// into VisitChoice::visitType as they are; "in_person" is also compared literally in saveVisit, so
// both must change together.
const VisitType kVisitTypes[] = {{"in_person", "Presencial", BrixalonIconKind::location},
                                 {"phone", "Teléfono", BrixalonIconKind::phone},
                                 {"other", "Otro", BrixalonIconKind::edit}};

// Also makes the label visible, since visitDialog hides it until there is something to say.
void showStatus(QLabel *status, const QString &text, TextTone tone)
{
    status->setText(text);
    setTextTone(status, tone);
    status->show();
}

// Saves the answer while the dialog waits with its inputs locked: the position of an in-person
// visit first, then the registration. Done, it closes the dialog saved; a missing position or a
// failed registration is said, and the inputs come back with what was typed.
QCoro::Task<> saveVisit(QPointer<BrixalonAlertDialog> dialog, QWidget *inputs, QList<QPushButton *> actions, QLabel *status,
                        std::function<QCoro::Task<std::optional<RouteGpsFix>>()> locate, VisitSubmit submit,
                        std::shared_ptr<VisitAnswer> answer)
{
    // Captures by reference the coroutine's own parameters, which live in its frame across each
    // co_await. The widgets belong to the dialog, so call this only after checking that the dialog
    // still exists.
    const auto unlock = [&](const QString &why) {
        inputs->setEnabled(true);
        for (QPushButton *action : actions)
            action->setEnabled(true);
        showStatus(status, why, TextTone::error);
    };
    // Locked before the first co_await, so a second press of the save button cannot start a second
    // registration.
    inputs->setEnabled(false);
    for (QPushButton *action : actions)
        action->setEnabled(false);
    if (answer->choice.visitType == QLatin1String("in_person")) {
        showStatus(status, QStringLiteral("Obteniendo ubicación..."), TextTone::muted);
        std::optional<RouteGpsFix> position;
        // A throw leaves `position` empty and so ends in the same message as a locate that answers
        // none.
        try {
            position = co_await locate();
        } catch (...) {
            // No position, as for any other failure of the location service.
        }
        // Closed meanwhile: nothing of it is left to touch.
        if (!dialog)
            co_return;
        if (!position) {
            unlock(QStringLiteral("No se pudo obtener la ubicación. Activa el GPS y otorga el permiso para registrar la "
                                  "visita presencial."));
            co_return;
        }
        answer->fix = position;
    }
    showStatus(status, QStringLiteral("Registrando visita..."), TextTone::muted);
    // Copied after the position is stored, so what is submitted carries it.
    const VisitAnswer sent = *answer;
    std::optional<QString> failure;
    try {
        // A refusal can come back as a text or as an exception; both end up in `failure` and
        // unlock the inputs below.
        failure = co_await submit(sent);
    } catch (...) {
        failure = failureText(std::current_exception(),
                              {QStringLiteral("No se pudo registrar la visita: "), QString(), QString()});
    }
    // Closing the dialog does not undo the registration here; just the report in the dialog is
    // skipped.
    if (!dialog)
        co_return;
    if (failure) {
        unlock(*failure);
        co_return;
    }
    dialog->finish(kSaved);
}
QCoro::Task<std::optional<VisitEvidence>> pickEvidence(QPointer<QWidget> context)
{
    if (!context)
        co_return std::nullopt;
    const std::optional<PickedImage> image = co_await pickImage(context);
    if (!image)
        co_return std::nullopt;
    VisitEvidence evidence;
    evidence.name = image->name;
    evidence.bytes = image->bytes;
    co_return evidence;
}

} // namespace

// The lambda is not a coroutine itself: it passes its guarded pointer as an argument, which
// pickEvidence keeps in its own frame, so the running task does not lean on the lambda's captures.
VisitEvidencePicker evidencePicker(QWidget *context)
{
    return [context = QPointer<QWidget>(context)] { return pickEvidence(context); };
}

// Writes `into` on success and leaves it untouched on failure, so a caller can tell from it
// whether a visit was registered.
QCoro::Task<std::optional<QString>> keepVisitOutcome(QCoro::Task<RouteVisitOutcome> registration,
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

std::optional<QString> evidenceFailureText(const RouteVisitOutcome &outcome)
{
    // A failed pick wins over a failed upload when both are set, and its text goes without the
    // prefix used for the upload.
    if (outcome.pickFailure)
        return failureText(outcome.pickFailure);
    if (outcome.proofFailure)
        return failureText(outcome.proofFailure, {QStringLiteral("No se pudo adjuntar la evidencia: "), QString(), QString()});
    return std::nullopt;
}

// With a line spacing of 16 pixels, 2 lines give 2 * 16 + 2 = 34 pixels. Later font changes need a
// new call.
void limitLines(QLabel *label, int lines) { label->setMaximumHeight(lines * label->fontMetrics().lineSpacing() + 2); }

QString visitedStops(qint64 visited, qint64 planned) { return QStringLiteral("%1/%2").arg(visited).arg(planned); }

QWidget *metricChip(const QString &name, const QString &value, QWidget *parent)
{
    return makeChipLabel(name + QStringLiteral(": ") + value, {12, 700}, {.wrap = false, .name = "routeMetric"}, parent);
}

QCoro::Task<std::optional<VisitAnswer>> visitDialog(QWidget *context, VisitDialogLook look, VisitSubmit submit)
{
    const auto &t = brixalonTheme();
    auto *dialog = new BrixalonAlertDialog(context->window(), look.title, look.customerName);
    auto answer = std::make_shared<VisitAnswer>();
    // Points into the shared answer; the save action captures `answer`, which keeps the target
    // alive for the chip handlers.
    VisitChoice *choice = &answer->choice;

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(10);
    auto *inputs = new QWidget(body);
    auto *column = new QVBoxLayout(inputs);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(makeTextLabel(look.typeLabel, t.text.labelLarge, TextTone::normal, {}, inputs));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto *group = new QButtonGroup(inputs);
    QPushButton *first = nullptr;
    for (const VisitType &type : kVisitTypes) {
        const QString text = QString::fromUtf8(type.label);
        QPushButton *chip = makeBrixalonButton(BrixalonButtonStyle::chip, text, type.icon, inputs);
        chip->setCheckable(true);
        // The default of VisitChoice decides which chip starts checked, so saving without touching
        // a chip sends that default.
        chip->setChecked(QLatin1String(type.code) == choice->visitType);
        chip->setObjectName(QStringLiteral("visitType:") + QLatin1String(type.code));
        chip->setAccessibleName(look.typeLabel + QStringLiteral(": ") + text);
        group->addButton(chip);
        const QString code = QString::fromLatin1(type.code);
        QObject::connect(chip, &QPushButton::clicked, inputs, [choice, code] { choice->visitType = code; });
        chips->addWidget(chip);
        if (!first)
            first = chip;
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto *note = new detail::NoteField(QStringLiteral("Nota"), inputs);
    note->edit()->setPlaceholderText(look.noteHint);
    column->addWidget(note);
    QCheckBox *photo = nullptr;
    if (look.offerPhoto) {
        photo = new QCheckBox(QStringLiteral("Adjuntar foto de evidencia"), inputs);
        photo->setObjectName(QStringLiteral("visitPhoto"));
        photo->setIcon(brixalonIcon(BrixalonIconKind::camera, 18, t.colors.onSurfaceVariant));
        photo->setStyleSheet(QStringLiteral("QCheckBox { border: 1px solid %1; border-radius: 8px; padding: 10px; }")
                                 .arg(t.colors.outlineVariant.name()));
        column->addWidget(photo);
    }
    bodyColumn->addWidget(inputs);
    // Placed beside `inputs`, not inside it, so disabling the inputs does not grey out the
    // progress text.
    QLabel *status = makeTextLabel(QString(), t.text.bodyMedium, TextTone::muted, {}, body);
    status->setObjectName(QStringLiteral("visitLocation"));
    status->hide();
    bodyColumn->addWidget(status);
    dialog->addBody(body);
    QPushButton *cancel = dialog->addTextAction(QStringLiteral("Cancelar"), kCancelled);
    // Filled after both buttons exist: the save callback needs a list that holds its own button,
    // which addFilledAction has yet to return.
    auto actions = std::make_shared<QList<QPushButton *>>();
    QPushButton *save = dialog->addFilledAction(QStringLiteral("Guardar"), kSaved, [=] {
        choice->note = note->text();
        choice->takePhoto = photo && photo->isChecked();
        // Drops the position of an earlier try. If an in-person try failed to register and the
        // user switches to "Teléfono", the old position must not go along.
        answer->fix.reset();
        ScreenTasks::launch(
            saveVisit(QPointer<BrixalonAlertDialog>(dialog), inputs, *actions, status, look.locate, submit, answer));
        // Keeps the dialog open; saveVisit closes it with kSaved when the registration is done.
        return false;
    });
    *actions = {cancel, save};
    save->setObjectName(QStringLiteral("visitSave"));
    dialog->setInitialFocus(first);
    dialog->open();
    // Taken before waiting, so the dialog itself is not used once it has closed.
    const PendingResult<int> outcome = dialog->outcome();
    const int result = co_await outcome;
    if (result != kSaved)
        co_return std::nullopt;
    co_return std::optional<VisitAnswer>(*answer);
}

QString weekdayCode(const QDate &date)
{
    static const char *const codes[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    // Qt counts Monday as 1 and Sunday as 7, so Wednesday gives index 2, "wed". The date must be
    // valid, as Qt answers 0 for an invalid one.
    return QString::fromLatin1(codes[date.dayOfWeek() - 1]);
}

} // namespace routeparts
