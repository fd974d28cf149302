// The agenda, the new-activity dialog and the activity detail as a person uses them, against
// the stand-in, with this device's reminders going to a recording PowerShell runner.
#include "../agenda/agenda_world.h"

#include "person_input.h"
#include "powershell_scripts.h"
#include "screenshot.h"

#include "services/client/brixalon_date_utils.h"
#include "services/device/notification_service.h"
#include "services/device/powershell_runner.h"
#include "state/agenda_activity.h"
#include "state/agenda_reminders.h"
#include "state/sign_in_reminders.h"
#include "ui/screens/agenda/calendar_event_detail_screen.h"
#include "ui/screens/agenda/calendar_screen.h"
#include "ui/screens/agenda/new_activity_dialog.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using agendatest::Json;

// Lets the tables and the rights test call the detail screen's underscore-named members directly,
// so name parsing, marker handling and edit rights are checked without driving a form. cleanFalse
// comes from AgendaActivity and is checked alongside them.
struct CalendarEventDetailScreenTestAccess {
    using S = CalendarEventDetailScreen;
    // The order type, interest, title is what the expected lists in structuredName_data rely on,
    // so the two must change together.
    static QStringList parse(const QString &name)
    {
        const auto p = S::_parseStructuredName(name);
        return {p.tipo, p.interes, p.titulo};
    }
    // A description without a readable marker becomes -1 and not 0, because "[REMINDER:0]" is a
    // marker of its own and has to stay distinct from having none.
    static int minutes(const QString &text) { return S::_extractReminderMinutes(text).value_or(-1); }
    static QString strip(const QString &text) { return S::_stripReminderMeta(text); }
    static QString withMeta(const QString &text, int minutes) { return S::_withReminderMeta(text, minutes); }
    static QString cleanFalse(const Json &value) { return AgendaActivity::cleanFalse(value); }
    static bool canEdit(const S &screen) { return screen._canEdit(); }
};
using Access = CalendarEventDetailScreenTestAccess;

namespace {
using brixtest::waitUntil;

// Reads the clock anew on each call, so two calls with the same offset can give different times. A
// test that needs one exact start keeps a single QDateTime instead.
std::string utcIn(qint64 seconds)
{
    return BrixalonDateUtils::formatBrixalonDateTime(QDateTime::currentDateTime().addSecs(seconds)).toStdString();
}

// The scheduled and cancelled reminder ids, read back from the scripts.
struct ReminderLog {
    // Filled in the order the runner received the registrations, so the position in the list tells
    // which call came first.
    QList<qint64> scheduled;
    QList<qint64> cancelled;
    QList<brixtest::Reminder> reminders; // of `scheduled`, in order
};

// Walks every call recorded so far and sorts the scripts into cancellations and registrations; a
// script that is neither is skipped. Nothing is cleared here, so a test that wants the effect of
// one step empties runner.calls before that step.
ReminderLog readLog(const brixtest::RecordingRunner &runner)
{
    // Anchored at the start of the script, so a cancellation counts only when it is the script's
    // first command, and the digits captured are the activity's id.
    static const QRegularExpression unregister(
        QStringLiteral("^Unregister-ScheduledTask -TaskName 'BRIXALON_Ventas_Reminder_(\\d+)'"));
    const QString prefix = QStringLiteral("BRIXALON_Ventas_Reminder_");
    ReminderLog log;
    for (const QStringList &call : runner.calls) {
        const QString script = brixtest::decodeRun(call).script;
        // Cancellations are tried first and leave the loop body. The search for a registration is
        // case-sensitive, so the lower-case r inside "Unregister-ScheduledTask" would not pass for
        // one either.
        if (const auto m = unregister.match(script); m.hasMatch()) {
            log.cancelled << m.captured(1).toLongLong();
        } else if (script.contains(QStringLiteral("Register-ScheduledTask"))) {
            const brixtest::Reminder r = brixtest::decodeRegistration(script);
            // The id is what follows the prefix: "BRIXALON_Ventas_Reminder_42" gives 42. A task
            // name without a number there would read as 0, and the comparison with the expected
            // ids would then fail.
            log.scheduled << r.taskName.mid(prefix.size()).toLongLong();
            log.reminders << r;
        }
    }
    return log;
}

// Compares the whole label with the text, the accessible name and the tooltip, so buttons that
// show only an icon are found too. Hidden buttons are passed over, which lets a null result also
// prove that a button is not offered. Callers that click the result directly need the button to be
// there.
QAbstractButton *findButton(QWidget *scope, const QString &label)
{
    for (QAbstractButton *b : scope->findChildren<QAbstractButton *>())
        if (b->isVisible() && (b->text() == label || b->accessibleName() == label || b->toolTip() == label))
            return b;
    return nullptr;
}

// A signed-in Ana with the agenda's states, a window with a page stack and a recording runner.
struct Agenda : agendatest::AgendaWorld {
    explicit Agenda(brixtest::SessionServerOptions options = routetest::routeUser()) : AgendaWorld(std::move(options))
    {
        // The screens' reminders go through this process-wide instance, so it has to point at the
        // recording service before a page is opened; otherwise nothing would reach the runner that
        // log() reads.
        NotificationService::setInstance(&service);
        states.session = h.provider.get();
        states.routes = routes.get();
        states.calendar = calendar.get();
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(stack);
        // An empty page lies at the bottom of the stack, so the page under test can be popped and
        // closeToFirst has something to return to.
        stack->setFirstPage(new QWidget);
        window.resize(1440, 900);
        window.show();
        QApplication::setActiveWindow(&window);
        // Typed keys and focus checks depend on an active window, so activation is awaited before
        // a test begins to type.
        QVERIFY(QTest::qWaitForWindowActive(&window, brixtest::kWaitCeilingMs));
    }
    // Runs before the members are destroyed, so the pages close and their pending work settles
    // while the states, the window and the service still exist. The global instance is reset last,
    // as it would otherwise point at a destroyed service.
    ~Agenda()
    {
        stack->closeToFirst();
        brixtest::settle();
        NotificationService::setInstance(nullptr);
    }

    // Returns once the first load has ended, whichever way it ended; a test that expects rows, an
    // empty list or a failure checks the panel's face itself.
    CalendarScreen *openAgenda()
    {
        auto *screen = new CalendarScreen(states);
        stack->push(screen);
        waitLoaded(screen);
        return screen;
    }
    static LoadPanel *panel(QWidget *screen) { return screen->findChild<LoadPanel *>(); }
    // Failure and empty count as loaded, as only the loading face is waited out. The screen must
    // contain a LoadPanel, since the pointer is used unchecked.
    static bool waitLoaded(QWidget *screen)
    {
        return waitUntil([screen] { return panel(screen)->face() != LoadPanel::Face::loading; });
    }
    static QList<QAbstractButton *> tiles(QWidget *screen)
    {
        return screen->findChildren<QAbstractButton *>(QStringLiteral("agendaTile"));
    }
    // Uses the accessible name, which carries the activity's full name with its bracketed prefix,
    // so expected titles are written like "[Cita][Medio] Llamar".
    static QStringList tileTitles(QWidget *screen)
    {
        QStringList out;
        for (auto *t : tiles(screen))
            out << t->accessibleName();
        return out;
    }
    QWidget *overlay() { return BrixalonModalOverlay::openOn(&window); }
    // Null both when no overlay is open and when the open one is something else, such as the
    // agenda chooser, so waiting for a non-null value waits for this dialog in particular.
    NewActivityDialog *activityDialog() { return qobject_cast<NewActivityDialog *>(overlay()); }
    BrixalonSnackHost *snacks() { return BrixalonSnackHost::forWindow(&window); }
    ReminderLog log() const { return readLog(*runner); }

    // How the last opened detail closed.
    struct Closing {
        bool closed = false;
        // Stays empty if the page closes without handing back a bool, so a plain close can be told
        // apart from one that reports true or false.
        std::optional<bool> result;
    };

    CalendarEventDetailScreen *openDetail(int id)
    {
        const Json record = srv.server.readRecord(
            "calendar.event", id, {"name", "start", "stop", "allday", "location", "description", "user_id", "partner_ids"});
        auto *detail = new CalendarEventDetailScreen(states, record);
        // A new object for each detail, not a reset of the old one: the coroutine of an earlier
        // detail still holds its own pointer and would otherwise mark the new detail as closed.
        closing = std::make_shared<Closing>();
        ScreenTasks::launch(watchClose(stack, detail, closing));
        return detail;
    }
    // Pushes the page and stays suspended until it closes. The shared pointer is passed by value
    // and so lives in the coroutine frame, which keeps the outcome valid even after openDetail has
    // replaced the member.
    static QCoro::Task<> watchClose(PageStack *pages, QWidget *page, std::shared_ptr<Closing> closing)
    {
        std::any result = co_await pages->pushAndWait(page);
        closing->closed = true;
        // The pointer form of any_cast yields null for an empty or differently typed result
        // instead of throwing, so such a close just leaves result unset.
        if (const bool *value = std::any_cast<bool>(&result))
            closing->result = *value;
    }

    // Declared before the service because members are initialised in declaration order and the
    // service is built from this runner. Both share it, so the test can read the calls the service
    // makes.
    std::shared_ptr<brixtest::RecordingRunner> runner = std::make_shared<brixtest::RecordingRunner>();
    NotificationService service{runner};
    // Has to come before stack, which takes it as parent. The window then owns the stack and
    // deletes it, so stack is a plain pointer that nobody else frees.
    QWidget window;
    PageStack *stack = new PageStack(&window);
    AppStates states;
    std::shared_ptr<Closing> closing = std::make_shared<Closing>();
};
} // namespace

// The slots that need a server and a window build their own Agenda, so records, sign-in and
// recorded calls start fresh in each of them.
class TestAgendaScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the other slots, so every widget they create already has the
    // application's theme.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void ownAgendaRearmsOnlyFutureMarkers();
    void loadCancelsStaleRemindersInsideItsRangeOnly();
    void reminderDueAtCreationOutlivesTheReload();
    void reminderScheduledAfterTheRowsWereAskedStays();
    void deeplyNestedIndexReadsAsEmpty();
    void supervisorSwitchesAgendaWithoutReminders();
    void aReminderComesAfterASignInWithoutTheAgenda();
    void agendaFaces();
    void creationWritesStructuredNameAndMarker();
    void refusedCreationKeepsTheDialog();
    void structuredName_data();
    void structuredName();
    void reminderMarker_data();
    void reminderMarker();
    void editRights();
    void saveAndDeleteQueueTheirNotes();
};

// Six activities cover the cases of a load: two whose reminder time is still ahead, one with a
// zero marker, one without a marker, one whose reminder time is past, and one that belongs to
// another user.
void TestAgendaScreens::ownAgendaRearmsOnlyFutureMarkers()
{
    Agenda a;
    a.signIn();
    // Holds a double quote, a semicolon, a subexpression and a single quote, any of which would
    // change a script's meaning if the name were pasted into it as it stands.
    const QString hostile = QStringLiteral("\"; Remove-Item $(x) '");
    // Starts in 120 minutes with a 30-minute marker, so its reminder lies 90 minutes ahead. The
    // location "FALSE" stands for none and must show as "Sin ubicación".
    const int armed = a.event(hostile.toStdString(), a.srv.uid, utcIn(7200), utcIn(9000), "Llevar catálogo\n[REMINDER:30]",
                              "FALSE");
    // Starts in 31 * 60 + 30 = 1890 seconds; less 1800 for the marker, the reminder is 90 seconds
    // ahead and must still be armed. The blanks around the location must not reach the tile.
    const int oneMinuteAhead = a.event("pronto", a.srv.uid, utcIn(31 * 60 + 30), {}, "[REMINDER:30]", "  Oficina ");
    a.event("cero", a.srv.uid, utcIn(7200), {}, "[REMINDER:0]");
    a.event("sin marca", a.srv.uid, utcIn(7200), {}, "notas");
    // Starts in 10 minutes, so its reminder time was 20 minutes ago: the activity is still listed,
    // but nothing is armed for it.
    a.event("ya pasó", a.srv.uid, utcIn(600), {}, "[REMINDER:30]");
    a.event("de Beto", a.betoUid, utcIn(7200), {}, "[REMINDER:30]");

    CalendarScreen *screen = a.openAgenda();
    // Five of the six, as Beto's activity does not belong to the signed-in user's agenda.
    QCOMPARE(Agenda::tileTitles(screen).size(), qsizetype(5));
    QCOMPARE(screen->findChild<BrixalonAppBar *>()->title(), QStringLiteral("Agenda · Mi agenda"));
    // In the list's order (by start).
    const ReminderLog log = a.log();
    QCOMPARE(log.scheduled, (QList<qint64>{oneMinuteAhead, armed}));
    // A reminder armed by a load carries this plain title with the activity's name as its body,
    // unlike the titles used when an activity is created or saved.
    QCOMPARE(log.reminders[1].title, QStringLiteral("Recordatorio"));
    QCOMPARE(log.reminders[1].body, hostile);
    // The server's text reaches the script only Base64-encoded.
    QCOMPARE(a.runner->calls.size(), qsizetype(2));
    // Index 1 is the activity with the awkward name, since it starts later than the other armed
    // one and is registered second.
    QVERIFY(!brixtest::decodeRun(a.runner->calls[1]).script.contains(QStringLiteral("Remove-Item")));

    // Tiles show local times, the cleaned location and the reminder line.
    QAbstractButton *tile = nullptr;
    QAbstractButton *soon = nullptr;
    for (QAbstractButton *t : Agenda::tiles(screen)) {
        if (t->accessibleName() == hostile)
            tile = t;
        if (t->accessibleName() == QStringLiteral("pronto"))
            soon = t;
    }
    QVERIFY(tile && soon);
    // The expected text is computed from the stored start with the same helpers, so the check
    // holds in whatever time zone the machine uses.
    const QString start = BrixalonDateUtils::formatHuman(
        *BrixalonDateUtils::parseBrixalonDateTime(QString::fromStdString(a.stored(armed)["start"].get<std::string>())));
    QVERIFY2(tile->accessibleDescription().startsWith(QStringLiteral("Inicio: ") + start),
             qPrintable(tile->accessibleDescription()));
    QVERIFY(tile->accessibleDescription().contains(QStringLiteral("\nLugar: Sin ubicación\n")));
    QVERIFY(tile->accessibleDescription().endsWith(QStringLiteral("Recordatorio: 30 min antes (solo este dispositivo)")));
    QVERIFY(soon->accessibleDescription().contains(QStringLiteral("Lugar: Oficina\n")));
    brixtest::grabToPng(&a.window, QStringLiteral("agenda_rows_1440"));
    a.window.resize(420, 800);
    brixtest::settle();
    brixtest::grabToPng(&a.window, QStringLiteral("agenda_rows_420"));
}

// A load has to clear reminders that its rows no longer justify, yet it may judge only the span of
// time it asked for. The activity 40 days off lies outside that span and proves the limit.
void TestAgendaScreens::loadCancelsStaleRemindersInsideItsRangeOnly()
{
    Agenda a;
    a.signIn();
    const int unmarked = a.event("sin marca luego", a.srv.uid, utcIn(7200), {}, "[REMINDER:15]");
    const int deleted = a.event("borrada luego", a.srv.uid, utcIn(9000), {}, "[REMINDER:15]");
    const int kept = a.event("sigue", a.srv.uid, utcIn(10800), {}, "[REMINDER:15]");
    const int farOff = a.event("en 40 días", a.srv.uid, utcIn(40 * 86400), {}, "[REMINDER:60]");
    // The 40-day reminder was set by a save of its detail; the agenda never lists it.
    const QDateTime farStart = QDateTime::currentDateTime().addDays(40);
    brixtest::await(AgendaReminders::forDevice().schedule(a.srv.uid, farOff, QStringLiteral("x"), QStringLiteral("y"), farStart,
                                                          farStart.addSecs(-3600)));
    CalendarScreen *screen = a.openAgenda();
    // The far reminder comes first because it was scheduled directly, before the agenda opened;
    // the load then adds its three in order of start.
    QCOMPARE(a.log().scheduled, (QList<qint64>{farOff, unmarked, deleted, kept}));

    a.srv.server.writeRecord("calendar.event", unmarked, Json{{"description", "sin recordatorio"}});
    a.srv.server.unlinkRecord("calendar.event", deleted);
    // Emptied so that the log below holds what the reload does and not the first registrations.
    a.runner->calls.clear();
    QTest::mouseClick(findButton(screen, QStringLiteral("Actualizar")), Qt::LeftButton);
    // Two tiles remain, since the activity that lost its marker is still listed and only the
    // deleted one is gone. The rows may appear before the second cancellation has been recorded,
    // hence the separate wait that follows.
    QVERIFY(waitUntil([&] { return Agenda::tileTitles(screen).size() == 2 && !a.log().cancelled.isEmpty(); }));
    QVERIFY(waitUntil([&] { return a.log().cancelled.size() == 2; }));
    QCOMPARE(a.log().cancelled, (QList<qint64>{unmarked, deleted}));
    // The activity that still has its marker is registered again by each load, so its id shows up
    // here as well.
    QCOMPARE(a.log().scheduled, QList<qint64>{kept});
    const Json index = AgendaReminders::forDevice().readIndex();
    // The index is keyed by the activity's id as text. The far entry survives although no row
    // mentions it, because its start lies outside the loaded range.
    QVERIFY(index.contains(std::to_string(farOff)));
    QVERIFY(!index.contains(std::to_string(deleted)));
}

void TestAgendaScreens::reminderDueAtCreationOutlivesTheReload()
{
    // "1 hora antes" of the default start (now plus one hour) is due at once; the reload that
    // follows the creation lists the activity and must leave its reminder to be shown.
    Agenda a;
    a.signIn();
    CalendarScreen *screen = a.openAgenda();
    a.runner->calls.clear();
    QTest::mouseClick(findButton(screen, QStringLiteral("Nueva actividad")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return a.activityDialog() != nullptr; }));
    NewActivityDialog *dialog = a.activityDialog();
    QVERIFY(brixtest::typeInto(dialog->findChild<BrixalonTextField *>(QStringLiteral("Título"))->lineEdit(),
                               QStringLiteral("Llamar")));
    // The drop-down opens its list on the click; End goes to the last choice and Enter takes it.
    QComboBox *reminder = dialog->findChild<BrixalonDropDown *>(QStringLiteral("Recordatorio"))->comboBox();
    brixtest::clickOn(reminder);
    QVERIFY(waitUntil([&] { return reminder->view()->isVisible() && reminder->view()->hasFocus(); }));
    brixtest::pressKey(Qt::Key_End);
    brixtest::pressKey(Qt::Key_Return);
    // The choice is read only after the list has closed, as Enter both takes the entry and hides
    // the list.
    QVERIFY(waitUntil([&] { return !reminder->view()->isVisible(); }));
    QCOMPARE(reminder->currentText(), QStringLiteral("1 hora antes"));
    QTest::mouseClick(findButton(dialog, QStringLiteral("Guardar")), Qt::LeftButton);

    // The prefix comes from the dialog's default type and interest, and a tile with this title
    // shows that the reload after the creation has arrived.
    QVERIFY(waitUntil([&] { return Agenda::tileTitles(screen) == QStringList{QStringLiteral("[Cita][Medio] Llamar")}; }));
    const int id = a.srv.server.records("calendar.event").front()["id"].get<int>();
    // Only the creation schedules it. A start 60 minutes ahead less 60 minutes is now, so by the
    // time of the reload the reminder time is no longer in the future and is not armed again.
    QCOMPARE(a.log().scheduled, QList<qint64>{id});
    QCOMPARE(a.log().cancelled, QList<qint64>{});
    QVERIFY(AgendaReminders::forDevice().readIndex().contains(std::to_string(id)));

    // A later load leaves it too, while the activity still calls for that reminder.
    QTest::mouseClick(findButton(screen, QStringLiteral("Actualizar")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return Agenda::panel(screen)->face() == LoadPanel::Face::content; }));
    QCOMPARE(a.log().cancelled, QList<qint64>{});
    // Once the activity no longer has a reminder, it goes.
    a.srv.server.writeRecord("calendar.event", id, Json{{"description", "[REMINDER:0]"}});
    QTest::mouseClick(findButton(screen, QStringLiteral("Actualizar")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return a.log().cancelled == QList<qint64>{id}; }));
}

void TestAgendaScreens::deeplyNestedIndexReadsAsEmpty()
{
    // An index file nested 100,000 deep is damaged: it reads as empty and the next reminder
    // replaces it.
    Agenda a;
    // A temporary directory keeps the damaged file apart from the index that forDevice() uses.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("agenda_reminders.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The brackets balance, so the text is well-formed JSON and its depth is the only thing wrong
    // with it. A check for syntax errors alone would let it through.
    file.write("{\"41\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}");
    file.close();
    AgendaReminders reminders(path);
    QVERIFY(reminders.readIndex().empty());
    const QDateTime start = QDateTime::currentDateTime().addDays(2);
    // Scheduling reads the index before writing it, so this also shows that a damaged file does
    // not stop new reminders. One entry afterwards means nothing of the old content was carried
    // over.
    brixtest::await(reminders.schedule(a.srv.uid, 42, QStringLiteral("x"), QStringLiteral("y"), start, start.addSecs(-3600)));
    QCOMPARE(reminders.readIndex().size(), std::size_t(1));
    QVERIFY(reminders.readIndex().contains("42"));
}

void TestAgendaScreens::reminderScheduledAfterTheRowsWereAskedStays()
{
    // A load whose rows were asked before a reminder was scheduled (a creation while that load
    // was on its way) knows nothing of it and leaves it; older reminders of gone activities go.
    Agenda a;
    QTemporaryDir dir;
    AgendaReminders reminders(dir.filePath(QStringLiteral("agenda_reminders.json")));
    const QDateTime asked = QDateTime::currentDateTime();
    // Both entries start two hours after the request and fall due half an hour earlier, at 5400
    // seconds, so the moment they were set is the only difference between them. That moment is
    // written with milliseconds, without which the 5 ms used below would be lost.
    const auto entry = [&](const QDateTime &set) {
        const QString start = BrixalonDateUtils::formatBrixalonDateTime(asked.addSecs(7200));
        const QString at = BrixalonDateUtils::formatBrixalonDateTime(asked.addSecs(5400));
        return Json{{"user", a.srv.uid},
                    {"start", start.toStdString()},
                    {"at", at.toStdString()},
                    {"set", set.toUTC().toString(Qt::ISODateWithMs).toStdString()}};
    };
    // Activity 41 was set a minute before the rows were asked and 42 five milliseconds after, so
    // only 41 could have been known to that load.
    const Json index{{"41", entry(asked.addSecs(-60))}, {"42", entry(asked.addMSecs(5))}};
    QFile file(dir.filePath(QStringLiteral("agenda_reminders.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(index.dump()));
    file.close();

    // An empty row list makes both activities look gone, and the range from an hour before to
    // seven days after the request contains both starts. The last argument, the time of asking, is
    // thus what spares 42.
    brixtest::await(
        reminders.rearm(a.srv.uid, {}, asked.addSecs(-3600), asked.addSecs(604800), QDateTime::currentDateTime(), asked));
    QCOMPARE(a.log().cancelled, QList<qint64>{41});
    QVERIFY(!reminders.readIndex().contains("41"));
    QVERIFY(reminders.readIndex().contains("42"));
}

void TestAgendaScreens::supervisorSwitchesAgendaWithoutReminders()
{
    Agenda a;
    a.signIn();
    a.event("de Ana", a.srv.uid, utcIn(7200), {}, "[REMINDER:30]");
    a.event("de Beto", a.betoUid, utcIn(7200), {}, "[REMINDER:30]");
    CalendarScreen *screen = a.openAgenda();
    // The own agenda has just armed Ana's reminder; emptying the log leaves only what switching
    // does.
    a.runner->calls.clear();
    QAbstractButton *change = findButton(screen, QStringLiteral("Cambiar agenda"));
    QVERIFY(change);

    // Makes the request behind the chooser fail. The snack must carry the server's own text after
    // the screen's prefix, and the agenda stays usable.
    a.srv.server.addFault("brixalon.sales.route/mobile_supervisor_dashboard",
                          standin::Fault::rpcError("odoo.exceptions.UserError", "Tablero caído"));
    QTest::mouseClick(change, Qt::LeftButton);
    QVERIFY(waitUntil(
        [&] { return a.snacks()->currentMessage() == QStringLiteral("No se pudo cargar las agendas: Tablero caído"); }));

    // The fault was used up by the first click, so the same button now gets its list and opens the
    // chooser.
    QTest::mouseClick(change, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return a.overlay() != nullptr; }));
    QAbstractButton *beto = findButton(a.overlay(), QStringLiteral("Beto Vendedor"));
    QVERIFY(beto && findButton(a.overlay(), QStringLiteral("Mi agenda")));
    QTest::mouseClick(beto, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return Agenda::tileTitles(screen) == QStringList{QStringLiteral("de Beto")}; }));
    QCOMPARE(screen->findChild<BrixalonAppBar *>()->title(), QStringLiteral("Agenda · Beto Vendedor"));
    // Beto's marker must not arm anything on this device, and Ana's reminder must not be cancelled
    // just because her activities are missing from the rows now shown.
    QVERIFY(a.log().scheduled.isEmpty() && a.log().cancelled.isEmpty());

    // No reminder of Beto's activity is set here: neither its tile nor its detail says one is.
    const QString unset = QStringLiteral("Recordatorio: 30 min antes (sin programar en este dispositivo)");
    QAbstractButton *tile = Agenda::tiles(screen).value(0);
    QVERIFY2(tile->accessibleDescription().endsWith(unset), qPrintable(tile->accessibleDescription()));
    QTest::mouseClick(tile, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return qobject_cast<CalendarEventDetailScreen *>(a.stack->topPage()) != nullptr; }));
    const auto labels = a.stack->topPage()->findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == unset && l->isVisible(); }));
}

// Signed in again after a restart and left on the home screen: the own reminder comes, in the
// application's dialog with the activity's start, though the agenda was never opened.
void TestAgendaScreens::aReminderComesAfterASignInWithoutTheAgenda()
{
    // Makes every script run fail as if PowerShell were absent, which sends the reminder to the
    // presenter set below. run is not a coroutine itself, so the exception leaves the call at once
    // and not through a returned task.
    struct NoPowerShell : PowerShellRunner {
        QCoro::Task<> run(QStringList) override { throw PowerShellUnavailableError(); }
    };
    Agenda a;
    NotificationService local{std::make_shared<NoPowerShell>()};
    // Replaces the recording service installed by Agenda. It must be put back before the test
    // returns, because local is destroyed before the Agenda whose destructor closes the pages.
    NotificationService::setInstance(&local);
    QStringList shown;
    local.setPresenter([&](const QString &title, const QString &text) { shown << title << text; });
    // Thirty minutes and two seconds ahead with a 30-minute marker puts the reminder two seconds
    // from now: still in the future when it is armed, yet soon enough to wait for.
    const QDateTime start = QDateTime::currentDateTime().addSecs(30 * 60 + 2);
    a.event("Visitar obra", a.srv.uid, BrixalonDateUtils::formatBrixalonDateTime(start).toStdString(), {}, "[REMINDER:30]");
    // Created before signing in, so it is already listening when the session changes. No agenda
    // screen is opened in this test, so the reminder can only come from here.
    SignInReminders rearm(a.h.provider.get(), a.calendar.get());
    a.signIn();
    QVERIFY(waitUntil([&] { return !shown.isEmpty(); }));
    // Formatted and parsed once, as the stored start is, so that both texts are made from the same
    // value.
    const QString startText = BrixalonDateUtils::formatHuman(
        *BrixalonDateUtils::parseBrixalonDateTime(BrixalonDateUtils::formatBrixalonDateTime(start)));
    QCOMPARE(shown, (QStringList{"Recordatorio", "Visitar obra\nInicio: " + startText}));
    // Once per sign-in: later notifications list nothing again.
    const size_t listed = a.srv.server.requestsTo("calendar.event/search_read").size();
    // Emitted by hand while the session stays the same, so a listener that reacted to every
    // notification instead of to a new sign-in would send another search and raise the count.
    Q_EMIT a.h.provider->changed();
    brixtest::settle();
    QCOMPARE(a.srv.server.requestsTo("calendar.event/search_read").size(), listed);
    NotificationService::setInstance(&a.service);
}

void TestAgendaScreens::agendaFaces()
{
    Agenda a;
    // Opened before anyone has signed in, so the load ends on the failure face instead of asking
    // the server.
    CalendarScreen *offline = a.openAgenda();
    QCOMPARE(Agenda::panel(offline)->failureMessage(), QStringLiteral("Cliente BRIXALON no inicializado."));
    QVERIFY(offline->findChild<QWidget *>(QStringLiteral("loadPanelFailure"))->isVisible());
    brixtest::grabToPng(&a.window, QStringLiteral("agenda_failed"));
    a.stack->pop();
    a.signIn();
    CalendarScreen *empty = a.openAgenda();
    // Signed in with no activities stored: an empty answer gets a face of its own and is not shown
    // as a failure or as a bare list.
    QCOMPARE(Agenda::panel(empty)->face(), LoadPanel::Face::empty);
    QVERIFY(empty->findChild<QWidget *>(QStringLiteral("loadPanelEmpty"))->isVisible());
    brixtest::grabToPng(&a.window, QStringLiteral("agenda_empty"));
}

void TestAgendaScreens::creationWritesStructuredNameAndMarker()
{
    Agenda a;
    a.signIn();
    CalendarScreen *screen = a.openAgenda();
    QTest::mouseClick(findButton(screen, QStringLiteral("Nueva actividad")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return a.activityDialog() != nullptr; }));
    NewActivityDialog *dialog = a.activityDialog();
    QVERIFY(dialog->findChild<BrixalonDropDown *>(QStringLiteral("Agenda"))); // Ana supervises
    brixtest::grabToPng(&a.window, QStringLiteral("agenda_new_activity_1440"));

    auto *title = dialog->findChild<BrixalonTextField *>(QStringLiteral("Título"));
    // Blanks alone must count as no title, which a check for an empty string would miss.
    QVERIFY(brixtest::typeInto(title->lineEdit(), QStringLiteral("   ")));
    QTest::mouseClick(findButton(dialog, QStringLiteral("Guardar")), Qt::LeftButton);
    // Compared without waiting, so the title has to be checked within the click itself, before a
    // request is sent.
    QCOMPARE(title->errorText(), QStringLiteral("Ingresa un título"));
    QCOMPARE(a.activityDialog(), dialog);
    title->lineEdit()->clear();
    QVERIFY(brixtest::typeInto(title->lineEdit(), QStringLiteral("Visita semanal")));
    QVERIFY(title->errorText().isEmpty());
    QTest::mouseClick(findButton(dialog, QStringLiteral("Tipo: Cotización")), Qt::LeftButton);
    QTest::mouseClick(findButton(dialog, QStringLiteral("Guardar")), Qt::LeftButton);

    QVERIFY(waitUntil([&] { return Agenda::tileTitles(screen).size() == 1; }));
    const auto created = a.srv.server.records("calendar.event");
    QCOMPARE(created.size(), size_t(1));
    // Only the type was chosen; "Medio" is the dialog's default interest and is written into the
    // name all the same.
    QVERIFY(created[0]["name"] == Json("[Cotización][Medio] Visita semanal"));
    // With no notes, the default of 30 minutes is stored as the marker alone, without a line break
    // in front.
    QVERIFY(created[0]["description"] == Json("[REMINDER:30]"));
    QVERIFY(created[0]["user_id"] == Json(a.srv.uid));
    const ReminderLog log = a.log();
    // At least one and not exactly one: the default start is an hour ahead, so its reminder is
    // still in the future and the reload may arm it again. Entry 0 is the one from the creation,
    // which names the type in its title and leaves the prefix out of the body.
    QVERIFY(log.scheduled.size() >= 1);
    QCOMPARE(log.reminders[0].title, QStringLiteral("Recordatorio: Cotización"));
    QCOMPARE(log.reminders[0].body, QStringLiteral("Visita semanal"));
}

void TestAgendaScreens::refusedCreationKeepsTheDialog()
{
    Agenda a;
    a.signIn();
    CalendarScreen *screen = a.openAgenda();
    // Refuses the first creation only, so that the second click on the same dialog can go through.
    a.srv.server.addFault("calendar.event/create", standin::Fault::rpcError("odoo.exceptions.ValidationError", "Fecha inválida"));
    QTest::mouseClick(findButton(screen, QStringLiteral("Nueva actividad")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return a.activityDialog() != nullptr; }));
    QVERIFY(brixtest::typeInto(a.activityDialog()->findChild<BrixalonTextField *>(QStringLiteral("Título"))->lineEdit(),
                               QStringLiteral("Llamar a Pedro")));
    QVERIFY(brixtest::typeInto(a.activityDialog()->findChild<QPlainTextEdit *>(QStringLiteral("Descripción")),
                               QStringLiteral("Precios")));
    NewActivityDialog *first = a.activityDialog();
    QTest::mouseClick(findButton(first, QStringLiteral("Guardar")), Qt::LeftButton);

    // The dialog stays with everything typed.
    QVERIFY(waitUntil(
        [&] { return a.snacks()->currentMessage() == QStringLiteral("No se pudo crear la actividad: Fecha inválida"); }));
    NewActivityDialog *again = a.activityDialog();
    // The same object must still be there, as a dialog closed and built anew could have lost what
    // was typed.
    QCOMPARE(again, first);
    QVERIFY(a.srv.server.records("calendar.event").empty());
    QCOMPARE(again->findChild<BrixalonTextField *>(QStringLiteral("Título"))->text(), QStringLiteral("Llamar a Pedro"));
    QCOMPARE(again->findChild<QPlainTextEdit *>(QStringLiteral("Descripción"))->toPlainText(), QStringLiteral("Precios"));
    // Saved again without retyping, which shows that the form kept both its values and its ability
    // to send.
    QTest::mouseClick(findButton(again, QStringLiteral("Guardar")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return Agenda::tileTitles(screen).size() == 1; }));
    // Notes and marker are joined with a line break, the form that the marker helpers take apart
    // again.
    QVERIFY(a.srv.server.records("calendar.event")[0]["description"] == Json("Precios\n[REMINDER:30]"));
}

void TestAgendaScreens::structuredName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("parts");
    // A name without brackets gets the defaults "Cita" and "Medio" and is kept whole as the title.
    QTest::newRow("no prefix") << "Reunión anual" << QStringList{"Cita", "Medio", "Reunión anual"};
    QTest::newRow("no blank after the prefix") << "[Visita][Alto]Reunión" << QStringList{"Visita", "Alto", "Reunión"};
    // An empty first pair is not accepted as a prefix, so the whole name stays in the title and
    // even the valid "[Alto]" is left unread.
    QTest::newRow("empty first brackets") << "[][Alto] x" << QStringList{"Cita", "Medio", "[][Alto] x"};
    // A blank between the brackets does count as a prefix, but each part is empty once trimmed and
    // falls back to its default; the title trims to nothing.
    QTest::newRow("blank parts") << "[ ][ ]  " << QStringList{"Cita", "Medio", ""};
}

void TestAgendaScreens::structuredName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, parts);
    QCOMPARE(Access::parse(name), parts);
}

void TestAgendaScreens::reminderMarker_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("minutes"); // -1: no marker
    QTest::addColumn<QString>("notes");
    // The reminder chosen on saving; 0 means none, so the marker is removed and no new one is
    // written.
    QTest::addColumn<int>("savedMinutes");
    QTest::addColumn<QString>("saved");
    QTest::newRow("line then a 15-minute marker, saved without")
        << "Llevar muestras\n[REMINDER:15]" << 15 << "Llevar muestras" << 0 << "Llevar muestras";
    // The blank before the marker and the two after it shrink to one when it is taken out. On
    // saving, the new marker does not return to its old place but goes on a line of its own at the
    // end.
    QTest::newRow("marker in the middle") << "antes [REMINDER:5]  después" << 5 << "antes después" << 10
                                          << "antes después\n[REMINDER:10]";
    QTest::newRow("marker alone") << "[REMINDER:30]" << 30 << "" << 30 << "[REMINDER:30]";
    QTest::newRow("lower-case word is no marker") << "[reminder:30]" << -1 << "[reminder:30]" << 0 << "[reminder:30]";
    // 99999999999 is more than a 32-bit int can hold, so no minutes are read; the text still has
    // the marker's form and is stripped, so saving replaces it instead of leaving two.
    QTest::newRow("digits beyond an integer") << "[REMINDER:99999999999]" << -1 << "" << 45 << "[REMINDER:45]";
}

void TestAgendaScreens::reminderMarker()
{
    QFETCH(QString, description);
    QFETCH(int, minutes);
    QFETCH(QString, notes);
    QFETCH(int, savedMinutes);
    QFETCH(QString, saved);
    QCOMPARE(Access::minutes(description), minutes);
    QCOMPARE(Access::strip(description), notes);
    QCOMPARE(Access::withMeta(description, savedMinutes), saved);
    // Odoo sends false for an empty field, so both that value and the text "false" read as empty.
    // The comparison is case-sensitive here: "False" is kept as text.
    QCOMPARE(Access::cleanFalse(Json(false)), QString());
    QCOMPARE(Access::cleanFalse(Json("false")), QString());
    QCOMPARE(Access::cleanFalse(Json("False")), QStringLiteral("False"));
}

// Each block has its own Agenda, and its braces end that one before the next begins, since every
// Agenda installs and later resets the same process-wide notification service.
void TestAgendaScreens::editRights()
{
    {
        Agenda a;
        a.signIn();
        const int own = a.event("[Cita][Alto] propia", a.srv.uid, utcIn(7200));
        const int betos = a.event("de Beto", a.betoUid, utcIn(7200));
        auto *supervised = a.openDetail(betos);
        QVERIFY(Access::canEdit(*supervised)); // Ana supervises Beto
        a.stack->pop();
        // The owner is the signed-in user and only the id is missing, so the refusal can come from
        // nothing else: without an id there is no record to write to.
        auto *noRecordId = new CalendarEventDetailScreen(a.states,
                                                         Json{{"name", "x"}, {"user_id", Json::array({a.srv.uid, "Ana"})}});
        QVERIFY(!Access::canEdit(*noRecordId));
        // Never pushed onto the stack, so no parent owns it and the test has to delete it.
        delete noRecordId;

        auto *mine = a.openDetail(own);
        QVERIFY(Access::canEdit(*mine));
        brixtest::grabToPng(&a.window, QStringLiteral("agenda_detail_view"));
        QTest::mouseClick(findButton(mine, QStringLiteral("Editar")), Qt::LeftButton);
        // The toggle names the mode it leads to, so "Ver" in place of "Editar" shows that the form
        // is open.
        QVERIFY(findButton(mine, QStringLiteral("Ver")));
        brixtest::grabToPng(&a.window, QStringLiteral("agenda_detail_edit"));
    }
    {
        // Beto is a route supervisor too, but not Ana's: the stand-in refuses his write.
        Agenda a;
        const int anas = a.event("[Cita][Medio] de Ana", a.srv.uid, utcIn(7200));
        a.signIn(QStringLiteral("beto"));
        auto *other = a.openDetail(anas);
        // The screen offers editing to a supervisor without knowing whose supervisor he is; the
        // server has the last word, and its refusal must leave the record unchanged and the page
        // open.
        QVERIFY(Access::canEdit(*other));
        QTest::mouseClick(findButton(other, QStringLiteral("Editar")), Qt::LeftButton);
        QTest::mouseClick(other->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return a.snacks()->currentMessage() == QStringLiteral("No se pudo guardar el recordatorio."); }));
        QVERIFY(a.stored(anas)["name"] == Json("[Cita][Medio] de Ana"));
        QVERIFY(!a.closing->closed);
    }
    {
        // A route user who supervises nobody: no toggle, and the form says why.
        brixtest::SessionServerOptions plain = routetest::routeUser();
        // With this single group the user is no supervisor, so another person's activity can be
        // read but not edited.
        plain.groups = {routetest::kRouteUser.toStdString()};
        Agenda a(plain);
        a.signIn();
        const int betos = a.event("de Beto", a.betoUid, utcIn(7200));
        auto *other = a.openDetail(betos);
        QVERIFY(!Access::canEdit(*other));
        QVERIFY(!findButton(other, QStringLiteral("Editar")));
        a.stack->pop();

        // Signed out while the own form is shown: the form stays, inert, and says why.
        const int own = a.event("[Cita][Medio] propia", a.srv.uid, utcIn(7200));
        auto *mine = a.openDetail(own);
        QTest::mouseClick(findButton(mine, QStringLiteral("Editar")), Qt::LeftButton);
        // Ends the session under an open form, so the rights have to be worked out again while the
        // page is showing and not only when it is opened.
        brixtest::await(a.h.provider->logout());
        QVERIFY(waitUntil([&] { return mine->findChild<QLabel *>(QStringLiteral("noRights"))->isVisible(); }));
        QVERIFY(!findButton(mine, QStringLiteral("Ver")) && !findButton(mine, QStringLiteral("Guardar")));
        QVERIFY(!mine->findChild<BrixalonTextField *>(QStringLiteral("Título"))->isEnabled());
        brixtest::grabToPng(&a.window, QStringLiteral("agenda_detail_no_rights"));
    }
}

void TestAgendaScreens::saveAndDeleteQueueTheirNotes()
{
    Agenda a;
    a.signIn();
    const int own = a.event("[Visita][Bajo] Ruta", a.srv.uid, utcIn(7200), utcIn(9000), "Notas\n[REMINDER:15]", "Calle 1");
    auto *detail = a.openDetail(own);
    QTest::mouseClick(findButton(detail, QStringLiteral("Editar")), Qt::LeftButton);
    auto *title = detail->findChild<BrixalonTextField *>(QStringLiteral("Título"));
    title->lineEdit()->clear();
    QTest::mouseClick(detail->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return a.snacks()->currentMessage() == QStringLiteral("El título no puede estar vacío."); }));
    QVERIFY(brixtest::typeInto(title->lineEdit(), QStringLiteral("Ruta nueva")));

    // A refused save waits behind the note on screen instead of replacing it.
    showSnack(&a.window, QStringLiteral("Nota previa"), std::chrono::seconds(2));
    QVERIFY(waitUntil([&] { return a.snacks()->currentMessage() == QStringLiteral("Nota previa"); }));
    // Attached only once the earlier note is on screen, so the first signal it records belongs to
    // the note that follows.
    QSignalSpy shown(a.snacks(), &BrixalonSnackHost::noteShown);
    a.srv.server.addFault("calendar.event/write", standin::Fault::rpcError("odoo.exceptions.UserError", "No"));
    QTest::mouseClick(detail->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    // The earlier note was given two seconds, and the refusal is announced only when its turn
    // comes, so this wait also covers the rest of that time.
    QVERIFY(waitUntil([&] { return !shown.isEmpty(); }));
    QCOMPARE(shown.first().first().toString(), QStringLiteral("No se pudo guardar el recordatorio."));
    QCOMPARE(title->text(), QStringLiteral("Ruta nueva"));

    a.runner->calls.clear();
    QTest::mouseClick(detail->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return a.closing->closed; }));
    QCOMPARE(a.closing->result, std::optional<bool>(true));
    // Only the title field was edited; type and interest are put back in front of it from the
    // form's own values.
    QVERIFY(a.stored(own)["name"] == Json("[Visita][Bajo] Ruta nueva"));
    QVERIFY(a.stored(own)["description"] == Json("Notas\n[REMINDER:15]"));
    ReminderLog log = a.log();
    // A save first does away with the old reminder and then registers one for the saved start, so
    // the id appears in both lists. The log keeps the two lists apart and does not show which came
    // first.
    QCOMPARE(log.cancelled, QList<qint64>{own});
    QCOMPARE(log.scheduled, QList<qint64>{own});
    // After a save the title is the whole stored name, prefix included, and the body gives the
    // start; a creation puts the type in the title instead.
    QCOMPARE(log.reminders[0].title, QStringLiteral("[Visita][Bajo] Ruta nueva"));
    QVERIFY(log.reminders[0].body.startsWith(QStringLiteral("Inicia: ")));

    // A supervisor's save of a salesperson's activity re-arms its reminder on this device too,
    // kept apart from the supervisor's own agenda, whose load leaves it.
    const int betos = a.event("[Cita][Medio] de Beto", a.betoUid, utcIn(7200), {}, "[REMINDER:30]");
    a.runner->calls.clear();
    auto *theirs = a.openDetail(betos);
    QTest::mouseClick(findButton(theirs, QStringLiteral("Editar")), Qt::LeftButton);
    QTest::mouseClick(theirs->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    // closing was replaced when this detail was opened, so the earlier successful save cannot
    // satisfy the wait.
    QVERIFY(waitUntil([&] { return a.closing->closed; }));
    QCOMPARE(a.log().cancelled, QList<qint64>{betos});
    QCOMPARE(a.log().scheduled, QList<qint64>{betos});
    QCOMPARE(a.log().reminders[0].title, QStringLiteral("[Cita][Medio] de Beto"));
    a.runner->calls.clear();
    CalendarScreen *ownAgenda = a.openAgenda();
    QVERIFY(!Agenda::tileTitles(ownAgenda).contains(QStringLiteral("[Cita][Medio] de Beto")));
    QVERIFY(!a.log().cancelled.contains(betos));
    // The entry must outlast the load: it was stored for Beto, so its absence from Ana's rows says
    // nothing about whether it is still wanted.
    QVERIFY(AgendaReminders::forDevice().readIndex().contains(std::to_string(betos)));
    a.stack->pop();

    // Deletion asks first, then cancels the reminder and closes with true.
    a.runner->calls.clear();
    auto *again = a.openDetail(own);
    QTest::mouseClick(findButton(again, QStringLiteral("Editar")), Qt::LeftButton);
    QTest::mouseClick(again->findChild<QPushButton *>(QStringLiteral("delete")), Qt::LeftButton);
    // The delete button only opens the question. The record goes after "Eliminar" is chosen in the
    // overlay, so the wait for the overlay has to come before that click.
    QVERIFY(waitUntil([&] { return a.overlay() != nullptr; }));
    QTest::mouseClick(findButton(a.overlay(), QStringLiteral("Eliminar")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return a.closing->closed; }));
    QCOMPARE(a.closing->result, std::optional<bool>(true));
    QVERIFY(!a.srv.server.record("calendar.event", own));
    QCOMPARE(a.log().cancelled, QList<qint64>{own});
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the test class, with its Q_OBJECT, is declared in a source file and not in a header.
QTEST_MAIN(TestAgendaScreens)
#include "tst_agenda_screens.moc"
