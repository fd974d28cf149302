// The application root and its start-up view against the stand-in server.
#include "shell_fixture.h"

#include "services/device/native_share.h"
#include "services/offline/offline_store.h"
#include "state/calendar_provider.h"
#include "state/local_prefs.h"
#include "state/sales_route_provider.h"
#include "ui/screens/shell/home_screen.h"
#include "ui/screens/shell/login_screen.h"
#include "ui/screens/shell/reconnecting_screen.h"
#include "ui/update/app_update_gate.h"
#include "ui/widgets/brixalon_header_band.h"
#include "ui/widgets/brixalon_spinner.h"
#include "ui/widgets/brixalon_switch.h"
#include "ui/widgets/brixalon_text_field.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>

using shelltest::ShellApp;
using View = AppBootstrap::View;
using Json = nlohmann::ordered_json;

namespace {
// Every view the start-up view changes to from now on.
struct ViewRecorder {
    // Only changes after construction are recorded. The view on show at that moment is left out,
    // so a recorder built under the spinner yields "reconnecting home" without "spinner".
    explicit ViewRecorder(AppBootstrap *bootstrap)
    {
        // The bootstrap is the context object, so the connection ends with it. The lambda writes
        // through this, so the recorder must stay at its address, neither copied nor moved, while
        // views can still change.
        QObject::connect(bootstrap, &AppBootstrap::viewChanged, bootstrap, [this](View v) { views.push_back(v); });
    }
    std::vector<View> views;
};

// Joins the recorded views into one string, so a failed QCOMPARE prints both sequences in readable
// form. For example {View::reconnecting, View::home} gives "reconnecting home", and no views give
// an empty string.
QString viewNames(const std::vector<View> &views)
{
    // Indexed by the integer value of the enum, so the order must match the declaration of
    // AppBootstrap::View. A view added there needs its name here too, or the lookup runs past the
    // array.
    static const char *names[] = {"spinner", "home", "login", "reconnecting"};
    QStringList text;
    for (View v : views)
        text << QString::fromLatin1(names[int(v)]);
    return text.join(QLatin1Char(' '));
}
} // namespace

// Each slot builds its own ShellApp and puts saved connections, store files and server faults in
// place before start(), because the session reads them while starting. Where a SessionServer is
// used it is declared before the app, so the app is destroyed first and the server outlives its
// client.
class TstShellStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartShowsTheLoginScreen();
    void savedConnectionReconnectsThenShowsHome();
    void savedConnectionThatFailsShowsLogin();
    void changeCredentialsWhileReconnecting();
    void afterExplicitSignOutShowsLogin();
    void localCopyShowsHomeAtOnce();
    void damagedQueueIsAnnouncedAtStartUp();
    void damagedProductsKeepTheRestWithinReach();
    void otherServersCopyIsWithheldAndAnnounced();
    void clickOnBackgroundEndsEditing();
    void stateObjectsAreBoundToTheSession();
};

void TstShellStartup::firstStartShowsTheLoginScreen()
{
    ShellApp s;
    s.start();
    QVERIFY(s.waitForView(View::login));
    auto *login = s.shown<LoginScreen>();
    QVERIFY(login);
    QVERIFY(!s.session().connectionConfig());
    // Without a saved connection the database is asked for.
    QVERIFY(login->manualDb());
    QVERIFY(login->databaseField()->isVisible());
    QCOMPARE(login->header()->subtitle(), QStringLiteral("Ventas conectadas a BRIXALON"));
    // The frame: the update gate around the start-up view as the one page of the stack.
    QCOMPARE(s.app->pageStack()->depth(), 1);
    QCOMPARE(s.app->updateGate()->child(), s.bootstrap());
    QCOMPARE(s.app->windowTitle(), QStringLiteral("BRIXALON Ventas"));
    brixtest::settle();
    brixtest::grabToPng(s.app.get(), QStringLiteral("shell_login"));
}

void TstShellStartup::savedConnectionReconnectsThenShowsHome()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.saveConnection(srv.config());
    // Holding back the authenticate answer keeps the reconnecting view up long enough to be
    // inspected and photographed. Without the delay home could replace it before the checks run.
    srv.server.addFault("/web/session/authenticate", standin::Fault::delay(500));
    s.start({1440, 900}, 250);
    // The start-up load is still reading the saved password: only the spinner shows.
    QCOMPARE(s.view(), View::spinner);
    // The search starts at the current page, so a spinner elsewhere in the window would not
    // satisfy the check.
    auto *spinner = s.bootstrap()->currentWidget()->findChild<BrixalonSpinner *>();
    QVERIFY(spinner && spinner->isVisible() && spinner->isAnimating());

    // Built after the spinner check and before the first wait, so both later changes are caught.
    // The final comparison then also shows that login did not appear in between.
    ViewRecorder recorder(s.bootstrap());
    QVERIFY(s.waitForView(View::reconnecting));
    auto *reconnecting = s.shown<ReconnectingScreen>();
    QVERIFY(reconnecting);
    QCOMPARE(reconnecting->serverUrl(), srv.config().baseUrl);
    QCOMPARE(reconnecting->findChild<QLabel *>(QStringLiteral("reconnectingDetail"))->text(),
             QStringLiteral("Usando los datos de acceso guardados para ") + srv.config().baseUrl + QStringLiteral("."));
    brixtest::settle();
    brixtest::grabToPng(s.app.get(), QStringLiteral("shell_reconnecting"));

    QVERIFY(s.waitForView(View::home));
    // Home can also be shown without a session, as localCopyShowsHomeAtOnce relies on, so the
    // sign-in itself is checked separately.
    QVERIFY(s.session().session());
    QCOMPARE(viewNames(recorder.views), QStringLiteral("reconnecting home"));
}

void TstShellStartup::savedConnectionThatFailsShowsLogin()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.saveConnection(srv.config());
    // The fault stays in force for repeated requests, so a second attempt could not succeed and
    // lead to home.
    srv.server.addFault("/web/session/authenticate", standin::Fault::drop().always());
    s.start({1440, 900}, 100);
    ViewRecorder recorder(s.bootstrap());
    QVERIFY(s.waitForView(View::login));
    // The whole path is compared, not just its end: one pass through reconnecting and then login,
    // with no return to an earlier view.
    QCOMPARE(viewNames(recorder.views), QStringLiteral("reconnecting login"));
    // The form holds the saved connection; nothing was shown as an error.
    auto *login = s.shown<LoginScreen>();
    QCOMPARE(login->serverField()->text(), srv.config().baseUrl);
    QCOMPARE(login->userField()->text(), QStringLiteral("ana"));
    QVERIFY(!s.dialog());
}

void TstShellStartup::changeCredentialsWhileReconnecting()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.saveConnection(srv.config());
    // The delay sits on the database list rather than on authenticate. The automatic attempt is
    // thus held up before it signs in, which lets the request count at the end tell whether it
    // went on after being cancelled.
    srv.server.addFault("/web/database/list", standin::Fault::delay(1500));
    // Taken before start(), so that an authenticate request from the automatic attempt would be
    // counted as well as the user's own.
    const size_t before = srv.count("/web/session/authenticate");
    s.start();
    QVERIFY(s.waitForView(View::reconnecting));
    QTest::mouseClick(s.shown<ReconnectingScreen>()->changeCredentialsButton(), Qt::LeftButton);
    // Nothing waits between the click and this check, so the change to the login view must happen
    // within the click itself.
    QCOMPARE(s.view(), View::login);
    QVERIFY(s.bootstrap()->changeCredentialsChosen());

    // The automatic attempt is cancelled: the form is editable at once.
    QVERIFY(!s.session().autoLoginInProgress());
    auto *login = s.shown<LoginScreen>();
    QVERIFY(!login->busy());
    QCOMPARE(login->connectButton()->text(), QStringLiteral("Conectar"));
    QVERIFY(login->connectButton()->isEnabled());
    QVERIFY(login->serverField()->isEnabled());
    QVERIFY(login->passwordField()->isEnabled());
    QVERIFY(login->manualDbSwitch()->isEnabled());

    // The user's sign-in runs by itself and the cancelled attempt never signs in.
    QMetaObject::invokeMethod(login->passwordField()->lineEdit(), "returnPressed");
    // The signal is emitted directly, as pressing Enter would do, and the test types no password,
    // so the form works with what it already holds. busy() must be true before the event loop gets
    // another turn.
    QVERIFY(login->busy());
    QVERIFY(s.waitForView(View::home));
    // Exactly one more request is the user's sign-in. Had the cancelled attempt also gone through,
    // the count would be before + 2.
    QCOMPARE(srv.count("/web/session/authenticate"), before + 1);
}

void TstShellStartup::afterExplicitSignOutShowsLogin()
{
    brixtest::SessionServer srv;
    ShellApp s;
    // The second argument saves the connection as one the user has signed out of, which
    // userLoggedOutExplicitly() confirms below.
    s.saveConnection(srv.config(), true);
    const size_t before = srv.count("/web/session/authenticate");
    s.start();
    QVERIFY(s.waitForView(View::login));
    // The login view alone proves little, since an unwanted automatic sign-in could start a moment
    // later. The pause gives it time to show up in the view or in the request count.
    brixtest::quietFor(100);
    QCOMPARE(s.view(), View::login);
    QVERIFY(s.session().userLoggedOutExplicitly());
    // Signing out keeps the saved connection: it still fills in the form, but it must not trigger
    // a sign-in.
    QVERIFY(s.session().connectionConfig());
    QCOMPARE(srv.count("/web/session/authenticate"), before);
    QCOMPARE(s.shown<LoginScreen>()->serverField()->text(), srv.config().baseUrl);
}

void TstShellStartup::localCopyShowsHomeAtOnce()
{
    brixtest::SessionServer srv;
    ShellApp s;
    s.saveConnection(srv.config());
    // The store is opened on the application's own files directory and filled before start(), so
    // the session finds the copy when it initializes.
    const OfflineStore store = OfflineStore::open(NativeShare::appFilesDirPath());
    store.writeProducts(OfflineRows::fromObjects({Json{{"id", 1}, {"name", "Tornillo"}, {"default_code", "T-1"}}}));
    store.writePartners(OfflineRows::fromObjects({Json{{"id", 7}, {"name", "Ferretería Sol"}}}));
    // With the sign-in held back, home can only come from the local copy. A quick answer would
    // make the two cases look alike.
    srv.server.addFault("/web/session/authenticate", standin::Fault::delay(800));
    s.start();
    QVERIFY(brixtest::waitUntil([&] { return s.session().initialized(); }));
    QVERIFY(!s.session().offlineProducts().isEmpty());
    // The start-up view follows the session's notification on its next turn of the event loop.
    QVERIFY(brixtest::waitUntil([&] { return s.view() == View::home; }));
    // Started only once home is on show, so the list must stay empty. It catches a detour such as
    // home, reconnecting, home, which comparing the final view would miss.
    ViewRecorder recorder(s.bootstrap());
    // Shows that home was reached while the sign-in was still running, not as its result.
    QVERIFY(s.session().autoLoginInProgress());
    QVERIFY(brixtest::waitUntil([&] { return bool(s.session().session()); }));
    QCOMPARE(s.view(), View::home);
    QVERIFY(recorder.views.empty());
}

void TstShellStartup::damagedQueueIsAnnouncedAtStartUp()
{
    ShellApp s;
    const OfflineStore store = OfflineStore::open(NativeShare::appFilesDirPath());
    // Written past the store's own methods, because the text has to break off in the middle: three
    // complete entries and a fourth cut inside its second key.
    QFile file(store.quotesFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"([{"local_id":"OFQ-1","status":"pending"},{"local_id":"OFQ-2","status":"pending"},)"
               R"({"local_id":"OFQ-3","status":"pending"},{"local_id":"OFQ-4","lin)");
    file.close();
    s.start();
    QVERIFY(brixtest::waitUntil([&] { return s.session().initialized(); }));
    // OFQ-1 to OFQ-3 are kept and the incomplete OFQ-4 is dropped, so both the queue and the
    // recovery report count 3.
    QCOMPARE(s.session().offlineQuotations().size(), std::size_t(3));
    const auto &recovery = s.session().offlineQueueRecovery();
    QVERIFY(recovery.has_value());
    QCOMPARE(recovery->recovered, qsizetype(3));
    // Declared outside the lambda so that the label found by the last poll is still at hand after
    // the wait.
    QLabel *message = nullptr;
    QVERIFY(brixtest::waitUntil([&] {
        message = s.bootstrap()->window()->findChild<QLabel *>(QStringLiteral("dialogMessage"));
        return message != nullptr;
    }));
    QVERIFY2(message->text().contains(QStringLiteral("3 cotizaciones")), qPrintable(message->text()));
    // The dialog shows the path in the platform's notation, so the expected path is converted the
    // same way. On Windows this turns slashes into backslashes.
    QVERIFY(message->text().contains(QDir::toNativeSeparators(recovery->damagedCopy)));
}

void TstShellStartup::damagedProductsKeepTheRestWithinReach()
{
    // Offline, a products.json cut short reads as no products; the customers and the queue
    // stay within reach and the user is told why the products are gone.
    brixtest::SessionServer srv;
    ShellApp s;
    s.saveConnection(srv.config());
    // Stopped only after its configuration was saved: the stored address is a real one, but
    // nothing answers there any more.
    srv.server.stop();
    const OfflineStore store = OfflineStore::open(NativeShare::appFilesDirPath());
    std::vector<Json> products;
    for (int i = 1; i <= 20; ++i)
        products.push_back(Json{{"id", i}, {"name", "Producto " + std::to_string(i)}});
    // Serialized as the store's rows are, then shortened by 100 bytes, which leaves JSON without
    // its end. Twenty products make the text longer than that, so a partial file remains rather
    // than an empty one.
    const QByteArray document = OfflineRows::fromObjects(products).toDocument();
    QFile file(store.productsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(document.left(document.size() - 100));
    file.close();
    // Customers and queue go through the store and are therefore complete, which confines the
    // damage to the products file. The queued quotation refers to the same customer, id 7.
    store.writePartners(OfflineRows::fromObjects({Json{{"id", 7}, {"name", "Ferretería Sol"}}}));
    store.writeOfflineQuotes({OfflineQuotation::fromJson(Json{{"local_id", "OFQ-1-0001"},
                                                              {"status", "pending"},
                                                              {"partner_id", 7},
                                                              {"partner_name", "Ferretería Sol"},
                                                              {"lines", Json::array()}})});
    s.start();
    QVERIFY(brixtest::waitUntil([&] { return s.session().initialized(); }));
    QVERIFY(s.session().offlineProducts().isEmpty());
    // An empty product list could also mean that there never was a copy, so the damage flag is
    // checked as well.
    QVERIFY(s.session().offlineProductsDamaged());
    QVERIFY(brixtest::waitUntil([&] { return s.view() == View::home; }));
    QLabel *message = nullptr;
    QVERIFY(brixtest::waitUntil([&] {
        message = s.bootstrap()->window()->findChild<QLabel *>(QStringLiteral("dialogMessage"));
        return message != nullptr;
    }));
    QCOMPARE(message->text(), QStringLiteral("La copia local de productos está dañada; se descargará de nuevo al conectar."));
    // The one queued quotation has the status "pending", so it appears both in this count and in
    // the list below.
    QCOMPARE(s.session().offlinePendingCount(), 1);
    QCOMPARE(s.session().offlineQuotationsView().size(), std::size_t(1));
    QCOMPARE(s.session().offlinePartners().size(), qsizetype(1));
}

void TstShellStartup::otherServersCopyIsWithheldAndAnnounced()
{
    // The copy came from another server than the last sign-in's: offline it is not used, and
    // the user is told.
    brixtest::SessionServer srv;
    ShellApp s;
    s.saveConnection(srv.config());
    srv.server.stop();
    const OfflineStore store = OfflineStore::open(NativeShare::appFilesDirPath());
    store.writeProducts(OfflineRows::fromObjects({Json{{"id", 1}, {"name", "Cemento gris 25 kg"}}}));
    store.writePartners(OfflineRows::fromObjects({Json{{"id", 7}, {"name", "Ferretería Sol"}}}));
    // The copy and the last sign-in both name the database "ventas", so between server and
    // database only the server address differs, and that must be enough to withhold the copy.
    store.writeMeta(
        Json{{"last_sync", "2026-03-01T18:00:00.000"}, {"origin_server", "http://otro.example:8069"}, {"origin_db", "ventas"}});
    const Json lastSignIn = {{"server", srv.server.baseUrl()}, {"db", "ventas"}, {"uid", srv.uid}, {"login", "ana"}};
    detail::LocalPrefs::open().setString("brixalon_sales_last_sign_in", QString::fromStdString(lastSignIn.dump()));
    s.start();
    QVERIFY(brixtest::waitUntil([&] { return s.session().initialized(); }));
    QVERIFY(s.session().offlineCopyWithheld());
    QVERIFY(!s.session().canWorkOffline());
    // Ferretería Sol is in the store, so an empty list here means that the copy was held back, not
    // that it was missing.
    QVERIFY(s.session().offlinePartners().isEmpty());
    QLabel *message = nullptr;
    QVERIFY(brixtest::waitUntil([&] {
        message = s.bootstrap()->window()->findChild<QLabel *>(QStringLiteral("dialogMessage"));
        return message != nullptr;
    }));
    QCOMPARE(message->text(), QStringLiteral("La copia local es de otro servidor; se descargará de nuevo."));
}

void TstShellStartup::clickOnBackgroundEndsEditing()
{
    ShellApp s;
    s.start();
    QVERIFY(s.waitForView(View::login));
    auto *login = s.shown<LoginScreen>();
    QLineEdit *edit = login->userField()->lineEdit();
    edit->setFocus();
    // Without this check the last one would pass even if the field had never received the focus.
    QVERIFY(edit->hasFocus());
    // The empty page beside the centred form.
    QTest::mouseClick(login, Qt::LeftButton, {}, QPoint(40, s.app->height() - 40));
    // By default a click on a Qt widget that takes no focus leaves the focus where it was, so the
    // field loses it only if the background click is acted upon.
    QVERIFY(!edit->hasFocus());
}

void TstShellStartup::stateObjectsAreBoundToTheSession()
{
    ShellApp s;
    s.start();
    // Both pointers are kept in order to compare identities later: a provider rebuilt on a
    // notification would have a different address.
    SalesRouteProvider *routes = s.app->routeProvider();
    CalendarProvider *calendar = s.app->calendarProvider();
    QCOMPARE(routes->sessionProvider(), &s.session());
    QCOMPARE(calendar->sessionProvider(), &s.session());
    QCOMPARE(&routes->session(), &s.session());
    // The same instances after further notifications.
    brixtest::await(s.session().setQtyPerScan(3));
    QCOMPARE(s.app->routeProvider(), routes);
    QCOMPARE(s.app->calendarProvider(), calendar);

    // The list holds plain QObject pointers so that one loop serves both classes, and qobject_cast
    // finds the right session() to call.
    for (QObject *unbound : std::initializer_list<QObject *>{new CalendarProvider, new SalesRouteProvider}) {
        QString message;
        try {
            if (auto *c = qobject_cast<CalendarProvider *>(unbound))
                c->session();
            else
                qobject_cast<SalesRouteProvider *>(unbound)->session();
        } catch (const std::logic_error &e) {
            message = QString::fromUtf8(e.what());
        }
        // The message starts out empty, so a provider that returns instead of throwing fails here
        // too.
        QCOMPARE(message, QStringLiteral("SalesSessionProvider no inicializado"));
        delete unbound;
    }
}

// Q_OBJECT is used in a .cpp file, so its .moc must be included below, after the class, or the
// test has no meta-object to link with.
QTEST_MAIN(TstShellStartup)
#include "tst_shell_startup.moc"
