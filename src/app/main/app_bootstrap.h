#pragma once

#include "state/app_states.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

// The start-up view: every time the session object notifies it shows the first view whose
// rule holds: the spinner until the start-up load ends, the home screen with a live session
// or a usable local copy, the login screen, or the reconnecting screen while the saved
// connection signs in again before the login screen was first shown. "Cambiar datos de
// acceso" cancels that automatic attempt. Once the load ends with a damaged queue file read
// back, a dialog tells how many quotations were recovered and where the damaged copy is; with
// a damaged product copy, a dialog says that it is downloaded again once connected; when the
// copy is another server's (withheld), a dialog says so.
class AppBootstrap : public QWidget {
    Q_OBJECT
public:
    enum class View { spinner, home, login, reconnecting };

    explicit AppBootstrap(const AppStates &states, QWidget *parent = nullptr);

    // The view the rules choose for the session object's current state.
    static View chooseView(const SalesSessionProvider &session, bool changeCredentialsChosen);

    View currentView() const { return _view; }
    QWidget *currentWidget() const { return _current; }
    bool changeCredentialsChosen() const { return _changeCredentialsChosen; }

Q_SIGNALS:
    // Another kind of view took the place of the shown one.
    void viewChanged(AppBootstrap::View view);

private:
    void rebuild();
    QWidget *make(View view);
    QCoro::Task<> announceDamagedFiles();

    AppStates _states;
    bool _changeCredentialsChosen = false;
    // The login screen has been shown: the reconnecting screen never replaces it.
    bool _formShown = false;
    bool _rebuildScheduled = false;
    bool _damageAnnounced = false;
    bool _withheldAnnounced = false;
    View _view = View::spinner;
    QPointer<QWidget> _current;
};
