// The customer within a route on real widgets against the stand-in: tiles, the offline state,
// visits with quotations and positions, coordinates and the page's result, credit and
// purchase suggestions.
#include "route_screens.h"

#include "ui/screens/quotations/editor/offline_quote_detail_screen.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/screens/routes/sales_route_customer_detail_screen.h"
#include "ui/widgets/brixalon_modal_overlay.h"
#include "ui/widgets/brixalon_text_field.h"

#include <QPointer>
#include <QToolButton>

using routetest::Json;
using routetest::Screens;

namespace {

// The visible tiles of the actions card, "caption" or "caption (off)".
QStringList tiles(QWidget *screen)
{
    QStringList out;
    // isVisibleTo(screen) asks whether a tile would show if the page did, so the answer does not
    // depend on the window being on screen. A hidden tile is left out, while a disabled one stays
    // in with its suffix.
    for (QToolButton *tile : screen->findChildren<QToolButton *>(QStringLiteral("actionTile")))
        if (tile->isVisibleTo(screen))
            out << tile->text() + (tile->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return out;
}

// Takes the bare caption, without the " (off)" that tiles() appends, and finds disabled tiles as
// well. The result is null when no visible tile has the caption, and the callers here click it
// unchecked, so the caption must be showing.
QToolButton *tile(QWidget *screen, const QString &caption)
{
    for (QToolButton *t : screen->findChildren<QToolButton *>(QStringLiteral("actionTile")))
        if (t->isVisibleTo(screen) && t->text() == caption)
            return t;
    return nullptr;
}

// Compared with tiles() as whole lists, so order, missing tiles and the " (off)" suffix all count.
// A customer with coordinates has no "Establecer ubicación" or "Geolocalizar" tile.
const QStringList kWithCoords{"Cómo llegar", "Ver ubicación", "Registrar visita", "Visita + Cotización", "Crear cotización"};
const QStringList kWithoutCoords{"Cómo llegar (off)", "Ver ubicación (off)",  "Registrar visita", "Visita + Cotización",
                                 "Crear cotización",  "Establecer ubicación", "Geolocalizar"};

// A suggestion row of "Último facturado" (qty, price) or "Top compras" (qty_total, last price).
Json lastRow(double qty, double price = 12.5)
{
    return Json{{"product_name", "Cemento"},
                {"currency_symbol", "L"},
                {"invoice_date", "2026-02-20"},
                {"qty", qty},
                {"price_unit", price}};
}
Json topRow(double qty)
{
    return Json{{"product_name", "Varilla"},
                {"currency_symbol", "L"},
                {"last_date", "2026-02-21"},
                {"qty_total", qty},
                {"last_price_unit", 12.5}};
}

} // namespace

// The tests build a new Page for each data row, so server records, faults and the installed
// position source do not carry over from one row to the next.
class TstRouteCustomerScreen : public QObject {
    Q_OBJECT

    // A customer planned on Ana's route today (at the position, or none at 0, 0), signed in.
    // The page shows its tiles and neither card is loading.
    static bool settled(QWidget *page)
    {
        // A loading bar that exists but is hidden does not count as loading, so a card may keep
        // its bar after its answer came.
        for (QWidget *bar : page->findChildren<QWidget *>(QStringLiteral("cardLoading")))
            if (bar->isVisibleTo(page))
                return false;
        // Without this check a page that has drawn nothing yet, and so has no loading bar either,
        // would pass as settled.
        return !tiles(page).isEmpty();
    }

    // One signed-in world with one planned stop. A test prepares answers, faults and the position
    // source between building this and calling open(), because the page starts its requests as it
    // opens.
    struct Page {
        explicit Page(double latitude = 0, double longitude = 0, bool products = false)
        {
            // At 0, 0 the customer counts as having no coordinates, which is what the default
            // arguments give.
            customer = s.w.partner("Abarrotes Ana", latitude, longitude);
            s.w.plan(s.w.anaRoute, customer);
            // The product has to be on the server before sign-in: createQuotation expects
            // hasOfflineData() to equal this flag as soon as the Page is built.
            if (products)
                s.w.srv.server.createRecord("product.product", Json{{"name", "Cemento"}, {"lst_price", 10.0}, {"sale_ok", true}});
            s.w.signIn();
            // plan() puts the line on "mon" and kToday is a Monday, so the plan holds this stop.
            // With another weekday the list would be empty and front() undefined.
            stop = brixtest::await(s.w.routes->routePlan(s.w.anaRoute)).planned.front();
            // Loading the plan made calls of its own; clearing the log lets the tests count from
            // zero what the page sends.
            s.w.srv.server.clearLog();
        }

        // Replaces a customer method with a fixed answer. The value is captured by copy, so the
        // caller's Json may go away. Register it before open(), since the cards ask while the page
        // is loading.
        void answer(const char *method, Json value)
        {
            s.w.srv.server.registerMethod("res.partner", method, [value](const standin::CallRequest &) { return value; });
        }

        // Opens the page on `stop` (the planned one unless given); `result` gets what it pops.
        SalesRouteCustomerDetailScreen *open(std::optional<RoutePlanStop> shown = std::nullopt)
        {
            // The task is kept, not awaited, because it ends when the page is popped. The next
            // line reads the page back from the stack, so the push must be done by the time
            // pushForResult returns.
            result.emplace(
                s.stack->pushForResult<bool>(new SalesRouteCustomerDetailScreen(s.states(), s.w.anaRoute, shown.value_or(stop))));
            auto *page = qobject_cast<SalesRouteCustomerDetailScreen *>(s.stack->topPage());
            // The outcome of the wait is ignored: if the page does not settle in time it is
            // returned as it is, and the caller's own checks have to fail on it.
            brixtest::waitUntil([&] { return settled(page); });
            return page;
        }

        // Taps the visit tile and saves the dialog with `type` and `note`.
        bool visit(QWidget *page, const QString &caption, const char *type, const QString &note = {})
        {
            // click() does nothing on a disabled tile, so the dialog would not open and the helper
            // would return false after its wait. True says that the save button was clicked, not
            // that the visit was registered; callers wait for the snack or the dialog's message.
            tile(page, caption)->click();
            return routetest::saveVisitDialog(s, type, note);
        }

        // Members are destroyed in reverse order, so the pending task in `result` goes before the
        // screens and the world it belongs to. Keep `s` first.
        Screens s;
        int customer = 0;
        RoutePlanStop stop;
        // Holds a value after open(). The outer optional is for "not opened yet", the inner one
        // for a page popped without a result.
        std::optional<QCoro::Task<std::optional<bool>>> result;
    };

private Q_SLOTS:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void tilesFollowTheCoordinates_data()
    {
        // The columns are Json and not double so that a row can send a coordinate as text.
        QTest::addColumn<Json>("latitude");
        QTest::addColumn<Json>("longitude");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("geolocated");
        QTest::newRow("with coordinates") << Json(14.0818) << Json(-87.2068) << kWithCoords
                                          << QStringList{"Geolocalizado: 14.081800, -87.206800"};
        QTest::newRow("at 0, 0") << Json(0) << Json(0) << kWithoutCoords << QStringList{};
        // Numbers in text form are not read as a position: "14.1" and "-87.2" give the same tiles
        // as 0, 0.
        QTest::newRow("coordinates as text") << Json("14.1") << Json("-87.2") << kWithoutCoords << QStringList{};
    }
    void tilesFollowTheCoordinates()
    {
        QFETCH(Json, latitude);
        QFETCH(Json, longitude);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, geolocated);
        Page p;
        // Starts from the planned stop's own data and swaps just the coordinates, so the rest
        // stays as the server sent it. The customer's record on the server keeps 0, 0.
        Json raw = p.stop.raw;
        raw["partner_latitude"] = latitude;
        raw["partner_longitude"] = longitude;
        auto *page = p.open(RoutePlanStop::fromJson(raw));
        QCOMPARE(tiles(page), shown);
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("geolocated")), geolocated);
        // The notice about missing coordinates and the "Geolocalizado" label exclude each other,
        // and one of the two must be there.
        QCOMPARE(page->findChild<QWidget *>(QStringLiteral("customerNoCoords")) != nullptr, geolocated.isEmpty());
        QVERIFY(routetest::labelTexts(page, QStringLiteral("offlineNote")).isEmpty());
        // The text row looks like the 0, 0 row and would take its picture under the same name.
        if (QTest::currentDataTag() != QByteArray("coordinates as text"))
            p.s.shot(geolocated.isEmpty() ? QStringLiteral("route_customer_no_coords") : QStringLiteral("route_customer_coords"));
    }

    void offlineThenTheConnectionReturns()
    {
        Page p;
        // One row of history is enough for a "productDetail" label to appear later, which is the
        // sign that the card has loaded.
        p.answer("mobile_get_purchase_suggestions", Json{{"last_products", Json::array({lastRow(3)})}});
        // Before open(), so the page is built in the offline state. goOffline() also clears the
        // faults and the log: the server answers again, but the session object goes on reporting
        // offline until its next check.
        p.s.goOffline();
        auto *page = p.open();
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("creditCard")) == nullptr);
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("suggestionsNote")),
                 QStringList{"Requiere conexión para consultar historial de compras."});
        // Creating a quotation is the one action that stays enabled offline. The first two tiles
        // would be off anyway, since this customer has no coordinates.
        QCOMPARE(tiles(page),
                 (QStringList{"Cómo llegar (off)", "Ver ubicación (off)", "Registrar visita (off)", "Visita + Cotización (off)",
                              "Crear cotización", "Establecer ubicación (off)", "Geolocalizar (off)"}));
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("offlineNote")),
                 QStringList{"Registrar visita y geolocalizar requieren conexión."});
        QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("suggestionsRefresh"))->isEnabled());
        // The server is answering by now, so a call would have been logged. Zero means the page
        // did not ask, not that its calls failed.
        QCOMPARE(p.s.count("res.partner/mobile_get_purchase_suggestions"), size_t(0));
        QCOMPARE(p.s.count("res.partner/mobile_get_credit_profile"), size_t(0));
        p.s.shot(QStringLiteral("route_customer_offline"));

        // The cards skipped offline load once the connection is back.
        p.s.goOnline();
        QVERIFY(brixtest::waitUntil([&] { return !routetest::labelTexts(page, QStringLiteral("productDetail")).isEmpty(); }));
        QVERIFY(brixtest::waitUntil([&] { return !routetest::labelTexts(page, QStringLiteral("creditCaption")).isEmpty(); }));
        QCOMPARE(tiles(page), kWithoutCoords);
        QVERIFY(routetest::labelTexts(page, QStringLiteral("offlineNote")).isEmpty());
        QVERIFY(page->findChild<QToolButton *>(QStringLiteral("suggestionsRefresh"))->isEnabled());
        // Exactly one call each: coming back online must not load a card twice.
        QCOMPARE(p.s.count("res.partner/mobile_get_purchase_suggestions"), size_t(1));
        QCOMPARE(p.s.count("res.partner/mobile_get_credit_profile"), size_t(1));
    }

    void aQuotationOfAFailedCheckInIsCarriedByTheRetry()
    {
        // The customer has coordinates but the position source still has no fix, which is enough
        // here because a "phone" visit does not need one.
        Page p(14.0818, -87.2068);
        auto *page = p.open();
        // The fault is not marked always(), and the second visit succeeds without clearFaults() in
        // between, so it is used up by the first check-in.
        p.s.w.srv.server.addFault("brixalon.sales.route/mobile_checkin",
                                  standin::Fault::rpcError("odoo.exceptions.UserError", "Ruta cerrada."));
        QVERIFY(p.visit(page, QStringLiteral("Visita + Cotización"), "phone", QStringLiteral("  ")));
        // The dialog stays with what was typed and says why.
        QVERIFY(brixtest::waitUntil([&] {
            return p.s.dialog()
                   && routetest::labelTexts(p.s.dialog(), QStringLiteral("visitLocation"))
                          == QStringList{"No se pudo registrar la visita: Ruta cerrada."};
        }));
        // The blanks stay in the field as typed; they are dropped just in what is sent.
        QCOMPARE(p.s.dialog()->findChild<QPlainTextEdit *>(QStringLiteral("Nota"))->toPlainText(), QStringLiteral("  "));
        QVERIFY(p.s.dialog()->findChild<QPushButton *>(QStringLiteral("visitSave"))->isEnabled());
        QCOMPARE(p.s.stack->topPage(), page);
        // The quotation is created before the check-in, so it exists although the visit failed.
        // This list is a snapshot, and the retry below is compared with its id.
        const auto orders = p.s.w.srv.server.records("sale.order");
        QCOMPARE(orders.size(), size_t(1));
        const Json failed = p.s.w.lastArgs("brixalon.sales.route/mobile_checkin");
        // By position, the check-in's arguments include the visit type at 2, latitude at 3,
        // longitude at 4, the note at 6, the quotation at 7 and the plan line at 8. j() turns both
        // sides into text, so 5 and "5" would differ.
        QCOMPARE(routetest::j(failed[7]), routetest::j(orders.front()["id"]));
        QVERIFY(failed[6].is_null()); // a note of blanks is none
        // Cancelling closes the dialog but must not make the page forget the quotation it already
        // created.
        QVERIFY(Screens::press(p.s.dialog(), QStringLiteral("Cancelar")));
        QVERIFY(brixtest::waitUntil([&] { return p.s.dialog() == nullptr; }));

        QVERIFY(p.visit(page, QStringLiteral("Visita + Cotización"), "phone", QStringLiteral(" acordó pedido ")));
        QVERIFY(p.s.snacks.waitForShown(QStringLiteral("Visita registrada.")));
        QVERIFY(brixtest::waitUntil([&] { return qobject_cast<QuoteDetailScreen *>(p.s.stack->topPage()) != nullptr; }));
        // Still one order: the retry reuses the first quotation. A page that created another on
        // each attempt would leave two here.
        QCOMPARE(p.s.w.srv.server.records("sale.order").size(), size_t(1));
        const Json args = p.s.w.lastArgs("brixalon.sales.route/mobile_checkin");
        QCOMPARE(routetest::j(args[2]), routetest::j(Json("phone")));
        // The note is sent trimmed, where " acordó pedido " was typed.
        QCOMPARE(routetest::j(args[6]), routetest::j(Json("acordó pedido")));
        QCOMPARE(routetest::j(args[7]), routetest::j(orders.front()["id"]));
        QCOMPARE(routetest::j(args[8]), routetest::j(p.stop.raw["line_id"]));
        QCOMPARE(p.s.count("brixalon.sales.route/mobile_checkin"), size_t(2));
    }

    void inPersonVisits_data()
    {
        QTest::addColumn<bool>("fix");
        QTest::newRow("no fix") << false;
        QTest::newRow("replayed fix") << true;
    }
    void inPersonVisits()
    {
        QFETCH(bool, fix);
        Page p(14.0818, -87.2068);
        // Has to come after the Page is built, because the Screens constructor installs the source
        // without a fix and would replace this one.
        if (fix)
            RoutePositionSource::installForScreens(brixtest::nmeaReplaySource(14.0818, -87.2068));
        auto *page = p.open();
        // Drops the calls the page made while opening, so the zero counts below cover the visit
        // alone.
        p.s.w.srv.server.clearLog();
        QVERIFY(p.visit(page, QStringLiteral("Registrar visita"), "in_person", QStringLiteral("Cerrado")));
        if (!fix) {
            // The dialog stays with the note, saying why.
            QVERIFY(brixtest::waitUntil([&] {
                return p.s.dialog()
                       && routetest::labelTexts(p.s.dialog(), QStringLiteral("visitLocation"))
                              == QStringList{"No se pudo obtener la ubicación. Activa el GPS y otorga el permiso para "
                                             "registrar la visita presencial."};
            }));
            QCOMPARE(p.s.dialog()->findChild<QPlainTextEdit *>(QStringLiteral("Nota"))->toPlainText(), QStringLiteral("Cerrado"));
            // No request of any kind: the position is sought first, and without it nothing reaches
            // the server.
            QCOMPARE(p.s.w.srv.server.requests().size(), size_t(0));
            QVERIFY(Screens::press(p.s.dialog(), QStringLiteral("Cancelar")));
            QVERIFY(brixtest::waitUntil([&] { return p.s.dialog() == nullptr; }));
            QCOMPARE(p.s.w.srv.server.requests().size(), size_t(0));
            return;
        }
        QVERIFY(p.s.snacks.waitForShown(QStringLiteral("Visita registrada.")));
        const Json args = p.s.w.lastArgs("brixalon.sales.route/mobile_checkin");
        QCOMPARE(routetest::j(args[2]), routetest::j(Json("in_person")));
        // The fix comes through a replay, so it is compared with a tolerance of 0.00001 degrees,
        // about a metre of latitude. The next line adds 87.2068 because the longitude is negative:
        // -87.2068 + 87.2068 is 0.
        QVERIFY(qAbs(args[3].get<double>() - 14.0818) < 1e-5);
        QVERIFY(qAbs(args[4].get<double>() + 87.2068) < 1e-5);
        // A plain visit carries no quotation id, and the check below confirms that no order was
        // created along the way.
        QVERIFY(args[7].is_null());
        QCOMPARE(p.s.w.srv.server.records("sale.order").size(), size_t(0));
    }

    // Each row pairs something done on the page with a way to leave it. The result tells the
    // caller whether coordinates changed, so a registered visit alone still gives false.
    void leavingSaysWhetherCoordinatesWereSaved_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("back");
        QTest::addColumn<bool>("changed");
        QTest::newRow("after a visit, Esc") << QStringLiteral("visit") << QStringLiteral("esc") << false;
        QTest::newRow("geolocated, title-bar back") << QStringLiteral("geolocate") << QStringLiteral("bar") << true;
        QTest::newRow("geolocate without a fix, Alt+Left") << QStringLiteral("no fix") << QStringLiteral("alt+left") << false;
        QTest::newRow("set on the map page, Esc") << QStringLiteral("map") << QStringLiteral("esc") << true;
    }
    void leavingSaysWhetherCoordinatesWereSaved()
    {
        QFETCH(QString, action);
        QFETCH(QString, back);
        QFETCH(bool, changed);
        Page p;
        // The other rows keep the source without a fix: the map row types its point, and an
        // "other" visit needs no position.
        if (action == QLatin1String("geolocate"))
            RoutePositionSource::installForScreens(brixtest::nmeaReplaySource(14.0818, -87.2068));
        auto *page = p.open();
        if (action == QLatin1String("visit")) {
            QVERIFY(p.visit(page, QStringLiteral("Registrar visita"), "other"));
            QVERIFY(p.s.snacks.waitForShown(QStringLiteral("Visita registrada.")));
        } else if (action == QLatin1String("map")) {
            tile(page, QStringLiteral("Establecer ubicación"))->click();
            QVERIFY(brixtest::waitUntil([&] { return p.s.stack->topPage() != page; }));
            QWidget *map = p.s.stack->topPage();
            QTest::mouseClick(map->findChild<QPushButton *>(QStringLiteral("editCoordinates")), Qt::LeftButton);
            BrixalonModalOverlay *typing = nullptr;
            // The assignment inside the condition keeps the overlay that ended the wait, so
            // `typing` is not null after this line.
            QVERIFY(brixtest::waitUntil([&] { return (typing = BrixalonModalOverlay::openOn(p.s.stack.get())) != nullptr; }));
            typing->findChild<BrixalonTextField *>(QStringLiteral("Latitud"))->setText(QStringLiteral("14.0818"));
            typing->findChild<BrixalonTextField *>(QStringLiteral("Longitud"))->setText(QStringLiteral("-87.2068"));
            // The page is drawn again with the typed point, its buttons included.
            const QPointer<QPushButton> before = map->findChild<QPushButton *>(QStringLiteral("saveLocation"));
            QVERIFY(Screens::press(typing, QStringLiteral("Aplicar")));
            // The QPointer turns null when the old button is deleted. Waiting for that makes the
            // next lookup find the new button and not one about to go.
            QVERIFY(brixtest::waitUntil([&] { return before.isNull(); }));
            QTest::mouseClick(map->findChild<QPushButton *>(QStringLiteral("saveLocation")), Qt::LeftButton);
            // Saving pops the map page by itself, which brings the same customer page back to the
            // top.
            QVERIFY(brixtest::waitUntil([&] { return p.s.stack->topPage() == page; }));
        } else {
            tile(page, QStringLiteral("Geolocalizar"))->click();
            if (action == QLatin1String("no fix")) {
                QVERIFY(p.s.snacks.waitForShown(QStringLiteral("No se pudo obtener la ubicación. Verifica permisos y GPS.")));
            } else {
                // A found position is not stored at once; the page first asks for confirmation in
                // a dialog.
                QVERIFY(brixtest::waitUntil([&] { return p.s.dialog() != nullptr; }));
                QVERIFY(Screens::press(p.s.dialog(), QStringLiteral("Usar ubicación")));
            }
        }
        if (changed) {
            // The tiles change once the saving is done, so this has to be a wait. After it both
            // location tiles are enabled and the two for setting coordinates are gone.
            QVERIFY(brixtest::waitUntil([&] { return tiles(page) == kWithCoords; }));
            const Json stored = *p.s.w.srv.server.record("res.partner", p.customer);
            QVERIFY(stored["partner_latitude"].get<double>() != 0.0);
            QCOMPARE(routetest::labelTexts(page, QStringLiteral("geolocated")).size(), qsizetype(1));
        } else {
            QCOMPARE(tiles(page), kWithoutCoords);
            // Neither a visit nor a failed geolocation may send coordinates, not even zeros.
            QCOMPARE(p.s.count("res.partner/mobile_set_coords_v2"), size_t(0));
        }

        if (back == QLatin1String("bar")) {
            for (QToolButton *button : page->findChildren<QToolButton *>())
                if (button->accessibleName() == QStringLiteral("Atrás"))
                    button->click();
        } else {
            // The key goes where a user's would, to the focused widget, and has to reach the
            // page's handling from there. Qt reports no focused widget when no window is active,
            // hence the fallback to the page.
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : page, back == QLatin1String("esc") ? Qt::Key_Escape : Qt::Key_Left,
                            back == QLatin1String("esc") ? Qt::NoModifier : Qt::AltModifier);
        }
        // The task is moved out, so it can be awaited once. An empty optional would mean the page
        // was popped without saying anything; the check before the comparison requires true or
        // false from each way of leaving.
        const std::optional<bool> result = brixtest::await(std::move(*p.result));
        QVERIFY(result);
        QCOMPARE(*result, changed);
    }

    void creditPanel_data()
    {
        QTest::addColumn<Json>("profile");
        QTest::addColumn<QString>("caption"); // empty: no card
        // Colours are written as 0xAARRGGBB, so 0xFFFFEBEE is alpha FF, red FF, green EB, blue EE.
        // They are compared with rgba(), so the opaque alpha is part of the check.
        QTest::addColumn<QRgb>("background");
        QTest::addColumn<QRgb>("foreground");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QStringList>("message");
        // Builds an enabled profile with fixed amounts. A null argument leaves its key out of the
        // answer altogether instead of sending null.
        const auto profile = [](Json status, Json termName, Json days) {
            Json p{{"enabled", true}, {"credit_available_amount", 1200.0}, {"credit_overdue_amount", 250.5}};
            for (const auto &[key, value] : {std::pair{"credit_status", status}, std::pair{"current_payment_term_name", termName},
                                             std::pair{"current_payment_term_days", days}})
                if (!value.is_null())
                    p[key] = value;
            return p;
        };
        Json blocked = profile("blocked", "30 días", 30);
        blocked["credit_status_message"] = "Tiene facturas vencidas.";
        QTest::newRow("blocked, 30 days") << blocked << QStringLiteral("Bloqueado por mora") << QRgb(0xFFFFEBEE)
                                          << QRgb(0xFFB71C1C) << QStringLiteral("Plazo: 30 días (30 días)")
                                          << QStringList{"Tiene facturas vencidas."};
        // A term name of blanks counts as none, and the term falls back to "Contado" with no days
        // after it.
        QTest::newRow("cash, blank term") << profile("cash", "   ", 0) << QStringLiteral("Solo contado") << QRgb(0xFFFFF3E0)
                                          << QRgb(0xFFE65100) << QStringLiteral("Plazo: Contado") << QStringList{};
        // Days sent as text are left out, so "15" does not give "Quincenal (15 días)".
        QTest::newRow("pending, days as text")
            << profile("pending", "Quincenal", "15") << QStringLiteral("Pendiente de confirmación") << QRgb(0xFFFFF8E1)
            << QRgb(0xFFFF6F00) << QStringLiteral("Plazo: Quincenal") << QStringList{};
        // A status the page does not know is shown like a missing one, as credit available. The
        // days have no singular form: 1 gives "(1 días)".
        QTest::newRow("another status") << profile("vip", "Mensual", 1) << QStringLiteral("Crédito disponible")
                                        << QRgb(0xFFE8F5E9) << QRgb(0xFF1B5E20) << QStringLiteral("Plazo: Mensual (1 días)")
                                        << QStringList{};
        QTest::newRow("no status, no term") << profile(nullptr, nullptr, nullptr) << QStringLiteral("Crédito disponible")
                                            << QRgb(0xFFE8F5E9) << QRgb(0xFF1B5E20) << QStringLiteral("Plazo: Contado")
                                            << QStringList{};
        // The flag must be a real boolean: "yes" gives no card, even with a status that would
        // otherwise show as blocked.
        QTest::newRow("not enabled") << Json{{"enabled", "yes"}, {"credit_status", "blocked"}} << QString() << QRgb(0) << QRgb(0)
                                     << QString() << QStringList{};
    }
    void creditPanel()
    {
        QFETCH(Json, profile);
        QFETCH(QString, caption);
        QFETCH(QRgb, background);
        QFETCH(QRgb, foreground);
        QFETCH(QString, term);
        QFETCH(QStringList, message);
        Page p;
        p.answer("mobile_get_credit_profile", profile);
        auto *page = p.open();
        // Waiting for the request first matters most for the row without a card: its absence
        // proves nothing until the profile was asked for and, by the next wait, loading has ended.
        QVERIFY(brixtest::waitUntil([&] { return p.s.count("res.partner/mobile_get_credit_profile") == 1; }));
        QVERIFY(brixtest::waitUntil([&] { return settled(page); }));
        auto *panel = page->findChild<QWidget *>(QStringLiteral("creditPanel"));
        if (caption.isEmpty()) {
            QVERIFY(page->findChild<QWidget *>(QStringLiteral("creditCard")) == nullptr);
            return;
        }
        QVERIFY(panel);
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("creditCaption")), QStringList{caption});
        QCOMPARE(panel->property("creditBackground").value<QColor>().rgba(), background);
        QCOMPARE(panel->property("creditForeground").value<QColor>().rgba(), foreground);
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("creditTerm")), QStringList{term});
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("creditMessage")), message);
        const SalesSessionProvider *session = p.s.w.h.provider.get();
        // The expected amounts go through the session's own formatting, so the test does not fix a
        // currency or number style. 1200 and 250.5 are the values set in profile().
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("creditAmounts")),
                 QStringList{"Disponible: " + session->formatMoney(1200) + " • Mora: " + session->formatMoney(250.5)});
    }

    void suggestionFormatsAndLimits()
    {
        Page p;
        // Three quantities for three formats: 3 shows as "3", 2.5 as "2.50", and 2.0000001 is
        // close enough to a whole number to show as "2".
        Json last = Json::array({lastRow(3), lastRow(2.5), lastRow(2.0000001)});
        while (last.size() < 12)
            last.push_back(lastRow(1));
        // The second entry is text and not an object, which must neither stop the list nor be
        // skipped.
        Json top = Json::array({topRow(3), Json("no es un mapa")});
        while (top.size() < 15)
            top.push_back(topRow(4));
        p.answer("mobile_get_purchase_suggestions", Json{{"last_products", last}, {"top_products", top}});
        auto *page = p.open();
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("suggestionsHeading")),
                 (QStringList{"Último facturado", "Top compras"}));
        const QStringList details = routetest::labelTexts(page, QStringLiteral("productDetail"));
        // 12 and 15 rows are sent and 18 are shown. The first top purchase is at index 8, so the
        // first list stops at 8 rows and the second at 10.
        QCOMPARE(details.size(), qsizetype(18));
        QCOMPARE(details.mid(0, 3), (QStringList{"2026-02-20  •  Cant: 3  •  L12.50", "2026-02-20  •  Cant: 2.50  •  L12.50",
                                                 "2026-02-20  •  Cant: 2  •  L12.50"}));
        QCOMPARE(details[8], QStringLiteral("Total: 3  •  Último: 2026-02-21  •  L12.50"));
        // The broken entry keeps its place with default values: quantity 0, an empty date and a
        // price of 0.00 without a currency symbol.
        QCOMPARE(details[9], QStringLiteral("Total: 0  •  Último:   •  0.00")); // an entry that is not a map
    }

    void suggestionNotes_data()
    {
        QTest::addColumn<Json>("answer"); // null: the call fails
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("notes");
        // A list sent as false is taken as empty, so its heading is missing while the other list
        // still shows.
        QTest::newRow("only top purchases") << Json{{"last_products", false}, {"top_products", Json::array({topRow(2)})}}
                                            << QStringList{"Top compras"} << QStringList{};
        // Here the whole answer is false, not an object, and it reads as a customer without
        // purchases rather than as a failure.
        QTest::newRow("no history") << Json(false) << QStringList{} << QStringList{"Sin historial de compras."};
        QTest::newRow("failure") << Json() << QStringList{} << QStringList{"No se pudo consultar: Cliente archivado."};
    }
    void suggestionNotes()
    {
        QFETCH(Json, answer);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, notes);
        Page p;
        // Json() is null and selects the failing call; the server's own message must then appear
        // in the note.
        if (answer.is_null())
            p.s.w.srv.server.addFault("res.partner/mobile_get_purchase_suggestions",
                                      standin::Fault::rpcError("odoo.exceptions.UserError", "Cliente archivado."));
        else
            p.answer("mobile_get_purchase_suggestions", answer);
        auto *page = p.open();
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("suggestionsHeading")), headings);
        QCOMPARE(routetest::labelTexts(page, QStringLiteral("suggestionsNote")), notes);
    }

    void createQuotation_data()
    {
        QTest::addColumn<bool>("customer");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("products"); // an offline copy with products
        QTest::addColumn<bool>("refused");
        // An outcome ending in "Screen" is the object name of the page expected on top; other
        // texts are the snack's message.
        QTest::addColumn<QString>("outcome"); // the page opened, or the message
        QTest::newRow("online") << true << false << false << false << QStringLiteral("QuoteDetailScreen");
        QTest::newRow("refused") << true << false << false << true
                                 << QStringLiteral("No se pudo crear la cotización: Cliente bloqueado.");
        QTest::newRow("no customer id") << false << false << false << false << QStringLiteral("Cliente inválido.");
        QTest::newRow("offline with local data") << true << true << true << false << QStringLiteral("OfflineQuoteDetailScreen");
        QTest::newRow("offline without local data")
            << true << true << false << false
            << QStringLiteral("No hay datos locales. Conéctate al servidor al menos una vez para descargarlos.");
    }
    void createQuotation()
    {
        QFETCH(bool, customer);
        QFETCH(bool, offline);
        QFETCH(bool, products);
        QFETCH(bool, refused);
        QFETCH(QString, outcome);
        Page p(0, 0, products);
        // Confirms the starting point of the offline rows: the local copy exists exactly when a
        // product was there at sign-in.
        QCOMPARE(p.s.w.h.provider->hasOfflineData(), products);
        if (offline)
            p.s.goOffline();
        // Removing the key gives a stop without a customer, while its record and plan line stay on
        // the server.
        Json raw = p.stop.raw;
        if (!customer)
            raw.erase("partner_id");
        auto *page = p.open(RoutePlanStop::fromJson(raw));
        // Added after goOffline(), which clears all faults and would remove it. The 300 delay
        // keeps a successful creation waiting long enough to see the tile disabled.
        p.s.w.srv.server.addFault("sale.order/create",
                                  refused ? standin::Fault::rpcError("odoo.exceptions.UserError", "Cliente bloqueado.")
                                          : standin::Fault::delay(300));
        tile(page, QStringLiteral("Crear cotización"))->click();
        // Without a customer id no creation starts, and offline none goes to the server, so those
        // rows have no such wait to look for.
        if (!offline && customer) // no second creation while one waits
            QVERIFY(brixtest::waitUntil([&] { return tiles(page).contains(QStringLiteral("Crear cotización (off)")); }));
        if (outcome.endsWith(QLatin1String("Screen"))) {
            QVERIFY(brixtest::waitUntil([&] { return p.s.stack->topPage()->objectName() == outcome; }));
            // An offline quotation must not reach the server, so no order is there; online there
            // is exactly one.
            QCOMPARE(p.s.w.srv.server.records("sale.order").size(), size_t(offline ? 0 : 1));
            return;
        }
        QVERIFY(p.s.snacks.waitForShown(outcome));
        QCOMPARE(p.s.stack->topPage(), page);
        // The tile must be usable again after a failure. contains() matches whole entries, so
        // "Crear cotización (off)" does not satisfy it.
        QVERIFY(brixtest::waitUntil([&] { return tiles(page).contains(QStringLiteral("Crear cotización")); }));
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// below it; without that the test would not link.
QTEST_MAIN(TstRouteCustomerScreen)
#include "tst_route_customer_screen.moc"
