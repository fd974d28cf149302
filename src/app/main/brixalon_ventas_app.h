#pragma once

#include "state/app_states.h"

#include <QWidget>

#include <memory>

class AppBootstrap;
class AppUpdateGate;
class CalendarProvider;
class PageStack;
class SalesRouteProvider;
class SalesSessionProvider;

// The root view: owns the three state objects for the life of the application and the frame
// around every screen: the theme, one page stack whose first page is the update gate around
// the start-up view, and the tap detector that ends text editing on a click elsewhere.
class BrixalonVentasApp : public QWidget {
    Q_OBJECT
public:
    // The real session object (system keyring, wall clock) and the update identity of this
    // program.
    explicit BrixalonVentasApp(QWidget *parent = nullptr);
    // Takes `session` (made but not started) and `update` in their place.
    BrixalonVentasApp(std::unique_ptr<SalesSessionProvider> session, AppUpdateConfig update, QWidget *parent = nullptr);
    ~BrixalonVentasApp() override;

    const AppStates &states() const { return _states; }
    SalesSessionProvider *sessionProvider() const { return _session.get(); }
    SalesRouteProvider *routeProvider() const { return _routes.get(); }
    CalendarProvider *calendarProvider() const { return _calendar.get(); }
    PageStack *pageStack() const { return _stack; }
    AppUpdateGate *updateGate() const { return _gate; }
    AppBootstrap *bootstrap() const { return _bootstrap; }

private:
    void bindStateObjects();

    std::unique_ptr<SalesSessionProvider> _session;
    std::unique_ptr<SalesRouteProvider> _routes;
    std::unique_ptr<CalendarProvider> _calendar;
    AppStates _states;
    PageStack *_stack = nullptr;
    AppUpdateGate *_gate = nullptr;
    AppBootstrap *_bootstrap = nullptr;
};
