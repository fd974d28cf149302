// The login form: validators, the values it signs in with, the known server, failures and
// the saved password.
#include "person_input.h"
#include "shell_fixture.h"

#include "services/client/brixalon_client.h"
#include "ui/screens/shell/login_screen.h"
#include "ui/widgets/brixalon_switch.h"
#include "ui/widgets/brixalon_text_field.h"

#include <QToolButton>

using shelltest::ShellApp;
using View = AppBootstrap::View;

class TstLoginScreen : public QObject {
    Q_OBJECT
private:
    // Null when the login view does not come up, so callers check the pointer before they use it.
    // QVERIFY cannot stand in here, because it expands to a plain return and this method returns a
    // value.
    static LoginScreen *loginOf(ShellApp &s)
    {
        if (!s.waitForView(View::login))
            return nullptr;
        return s.shown<LoginScreen>();
    }
    // A click into the field, then its text replaced by `text`; false when the focus never came.
    [[nodiscard]] static bool type(BrixalonTextField *field, const QString &text)
    {
        return brixtest::typeInto(field->lineEdit(), text);
    }

private slots:
    void validateUrl_data();
    void validateUrl();
    void validationMessages_data();
    void validationMessages();
    void signsInWithTrimmedValuesAndExactPassword();
    void hiddenDatabaseIsNotSent();
    void knownServerTurnsOnAndFillsTheDatabase();
    void failedSignInShowsTheMessageAndGoesIdle();
    void backgroundAttemptsLeaveTheFormToTheUser();
    void savedPasswordCannotBeRevealed();
    void enterOnASwitchSignsInWithoutFlippingIt();
};

// An empty message column means the address is accepted. The other rows go through the refusals in
// turn: nothing entered, a wrong start, and a right start with an unusable rest.
void TstLoginScreen::validateUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "Ingresa el dominio o IP del servidor.";
    QTest::newRow("blanks") << "   "
                            << "Ingresa el dominio o IP del servidor.";
    QTest::newRow("no scheme") << "erp.brixalon.com"
                               << "Debe iniciar con http:// o https://";
    // The scheme is compared with case, so capitals get the same answer as a missing scheme,
    // whereas the known-server lookup ignores case in the host.
    QTest::newRow("scheme in capitals") << "HTTPS://erp.brixalon.com"
                                        << "Debe iniciar con http:// o https://";
    QTest::newRow("scheme alone") << "https://"
                                  << "La dirección no es válida.";
    // The start is right, so the address gets past the scheme rule and fails as a whole: a port
    // has 16 bits, and 99999 is above 65535.
    QTest::newRow("bad port") << "http://host:99999"
                              << "La dirección no es válida.";
    QTest::newRow("valid, trimmed") << "  https://erp.brixalon.com/  "
                                    << "";
    QTest::newRow("ip and port") << "http://10.0.0.5:8069"
                                 << "";
}

void TstLoginScreen::validateUrl()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    // The validator returns no value for a good address. value_or turns that into a null QString,
    // which compares equal to the empty message of the row.
    QCOMPARE(LoginScreen::_validateUrl(text).value_or(QString()), message);
}

// Each row spoils one value and keeps the other three valid, so a message under a second field is
// a failure. The field column holds the key the test uses to find the spoiled field.
void TstLoginScreen::validationMessages_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("server") << ""
                            << "ventas"
                            << "ana"
                            << "clave"
                            << "server"
                            << "Ingresa el dominio o IP del servidor.";
    QTest::newRow("scheme") << "ftp://x"
                            << "ventas"
                            << "ana"
                            << "clave"
                            << "server"
                            << "Debe iniciar con http:// o https://";
    QTest::newRow("database") << "http://h"
                              << "  "
                              << "ana"
                              << "clave"
                              << "database"
                              << "Ingresa la base de datos.";
    QTest::newRow("user") << "http://h"
                          << "ventas"
                          << " "
                          << "clave"
                          << "user"
                          << "Ingresa el usuario.";
    // This one is truly empty, unlike the blanks in the database and user rows, because blanks
    // belong to a password and are kept.
    QTest::newRow("password") << "http://h"
                              << "ventas"
                              << "ana"
                              << ""
                              << "password"
                              << "Ingresa la contraseña.";
}

void TstLoginScreen::validationMessages()
{
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, field);
    QFETCH(QString, message);
    brixtest::SessionServer srv;
    ShellApp s;
    s.start();
    LoginScreen *login = loginOf(s);
    QVERIFY(login);
    QVERIFY(type(login->serverField(), server));
    QVERIFY(type(login->databaseField(), database));
    QVERIFY(type(login->userField(), user));
    QVERIFY(type(login->passwordField(), password));
    QTest::mouseClick(login->connectButton(), Qt::LeftButton);
    brixtest::settle();
    const std::map<QString, BrixalonTextField *> fields = {{"server", login->serverField()},
                                                           {"database", login->databaseField()},
                                                           {"user", login->userField()},
                                                           {"password", login->passwordField()}};
    for (const auto &[name, f] : fields)
        QCOMPARE(f->errorText(), name == field ? message : QString());
    // A refused form must not start a sign-in at all: neither the form nor the session may be
    // waiting for one.
    QVERIFY(!login->loading());
    QVERIFY(!s.session().pendingLogin());
    QCOMPARE(srv.count("/web/session/authenticate"), size_t(0));
}

void TstLoginScreen::signsInWithTrimmedValuesAndExactPassword()
{
    brixtest::SessionServer srv;
    // The password has blanks at both ends and inside, so trimming it, as happens to the other
    // typed values, would change it and show in the config below.
    standin::User spaced;
    spaced.uid = srv.uid;
    spaced.login = "ana.b";
    spaced.password = " cla ve ";
    spaced.name = "Ana Vendedora";
    spaced.companyId = 1;
    srv.server.addUser("ventas", spaced);
    ShellApp s;
    s.start();
    LoginScreen *login = loginOf(s);
    QVERIFY(login);
    QVERIFY(type(login->serverField(), QStringLiteral("  ") + srv.config().baseUrl + QStringLiteral("  ")));
    QVERIFY(type(login->databaseField(), QStringLiteral(" ventas ")));
    QVERIFY(type(login->userField(), QStringLiteral(" ana.b ")));
    QVERIFY(type(login->passwordField(), QStringLiteral(" cla ve ")));
    // The focus is still in the password field, the last one typed into, so this covers signing in
    // with Enter instead of the button. The loading state is checked with no wait, as the key
    // press itself has to set it.
    brixtest::pressKey(Qt::Key_Return);
    QVERIFY(login->loading());
    QCOMPARE(login->connectButton()->text(), QStringLiteral("Conectando..."));
    QVERIFY(s.waitForView(View::home));
    const auto &config = *s.session().connectionConfig();
    QCOMPARE(config.baseUrl, srv.config().baseUrl);
    QCOMPARE(config.db, QStringLiteral("ventas"));
    QCOMPARE(config.login, QStringLiteral("ana.b"));
    QCOMPARE(config.password, QStringLiteral(" cla ve "));
    // No switch was touched, so these three are the form's starting values: database by hand on,
    // bad certificates off, remembering on.
    QVERIFY(config.manualDb);
    QVERIFY(!config.allowBadCertificates);
    QVERIFY(config.rememberCredentials);
    QVERIFY(!s.dialog());
}

void TstLoginScreen::hiddenDatabaseIsNotSent()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.start();
    LoginScreen *login = loginOf(s);
    QVERIFY(login);
    QVERIFY(type(login->serverField(), srv.config().baseUrl));
    QVERIFY(type(login->databaseField(), QStringLiteral("otra_base")));
    QTest::mouseClick(login->manualDbSwitch(), Qt::LeftButton);
    QVERIFY(!login->manualDb());
    QVERIFY(login->databaseField()->isHidden());
    QVERIFY(type(login->userField(), QStringLiteral("ana")));
    QVERIFY(type(login->passwordField(), QStringLiteral("clave")));
    QTest::mouseClick(login->connectButton(), Qt::LeftButton);
    QVERIFY(s.waitForView(View::home));
    // The database came from the server's list, not from the hidden field.
    QCOMPARE(s.session().connectionConfig()->db, QStringLiteral("ventas"));
    QVERIFY(!s.session().connectionConfig()->manualDb);
    // Looks at the request itself too, since a right value in the stored config does not prove
    // what was sent.
    QCOMPARE(QString::fromStdString(srv.server.requestsTo("/web/session/authenticate").at(0).params()["db"].get<std::string>()),
             QStringLiteral("ventas"));
}

void TstLoginScreen::knownServerTurnsOnAndFillsTheDatabase()
{
    // Blanks, letter case and the path after the host do not matter, but the whole host has to
    // match: another name under the same domain has no known database.
    QCOMPARE(LoginScreen::_knownDatabaseForUrl(QStringLiteral(" https://ERP.Brixalon.COM/web ")),
             std::optional<QString>(LoginScreen::knownCustomerDatabase()));
    QCOMPARE(LoginScreen::_knownDatabaseForUrl(QStringLiteral("https://otro.brixalon.com")), std::nullopt);
    QCOMPARE(LoginScreen::_knownDatabaseForUrl(QString()), std::nullopt);

    ShellApp s;
    s.start();
    LoginScreen *login = loginOf(s);
    QVERIFY(login);
    // Switched off first, so that finding it on afterwards can only come from the address typed
    // next.
    QTest::mouseClick(login->manualDbSwitch(), Qt::LeftButton);
    QVERIFY(!login->manualDb());
    QVERIFY(type(login->serverField(), QStringLiteral("https://ERP.brixalon.com")));
    QVERIFY(login->manualDb());
    QVERIFY(login->databaseField()->isVisible());
    QCOMPARE(login->databaseField()->text(), LoginScreen::knownCustomerDatabase());

    // A name the user typed stays.
    QVERIFY(type(login->serverField(), QString()));
    // Replaces the name filled in above. The address was emptied before, so typing it again is a
    // new change that meets a field holding the user's own text.
    QVERIFY(type(login->databaseField(), QStringLiteral("mi_base")));
    QVERIFY(type(login->serverField(), QStringLiteral("https://erp.brixalon.com")));
    QCOMPARE(login->databaseField()->text(), QStringLiteral("mi_base"));
}

void TstLoginScreen::failedSignInShowsTheMessageAndGoesIdle()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.start();
    LoginScreen *login = loginOf(s);
    QVERIFY(login);
    QVERIFY(type(login->serverField(), srv.config().baseUrl));
    QVERIFY(type(login->databaseField(), QStringLiteral("ventas")));
    QVERIFY(type(login->userField(), QStringLiteral("ana")));
    QVERIFY(type(login->passwordField(), QStringLiteral("equivocada")));
    brixtest::clickOn(login->connectButton());
    QVERIFY(s.waitForDialog());
    const QString text = ShellApp::dialogText(s.dialog());
    QVERIFY2(text.contains(QStringLiteral("Usuario o contraseña incorrectos.")), qPrintable(text));
    // The form stays busy while the error is open, so the wait for idle has to come after the
    // dialog is closed.
    QVERIFY(login->loading());
    QVERIFY(ShellApp::press(s.dialog(), QStringLiteral("Aceptar")) || ShellApp::press(s.dialog(), QStringLiteral("Cerrar")));
    QVERIFY(brixtest::waitUntil([&] { return !login->loading(); }));
    QCOMPARE(s.view(), View::login);
    // The focus is back on "Conectar", which opened the error (not nowhere, not the window).
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), login->connectButton(), brixtest::kWaitCeilingMs);
    QCOMPARE(login->connectButton()->text(), QStringLiteral("Conectar"));
    QVERIFY(login->connectButton()->isEnabled());
    QCOMPARE(login->passwordField()->text(), QStringLiteral("equivocada"));
}

// Automatic attempts against a silent server start and end while the user types: no key is
// lost, the focus stays, and "Conectar" during an attempt signs in at the typed address.
void TstLoginScreen::backgroundAttemptsLeaveTheFormToTheUser()
{
    // Two servers with their own request counts show which address a sign-in went to.
    brixtest::SessionServer saved;
    brixtest::SessionServer typed;
    ShellApp s;
    s.saveConnection(saved.config());
    saved.server.addFault("/web/session/authenticate", standin::Fault::drop().always());
    s.start();
    LoginScreen *login = loginOf(s);
    QVERIFY(login);
    QLineEdit *user = login->userField()->lineEdit();
    // Gets an attempt going and returns once it is under way. The count is taken and the delay set
    // before the tick, because the tick may send the request at once; waiting for a higher count
    // proves that the new request has arrived and is being held.
    const auto startAttempt = [&] {
        // The saved server keeps its next database list to itself for a while.
        const size_t probes = saved.count("/web/database/list");
        saved.server.addFault("/web/database/list", standin::Fault::delay(600));
        s.now = s.now.addSecs(30);
        s.session().connectivityTick();
        return s.session().autoLoginInProgress()
               && brixtest::waitUntil([&] { return saved.count("/web/database/list") > probes; });
    };
    // Comparing the pointer catches a form that was rebuilt, which could drop what the user typed.
    // The caption must not change to "Conectando..." either, since that belongs to a sign-in the
    // user asked for.
    const auto formIsTheUsers = [&] {
        return s.shown<LoginScreen>() == login && user->hasFocus() && login->userField()->isEnabled()
               && login->serverField()->isEnabled() && login->connectButton()->isEnabled()
               && login->connectButton()->text() == QStringLiteral("Conectar");
    };

    QVERIFY(type(login->userField(), QStringLiteral("an")));
    QVERIFY(startAttempt());
    brixtest::typeAsPerson(QStringLiteral("a.b"));
    brixtest::settle();
    QVERIFY(formIsTheUsers());
    brixtest::grabToPng(s.app.get(), QStringLiteral("login_background_attempt"));
    QVERIFY(brixtest::waitUntil([&] { return !s.session().autoLoginInProgress(); }));
    QVERIFY(formIsTheUsers());
    brixtest::typeAsPerson(QStringLiteral("ella"));
    // Three pieces typed before, during and after the attempt: "an", "a.b" and "ella" make
    // "ana.bella", and one lost key would break it.
    QCOMPARE(login->userField()->text(), QStringLiteral("ana.bella"));

    // "Conectar" while an attempt runs: the typed address, not the saved one.
    QVERIFY(type(login->userField(), QStringLiteral("ana")));
    QVERIFY(type(login->serverField(), typed.config().baseUrl));
    const size_t savedSignIns = saved.count("/web/session/authenticate");
    QVERIFY(startAttempt());
    QTest::mouseClick(login->connectButton(), Qt::LeftButton);
    // Pressing the button ends the attempt at once. It was still held at the database list, so a
    // further sign-in request at the saved server would mean it had gone on.
    QVERIFY(!s.session().autoLoginInProgress());
    QVERIFY(s.waitForView(View::home));
    QCOMPARE(s.session().rpcClient()->baseUrl(), typed.config().baseUrl);
    QCOMPARE(typed.count("/web/session/authenticate"), size_t(1));
    QCOMPARE(saved.count("/web/session/authenticate"), savedSignIns);
}

void TstLoginScreen::savedPasswordCannotBeRevealed()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.saveConnection(srv.config(), true);
    s.start();
    LoginScreen *login = loginOf(s);
    QVERIFY(login);
    QCOMPARE(login->passwordField()->text(), QStringLiteral("clave"));
    QToolButton *eye = login->passwordVisibilityButton();
    QVERIFY(!eye->isEnabled());
    QCOMPARE(eye->toolTip(), QStringLiteral("Mostrar contraseña"));
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(login->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);

    // The first edit replaces the saved password; what is typed here may be shown.
    QVERIFY(brixtest::clickInto(login->passwordField()->lineEdit()));
    // With the cursor at the end, plain typing would give "clavenueva"; the expected "nueva" shows
    // that the first edit discards the saved text as a whole.
    brixtest::pressKey(Qt::Key_End);
    brixtest::typeAsPerson(QStringLiteral("nueva"));
    QCOMPARE(login->passwordField()->text(), QStringLiteral("nueva"));
    QVERIFY(eye->isEnabled());
    QTest::mouseClick(eye, Qt::LeftButton);
    QVERIFY(login->showPassword());
    QCOMPARE(login->passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
    QCOMPARE(eye->toolTip(), QStringLiteral("Ocultar contraseña"));
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(login->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(eye->toolTip(), QStringLiteral("Mostrar contraseña"));
}

// Enter on a focused switch never flips it (a user pressing Enter to connect would accept bad
// certificates unknowingly): in the form it means "Conectar".
void TstLoginScreen::enterOnASwitchSignsInWithoutFlippingIt()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.saveConnection(srv.config(), true);
    s.start();
    LoginScreen *login = loginOf(s);
    QVERIFY(login);
    BrixalonSwitch *certificates = login->badCertificatesSwitch();
    // Focus is set directly, since a click would flip the switch, and the window may take a moment
    // to grant it.
    certificates->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(certificates->hasFocus(), brixtest::kWaitCeilingMs);
    brixtest::pressKey(Qt::Key_Return);
    QVERIFY(!certificates->isChecked());
    QVERIFY(login->loading());
    QVERIFY(s.waitForView(View::home));
    QVERIFY(!s.session().connectionConfig()->allowBadCertificates);
}

// Supplies main with an application object and runs the slots. The moc file is included below
// because a Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TstLoginScreen)
#include "tst_login_screen.moc"
