/*
 * Shows a modal form that fills a shared NewActivityDraft and creates the activity through a
 * function given by the caller. Inputs write into the draft as they change, so saving collects
 * nothing and only checks the title. Control runs from ask, which opens the dialog and awaits its
 * outcome, through _save and _submit to finish: 1 after the server created the activity, 0 on
 * "Cancelar". A failed creation leaves the dialog open with its inputs. The constructor must build
 * the form, because the geometry, focus and resize methods use widgets made there.
 */
#include "ui/screens/agenda/new_activity_dialog.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/brixalon_pickers.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/text_label.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Pixel limits for the card: its greatest width and the room kept free around it in the window.
constexpr int kMaxWidth = 560;
constexpr int kSideMargin = 16;
constexpr int kTopBottomMargin = 24;
// Least inner width at which the two date tiles stand next to each other; below it they are
// stacked.
constexpr int kSideBySideWidth = 460;
const QString kTitleError = QStringLiteral("Ingresa un título");

// The band at the top of the dialog: calendar icon, title and subtitle on the primary colour.
class HeaderBand : public QWidget {
public:
    explicit HeaderBand(QWidget *parent) : QWidget(parent)
    {
        const auto &t = brixalonTheme();
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 16, 20, 16);
        row->setSpacing(12);
        row->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::calendar, 28, t.colors.onPrimary));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(QStringLiteral("Nueva actividad"), this);
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setFont(t.fontFor(t.text.dialogTitle));
        auto *subtitle = new QLabel(QStringLiteral("Agenda comercial"), this);
        subtitle->setFont(t.fontFor(t.text.bodyMedium));
        for (QLabel *label : {title, subtitle}) {
            setTextTone(label, TextTone::onPrimary);
            texts->addWidget(label);
        }
        row->addLayout(texts, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(brixalonTheme().colors.primary);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill); // the two shapes overlap: fill their union
        const QRectF r = rect();
        const qreal radius = brixalonTheme().metrics.radius;
        // Rounds only the top corners. The second rectangle starts one radius lower and covers the
        // bottom ones: with radius 8 and height 60 it fills from 8 to 60, so the band meets the
        // form with square corners.
        path.addRoundedRect(r, radius, radius);
        path.addRect(r.adjusted(0, radius, 0, 0));
        p.drawPath(path.simplified());
    }
};

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *label = new QLabel(text, parent);
    label->setFont(t.fontFor(t.text.labelLarge));
    setTextTone(label, TextTone::muted);
    return label;
}

// One exclusive group of chips under a label; `pick` gets the chosen text.
QWidget *chipGroup(const QString &label, const QStringList &texts, const QString &current,
                   std::function<void(const QString &)> pick, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sectionLabel(label, box));
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *group = new QButtonGroup(box);
    // Clicking the checked chip leaves it checked but still emits clicked, so pick may get the
    // same text again. If current matches none of the texts, the group starts without a choice.
    group->setExclusive(true);
    for (const QString &text : texts) {
        auto *chip = makeBrixalonButton(BrixalonButtonStyle::chip, text, std::nullopt, box);
        chip->setCheckable(true);
        chip->setChecked(text == current);
        // The label keeps names distinct between groups, as in "Tipo:Cita".
        chip->setObjectName(label + QStringLiteral(":") + text);
        chip->setAccessibleName(label + QStringLiteral(": ") + text);
        group->addButton(chip);
        // pick and text are copied into the handler, since the caller's arguments are gone by the
        // time of a click.
        QObject::connect(chip, &QPushButton::clicked, box, [pick, text] { pick(text); });
        row->addWidget(chip);
    }
    row->addStretch();
    column->addLayout(row);
    return box;
}

// The tile starts without text; _showTimes fills in label and time. The label given here only
// becomes the object name.
QPushButton *dateTile(const QString &label, QWidget *parent)
{
    auto *tile = makeBrixalonButton(BrixalonButtonStyle::outlined, QString(), BrixalonIconKind::calendar, parent);
    tile->setObjectName(label);
    tile->setMinimumHeight(56);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return tile;
}
} // namespace

// Proposes one hour from now, lasting one hour: at 14:20 the activity runs from 15:20 to 16:20.
// The other fields keep their defaults.
NewActivityDraft NewActivityDraft::startingAt(const QDateTime &now)
{
    NewActivityDraft draft;
    draft.start = now.addSecs(3600);
    draft.stop = draft.start.addSecs(3600);
    return draft;
}

QString NewActivityDialog::formatDateTime(const QDateTime &value) { return value.toString(QStringLiteral("dd/MM/yyyy  HH:mm")); }

NewActivityDialog::NewActivityDialog(QWidget *window, std::shared_ptr<NewActivityDraft> draft, Create create)
    : BrixalonModalOverlay(window), _draft(std::move(draft)), _create(std::move(create))
{
    card()->setAccessibleName(QStringLiteral("Nueva actividad"));
    card()->setObjectName(QStringLiteral("newActivityDialog"));
    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new HeaderBand(card()));

    // The stretch gives the form the spare height, while the band above and the buttons below keep
    // theirs.
    column->addWidget(_buildForm(), 1);
    QWidget *bar = _buildActions();
    column->addWidget(makeDivider(card()));
    column->addWidget(bar);
}

// The scrolled form: every input writes into the draft as it changes.
QScrollArea *NewActivityDialog::_buildForm()
{
    auto *scroll = new QScrollArea(card());
    scroll->setFrameShape(QFrame::NoFrame);
    // The form follows the width of the viewport, which is why it can do without a horizontal
    // scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    _form = new QWidget(scroll);
    _form->setAutoFillBackground(false);
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(14);

    // Used for the starting values only; the handlers reach the draft through this and _draft.
    NewActivityDraft &d = *_draft;
    if (d.showAssignees) {
        auto *agenda = new BrixalonDropDown(QStringLiteral("Agenda"), _form);
        agenda->setObjectName(QStringLiteral("Agenda"));
        // Each entry carries the user id as its value, so the handler stores an id and two users
        // with the same name stay distinct.
        for (const auto &a : d.assignees)
            agenda->addItem(a.userName, a.userId);
        agenda->setCurrentValue(d.assigneeId);
        connect(agenda, &BrixalonDropDown::chosen, this,
                [this](const QVariant &value) { _draft->assigneeId = value.toLongLong(); });
        form->addWidget(agenda);
    }

    _title = new BrixalonTextField(QStringLiteral("Título"), _form);
    _title->setObjectName(QStringLiteral("Título"));
    _title->lineEdit()->setAccessibleName(QStringLiteral("Título"));
    _title->setText(d.title);
    // Connected after the starting text is set, so filling the field does not count as typing.
    // Each edit also clears the error that _save may have set.
    connect(_title->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        _draft->title = text;
        _title->setErrorText(QString());
    });
    form->addWidget(_title);

    // The chip texts are also the values stored in the draft, and the starting chip is found by
    // comparing text. Rewording a chip therefore changes the data, and the draft's default must
    // match it.
    form->addWidget(chipGroup(
        QStringLiteral("Tipo"), {QStringLiteral("Cita"), QStringLiteral("Cotización"), QStringLiteral("Seguimiento")}, d.type,
        [this](const QString &v) { _draft->type = v; }, _form));
    form->addWidget(chipGroup(
        QStringLiteral("Nivel de interés"), {QStringLiteral("Alto"), QStringLiteral("Medio"), QStringLiteral("Bajo")}, d.interest,
        [this](const QString &v) { _draft->interest = v; }, _form));

    _startTile = dateTile(QStringLiteral("Inicio"), _form);
    _stopTile = dateTile(QStringLiteral("Fin"), _form);
    connect(_startTile, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_pick(true)); });
    connect(_stopTile, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_pick(false)); });
    // A plain QBoxLayout, because resizeEvent turns its direction between row and column.
    _timesRow = new QBoxLayout(QBoxLayout::LeftToRight);
    _timesRow->setSpacing(12);
    _timesRow->addWidget(_startTile, 1);
    _timesRow->addWidget(_stopTile, 1);
    form->addLayout(_timesRow);
    _showTimes();

    auto *reminder = new BrixalonDropDown(QStringLiteral("Recordatorio"), _form);
    reminder->setObjectName(QStringLiteral("Recordatorio"));
    // The value of each entry is its lead time in minutes, with 0 for none.
    reminder->addItem(QStringLiteral("Sin recordatorio"), 0);
    reminder->addItem(QStringLiteral("10 min antes"), 10);
    reminder->addItem(QStringLiteral("15 min antes"), 15);
    reminder->addItem(QStringLiteral("30 min antes"), 30);
    reminder->addItem(QStringLiteral("1 hora antes"), 60);
    reminder->setCurrentValue(d.reminderMinutes);
    // "Sin recordatorio" carries a valid 0 and is stored as 0; only a choice without a value falls
    // back to 30.
    connect(reminder, &BrixalonDropDown::chosen, this,
            [this](const QVariant &value) { _draft->reminderMinutes = value.isValid() ? value.toInt() : 30; });
    form->addWidget(reminder);

    _location = new BrixalonTextField(QStringLiteral("Ubicación"), _form);
    _location->setObjectName(QStringLiteral("Ubicación"));
    _location->lineEdit()->setAccessibleName(QStringLiteral("Ubicación"));
    _location->setText(d.location);
    connect(_location->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &text) { _draft->location = text; });
    form->addWidget(_location);

    form->addWidget(sectionLabel(QStringLiteral("Descripción"), _form));
    _description = new QPlainTextEdit(_form);
    _description->setObjectName(QStringLiteral("Descripción"));
    _description->setAccessibleName(QStringLiteral("Descripción"));
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave this
    // field.
    _description->setTabChangesFocus(true);
    _description->setPlainText(d.description);
    // Keeps the field between three and four lines of the current font: with a line spacing of 18
    // pixels it is 70 to 88 high. Longer text scrolls inside it.
    const int line = _description->fontMetrics().lineSpacing();
    _description->setMinimumHeight(3 * line + 16);
    _description->setMaximumHeight(4 * line + 16);
    connect(_description, &QPlainTextEdit::textChanged, this, [this] { _draft->description = _description->toPlainText(); });
    form->addWidget(_description);
    form->addStretch();
    scroll->setWidget(_form);
    return scroll;
}

// "Cancelar" and "Guardar"; Escape and the barrier ask before dropping what was typed.
QWidget *NewActivityDialog::_buildActions()
{
    auto *bar = new QWidget(card());
    auto *actions = new QHBoxLayout(bar);
    actions->setContentsMargins(20, 8, 20, 12);
    actions->setSpacing(8);
    actions->addStretch();
    auto *cancel = makeBrixalonButton(BrixalonButtonStyle::text, QStringLiteral("Cancelar"), std::nullopt, bar);
    auto *save = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Guardar"), BrixalonIconKind::save, bar);
    save->setObjectName(QStringLiteral("save"));
    // Closes at once, without the question that Escape and the barrier ask.
    connect(cancel, &QPushButton::clicked, this, [this] { finish(0); });
    connect(save, &QPushButton::clicked, this, [this] { _save(); });
    _tasks.setBusyControls({save});
    // Escape and the barrier close the dialog (asking first when something was typed), except
    // while the server is creating the activity.
    const NewActivityDraft opened = *_draft;
    // Compares with a copy of the draft taken while building. Only title, place and description
    // count as typed; changed chips, times, agenda or reminder close without a question.
    askBeforeClosing(
        this,
        [this, opened] {
            return _draft->title != opened.title || _draft->location != opened.location
                   || _draft->description != opened.description;
        },
        [this] { return !_tasks.isBusy(); });
    actions->addWidget(cancel);
    actions->addWidget(save);
    return bar;
}

QCoro::Task<int> NewActivityDialog::ask(QWidget *context, std::shared_ptr<NewActivityDraft> draft, Create create)
{
    // The overlay is given the top-level window, not the calling widget, so it is not confined to
    // the page that asked.
    auto *dialog = new NewActivityDialog(context->window(), std::move(draft), std::move(create));
    dialog->open();
    // Held in this coroutine's own frame, so the wait runs on a local value and not on a member of
    // the dialog.
    const PendingResult<int> outcome = dialog->outcome();
    co_return co_await outcome;
}

QRect NewActivityDialog::cardGeometry() const
{
    // A window 1000 wide gives the full 560, one 400 wide gives 368. The outer max keeps the width
    // from going negative in a tiny window.
    const int w = std::max(0, std::min(kMaxWidth, width() - 2 * kSideMargin));
    // A scroll area's own size hint is bounded and does not grow with all of its content, so the
    // height of the form is added separately. The sum may be generous; the next line caps it.
    const int wanted = card()->layout()->sizeHint().height() + _form->sizeHint().height();
    // With 900 wanted in a window 800 high, the limits are 704 (88 percent) and 752 (margins), so
    // the card is 704 high and starts at 48. What does not fit is reached by scrolling.
    const int h = std::max(0, std::min({wanted, int(height() * 0.88), height() - 2 * kTopBottomMargin}));
    return {(width() - w) / 2, std::max(kTopBottomMargin, (height() - h) / 2), w, h};
}

// The title is the one input that _save insists on.
QWidget *NewActivityDialog::initialFocus() const { return _title->lineEdit(); }

void NewActivityDialog::resizeEvent(QResizeEvent *event)
{
    BrixalonModalOverlay::resizeEvent(event);
    // The 40 are the form's left and right margins of 20 each. A card of 560 leaves 520 and sets
    // the tiles side by side; one of 468 leaves 428 and stacks them.
    const int inner = cardGeometry().width() - 40;
    _timesRow->setDirection(inner >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void NewActivityDialog::keyPressEvent(QKeyEvent *event)
{
    // Buttons outside a QDialog ignore Enter: it presses the focused button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The focused button must lie inside this dialog, so Enter cannot press one on the page
        // behind it. With focus elsewhere the key goes on to the base class.
        if (auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget()); button && isAncestorOf(button)) {
            button->click();
            return;
        }
    }
    BrixalonModalOverlay::keyPressEvent(event);
}

// Must run after each change of start or stop, as the tiles do not follow the draft by themselves.
// The accessible names repeat the times without the line break.
void NewActivityDialog::_showTimes()
{
    _startTile->setText(QStringLiteral("Inicio\n") + formatDateTime(_draft->start));
    _stopTile->setText(QStringLiteral("Fin\n") + formatDateTime(_draft->stop));
    _startTile->setAccessibleName(QStringLiteral("Inicio: ") + formatDateTime(_draft->start));
    _stopTile->setAccessibleName(QStringLiteral("Fin: ") + formatDateTime(_draft->stop));
}

QCoro::Task<> NewActivityDialog::_pick(bool start)
{
    const QDate today = QDate::currentDate();
    const QDateTime initial = start ? _draft->start : _draft->stop;
    // Offers days from yesterday to 365 days ahead.
    const auto picked = co_await _tasks.run(pickDateTime(this, initial, today.addDays(-1), today.addDays(365)),
                                            FailureStyle::logged);
    // Covers both a task without a result and a picker closed without a choice; the times stay as
    // they are.
    if (!picked || !*picked)
        co_return;
    (start ? _draft->start : _draft->stop) = **picked;
    // The end never stays before the start, whichever tile was used. With 15:00 to 16:00, moving
    // the start to 18:00 gives an end of 19:00, and picking 14:00 as the end gives 16:00. Equal
    // times are accepted.
    if (_draft->stop < _draft->start)
        _draft->stop = _draft->start.addSecs(3600);
    _showTimes();
}

void NewActivityDialog::_save()
{
    // A title of blanks only counts as empty. The draft keeps the text as typed; trimming here
    // serves the check alone.
    if (_draft->title.trimmed().isEmpty()) {
        _title->setErrorText(kTitleError);
        _title->lineEdit()->setFocus();
        return;
    }
    // A second press while the creation is running is ignored, so it does not create the activity
    // twice.
    if (!_tasks.isBusy())
        ScreenTasks::launch(_submit());
}

QCoro::Task<> NewActivityDialog::_submit()
{
    // Held as a local until the coroutine ends, so the busy state covers the whole request and
    // ends on both ways out. _save and the closing rule read it through isBusy().
    const auto busy = _tasks.busy();
    FailureWording refused;
    refused.prefix = QStringLiteral("No se pudo crear la actividad: ");
    refused.otherPrefix = QString();
    const auto id = co_await _tasks.run(_create(*_draft), FailureStyle::snack, refused);
    // After a failure the dialog stays open with the draft unchanged, and the user can press
    // "Guardar" again.
    if (!id)
        co_return;
    // The id has to be in the draft before finish, because the caller that awaits ask reads
    // createdId once it gets the 1.
    _draft->createdId = *id;
    finish(1);
}
