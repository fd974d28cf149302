/*
 * Builds shared pieces of the route screens, chiefly the dialog that records a customer visit.
 * visitDialog collects the choice through its chips and its save handler; for an in-person visit
 * the handler leaves the closing to locateAndSave, which finishes the dialog once a position has
 * arrived. Choice and position live in shared pointers, because the handlers write them and the
 * waiting coroutine reads them after the dialog has closed.
 */
#include "ui/screens/route_screen_parts.h"

#include "ui/screens/collection_widgets.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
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
// Dialog results: visitDialog gives an answer for kSaved and none for another value.
constexpr int kCancelled = 0;
constexpr int kSaved = 1;

struct VisitType {
    const char *code;
    const char *label;
    BrixalonIconKind icon;
};
// The codes are what the choice stores. The labels contain accented letters, so visitDialog reads
// them as UTF-8 and the codes as Latin-1.
const VisitType kVisitTypes[] = {{"in_person", "Presencial", BrixalonIconKind::location},
                                 {"phone", "Teléfono", BrixalonIconKind::phone},
                                 {"other", "Otro", BrixalonIconKind::edit}};

void showStatus(QLabel *status, const QString &text, TextTone tone)
{
    status->setText(text);
    setTextTone(status, tone);
    status->show();
}

// Asks the position of an in-person visit while the dialog waits with its inputs locked; with
// one it closes the dialog saved, without one it says so and gives the inputs back.
QCoro::Task<> locateAndSave(QPointer<BrixalonAlertDialog> dialog, QWidget *inputs, QPushButton *save, QLabel *status,
                            std::function<QCoro::Task<std::optional<RouteGpsFix>>()> locate,
                            std::shared_ptr<std::optional<RouteGpsFix>> fix)
{
    // Locked before the wait starts, so the choice cannot change and a second save cannot begin
    // while the position is being asked.
    inputs->setEnabled(false);
    save->setEnabled(false);
    showStatus(status, QStringLiteral("Obteniendo ubicación..."), TextTone::muted);
    std::optional<RouteGpsFix> position;
    try {
        position = co_await locate();
    } catch (...) {
        // No position, as for any other failure of the location service.
    }
    // Closed meanwhile: nothing of it is left to touch.
    if (!dialog)
        co_return;
    if (!position) {
        // With the inputs back, the user can save again, which starts a fresh request, or switch
        // to a visit type that needs no position.
        inputs->setEnabled(true);
        save->setEnabled(true);
        showStatus(status,
                   QStringLiteral("No se pudo obtener la ubicación. Activa el GPS y otorga el permiso para registrar la "
                                  "visita presencial."),
                   TextTone::error);
        co_return;
    }
    *fix = position;
    // The position has to be stored before this call, because finishing lets visitDialog resume
    // and copy it into the answer.
    dialog->finish(kSaved);
}
} // namespace

// Caps the height, not the text: with a line spacing of 18, two lines give 2 * 18 + 2 = 38 pixels.
void limitLines(QLabel *label, int lines) { label->setMaximumHeight(lines * label->fontMetrics().lineSpacing() + 2); }

QString visitedStops(qint64 visited, qint64 planned) { return QStringLiteral("%1/%2").arg(visited).arg(planned); }

QWidget *metricChip(const QString &name, const QString &value, QWidget *parent)
{
    return makeChipLabel(name + QStringLiteral(": ") + value, {12, 700}, {.wrap = false, .name = "routeMetric"}, parent);
}

// Gives the answer once saved and nullopt otherwise. The look is taken by value, so its texts and
// its locate function outlive the suspension.
QCoro::Task<std::optional<VisitAnswer>> visitDialog(QWidget *context, VisitDialogLook look)
{
    const auto &t = brixalonTheme();
    auto *dialog = new BrixalonAlertDialog(context->window(), look.title, look.customerName);
    auto choice = std::make_shared<VisitChoice>();
    auto fix = std::make_shared<std::optional<RouteGpsFix>>();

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
        // The first mark is derived from the choice itself, so the chips and the stored code agree
        // before anyone clicks.
        chip->setChecked(QLatin1String(type.code) == choice->visitType);
        chip->setObjectName(QStringLiteral("visitType:") + QLatin1String(type.code));
        chip->setAccessibleName(look.typeLabel + QStringLiteral(": ") + text);
        // A button group is exclusive by default: checking one chip unchecks the others, and
        // clicking the checked one does not clear it.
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
    // Stays null when no photo is offered, which is why the save handler tests it before reading
    // the tick.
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
    // The status label is a sibling of the inputs, not a child, so locking them does not disable
    // it too.
    QLabel *status = makeTextLabel(QString(), t.text.bodyMedium, TextTone::muted, {}, body);
    status->setObjectName(QStringLiteral("visitLocation"));
    status->hide();
    bodyColumn->addWidget(status);
    dialog->addBody(body);
    dialog->addTextAction(QStringLiteral("Cancelar"), kCancelled);
    // The handler needs the save button, which exists only after addFilledAction returns. It
    // therefore captures this holder, which the assignment fills before the dialog opens.
    auto save = std::make_shared<QPointer<QPushButton>>();
    *save = dialog->addFilledAction(QStringLiteral("Guardar"), kSaved, [=] {
        // Note and tick are read at each press, so a second attempt after a failed position picks
        // up later edits.
        choice->note = note->text();
        choice->takePhoto = photo && photo->isChecked();
        // Other visit types close at once and leave the position empty. For an in-person visit the
        // false below keeps the dialog open until locateAndSave finishes it.
        if (choice->visitType != QLatin1String("in_person"))
            return true;
        ScreenTasks::launch(locateAndSave(QPointer<BrixalonAlertDialog>(dialog), inputs, *save, status, look.locate, fix));
        return false;
    });
    (*save)->setObjectName(QStringLiteral("visitSave"));
    dialog->setInitialFocus(first);
    dialog->open();
    const PendingResult<int> outcome = dialog->outcome();
    // After this wait only the shared choice and position are used, not the widgets, which may be
    // gone with the dialog.
    const int result = co_await outcome;
    if (result != kSaved)
        co_return std::nullopt;
    VisitAnswer answer;
    answer.choice = *choice;
    answer.fix = *fix;
    co_return std::optional<VisitAnswer>(answer);
}

QString weekdayCode(const QDate &date)
{
    static const char *const codes[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    // Qt counts Monday as 1 and Sunday as 7, so a Wednesday reads codes[2], "wed". The date must
    // be valid, since an invalid one has day 0 and no entry here.
    return QString::fromLatin1(codes[date.dayOfWeek() - 1]);
}

} // namespace routeparts
