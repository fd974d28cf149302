#pragma once

#include "models/known_customer_server.h"
#include "state/app_states.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "ui/widgets/screen_tasks.h"

class BrixalonHeaderBand;
class BrixalonSpinner;
class BrixalonSwitch;
class BrixalonSwitchRow;
class BrixalonTextField;
class QPushButton;
class QToolButton;

// The sign-in form. The start-up view shows it while nobody is signed in; a successful
// sign-in makes the session object notify and the start-up view replaces this screen.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(const AppStates &states, QWidget *parent = nullptr);

    // The one customer server the application knows, and its database.
    static QString knownCustomerHost() { return KnownCustomerServer::host(); }
    static QString knownCustomerDatabase() { return KnownCustomerServer::database(); }

    // The error message of a server address, or none when it is valid.
    static std::optional<QString> _validateUrl(const QString &text);
    // The database of the known customer server when `text` points at it.
    static std::optional<QString> _knownDatabaseForUrl(const QString &text);

    // A sign-in started from this form runs; an automatic attempt never makes it busy.
    bool busy() const;
    bool loading() const { return _loading; }
    bool manualDb() const;
    bool showPassword() const { return _showPassword; }

    BrixalonHeaderBand *header() const { return _header; }
    BrixalonTextField *serverField() const { return _server; }
    BrixalonTextField *databaseField() const { return _database; }
    BrixalonTextField *userField() const { return _user; }
    BrixalonTextField *passwordField() const { return _password; }
    BrixalonSwitch *manualDbSwitch() const;
    BrixalonSwitch *badCertificatesSwitch() const;
    QToolButton *passwordVisibilityButton() const { return _eye; }
    QPushButton *connectButton() const { return _connect; }

    // Validates the form and, when it holds, signs in. Never fails.
    QCoro::Task<> _doLogin();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The first time: the focus goes to the first empty field (server, user, password).
    void showEvent(QShowEvent *event) override;
    // Enter that no control took (on a switch) means "Conectar".
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_buildForm(QWidget *parent);
    void _connectInputs();
    void _fillSavedConnection();
    void _syncKnownDbFromUrl();
    bool validate();
    void rebuild();

    AppStates _states;
    bool _loading = false;
    bool _focusedOnce = false;
    bool _showPassword = false;
    // The password came from the saved connection and the user has not edited it here: it
    // must never be shown in clear.
    bool _passwordFromSavedConnection = false;

    BrixalonHeaderBand *_header;
    BrixalonTextField *_server;
    BrixalonSwitchRow *_manualDbRow;
    BrixalonTextField *_database;
    BrixalonTextField *_user;
    BrixalonTextField *_password;
    QToolButton *_eye;
    BrixalonSwitchRow *_badCertRow;
    QPushButton *_connect;
    BrixalonSpinner *_connectSpinner;
    ScreenTasks _tasks{this};
};
