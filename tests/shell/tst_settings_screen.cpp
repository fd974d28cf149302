// The settings screen: the connection card, enabling rules, the quantity per scan, the
// local-data actions and the sign-out back to the login screen.
#include "shell_fixture.h"

#include "ui/screens/shell/home_screen.h"
#include "ui/screens/shell/login_screen.h"
#include "ui/screens/shell/settings_screen.h"
#include "ui/update/app_update_settings_card.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/brixalon_tile_grid.h"

#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

using shelltest::ShellApp;
using View = AppBootstrap::View;

// Drives the settings screen with mouse clicks and checks its labels, button states, dialogs and
// the session behind it. Tests that need a signed-in user come in through signedIn, which goes
// from the login view by way of the home tile; others push a SettingsScreen straight onto the page
// stack over the login view, and text rules are checked through static functions with no window.
// Results of a click often come later, so tests wait for a dialog, a snack message or a session
// state before comparing. The declaration here lets a list of quotations serve as a column of test
// data.
Q_DECLARE_METATYPE(std::vector<OfflineQuotation>)

namespace {

// Opens the settings screen from the home screen's tile.
SettingsScreen *openSettings(ShellApp &s)
{
    // Null when home is not showing; the cast at the end also gives null when the click brought up
    // some other page, so callers check the result. The top page is read right after the click, so
    // the tile has to push the screen within the click itself.
    auto *home = s.shown<HomeScreen>();
    if (!home)
        return nullptr;
    QWidget *tile = home->moduleTile(QStringLiteral("Ajustes"));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    return qobject_cast<SettingsScreen *>(s.app->pageStack()->topPage());
}

QString snackText(ShellApp &s) { return BrixalonSnackHost::forWindow(s.app.get())->currentMessage(); }
} // namespace

class TstSettingsScreen : public QObject {
    Q_OBJECT
private:
    // Signs in through the session and leaves the login form out of it. The steps build on one
    // another: the login view shows that the shell has started, await runs until the login task
    // ends, and the home view carries the tile. The default size is wide enough for the four
    // figures in one row.
    static SettingsScreen *signedIn(ShellApp &s, const brixtest::SessionServer &srv, QSize size = {1440, 900})
    {
        s.start(size);
        if (!s.waitForView(View::login))
            return nullptr;
        brixtest::await(s.session().login(srv.config()));
        if (!s.waitForView(View::home))
            return nullptr;
        return openSettings(s);
    }

private slots:
    void formats();
    void withoutSavedConnection();
    void signedInWithServerChosenDatabase();
    void quantityPerScan_data();
    void quantityPerScan();
    void signOutConfirmsAndReturnsToLogin();
    void signOutSaysWhoseQuotationsStayPending_data();
    void signOutSaysWhoseQuotationsStayPending();
    void clearLocalDataAsksFirst();
    void busyDialogIsClosedByItsOwnHandle();
    void uploadReportsUnsentQuotations();
    void uploadPressedWhileAnUploadRuns();
};

void TstSettingsScreen::formats()
{
    // A whole number keeps one decimal, so 12 reads 12.0, while a fraction shows just the digits
    // it needs.
    QCOMPARE(SettingsScreen::quantityText(1), QStringLiteral("1.0"));
    QCOMPARE(SettingsScreen::quantityText(2.5), QStringLiteral("2.5"));
    QCOMPARE(SettingsScreen::quantityText(0.1), QStringLiteral("0.1"));
    QCOMPARE(SettingsScreen::quantityText(12), QStringLiteral("12.0"));
    QCOMPARE(SettingsScreen::_formatLastSync(std::nullopt), QStringLiteral("-"));
    // Day first, and the seconds are cut off, not rounded: 14:07:59 reads 14:07.
    QCOMPARE(SettingsScreen::_formatLastSync(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 59))), QStringLiteral("05/03/2026 14:07"));
    // With an empty reason the sentence ends after the queue note. A count of one takes the
    // singular wording; the checks for 3 below expect the plural and the reason at the end.
    QCOMPARE(SettingsScreen::unsentMessage(1, QString()),
             QStringLiteral("No se pudo enviar 1 cotización pendiente; sigue en la cola para el próximo intento."));
    QVERIFY(
        SettingsScreen::unsentMessage(3, QStringLiteral("Sin conexión")).startsWith(QStringLiteral("No se pudieron enviar 3 ")));
    QVERIFY(
        SettingsScreen::unsentMessage(3, QStringLiteral("Sin conexión")).endsWith(QStringLiteral("Último error: Sin conexión")));
}

void TstSettingsScreen::withoutSavedConnection()
{
    ShellApp s;
    s.start({600, 900});
    QVERIFY(s.waitForView(View::login));
    auto *settings = new SettingsScreen(s.app->states());
    s.app->pageStack()->push(settings);
    // The grid gets its real width from the layout, so the window has to be exposed before columns
    // and height mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(s.app.get()));
    brixtest::settle();
    QCOMPARE(settings->rowValue(QStringLiteral("Servidor")), QStringLiteral("-"));
    QCOMPARE(settings->rowValue(QStringLiteral("Base de datos")), QStringLiteral("-"));
    QCOMPARE(settings->rowValue(QStringLiteral("Usuario")), QStringLiteral("-"));
    QCOMPARE(settings->rowValue(QStringLiteral("Dispositivo")), s.session().deviceId());
    QCOMPARE(settings->rowValue(QStringLiteral("Última sincronización")), QStringLiteral("-"));
    QCOMPARE(settings->bannerTitle(), QStringLiteral("Trabajo local disponible"));
    QCOMPARE(settings->bannerText(), QStringLiteral("Los datos guardados localmente se enviarán al reconectar."));
    // Fetching and uploading are off with no connection and an empty queue, whereas clearing local
    // data and signing out stay possible.
    QVERIFY(!settings->syncButton()->isEnabled());
    QVERIFY(!settings->uploadButton()->isEnabled());
    QVERIFY(settings->clearButton()->isEnabled());
    QVERIFY(settings->logoutButton()->isEnabled());
    QVERIFY(settings->syncProgress()->isHidden());
    QCOMPARE(settings->qtyField()->text(), QStringLiteral("1.0"));
    QCOMPARE(settings->metricValue(QStringLiteral("Productos")), QStringLiteral("0"));
    QCOMPARE(settings->metricValue(QStringLiteral("Pendientes")), QStringLiteral("0"));
    // A narrow card shows the four figures in two rows of two.
    QCOMPARE(settings->metricGrid()->columnCount(), 2);
    // The height is asked for at the grid's present width, as the number of columns follows from
    // the width: two rows come to 2 * 86 + 10 = 182.
    QCOMPARE(settings->metricGrid()->heightForWidth(settings->metricGrid()->width()), 2 * 86 + 10);
}

void TstSettingsScreen::signedInWithServerChosenDatabase()
{
    brixtest::SessionServer srv;
    ShellApp s;
    SettingsScreen *settings = signedIn(s, srv);
    QVERIFY(settings);
    QCOMPARE(settings->appBar()->title(), QStringLiteral("Ajustes"));
    // The update card comes first.
    QVERIFY(settings->updateCard()->y() < settings->banner()->y());
    QCOMPARE(settings->rowValue(QStringLiteral("Servidor")), srv.config().baseUrl);
    // The server chose the database: whatever db holds, it reads "(automática)".
    QVERIFY(!s.session().connectionConfig()->db.isEmpty());
    QCOMPARE(settings->rowValue(QStringLiteral("Base de datos")), QStringLiteral("(automática)"));
    QCOMPARE(settings->rowValue(QStringLiteral("Usuario")), QStringLiteral("ana"));
    QCOMPARE(settings->bannerTitle(), QStringLiteral("Sincronización disponible"));
    QCOMPARE(settings->bannerText(), QStringLiteral("La app puede leer y actualizar datos con BRIXALON."));
    // Signing in may have set off a download of master data that is still running, so the expected
    // state is read from the session instead of being fixed.
    QCOMPARE(settings->syncButton()->isEnabled(), !s.session().syncingMasterData());
    // Nothing pending: nothing to upload.
    QVERIFY(!settings->uploadButton()->isEnabled());
    QCOMPARE(settings->metricGrid()->columnCount(), 4);
    brixtest::settle();
    brixtest::grabToPng(s.app.get(), QStringLiteral("shell_settings"));

    // The server going away turns the banner and the rules.
    srv.server.addFault("res.users/read", standin::Fault::drop().always());
    // The button makes the app ask the server, and the dropped reply turns the session offline.
    // That takes a round trip, hence the wait before the labels are read.
    QTest::mouseClick(settings->checkConnectionButton(), Qt::LeftButton);
    QVERIFY(brixtest::waitUntil([&] { return !s.session().isOnline(); }));
    QCOMPARE(settings->bannerTitle(), QStringLiteral("Trabajo local disponible"));
    QVERIFY(!settings->syncButton()->isEnabled());
    QVERIFY(settings->clearButton()->isEnabled());
}

void TstSettingsScreen::quantityPerScan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("saved"); // 0: refused
    QTest::newRow("zero") << "0" << 0.0;
    QTest::newRow("negative") << "-1" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    // "nan" and "inf" are words that number parsers commonly accept, and 1e400 lies beyond the
    // largest double, about 1.8e308; none of them may end up as a quantity.
    QTest::newRow("nan") << "nan" << 0.0;
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("huge") << "1e400" << 0.0;
    // Comma and point both work as the decimal sign, and blanks around the number are dropped:
    // "2,5" is stored as 2.5.
    QTest::newRow("decimal comma") << "2,5" << 2.5;
    QTest::newRow("decimal point") << " 0.25 " << 0.25;
}

void TstSettingsScreen::quantityPerScan()
{
    QFETCH(QString, text);
    QFETCH(double, saved);
    ShellApp s;
    s.start();
    QVERIFY(s.waitForView(View::login));
    auto *settings = new SettingsScreen(s.app->states());
    s.app->pageStack()->push(settings);
    settings->qtyField()->setText(text);
    QTest::mouseClick(settings->saveQtyButton(), Qt::LeftButton);
    if (saved == 0) {
        QVERIFY(s.waitForDialog());
        QCOMPARE(ShellApp::dialogText(s.dialog()).contains(QStringLiteral("Cantidad por escaneo inválida.")), true);
        QCOMPARE(s.session().qtyPerScan(), 1.0);
    } else {
        QVERIFY(brixtest::waitUntil([&] { return snackText(s) == QStringLiteral("Cantidad por escaneo guardada."); }));
        QCOMPARE(s.session().qtyPerScan(), saved);
        QVERIFY(!s.dialog());
    }
}

void TstSettingsScreen::signOutConfirmsAndReturnsToLogin()
{
    brixtest::SessionServer srv;
    ShellApp s;
    SettingsScreen *settings = signedIn(s, srv);
    QVERIFY(settings);
    // Becomes null when the screen is destroyed. After the confirmed sign-out the plain pointer
    // may dangle, so the end of the page is observed through this one.
    QPointer<SettingsScreen> alive(settings);

    // Cancelling changes nothing.
    QTest::mouseClick(settings->logoutButton(), Qt::LeftButton);
    QVERIFY(s.waitForDialog());
    QVERIFY(ShellApp::dialogText(s.dialog()).contains(QStringLiteral("¿Seguro que deseas cerrar sesión?")));
    QVERIFY(ShellApp::press(s.dialog(), QStringLiteral("Cancelar")));
    brixtest::settle();
    QVERIFY(s.session().session());
    QCOMPARE(s.app->pageStack()->depth(), 2);

    QTest::mouseClick(settings->logoutButton(), Qt::LeftButton);
    QVERIFY(s.waitForDialog());
    QVERIFY(ShellApp::press(s.dialog(), QStringLiteral("Cerrar")));
    QVERIFY(s.waitForView(View::login));
    // The login view can show before the settings page is taken off and deleted, so both are
    // waited for separately.
    QVERIFY(brixtest::waitUntil([&] { return s.app->pageStack()->depth() == 1; }));
    QVERIFY(!s.session().session());
    QVERIFY(s.session().userLoggedOutExplicitly());
    QVERIFY(brixtest::waitUntil([&] { return !alive; }));
    QVERIFY(s.shown<LoginScreen>()->isVisible());
}

void TstSettingsScreen::signOutSaysWhoseQuotationsStayPending_data()
{
    using Json = nlohmann::ordered_json;
    // Builds a quotation from its JSON form. update merges the origin keys into the record; an
    // empty object adds none, which gives a quotation with no known author.
    const auto record = [](const char *status, const Json &origin) {
        Json r = {{"local_id", "OFQ-1-0001"}, {"status", status}, {"partner_id", 7}};
        r.update(origin);
        return OfflineQuotation::fromJson(r);
    };
    // Both authors have uid 2, but on different servers, so grouping by uid alone would merge ana
    // with pedro.
    const Json ana = {{"origin_server", "http://a:8069"}, {"origin_db", "ventas"}, {"origin_uid", 2}, {"origin_login", "ana"}};
    const Json pedro = {{"origin_server", "http://b:8069"}, {"origin_db", "acme"}, {"origin_uid", 2}, {"origin_login", "pedro"}};
    const QString question = QStringLiteral("¿Seguro que deseas cerrar sesión?");
    const QString whose = QStringLiteral("; cada una se enviará cuando su autor vuelva a iniciar sesión en su servidor:");
    QTest::addColumn<std::vector<OfflineQuotation>>("queue");
    QTest::addColumn<QString>("message");
    QTest::newRow("none pending") << std::vector<OfflineQuotation>{record("synced", ana)} << question;
    // Pedro's record is synced, so the count is 1, the wording is singular and pedro is not
    // listed.
    QTest::newRow("one of the user") << std::vector<OfflineQuotation>{record("pending", ana), record("synced", pedro)}
                                     << question + "\n\nQueda 1 cotización local pendiente de enviar" + whose
                                            + "\n• 1: usuario ana en http://a:8069 (base ventas)";
    // Four pending records in three groups, 2 + 1 + 1. The two of pedro stand at the ends of the
    // queue and still share one line, and the lines follow the order in which the authors first
    // appear.
    QTest::newRow("three authors") << std::vector<OfflineQuotation>{record("pending", pedro), record("pending", ana),
                                                                    record("pending", Json::object()), record("pending", pedro)}
                                   << question + "\n\nQuedan 4 cotizaciones locales pendientes de enviar" + whose
                                          + "\n• 2: usuario pedro en http://b:8069 (base acme)"
                                            "\n• 1: usuario ana en http://a:8069 (base ventas)"
                                            "\n• 1: sin autor registrado (la toma el próximo inicio de sesión)";
}

void TstSettingsScreen::signOutSaysWhoseQuotationsStayPending()
{
    QFETCH(std::vector<OfflineQuotation>, queue);
    QFETCH(QString, message);
    QCOMPARE(SettingsScreen::logoutMessage(queue), message);
}

void TstSettingsScreen::clearLocalDataAsksFirst()
{
    brixtest::SessionServer srv;
    ShellApp s;
    SettingsScreen *settings = signedIn(s, srv);
    QVERIFY(settings);
    QTest::mouseClick(settings->clearButton(), Qt::LeftButton);
    QVERIFY(s.waitForDialog());
    QVERIFY(ShellApp::dialogText(s.dialog())
                .contains(QStringLiteral(
                    "Esto eliminará la copia local de productos y clientes y la cola de sincronización. ¿Continuar?")));
    QVERIFY(ShellApp::press(s.dialog(), QStringLiteral("Cancelar")));
    brixtest::settle();
    QVERIFY(!s.dialog());
    QVERIFY(snackText(s).isEmpty());

    QTest::mouseClick(settings->clearButton(), Qt::LeftButton);
    QVERIFY(s.waitForDialog());
    QVERIFY(ShellApp::press(s.dialog(), QStringLiteral("Borrar")));
    QVERIFY(brixtest::waitUntil([&] { return snackText(s) == QStringLiteral("Datos locales borrados."); }));
}

void TstSettingsScreen::busyDialogIsClosedByItsOwnHandle()
{
    brixtest::SessionServer srv;
    ShellApp s;
    SettingsScreen *settings = signedIn(s, srv);
    QVERIFY(settings);
    // The button is off while master data is being downloaded. Waiting also keeps the delay added
    // next for the download this test starts.
    QVERIFY(brixtest::waitUntil([&] { return settings->syncButton()->isEnabled(); }));
    // The download takes a while, and another dialog opens over the busy one meanwhile.
    srv.server.addFault("product.product/search_read", standin::Fault::delay(400).always());
    QTest::mouseClick(settings->syncButton(), Qt::LeftButton);
    // A QPointer, because the overlay may be deleted when it closes; later a null pointer and a
    // hidden overlay both count as closed.
    QPointer<BrixalonModalOverlay> busy = settings->busyDialog();
    QVERIFY(busy && busy->isVisible());
    showInfoDialog(s.app.get(), QStringLiteral("Actualización"), QStringLiteral("Otra ventana"));
    // Closing whatever dialog is on top would hit this one, so it has to survive the end of the
    // download.
    QPointer<BrixalonAlertDialog> other = s.dialog();
    QVERIFY(other);
    // The busy dialog closes when the action ends, the other one stays.
    QVERIFY(brixtest::waitUntil([&] { return !busy || !busy->isVisible(); }));
    QVERIFY(other && other->isVisible());
    QVERIFY(ShellApp::dialogText(other).contains(QStringLiteral("Otra ventana")));
}

namespace {
// One local quotation whose upload the server refuses.
void uploadWithARefusedQuotation(ShellApp &s, brixtest::SessionServer &srv, SettingsScreen *settings)
{
    SalesSessionProvider &session = s.session();
    brixtest::await(session.createOfflineQuotation(1, QStringLiteral("Ferretería Sol")));
    QVERIFY(settings->uploadButton()->isEnabled());
    srv.server.addFault("sale.order/create", standin::Fault::rpcError("odoo.exceptions.UserError", "Cliente bloqueado").always());
    QTest::mouseClick(settings->uploadButton(), Qt::LeftButton);
    QVERIFY(s.waitForDialog());
    const QString text = ShellApp::dialogText(s.dialog());
    QVERIFY2(text.contains(QStringLiteral("No se pudo enviar 1 cotización pendiente")), qPrintable(text));
    QVERIFY(snackText(s) != QStringLiteral("Sincronización completada."));
}
} // namespace

void TstSettingsScreen::uploadReportsUnsentQuotations()
{
    brixtest::SessionServer srv;
    ShellApp s;
    SettingsScreen *settings = signedIn(s, srv);
    QVERIFY(settings);
    uploadWithARefusedQuotation(s, srv, settings);
}

void TstSettingsScreen::uploadPressedWhileAnUploadRuns()
{
    // A running upload whose last record fails notifies twice in one turn as it ends; the
    // press waits for it and then sends what it left.
    brixtest::SessionServer srv;
    ShellApp s;
    SettingsScreen *settings = signedIn(s, srv);
    QVERIFY(settings);
    SalesSessionProvider &session = s.session();
    brixtest::await(session.createOfflineQuotation(1, QStringLiteral("Ferretería Sol")));
    brixtest::await(session.createOfflineQuotation(1, QStringLiteral("Ferretería Luna")));
    // Faults are used up in the order added: the first create request is slowed by this one and
    // then goes through, and the error added next meets the requests after it.
    srv.server.addFault("sale.order/create", standin::Fault::delay(300));
    srv.server.addFault("sale.order/create", standin::Fault::rpcError("odoo.exceptions.UserError", "Cliente bloqueado").always());
    // QCoro tasks start at once and run to their first suspension, so the upload is already in
    // progress on the next line. The task is kept to be awaited later.
    QCoro::Task<void> running = session.syncPendingOfflineQuotations();
    QVERIFY(session.syncingOfflineQuotations());
    QVERIFY(settings->uploadButton()->isEnabled());
    QTest::mouseClick(settings->uploadButton(), Qt::LeftButton);
    QPointer<BrixalonModalOverlay> busy = settings->busyDialog();
    QVERIFY(busy && busy->isVisible());
    // Runs the event loop until the first upload ends; the press then carries on by itself, and
    // its dialog is what the test waits for.
    brixtest::await(std::move(running));
    QVERIFY(s.waitForDialog());
    const QString text = ShellApp::dialogText(s.dialog());
    QVERIFY2(text.contains(QStringLiteral("No se pudo enviar 1 cotización pendiente")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Cliente bloqueado")), qPrintable(text));
    QVERIFY(!busy || !busy->isVisible());
    // The first batch sent one record and failed the other; the press sent the other again.
    QCOMPARE(srv.count("sale.order/create"), size_t(3));
    // Two quotations were created and one was sent; the refused one stays queued.
    QCOMPARE(session.offlinePendingCount(), 1);
}

QTEST_MAIN(TstSettingsScreen)
#include "tst_settings_screen.moc"
