/*
 * Shows one user's agenda as a list of clickable tiles, and lets the user open or add an activity
 * and, with the right, switch to another agenda. The first show, the reload button, a newly picked
 * agenda, a created activity and a detail page closed with true lead to _refresh, which loads
 * through loadAgenda and hands the result to _showEvents to rebuild the list. _selectedUserId and
 * _selectedUserName hold the choice that loading, the title and new activities share. The server
 * steps are coroutines awaited through _tasks; when one gives no result, the coroutine ends there
 * and leaves the list as it was.
 */
#include "ui/screens/agenda/calendar_screen.h"

#include "services/client/brixalon_date_utils.h"
#include "state/agenda_activity.h"
#include "state/agenda_reminders.h"
#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include "ui/screens/agenda/calendar_event_detail_screen.h"
#include "ui/screens/agenda/new_activity_dialog.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/text_label.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {
// Serves as title, first choice and first assignee; the header gives _selectedUserName the same
// text as its default, so the two must change together.
const QString kOwnAgenda = QStringLiteral("Mi agenda");

// "dd/MM/yyyy HH:mm" in local time of a UTC server text; the text itself when it does not read.
QString localTime(const QString &serverText)
{
    const auto local = BrixalonDateUtils::parseBrixalonDateTime(serverText);
    return local ? BrixalonDateUtils::formatHuman(*local) : serverText;
}

// One activity of the list: calendar icon, the name, and the lines under it.
class AgendaTile : public QAbstractButton {
public:
    // The button's own text stays empty because two child labels draw the words, so title and
    // subtitle are also handed over as accessible name and description.
    AgendaTile(const QString &title, const QString &subtitle, QWidget *parent) : QAbstractButton(parent)
    {
        const auto &t = brixalonTheme();
        setObjectName(QStringLiteral("agendaTile"));
        setAccessibleName(title);
        setAccessibleDescription(subtitle);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(t.metrics.listTilePaddingH, 10, t.metrics.listTilePaddingH, 10);
        row->setSpacing(16);
        row->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::calendar, 24), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *name = makeTextLabel(title, t.text.bodyLarge, TextTone::normal, {.name = "agendaTileTitle"}, this);
        QLabel *lines = makeTextLabel(subtitle, t.text.bodyMedium, TextTone::muted, {.name = "agendaTileSubtitle"}, this);
        for (QLabel *label : {name, lines}) {
            // Mouse events pass through the labels to the button, which makes the whole tile one
            // click target.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(label);
        }
        row->addLayout(texts, 1);
    }

    // The height follows the subtitle, which _showEvents fills with one line (the place) up to
    // four (start, end, place, reminder).
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // An idle tile paints nothing and lets the panel show through. Focus wins over hover: a
    // focused tile gets the fill at 0.6 opacity, a merely hovered one at 0.35.
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !hasFocus())
            return;
        QPainter p(this);
        QColor fill = brixalonTheme().colors.primaryContainer;
        fill.setAlphaF(hasFocus() ? 0.6 : 0.35);
        p.fillRect(rect(), fill);
    }
    // The fill depends on underMouse(), so entering and leaving must each ask for a repaint;
    // otherwise the highlight could appear late or linger.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

// Loads `userId`'s agenda; for the own agenda it re-arms this device's reminders first.
QCoro::Task<std::vector<AgendaEvent>> loadAgenda(CalendarProvider *calendar, qint64 userId, qint64 ownUid)
{
    // Without a session both ids are 0 as long as no agenda was picked, so that case takes this
    // branch too.
    if (userId == ownUid)
        co_return co_await AgendaReminders::listOwnAndRearm(calendar, ownUid);
    // Read once, so that both ends of the window are measured from the same moment.
    const QDateTime asked = QDateTime::currentDateTime();
    co_return co_await calendar->listEvents(asked.addSecs(-AgendaReminders::kBackSeconds),
                                            asked.addSecs(AgendaReminders::kAheadSeconds), userId);
}

// The structured name and the description with the reminder marker of a new activity.
QString activityName(const NewActivityDraft &draft)
{
    // Type "Cita", interest "Alto" and title " Visita " give "[Cita][Alto] Visita". The
    // three-argument arg() fills the markers in one pass, so a "%1" typed in the title survives as
    // text.
    return QStringLiteral("[%1][%2] %3").arg(draft.type, draft.interest, draft.title.trimmed());
}

// The marker goes on its own last line, "[REMINDER:30]" for 30 minutes, and is written for 0
// minutes as well. arg() applies to the marker text alone, so a "%1" in the description is not
// replaced.
QString activityDescription(const NewActivityDraft &draft)
{
    return draft.description.trimmed() + QStringLiteral("\n[REMINDER:%1]").arg(draft.reminderMinutes);
}

NewActivityDraft::Assignee assignee(qint64 userId, const QString &userName)
{
    NewActivityDraft::Assignee a;
    a.userId = userId;
    a.userName = userName;
    return a;
}

// Adds the dashboard's salespeople not yet listed, then the shown agenda's user when missing.
void addAssignees(NewActivityDraft &draft, const SupervisorDashboard &dashboard, const QString &shownName)
{
    // Looks at the draft by reference, so it also sees entries added by the loop below; a
    // salesperson who appears twice in the dashboard is listed once.
    const auto listed = [&draft](qint64 id) {
        return std::any_of(draft.assignees.begin(), draft.assignees.end(), [id](const auto &a) { return a.userId == id; });
    };
    for (const SubordinateSummary &s : dashboard.subordinates) {
        const auto id = s.assigneeId;
        if (!id || listed(*id))
            continue;
        // An empty name still needs a readable entry: id 42 becomes "Usuario 42".
        const QString &label = s.assigneeName;
        draft.assignees.push_back(assignee(*id, label.isEmpty() ? QStringLiteral("Usuario %1").arg(*id) : label));
    }
    // The preselected user must be among the entries, or the dialog's drop-down would have nothing
    // to show for assigneeId.
    if (!listed(draft.assigneeId))
        draft.assignees.push_back(assignee(draft.assigneeId, shownName));
}

FailureWording prefixed(const QString &prefix)
{
    FailureWording wording;
    wording.prefix = prefix;
    wording.otherPrefix = QString();
    return wording;
}
} // namespace

// Builds the page without loading anything; the first load waits for showEvent. The final
// _updateActions needs _switch to exist already.
CalendarScreen::CalendarScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Agenda · ") + kOwnAgenda, parent)
{
    setObjectName(QStringLiteral("CalendarScreen"));
    _switch = makeBrixalonIconButton(BrixalonIconKind::customers, QStringLiteral("Cambiar agenda"));
    _switch->setObjectName(QStringLiteral("switchAgenda"));
    connect(_switch, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_pickUser()); });
    appBar()->addAction(_switch);
    _reload = addRefreshAction([this] { ScreenTasks::launch(_refresh()); }, "refresh");

    const ListPanel list = addListPanel(_tasks, QStringLiteral("No se pudo cargar la información"), {}, {});
    list.scroll->setFocusPolicy(Qt::NoFocus);
    _panel = list.panel;
    _rows = list.column;
    _rowsLayout = new QVBoxLayout(_rows);
    // The bottom margin lets the last tile scroll clear of the floating button: 56 pixels of
    // button plus its 16 from the edge make 72, which leaves 16 to spare.
    _rowsLayout->setContentsMargins(0, 0, 0, 88);
    _rowsLayout->setSpacing(0);

    // Child of the page and part of no layout, so resizeEvent has to place it; raise() keeps it
    // above the list.
    _add = makeBrixalonButton(BrixalonButtonStyle::fab, QString(), BrixalonIconKind::add, this);
    _add->setObjectName(QStringLiteral("addActivity"));
    _add->setAccessibleName(QStringLiteral("Nueva actividad"));
    _add->setToolTip(QStringLiteral("Nueva actividad"));
    connect(_add, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_createEvent()); });
    _add->raise();

    // Either provider may be null. The right to switch agendas is read again whenever one of them
    // reports a change.
    if (states.routes)
        connect(states.routes, &SessionBoundProvider::changed, this, [this] { _updateActions(); });
    if (states.session)
        connect(states.session, &SalesSessionProvider::changed, this, [this] { _updateActions(); });
    _updateActions();
    PageStack::setInitialFocus(this, _reload);
}

void CalendarScreen::showEvent(QShowEvent *event)
{
    ModulePage::showEvent(event);
    // exchange returns the old value, so only the first show loads. Coming back from a detail page
    // shows the page again without a load; _open decides about that one.
    if (!std::exchange(_loadedOnce, true))
        ScreenTasks::launch(_refresh());
}

void CalendarScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    // The button is at least 56 by 56 and sits 16 pixels from the right and bottom edges: on a
    // page of 400 by 700 its corner lands at 328, 628.
    const QSize size = _add->sizeHint().expandedTo(QSize(56, 56));
    _add->setGeometry(width() - size.width() - 16, height() - size.height() - 16, size.width(), size.height());
    _add->raise();
}

// A description without a marker counts as 0, the same as no reminder.
int CalendarScreen::_extractReminderMin(const QString &description)
{
    return AgendaReminders::markerMinutes(description).value_or(0);
}

// Gives 0 when there is no session provider or no open session.
qint64 CalendarScreen::_ownUid() const
{
    const SalesSessionProvider *session = states().session;
    return session && session->session() ? session->session()->uid : 0;
}

// Until an agenda is picked, this follows the session's current user instead of an id copied at
// construction.
qint64 CalendarScreen::_shownUserId() const { return _selectedUserId.value_or(_ownUid()); }

// Has to run after each change of _selectedUserName, since the title is set only here once the
// page is built.
void CalendarScreen::_updateActions()
{
    _switch->setVisible(states().routes && states().routes->isSupervisorOrAdmin());
    appBar()->setTitle(QStringLiteral("Agenda · ") + _selectedUserName);
}

QCoro::Task<> CalendarScreen::_refresh()
{
    _panel->showLoading();
    // Both ids are read before the coroutine suspends, so a load belongs to the agenda that was
    // selected when it started.
    const auto events = co_await _tasks.run(_tasks.ticket(QStringLiteral("load")),
                                            loadAgenda(states().calendar, _shownUserId(), _ownUid()), FailureStyle::panel);
    if (!events)
        co_return;
    _showEvents(*events);
}

void CalendarScreen::_showEvents(const std::vector<AgendaEvent> &events)
{
    // A layout item does not own its widget, so both are deleted. Spacers have no widget, and
    // deleting the null pointer does nothing.
    while (QLayoutItem *item = _rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (events.empty()) {
        _panel->showEmpty(BrixalonIconKind::calendar, QStringLiteral("Sin actividades en los próximos 7 días."), QString());
        return;
    }
    // Read once for the whole list instead of once per activity.
    const auto index = AgendaReminders::forDevice().readIndex();
    bool first = true;
    for (const AgendaEvent &event : events) {
        // Dividers go before each tile but the first: three activities get two dividers.
        if (!std::exchange(first, false)) {
            _rowsLayout->addWidget(makeDivider(_rows));
        }
        const AgendaActivity activity = AgendaActivity::fromEvent(event);
        const QString name = activity.name.isEmpty() ? QStringLiteral("Actividad") : activity.name;
        QStringList lines;
        if (!activity.start.isEmpty())
            lines << QStringLiteral("Inicio: ") + localTime(activity.start);
        if (!activity.stop.isEmpty())
            lines << QStringLiteral("Fin: ") + localTime(activity.stop);
        const QString &location = activity.shownLocation;
        lines << QStringLiteral("Lugar: ") + (location.isEmpty() ? QStringLiteral("Sin ubicación") : location);
        // The minutes come from the activity's description, while the index tells whether this
        // device holds the reminder. An activity without an integer id counts as not set, and the
        // check on id also guards the dereference.
        if (const int minutes = _extractReminderMin(activity.description); minutes > 0) {
            const std::optional<qint64> id = activity.integerId;
            lines << AgendaReminders::reminderLine(minutes, id && AgendaReminders::isSet(index, *id));
        }
        auto *tile = new AgendaTile(name, lines.join(QLatin1Char('\n')), _rows);
        // The event is captured by value because the vector belongs to the _refresh call and is
        // gone by the time of a click.
        connect(tile, &QAbstractButton::clicked, this, [this, event] { ScreenTasks::launch(_open(event)); });
        _rowsLayout->addWidget(tile);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading its tiles.
    _rowsLayout->addStretch();
    _panel->showContent();
}

// Takes the event by value: a reference could dangle once the coroutine is suspended.
QCoro::Task<> CalendarScreen::_open(AgendaEvent event)
{
    auto *detail = new CalendarEventDetailScreen(states(), std::move(event));
    const auto closed = co_await _tasks.run(PageStack::of(this)->pushForResult<bool>(detail), FailureStyle::logged);
    // Three layers: the task gave a result, the page closed with a value, and that value is true.
    // Anything else keeps the list without a reload.
    if (closed && *closed && **closed)
        co_await _refresh();
}

QCoro::Task<> CalendarScreen::_pickUser()
{
    // The button is hidden without the right, but the check is repeated here because the provider
    // is used right after it.
    SalesRouteProvider *routes = states().routes;
    if (!routes || !routes->isSupervisorOrAdmin())
        co_return;
    const auto dashboard = co_await _tasks.run(routes->supervisorDashboard(QDateTime::currentDateTime()), FailureStyle::snack,
                                               prefixed(QStringLiteral("No se pudo cargar las agendas: ")));
    if (!dashboard)
        co_return;
    // The own agenda comes first, which gives a supervisor the way back. Labels are built in the
    // same order, so the chosen index fits options directly: index 2 is the second salesperson.
    std::vector<std::pair<std::optional<qint64>, QString>> options;
    options.emplace_back(_ownUid(), kOwnAgenda);
    for (const SubordinateSummary &s : dashboard->subordinates)
        options.emplace_back(s.userId, s.userName);
    QStringList labels;
    for (const auto &option : options)
        labels << option.second;
    const auto chosen = co_await _tasks.run(showChoiceDialog(this, QStringLiteral("Seleccionar agenda"), labels),
                                            FailureStyle::logged);
    // A cancelled choice leaves selection, title and list untouched.
    if (!chosen || !*chosen)
        co_return;
    const auto &[userId, userName] = options.at(size_t(**chosen));
    _selectedUserId = userId;
    _selectedUserName = userName.isEmpty() ? QStringLiteral("Agenda") : userName;
    // The title changes before the load starts, so it names the agenda being loaded.
    _updateActions();
    co_await _refresh();
}

QCoro::Task<> CalendarScreen::_createEvent()
{
    const qint64 ownUid = _ownUid();
    SalesRouteProvider *routes = states().routes;
    const bool supervisor = routes && routes->isSupervisorOrAdmin();
    // Shared because the dialog writes into the draft while this coroutine reads it after the
    // dialog has closed.
    auto draft = std::make_shared<NewActivityDraft>(NewActivityDraft::startingAt(QDateTime::currentDateTime()));
    // A new activity is preset to the agenda on screen, or to the own user while none was picked.
    draft->assigneeId = _selectedUserId.value_or(ownUid);
    draft->showAssignees = supervisor;
    draft->assignees.push_back(assignee(ownUid, kOwnAgenda));
    if (supervisor) {
        // A failed dashboard leaves the list as it is.
        const auto dashboard = co_await _tasks.run(
            ScreenTasks::attempt(routes->supervisorDashboard(QDateTime::currentDateTime())), FailureStyle::logged);
        if (!dashboard)
            co_return;
        // Runs with an empty dashboard too, because the user of the shown agenda must still be
        // added.
        addAssignees(*draft, dashboard->value_or(SupervisorDashboard::empty()), _selectedUserName);
    }
    CalendarProvider *calendar = states().calendar;
    // The dialog itself runs this call on saving, so a refusal by the server finds the form still
    // open. Name and description are put together only here; the draft keeps the plain inputs.
    const NewActivityDialog::Create create = [calendar](NewActivityDraft d) {
        return calendar->createEvent(activityDescription(d), d.location.trimmed(), activityName(d), d.start, d.stop,
                                     d.assigneeId);
    };
    const auto answer = co_await _tasks.run(NewActivityDialog::ask(this, draft, create), FailureStyle::logged);
    // Goes on only after answer 1 with an id from the server; cancelling answers 0.
    if (!answer || *answer != 1 || !draft->createdId)
        co_return;
    // A device reminder is set just for an activity of the own user; one assigned to somebody else
    // carries only the marker in its description.
    if (draft->reminderMinutes > 0 && draft->assigneeId == ownUid) {
        AgendaReminders reminders = AgendaReminders::forDevice();
        // A start at 10:00 with 30 minutes goes back 1800 seconds, to 09:30.
        const QDateTime at = draft->start.addSecs(-qint64(draft->reminderMinutes) * 60);
        // attempt() turns a failure into a value, as for the dashboard above, so a reminder that
        // could not be set does not prevent the reload.
        if (!co_await _tasks.run(
                ScreenTasks::attempt(reminders.schedule(ownUid, *draft->createdId, QStringLiteral("Recordatorio: ") + draft->type,
                                                        draft->title.trimmed(), draft->start, at)),
                FailureStyle::logged))
            co_return;
    }
    // Reloads the agenda on screen, so an activity assigned to a different user does not show up
    // in it.
    co_await _refresh();
}
