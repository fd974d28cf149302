/*
 * Shows one agenda event in two stacked bodies, a read view and an edit form, and saves or deletes
 * it through the calendar state. Type, interest and title travel inside the event's name, and the
 * reminder minutes as a marker in its description; the constructor takes them apart and _save puts
 * them together again. Both bodies draw on the same fields and input widgets, and _rebuild
 * refreshes them after a change. Once a save or delete has succeeded, this device's reminder is
 * adjusted and the page closes.
 */
#include "ui/screens/agenda/calendar_event_detail_screen.h"

#include "services/client/brixalon_date_utils.h"
#include "state/agenda_activity.h"
#include "state/agenda_reminders.h"
#include "state/sales_session_provider.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_pickers.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 840;
const QString kNoEditRights = QStringLiteral("No tienes permisos para editar este recordatorio.");
const QStringList kTipos{QStringLiteral("Cita"), QStringLiteral("Llamada"), QStringLiteral("Seguimiento"),
                         QStringLiteral("Visita"), QStringLiteral("Otro")};
const QStringList kInteres{QStringLiteral("Alto"), QStringLiteral("Medio"), QStringLiteral("Bajo")};
// Minutes before the start; 0 stands for no reminder and leaves no marker in the description.
const QList<int> kReminderChoices{0, 5, 10, 15, 30, 60};

QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// Two widgets side by side with equal widths.
QHBoxLayout *pair(QWidget *left, QWidget *right)
{
    // Has no parent yet: the caller hands it over with addLayout or setLayout, which takes
    // ownership.
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

QPushButton *timeBox(const QString &name, QWidget *parent)
{
    // The text stays empty here; _rebuild writes the caption and the time into it as two lines.
    auto *box = makeBrixalonButton(BrixalonButtonStyle::outlined, QString(), BrixalonIconKind::calendar, parent);
    box->setObjectName(name);
    box->setMinimumHeight(56);
    return box;
}
// The page's one column, scrolled below the app bar.
ScrolledColumn scrolledPage(QWidget *page, BrixalonAppBar *bar)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    return addScrolledColumn(outer, bar, QMargins(16, 16, 16, 24), kMaxWidth);
}

} // namespace

// The order matters: the fields are parsed first because _buildEdit preselects from them, the
// bodies are built before their inputs are filled, and the first _rebuild comes last because it
// touches widgets of both bodies.
CalendarEventDetailScreen::CalendarEventDetailScreen(const AppStates &states, AgendaEvent event, QWidget *parent)
    : ModulePage(states, QStringLiteral("Recordatorio"), parent)
{
    setObjectName(QStringLiteral("CalendarEventDetailScreen"));
    const AgendaActivity activity = AgendaActivity::fromEvent(event);
    _eventId = activity.id;
    // Read once on opening, for the reminder line of the read view.
    _reminderSetHere = AgendaReminders::isSet(AgendaReminders::forDevice().readIndex(), _eventId);
    const StructuredName parts = _parseStructuredName(activity.storedName.trimmed());
    _tipo = parts.tipo;
    _interes = parts.interes;
    const QString &description = activity.storedDescription;
    _reminderMinutes = _extractReminderMinutes(description).value_or(0);
    // An unreadable start falls back to the current time.
    _start = BrixalonDateUtils::parseBrixalonDateTime(activity.start).value_or(QDateTime::currentDateTime());
    const auto stop = BrixalonDateUtils::parseBrixalonDateTime(activity.stop);
    // A missing stop, or one before the start, becomes one hour after the start: 10:00 with a stop
    // of 09:00 gives 11:00. A stop equal to the start is kept.
    _stop = stop && *stop >= _start ? *stop : _start.addSecs(3600);
    _ownerUserId = activity.ownerUserId;

    _toggle = makeBrixalonIconButton(BrixalonIconKind::edit, QStringLiteral("Editar"));
    _toggle->setObjectName(QStringLiteral("toggleEdit"));
    // Switching bodies discards nothing: the read view shows what is typed in the form, saved or
    // not.
    connect(_toggle, &QToolButton::clicked, this, [this] {
        _editing = !_editing;
        _rebuild();
    });
    appBar()->addAction(_toggle);
    _barSave = makeBrixalonIconButton(BrixalonIconKind::save, QStringLiteral("Guardar"));
    _barSave->setObjectName(QStringLiteral("barSave"));
    connect(_barSave, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_save()); });
    appBar()->addAction(_barSave);

    _bodies = new QStackedWidget(this);
    _bodies->addWidget(_buildView());
    _bodies->addWidget(_buildEdit());
    body()->addWidget(_bodies);
    // Filled before the textChanged connections below, so that loading the values does not run
    // _rebuild.
    _titleCtrl->setText(parts.titulo);
    _locationCtrl->setText(activity.storedLocation);
    _descriptionCtrl->setPlainText(_stripReminderMeta(description));
    for (QLineEdit *edit : {_titleCtrl->lineEdit(), _locationCtrl->lineEdit()})
        connect(edit, &QLineEdit::textChanged, this, [this] { _rebuild(); });
    connect(_descriptionCtrl, &QPlainTextEdit::textChanged, this, [this] { _rebuild(); });

    // A change of the session can give or take away the right to edit, which _rebuild works out
    // anew.
    if (states.session)
        connect(states.session, &SalesSessionProvider::changed, this, [this] { _rebuild(); });
    // Taken after the inputs are filled; taken earlier, it would differ from the form and _leave
    // would see changes where there are none.
    _loadedForm = _formState();
    PageStack::setBackHandler(this, [this] { ScreenTasks::launch(_leave()); });
    _rebuild();
}

// Holds everything the user can edit, as text, so that two states compare with one operator. A new
// editable field must be added here, or leaving the page would not notice its change. The times
// are compared to the second.
QStringList CalendarEventDetailScreen::_formState() const
{
    return {_titleCtrl->text(), _locationCtrl->text(),        _descriptionCtrl->toPlainText(), _tipo,
            _interes,           _start.toString(Qt::ISODate), _stop.toString(Qt::ISODate),     QString::number(_reminderMinutes)};
}

QCoro::Task<> CalendarEventDetailScreen::_leave()
{
    // Compares values, not actions: a field changed and then set back counts as unchanged.
    const bool changed = _formState() != _loadedForm;
    const bool leave = co_await _tasks.mayDiscard(changed);
    if (!leave)
        co_return;
    if (PageStack *stack = PageStack::of(this))
        stack->pop();
}

// ---- Pure rules -------------------------------------------------------------------------------

CalendarEventDetailScreen::StructuredName CalendarEventDetailScreen::_parseStructuredName(const QString &name)
{
    // The lazy groups stop at the first fitting bracket: "[Visita][Alto] Entrega" gives "Visita",
    // "Alto" and "Entrega".
    static const QRegularExpression structured(QStringLiteral("^\\[(.+?)\\]\\[(.+?)\\]\\s*(.*)$"));
    const QRegularExpressionMatch match = structured.match(name);
    // A plain name such as "Entrega" becomes the title as a whole, with the default type and
    // interest; once saved, it is written back as "[Cita][Medio] Entrega".
    if (!match.hasMatch())
        return {QStringLiteral("Cita"), QStringLiteral("Medio"), name};
    const QString tipo = match.captured(1).trimmed();
    const QString interes = match.captured(2).trimmed();
    return {tipo.isEmpty() ? QStringLiteral("Cita") : tipo, interes.isEmpty() ? QStringLiteral("Medio") : interes,
            match.captured(3).trimmed()};
}

std::optional<int> CalendarEventDetailScreen::_extractReminderMinutes(const QString &text)
{
    return AgendaReminders::markerMinutes(text);
}

QString CalendarEventDetailScreen::_stripReminderMeta(const QString &text)
{
    // Takes the white space around the marker with it and leaves one space, so that words before
    // and after do not run together. Every marker in the text is removed, not just the first.
    static const QRegularExpression marker(QStringLiteral("\\s*\\[REMINDER:\\d+\\]\\s*"));
    return QString(text).replace(marker, QStringLiteral(" ")).trimmed();
}

// Strips first, so the result holds at most one marker, at its end: "Llevar muestras" with 15
// gives that text, a line break and "[REMINDER:15]", and saving it later with 30 replaces the 15.
// Less than 1 minute just removes the marker.
QString CalendarEventDetailScreen::_withReminderMeta(const QString &text, int minutes)
{
    const QString notes = _stripReminderMeta(text).trimmed();
    if (minutes < 1)
        return notes;
    const QString marker = QStringLiteral("[REMINDER:%1]").arg(minutes);
    return notes.isEmpty() ? marker : notes + QLatin1Char('\n') + marker;
}

QString CalendarEventDetailScreen::_fmt(const QDateTime &value) { return BrixalonDateUtils::formatHuman(value); }

// An event without a valid id cannot be edited by anyone. Otherwise its owner may edit it, and so
// may a route supervisor or admin; without a known owner only those two roles can. _save and
// _delete ask again, because the session may have changed since the last _rebuild.
bool CalendarEventDetailScreen::_canEdit() const
{
    if (_eventId <= 0)
        return false;
    const SalesSessionProvider *session = states().session;
    const qint64 uid = session && session->session() ? session->session()->uid : 0;
    if (_ownerUserId && *_ownerUserId == uid)
        return true;
    return session && (session->isRouteSupervisor() || session->isRouteAdmin());
}

QString CalendarEventDetailScreen::_name() const
{
    // The reverse of _parseStructuredName. All three texts go into one arg call, so a "%1" typed
    // in the title is not taken for a placeholder. The outer trim removes the space left by an
    // empty title.
    return QStringLiteral("[%1][%2] %3").arg(_tipo.trimmed(), _interes.trimmed(), _titleCtrl->text().trimmed()).trimmed();
}

// ---- Bodies -----------------------------------------------------------------------------------

QWidget *CalendarEventDetailScreen::_buildView()
{
    const auto &t = brixalonTheme();
    // Created without a parent; the stacked widget in the constructor takes ownership. The labels
    // start empty and get their text from _rebuild.
    auto *page = new QWidget;
    const ScrolledColumn scrolled = scrolledPage(page, appBar());
    auto *column = new QVBoxLayout(scrolled.column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    _heading = makeTextLabel(QString(), t.text.titleLarge, TextTone::normal, {.selectable = true}, scrolled.column);
    _heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(_heading);
    auto *card = new BrixalonCard(scrolled.column);
    auto *lines = new QVBoxLayout(card);
    lines->setContentsMargins(16, 14, 16, 14);
    lines->setSpacing(6);
    _startLine = makeTextLabel(QString(), t.text.bodyLarge, TextTone::normal, {.selectable = true}, card);
    _stopLine = makeTextLabel(QString(), t.text.bodyLarge, TextTone::normal, {.selectable = true}, card);
    _placeLine = makeTextLabel(QString(), t.text.bodyLarge, TextTone::normal, {.selectable = true}, card);
    _reminderLine = makeTextLabel(QString(), t.text.bodyLarge, TextTone::normal, {.selectable = true}, card);
    for (QLabel *line : {_startLine, _stopLine, _placeLine, _reminderLine})
        lines->addWidget(line);
    column->addWidget(card);
    column->addWidget(
        makeTextLabel(QStringLiteral("Notas"), t.text.titleMedium, TextTone::normal, {.selectable = true}, scrolled.column));
    _notes = makeTextLabel(QString(), t.text.bodyMedium, TextTone::normal, {.selectable = true}, scrolled.column);
    _notes->setObjectName(QStringLiteral("notes"));
    column->addWidget(_notes);
    _tip = makeTextLabel(QStringLiteral("Tip: pulsa el lápiz para editar."), t.text.bodySmall, TextTone::muted,
                         {.selectable = true}, scrolled.column);
    column->addWidget(_tip);
    column->addStretch();
    return page;
}

QWidget *CalendarEventDetailScreen::_buildEdit()
{
    // Creates the inputs that the constructor fills and that _formState, _name and _rebuild read,
    // so it must run before any of them.
    const auto &t = brixalonTheme();
    auto *page = new QWidget;
    const ScrolledColumn scrolled = scrolledPage(page, appBar());
    auto *column = new QVBoxLayout(scrolled.column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    _inputs = new QWidget(scrolled.column);
    auto *form = new QVBoxLayout(_inputs);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);

    _tipoBox = new BrixalonDropDown(QStringLiteral("Tipo"), _inputs);
    _tipoBox->setObjectName(QStringLiteral("Tipo"));
    for (const QString &item : kTipos)
        _tipoBox->addItem(item, item);
    _interesBox = new BrixalonDropDown(QStringLiteral("Interés"), _inputs);
    _interesBox->setObjectName(QStringLiteral("Interés"));
    for (const QString &item : kInteres)
        _interesBox->addItem(item, item);
    // The fallback changes the box alone. _tipo keeps the stored word, so a type outside kTipos
    // stays in the name until the user chooses another; the interest below works the same way.
    if (!_tipoBox->setCurrentValue(_tipo))
        _tipoBox->setCurrentValue(QStringLiteral("Cita"));
    if (!_interesBox->setCurrentValue(_interes))
        _interesBox->setCurrentValue(QStringLiteral("Medio"));
    // Connected after the preselection, so that it hears later choices alone.
    connect(_tipoBox, &BrixalonDropDown::chosen, this, [this](const QVariant &v) {
        _tipo = v.toString();
        _rebuild();
    });
    connect(_interesBox, &BrixalonDropDown::chosen, this, [this](const QVariant &v) {
        _interes = v.toString();
        _rebuild();
    });
    form->addLayout(pair(_tipoBox, _interesBox));

    _titleCtrl = new BrixalonTextField(QStringLiteral("Título"), _inputs);
    _titleCtrl->setObjectName(QStringLiteral("Título"));
    _titleCtrl->lineEdit()->setAccessibleName(QStringLiteral("Título"));
    form->addWidget(_titleCtrl);

    _startBox = timeBox(QStringLiteral("Inicio"), _inputs);
    _stopBox = timeBox(QStringLiteral("Fin"), _inputs);
    connect(_startBox, &QPushButton::clicked, this, [this] {
        // A start moved past the stop takes the stop along: with 10:00 to 11:00, choosing 12:00 as
        // start gives a stop of 13:00. A start that still lies before the stop leaves it alone, so
        // the duration changes.
        ScreenTasks::launch(_pickDateTime(_start, [this](QDateTime picked) {
            _start = picked;
            if (_stop < _start)
                _stop = _start.addSecs(3600);
        }));
    });
    // Nothing is corrected here: a stop before the start is accepted for now and turned down by
    // _save.
    connect(_stopBox, &QPushButton::clicked, this,
            [this] { ScreenTasks::launch(_pickDateTime(_stop, [this](QDateTime picked) { _stop = picked; })); });
    form->addLayout(pair(_startBox, _stopBox));

    _reminderBox = new BrixalonDropDown(QStringLiteral("Recordatorio (este dispositivo)"), _inputs);
    _reminderBox->setObjectName(QStringLiteral("Recordatorio"));
    for (int minutes : kReminderChoices)
        _reminderBox->addItem(minutes == 0 ? QStringLiteral("Sin recordatorio") : QStringLiteral("%1 minutos antes").arg(minutes),
                              minutes);
    if (!_reminderBox->setCurrentValue(_reminderMinutes))
        _reminderBox->setCurrentValue(0);
    connect(_reminderBox, &BrixalonDropDown::chosen, this, [this](const QVariant &v) {
        // A choice without a value counts as no reminder.
        _reminderMinutes = v.isValid() ? v.toInt() : 0;
        _rebuild();
    });
    form->addWidget(_reminderBox);

    _locationCtrl = new BrixalonTextField(QStringLiteral("Lugar"), _inputs);
    _locationCtrl->setObjectName(QStringLiteral("Lugar"));
    _locationCtrl->lineEdit()->setAccessibleName(QStringLiteral("Lugar"));
    form->addWidget(_locationCtrl);

    auto *notesLabel = new QLabel(QStringLiteral("Notas"), _inputs);
    notesLabel->setFont(t.fontFor(t.text.labelLarge));
    form->addWidget(notesLabel);
    _descriptionCtrl = new QPlainTextEdit(_inputs);
    _descriptionCtrl->setObjectName(QStringLiteral("Notas"));
    _descriptionCtrl->setAccessibleName(QStringLiteral("Notas"));
    // Tab moves on to the next input instead of being typed into the notes, which keeps the form
    // usable by keyboard.
    _descriptionCtrl->setTabChangesFocus(true);
    // Room for about five lines of the current font; longer notes scroll inside the box.
    _descriptionCtrl->setMaximumHeight(5 * _descriptionCtrl->fontMetrics().lineSpacing() + 16);
    form->addWidget(_descriptionCtrl);

    _actions = new QWidget(_inputs);
    _saveButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Guardar"), BrixalonIconKind::save, _actions);
    _saveButton->setObjectName(QStringLiteral("save"));
    _deleteButton = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Eliminar"), BrixalonIconKind::delete_,
                                       _actions);
    _deleteButton->setObjectName(QStringLiteral("delete"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_save()); });
    connect(_deleteButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_delete()); });
    auto *buttons = pair(_saveButton, _deleteButton);
    // As the layout of a widget of its own it would get the style's margins and no longer line up
    // with the inputs above.
    buttons->setContentsMargins(0, 0, 0, 0);
    _actions->setLayout(buttons);
    form->addWidget(_actions);
    column->addWidget(_inputs);

    // Lies outside _inputs, so it is not greyed out when _rebuild disables the form for a user
    // without rights.
    _noRights = makeTextLabel(kNoEditRights, t.text.bodyMedium, TextTone::muted, {.selectable = true, .name = "noRights"},
                              scrolled.column);
    column->addWidget(_noRights);
    column->addStretch();
    return page;
}

// The one place that carries the fields over to the widgets; call it after changing any of them.
// It must not set the text of the title, place or notes inputs, because their textChanged signals
// call it and it would run into itself.
void CalendarEventDetailScreen::_rebuild()
{
    const bool canEdit = _canEdit();
    _toggle->setVisible(canEdit);
    _toggle->setIcon(
        brixalonIcon(_editing ? BrixalonIconKind::show : BrixalonIconKind::edit, 22, brixalonTheme().colors.onSurfaceVariant));
    _toggle->setToolTip(_editing ? QStringLiteral("Ver") : QStringLiteral("Editar"));
    _toggle->setAccessibleName(_toggle->toolTip());
    _barSave->setVisible(_editing && canEdit);
    _barSave->setEnabled(!_saving);
    _bodies->setCurrentIndex(_editing ? 1 : 0);

    _heading->setText(_name());
    _startLine->setText(QStringLiteral("Inicio: ") + _fmt(_start));
    _stopLine->setText(QStringLiteral("Fin: ") + _fmt(_stop));
    _placeLine->setText(QStringLiteral("Lugar: ") + orDash(_locationCtrl->text().trimmed()));
    _reminderLine->setText(AgendaReminders::reminderLine(_reminderMinutes, _reminderSetHere));
    _notes->setText(orDash(_descriptionCtrl->toPlainText().trimmed()));
    _tip->setVisible(canEdit);

    _startBox->setText(QStringLiteral("Inicio\n") + _fmt(_start));
    _stopBox->setText(QStringLiteral("Fin\n") + _fmt(_stop));
    _startBox->setAccessibleName(QStringLiteral("Inicio: ") + _fmt(_start));
    _stopBox->setAccessibleName(QStringLiteral("Fin: ") + _fmt(_stop));
    // Locked while saving, because _save still reads the start and the reminder minutes after its
    // request; a change in between would arm a reminder that differs from the saved event. The
    // buttons lie inside _inputs too, so deleting is blocked for that time as well.
    _inputs->setEnabled(canEdit && !_saving);
    _actions->setVisible(canEdit);
    _noRights->setVisible(!canEdit);
    _saveButton->setEnabled(!_saving);
    _saveButton->setText(_saving ? QStringLiteral("Guardando...") : QStringLiteral("Guardar"));
    _deleteButton->setEnabled(!_deleting);
    _deleteButton->setText(_deleting ? QStringLiteral("Eliminando...") : QStringLiteral("Eliminar"));
}

// ---- Actions ----------------------------------------------------------------------------------

void CalendarEventDetailScreen::_refused(bool &running, const QString &failure)
{
    // `running` is the caller's _saving or _deleting. It must be cleared before _rebuild, which
    // then enables the buttons again; the page stays open with the typed values for another try.
    running = false;
    _rebuild();
    queueSnack(this, failure);
}

QCoro::Task<> CalendarEventDetailScreen::_pickDateTime(QDateTime initial, std::function<void(QDateTime)> action)
{
    const auto picked = co_await _tasks.run(pickDateTime(this, initial, QDate(2000, 1, 1), QDate(2100, 1, 1)),
                                            FailureStyle::logged);
    // Two optionals are nested here, the task's and the picker's. Unless both hold a value, the
    // time stays as it was.
    if (!picked || !*picked)
        co_return;
    action(**picked);
    _rebuild();
}

QCoro::Task<> CalendarEventDetailScreen::_save()
{
    // The app bar and the form each have a save button, and both lead here.
    if (_saving)
        co_return;
    if (!_canEdit()) {
        queueSnack(this, kNoEditRights);
        co_return;
    }
    if (_titleCtrl->text().trimmed().isEmpty()) {
        queueSnack(this, QStringLiteral("El título no puede estar vacío."));
        co_return;
    }
    if (_stop < _start) {
        queueSnack(this, QStringLiteral("La hora de fin no puede ser menor que la de inicio."));
        co_return;
    }
    // Set and shown before the request goes out, so that a second click ends at the test above.
    _saving = true;
    _rebuild();
    // Name and description are composed before the wait; the same name is used for the reminder
    // below.
    const QString name = _name();
    const QString description = _withReminderMeta(_descriptionCtrl->toPlainText(), _reminderMinutes);
    const auto saved = co_await _tasks.run(
        states().calendar->updateEvent(description, _eventId, _locationCtrl->text(), name, _start, _stop),
        FailureStyle::queuedSnack);
    if (!saved)
        co_return;
    // An answer of false is a refusal, unlike the missing result handled above.
    if (!*saved) {
        _refused(_saving, QStringLiteral("No se pudo guardar el recordatorio."));
        co_return;
    }
    // The reminder follows the saved values on this device, whoever the activity's user is; it
    // is indexed under that user, so only that user's own agenda loads re-arm or cancel it.
    AgendaReminders reminders = AgendaReminders::forDevice();
    // Cancelled before anything new is scheduled: otherwise the former reminder would remain when
    // the user has chosen none or the new moment has already passed.
    if (!co_await _tasks.run(ScreenTasks::attempt(reminders.cancel(_eventId)), FailureStyle::logged))
        co_return;
    // A start at 10:00 with 15 minutes gives 09:45. The product is computed in 64 bits because the
    // minutes can come from digits in the stored text.
    const QDateTime at = _start.addSecs(-qint64(_reminderMinutes) * 60);
    // A moment already past is not scheduled: saving at 09:50 sets nothing for 09:45, though the
    // marker stays in the description.
    if (_reminderMinutes > 0 && at > QDateTime::currentDateTime()) {
        const QString body = QStringLiteral("Inicia: ") + BrixalonDateUtils::formatHuman(_start);
        if (!co_await _tasks.run(
                ScreenTasks::attempt(reminders.schedule(_ownerUserId.value_or(0), _eventId, name, body, _start, at)),
                FailureStyle::logged))
            co_return;
    }
    PageStack::of(this)->pop(true);
}

QCoro::Task<> CalendarEventDetailScreen::_delete()
{
    if (_deleting)
        co_return;
    if (!_canEdit()) {
        queueSnack(this, QStringLiteral("No tienes permisos para eliminar este recordatorio."));
        co_return;
    }
    // The rights are tested before this question, and _deleting is set after it, so a user who
    // declines finds the page unchanged.
    if (!co_await _tasks.confirm(QStringLiteral("Eliminar recordatorio"),
                                 QStringLiteral("¿Seguro que deseas eliminar este recordatorio?"), QStringLiteral("Eliminar"),
                                 true))
        co_return;
    _deleting = true;
    _rebuild();
    const auto deleted = co_await _tasks.run(states().calendar->deleteEvent(_eventId), FailureStyle::queuedSnack);
    if (!deleted)
        co_return;
    if (!*deleted) {
        _refused(_deleting, QStringLiteral("No se pudo eliminar el recordatorio."));
        co_return;
    }
    // Reached only once the deletion has succeeded, so a refused one leaves the reminder in place.
    AgendaReminders reminders = AgendaReminders::forDevice();
    if (!co_await _tasks.run(ScreenTasks::attempt(reminders.cancel(_eventId)), FailureStyle::logged))
        co_return;
    PageStack::of(this)->pop(true);
}
