/*
 * Assembles the root widget around one session object and passes raw pointers to the state objects
 * on to the screens in a single AppStates record. The constructor starts the session load, binds
 * the route and calendar objects to the session, and only then builds the page stack that uses
 * them. Binding runs again whenever the session reports a change.
 */
#include "main/brixalon_ventas_app.h"

#include "main/app_bootstrap.h"
#include "services/device/notification_service.h"
#include "state/calendar_provider.h"
#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include "state/sign_in_reminders.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/update/app_update_gate.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/screen_tasks.h"
#include "ui/widgets/tap_outside_unfocus.h"

#include <QApplication>
#include <QVBoxLayout>

BrixalonVentasApp::BrixalonVentasApp(QWidget *parent)
    : BrixalonVentasApp(std::make_unique<SalesSessionProvider>(), AppUpdateConfig{}, parent)
{ }

BrixalonVentasApp::BrixalonVentasApp(std::unique_ptr<SalesSessionProvider> session, AppUpdateConfig update, QWidget *parent)
    : QWidget(parent), _session(std::move(session))
{
    setObjectName(QStringLiteral("BrixalonVentasApp"));
    setWindowTitle(QStringLiteral("BRIXALON Ventas"));
    installBrixalonEnterpriseTheme(*qApp);

    _states.session = _session.get();
    _states.update = std::move(update);
    // The start-up load runs on its own; the start-up view follows its notification.
    ScreenTasks::launch(_session->init());
    // Has to precede the reminders and AppBootstrap below, which receive the pointers it fills in.
    bindStateObjects();
    connect(_session.get(), &SalesSessionProvider::changed, this, [this] { bindStateObjects(); });
    new SignInReminders(_session.get(), _calendar.get(), this);
    // Where the platform shows no reminder, it comes in the application's own dialog.
    NotificationService::instance().setPresenter(
        [this](const QString &title, const QString &text) { ScreenTasks::launch(showInfoDialog(this, title, text)); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new PageStack(this);
    layout->addWidget(_stack);
    _bootstrap = new AppBootstrap(_states);
    _gate = new AppUpdateGate(_states.update, _bootstrap);
    _stack->setFirstPage(_gate);
    new TapOutsideUnfocus(window());
}

BrixalonVentasApp::~BrixalonVentasApp()
{
    // The presenter captures this widget, so it is withdrawn first; a later reminder would
    // otherwise call into a destroyed object.
    NotificationService::instance().setPresenter({});
    // The screens read the state objects: they go first.
    delete _stack;
    _stack = nullptr;
}

// May run any number of times: both objects are made on the first call only, so pointers handed
// out earlier stay valid, and later calls just pass the session on again.
void BrixalonVentasApp::bindStateObjects()
{
    if (!_routes)
        _routes = std::make_unique<SalesRouteProvider>();
    _routes->setSessionProvider(_session.get());
    if (!_calendar)
        _calendar = std::make_unique<CalendarProvider>();
    _calendar->setSessionProvider(_session.get());
    _states.routes = _routes.get();
    _states.calendar = _calendar.get();
}
