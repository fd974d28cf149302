// The customer screens on real widgets against the stand-in: the list and picker, the detail,
// the new-customer form and the customer coordinates.
#include "../customers/customer_world.h"

#include "person_input.h"
#include "screen_window.h"

#include "state/app_states.h"
#include "state/partner_location_draft.h"
#include "ui/screens/customers/customer_create_screen.h"
#include "ui/screens/customers/customer_detail_screen.h"
#include "ui/screens/customers/customers_list_screen.h"
#include "ui/screens/customers/partner_location_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/app_search_field.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/desktop_map_fallback.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

using customertest::j;
using customertest::Json;
using customertest::World;

namespace {

// Drives the customer screens with simulated clicks and keys, then checks what the widgets show
// and which requests reached the test server. A test that opens a screen builds its own Screens,
// adds its partners, signs in, goes offline or plants a fault where needed, and then pushes the
// screen on the page stack. That order matters, because signing in also fills the offline copy
// that the offline tests read. Server answers arrive through the event loop, so results are
// awaited with waitFor inside QVERIFY and a wait that runs out fails the test. Tests that count
// requests use the server's log, some clearing it first so that just the step under test is
// counted.
bool waitFor(const std::function<bool()> &done) { return brixtest::waitUntil(done); }

// A signed-in world in the screen window.
struct Screens : brixtest::ScreenWindow {
    explicit Screens(brixtest::SessionServerOptions options = {}) : w(std::move(options)) { }
    // C++ destroys w before the inherited stack. Without this explicit reset the screens would
    // outlive the world and keep a raw provider pointer to a dead object.
    ~Screens()
    {
        // The screens go before the world they read.
        stack.reset();
        // Runs while w is still alive, so work that the closing screens left in the event loop can
        // still reach the provider.
        brixtest::settle();
    }

    // Passes the provider as a raw pointer: w keeps ownership, and the result must not be used
    // after this Screens is gone. The two null states mean that these tests cover screens that get
    // by with the session provider alone.
    AppStates states() const { return AppStates{w.h.provider.get(), nullptr, nullptr, {}}; }
    // Counts what the server has logged for this target since the log was last cleared, so call
    // clearLog() first when earlier loads must not count.
    size_t count(const std::string &target) const { return w.srv.server.requestsTo(target).size(); }

    World w;
};

// The text that the list's search_read filtered names by; empty when it had no text filter.
QString searchedText(const Json &params)
{
    // args[0] is the search domain, a list that mixes [field, operator, value] leaves with bare
    // strings such as "|". The is_array() test must come first, because indexing a string element
    // would throw. For ["|", ["name", "ilike", "sur"], ["vat", "ilike", "sur"]] the result is
    // "sur".
    for (const Json &leaf : params["args"][0])
        if (leaf.is_array() && leaf[0] == "name" && leaf[1] == "ilike")
            return QString::fromStdString(leaf[2].get<std::string>());
    // A null QString compares equal to "", so a data row can expect "" for a search without a text
    // filter.
    return QString();
}

QStringList labelTexts(QWidget *scope, const QString &name)
{
    QStringList texts;
    // isVisibleTo(scope) asks whether the label would show if scope did. A line that is hidden and
    // a line that was never created therefore give the same result: no entry in the list.
    for (QLabel *label : scope->findChildren<QLabel *>(name))
        if (label->isVisibleTo(scope))
            texts << label->text();
    return texts;
}

QWidget *row(QWidget *screen, int id)
{
    // Shown and laid out: a click lands on it.
    QWidget *found = screen->findChild<QWidget *>(QStringLiteral("customerRow:") + QString::number(id));
    // Null covers three cases: no such row, a hidden one, and one without a size yet. That makes
    // the call usable as a wait condition, and !row(...) means that the user can't see the
    // customer.
    return found && found->isVisible() && !found->size().isEmpty() ? found : nullptr;
}

void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

} // namespace

Q_DECLARE_METATYPE(std::optional<double>)

class TstCustomerScreens : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so every screen is built and measured with the real theme.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    // List and picker
    void typingSearchesOnceAfterThePause();
    void submitAndSearchButtonSearchAtOnce_data();
    void submitAndSearchButtonSearchAtOnce();
    void olderSearchAnsweredLastIsNotShown();
    void rowLines_data();
    void rowLines();
    void pickModeHandsTheCustomerToItsOpener();
    void offlineListAndNewButtonFollowTheConnection();
    void emptyListOffersUpdate();

    // Detail
    void detailSections_data();
    void detailSections();
    void detailOffline();

    // New customer
    void createSendsTheTypedValues();
    void blankNameSendsNothing();
    void refusedCreationKeepsTheFields();
    void listReloadsOnlyAfterACreation();

    // Coordinates
    void normalisation_data();
    void normalisation();
    void typedCoordinates_data();
    void typedCoordinates();
    void prefillKeepsOneDecimal();
    void failedSaveKeepsThePoint();
    void readOnlyHasNoButtons();
};

// ---- List and picker ----------------------------------------------------------------------------

void TstCustomerScreens::typingSearchesOnceAfterThePause()
{
    Screens s;
    s.w.partner({{"name", "Abarrotes Sur"}});
    s.w.signIn();
    auto *list = s.push(new CustomersListScreen(s.states(), false));
    // The first load must be in the log before it is cleared. Otherwise it could arrive later and
    // be taken for the search that typing starts.
    QVERIFY(waitFor([&] { return s.count("res.partner/search_read") == 1; }));
    s.w.srv.server.clearLog();

    QLineEdit *edit = list->findChild<AppSearchField *>()->lineEdit();
    QVERIFY(brixtest::clickInto(edit));
    brixtest::typeAsPerson(QStringLiteral("ab"));
    // Started after both keys are in, so the measured time can be shorter than the real pause
    // since the last key but not longer. Reaching 300 ms here therefore proves that the search did
    // wait.
    QElapsedTimer sinceSecondKey;
    sinceSecondKey.start();
    // Waits for "at least one" and leaves the exact number to the comparison below, so that an
    // extra search fails there with a clear count.
    QVERIFY(waitFor([&] { return s.count("res.partner/search_read") >= 1; }));
    QVERIFY(sinceSecondKey.elapsed() >= 300);
    const auto calls = s.w.calls("res.partner/search_read");
    // A search started by the first key would show up as a second call, or as a single call for
    // "a" instead of "ab".
    QCOMPARE(calls.size(), size_t(1));
    QCOMPARE(searchedText(calls[0]), QStringLiteral("ab"));
}

void TstCustomerScreens::submitAndSearchButtonSearchAtOnce_data()
{
    QTest::addColumn<bool>("useButton");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("Enter, blanks around") << false << "  sur  "
                                          << "sur";
    QTest::newRow("Buscar, blanks around") << true << "  sur "
                                           << "sur";
    // Blanks trim down to nothing. The search is still sent, but without a name filter, which
    // searchedText reports as an empty string.
    QTest::newRow("Enter, blanks only") << false << "   "
                                        << "";
}

void TstCustomerScreens::submitAndSearchButtonSearchAtOnce()
{
    QFETCH(bool, useButton);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    Screens s;
    s.w.signIn();
    auto *list = s.push(new CustomersListScreen(s.states(), false));
    QVERIFY(waitFor([&] { return s.count("res.partner/search_read") == 1; }));
    s.w.srv.server.clearLog();

    auto *field = list->findChild<AppSearchField *>();
    // A programmatic change is no edit: only the submit or "Buscar" can start this search.
    field->lineEdit()->setText(typed);
    if (useButton) {
        click(field->searchButton());
    } else {
        // pressKey takes no target widget, so the field needs the focus before Return is sent. The
        // button branch clicks its target directly and needs no focus.
        QVERIFY(brixtest::clickInto(field->lineEdit()));
        brixtest::pressKey(Qt::Key_Return);
    }
    QVERIFY(waitFor([&] { return s.count("res.partner/search_read") == 1; }));
    QCOMPARE(searchedText(s.w.calls("res.partner/search_read")[0]), sent);
}

void TstCustomerScreens::olderSearchAnsweredLastIsNotShown()
{
    Screens s;
    const int alfa = s.w.partner({{"name", "Alfa"}});
    const int beta = s.w.partner({{"name", "Beta"}});
    s.w.signIn();
    auto *list = s.push(new CustomersListScreen(s.states(), false));
    // Both rows must be on screen before the fault is planted, or the opening load could run into
    // it instead of the "alfa" search.
    QVERIFY(waitFor([&] { return row(list, alfa) && row(list, beta); }));

    // The first search is held back and then lost: the session answers it late, from the
    // offline copy (announcing the lost connection), after the second search has been shown.
    s.w.srv.server.addFault("res.partner/search_read", standin::Fault::stallAfterHead(800));
    // Attached before the searches start, so the announcement of the lost connection can't be
    // missed.
    QSignalSpy notified(s.w.h.provider.get(), &SalesSessionProvider::changed);
    auto *field = list->findChild<AppSearchField *>();
    QVERIFY(brixtest::clickInto(field->lineEdit()));
    field->lineEdit()->setText(QStringLiteral("alfa"));
    brixtest::pressKey(Qt::Key_Return);
    // Typed without waiting for the "alfa" answer, so that two searches are under way at once and
    // the older one is still stalled.
    field->lineEdit()->setText(QStringLiteral("beta"));
    brixtest::pressKey(Qt::Key_Return);
    // Beta without Alfa shows that the second answer has been applied. At the start both rows were
    // visible, so this state can't be left over from the first load.
    QVERIFY(waitFor([&] { return row(list, beta) && !row(list, alfa); }));
    // Marks the moment when the stalled search has ended. The checks below mean something only
    // after it, since before it a stale answer could still be on its way.
    QVERIFY(waitFor([&] { return notified.count() > 0; }));
    QVERIFY(!s.w.h.provider->isOnline());
    QVERIFY(row(list, beta));
    QVERIFY(!row(list, alfa));
    // The late answer must not have switched the panel to its empty or failure face either.
    QCOMPARE(list->findChild<LoadPanel *>()->face(), LoadPanel::Face::content);
}

void TstCustomerScreens::rowLines_data()
{
    QTest::addColumn<Json>("partner");
    QTest::addColumn<QStringList>("lines"); // title, then the shown subtitle lines
    // The contact line joins phone, email and tax id with bullets, and the address line puts the
    // city before the street.
    QTest::newRow("everything") << Json{{"name", "Bodega Sur"}, {"phone", "2233-4455"}, {"email", "sur@example.hn"},
                                        {"vat", "08011999"},    {"city", "Danlí"},      {"street", "Calle 3"}}
                                << QStringList{"Bodega Sur", "2233-4455 • sur@example.hn • RTN/ID: 08011999", "Danlí • Calle 3"};
    QTest::newRow("tax id alone") << Json{{"name", "Bodega Sur"}, {"vat", "08011999"}}
                                  << QStringList{"Bodega Sur", "RTN/ID: 08011999"};
    // The mobile number stands in when there is no phone, and a street without a city gets no
    // leading bullet.
    QTest::newRow("mobile for phone, street alone")
        << Json{{"name", "Bodega Sur"}, {"mobile", "9988-7766"}, {"street", "Calle 3"}}
        << QStringList{"Bodega Sur", "9988-7766", "Calle 3"};
    QTest::newRow("nothing") << Json{{"name", "Bodega Sur"}} << QStringList{"Bodega Sur"};
    // The server sends false for an empty text field, so a name can arrive as a boolean. The row
    // then has an empty title, not the word "false".
    QTest::newRow("false name") << Json{{"name", false}} << QStringList{""};
}

void TstCustomerScreens::rowLines()
{
    QFETCH(Json, partner);
    QFETCH(QStringList, lines);
    Screens s;
    Json values = partner;
    // The partner is created with an ordinary name, and the row's own value is written over it
    // straight in the server's table. This way false reaches the list as false. Both steps come
    // before signing in, so the session never sees the placeholder.
    values["name"] = "placeholder";
    const int id = s.w.partner(values);
    s.w.srv.server.writeRecord("res.partner", id, Json{{"name", partner["name"]}});
    s.w.signIn();

    // In pick mode the tap hands back the row's name, empty for a name that is not text.
    auto picked = s.stack->pushForResult<PickedCustomer>(new CustomersListScreen(s.states(), true));
    auto *list = qobject_cast<CustomersListScreen *>(s.stack->topPage());
    QVERIFY(waitFor([&] { return row(list, id) != nullptr; }));
    // Use the card before the click below: picking closes the list, and the card belongs to it.
    QWidget *card = row(list, id);
    QStringList shown = labelTexts(card, QStringLiteral("rowTitle"));
    // Lines that aren't shown add nothing, so comparing the whole list also proves their absence.
    // "tax id alone" must give exactly two entries, the title and "RTN/ID: 08011999".
    shown << labelTexts(card, QStringLiteral("rowContact")) << labelTexts(card, QStringLiteral("rowAddress"));
    QCOMPARE(shown, lines);
    click(card);
    const std::optional<PickedCustomer> result = brixtest::await(std::move(picked));
    QVERIFY(result);
    QCOMPARE(result->id, qint64(id));
    QCOMPARE(result->name, lines.first());
}

void TstCustomerScreens::pickModeHandsTheCustomerToItsOpener()
{
    Screens s;
    const int first = s.w.partner({{"name", "Abarrotes Norte"}});
    const int second = s.w.partner({{"name", "Bodega Sur"}});
    s.w.signIn();
    // pushForResult returns the pending result rather than the page, so the screen is fetched back
    // from the top of the stack.
    auto picked = s.stack->pushForResult<PickedCustomer>(new CustomersListScreen(s.states(), true));
    auto *list = qobject_cast<CustomersListScreen *>(s.stack->topPage());
    QCOMPARE(list->appBar()->title(), QStringLiteral("Seleccionar cliente"));
    QVERIFY(waitFor([&] { return row(list, first) && row(list, second); }));
    // The picker offers no creation and no permissions note, online as it is.
    QVERIFY(s.w.h.provider->isOnline());
    // In pick mode the button exists but stays hidden, while the note checked next is not created
    // at all. That is why one check asks for visibility and the other for a null pointer.
    QVERIFY(!list->findChild<QPushButton *>(QStringLiteral("newCustomer"))->isVisible());
    QVERIFY(!list->findChild<QLabel *>(QStringLiteral("permissionsNote")));
    s.shot(QStringLiteral("customers_picker"));

    // Picks by keyboard: a focused row must react to Return as it does to a click.
    row(list, second)->setFocus();
    QVERIFY(waitFor([&] { return row(list, second)->hasFocus(); }));
    brixtest::pressKey(Qt::Key_Return);
    const std::optional<PickedCustomer> result = brixtest::await(std::move(picked));
    QVERIFY(result);
    QCOMPARE(result->id, qint64(second));
    QCOMPARE(result->name, QStringLiteral("Bodega Sur"));
    // The picker has removed itself from the stack when it handed over its result, leaving the
    // page it was opened on.
    QCOMPARE(s.stack->depth(), 1);
}

void TstCustomerScreens::offlineListAndNewButtonFollowTheConnection()
{
    Screens s;
    const int id = s.w.partner({{"name", "Bodega Sur"}, {"vat", "0801"}});
    s.w.signIn();
    // Signing in has already stored the customer locally. The offline list below depends on that
    // copy.
    QCOMPARE(s.w.h.provider->offlineCustomersCount(), 1);
    s.w.goOffline();

    auto *list = s.push(new CustomersListScreen(s.states(), false));
    QCOMPARE(list->appBar()->title(), QStringLiteral("Clientes"));
    auto *fab = list->findChild<QPushButton *>(QStringLiteral("newCustomer"));
    QVERIFY(waitFor([&] { return row(list, id) != nullptr; }));
    // The row is on screen without a search request, so it came from the offline copy.
    QCOMPARE(s.count("res.partner/search_read"), size_t(0));
    QVERIFY(!fab->isVisible());
    QVERIFY(list->findChild<QLabel *>(QStringLiteral("permissionsNote"))->isVisible());

    // The reconnect notification shows "Nuevo" without any user action or reload.
    brixtest::await(s.w.h.provider->forceCheckOnline());
    QVERIFY(s.w.h.provider->isOnline());
    QVERIFY(waitFor([&] { return fab->isVisible(); }));
    // Going online changes the button but doesn't reload the list. Still zero searches proves it.
    QCOMPARE(s.count("res.partner/search_read"), size_t(0));

    s.shot(QStringLiteral("customers_list"), true);
}

void TstCustomerScreens::emptyListOffersUpdate()
{
    Screens s;
    s.w.partner({{"name", "Bodega Sur"}});
    s.w.signIn();
    auto *list = s.push(new CustomersListScreen(s.states(), false));
    auto *panel = list->findChild<LoadPanel *>();
    // Waits for the first load, so that the empty face seen later is the answer to "zzz" and not a
    // state before any data arrived.
    QVERIFY(waitFor([&] { return panel->face() == LoadPanel::Face::content; }));
    auto *field = list->findChild<AppSearchField *>();
    QVERIFY(brixtest::clickInto(field->lineEdit()));
    field->lineEdit()->setText(QStringLiteral("zzz"));
    brixtest::pressKey(Qt::Key_Return);
    QVERIFY(waitFor([&] { return panel->face() == LoadPanel::Face::empty; }));
    auto *empty = panel->findChild<QWidget *>(QStringLiteral("loadPanelEmpty"));
    // The label is looked up inside the empty face, because the failure face has a label with the
    // same object name, "emptyTitle".
    QCOMPARE(empty->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("No hay clientes para mostrar"));
    s.shot(QStringLiteral("customers_list_empty"));

    s.w.srv.server.clearLog();
    QVERIFY(s.press(empty, QStringLiteral("Actualizar")));
    QVERIFY(waitFor([&] { return s.count("res.partner/search_read") == 1; }));
    // "Actualizar" repeats the current search with its text. It does not fall back to the
    // unfiltered list.
    QCOMPARE(searchedText(s.w.calls("res.partner/search_read")[0]), QStringLiteral("zzz"));
}

// ---- Detail -------------------------------------------------------------------------------------

void TstCustomerScreens::detailSections_data()
{
    QTest::addColumn<Json>("partner");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<QString>("address"); // null: no "Dirección"
    QTest::addColumn<QString>("notes"); // null: no "Notas"
    QTest::newRow("city and country") << Json{{"name", "Bodega Sur"}, {"city", "Danlí"}, {"country", "Honduras"}} << "Bodega Sur"
                                      << QStringList{} << "Danlí\nHonduras" << QString();
    // The state's record belongs to Honduras but the partner itself has no country, so no country
    // line appears. With no city, the line starts at the state without a stray comma.
    QTest::newRow("state and zip without city") << Json{{"name", "Bodega Sur"}, {"state", "El Paraíso"}, {"zip", "13101"}}
                                                << "Bodega Sur" << QStringList{} << "El Paraíso, 13101" << QString();
    // The full order of an address: street, second street line, then city, state and zip joined by
    // commas, then the country. The name loses its outer blanks and the note its HTML tags.
    QTest::newRow("everything, trimmed") << Json{{"name", " Bodega Sur "},
                                                 {"vat", "0801"},
                                                 {"ref", "C-7"},
                                                 {"phone", "2233"},
                                                 {"mobile", "9988"},
                                                 {"email", "sur@example.hn"},
                                                 {"street", "Calle 3"},
                                                 {"street2", "Local 2"},
                                                 {"city", "Danlí"},
                                                 {"state", "El Paraíso"},
                                                 {"zip", "13101"},
                                                 {"country", "Honduras"},
                                                 {"comment", "<p>Abre a las 8</p>"}}
                                         << "Bodega Sur"
                                         << QStringList{"RTN/ID: 0801", "Ref: C-7", "Tel: 2233", "Móvil: 9988",
                                                        "Correo: sur@example.hn"}
                                         << "Calle 3\nLocal 2\nDanlí, El Paraíso, 13101\nHonduras"
                                         << "Abre a las 8";
    QTest::newRow("markup in the name is text")
        << Json{{"name", "<b>Sur</b>"}} << "<b>Sur</b>" << QStringList{} << QString() << QString();
    // The detail puts a fallback title where the list shows an empty one for the same false name.
    QTest::newRow("nothing") << Json{{"name", false}} << "(Sin nombre)" << QStringList{} << QString() << QString();
}

void TstCustomerScreens::detailSections()
{
    QFETCH(Json, partner);
    QFETCH(QString, title);
    QFETCH(QStringList, chips);
    QFETCH(QString, address);
    QFETCH(QString, notes);
    Screens s;
    Json values = partner;
    values["name"] = "placeholder";
    // "country" and "state" are shorthand of the data rows, not partner fields. Each becomes a
    // linked record whose id goes into country_id or state_id, and the shorthand key is then
    // removed.
    if (values.contains("country")) {
        values["country_id"] = s.w.srv.server.createRecord("res.country", Json{{"name", values["country"]}});
        values.erase("country");
    }
    if (values.contains("state")) {
        // A state needs a country of its own. In the "everything" row this makes a second Honduras
        // record, which does no harm because the partner's country_id points to the first.
        const int country = s.w.srv.server.createRecord("res.country", Json{{"name", "Honduras"}});
        values["state_id"] = s.w.srv.server.createRecord("res.country.state",
                                                         Json{{"name", values["state"]}, {"country_id", country}});
        values.erase("state");
    }
    const int id = s.w.partner(values);
    // Restores the row's real name, false included, after the record was created with a
    // placeholder.
    s.w.srv.server.writeRecord("res.partner", id, Json{{"name", partner["name"]}});
    s.w.signIn();

    auto *detail = s.push(new CustomerDetailScreen(s.states(), id));
    QCOMPARE(detail->appBar()->title(), QStringLiteral("Cliente"));
    // The card appears once the record has loaded, so its existence is the sign that the load is
    // over.
    QVERIFY(waitFor([&] { return detail->findChild<QWidget *>(QStringLiteral("customerCard")) != nullptr; }));
    QWidget *card = detail->findChild<QWidget *>(QStringLiteral("customerCard"));
    QCOMPARE(labelTexts(card, QStringLiteral("customerName")), QStringList{title});
    QStringList shownChips;
    // No visibility filter here, unlike labelTexts: a chip without a value must not exist at all,
    // and the order of the chips counts.
    for (QLabel *chip : card->findChildren<QLabel *>(QStringLiteral("chip")))
        shownChips << chip->text();
    QCOMPARE(shownChips, chips);
    // A null address means that the section must be missing. An existing address is one label with
    // line breaks, hence a list with a single entry and not one per line.
    QCOMPARE(labelTexts(card, QStringLiteral("addressLines")), address.isNull() ? QStringList{} : QStringList{address});
    QCOMPARE(labelTexts(card, QStringLiteral("notesText")), notes.isNull() ? QStringList{} : QStringList{notes});
    // The card stops growing at 720 pixels, however wide the window is.
    QVERIFY(card->width() <= 720);
    if (QByteArray(QTest::currentDataTag()) == "everything, trimmed")
        s.shot(QStringLiteral("customer_detail"), true);
}

void TstCustomerScreens::detailOffline()
{
    Screens s;
    const int id = s.w.partner({{"name", "Bodega Sur"}, {"city", "Danlí"}});
    s.w.signIn();
    s.w.goOffline();

    auto *known = s.push(new CustomerDetailScreen(s.states(), id));
    QVERIFY(waitFor([&] { return known->findChild<QWidget *>(QStringLiteral("customerCard")) != nullptr; }));
    QCOMPARE(labelTexts(known, QStringLiteral("addressLines")), QStringList{QStringLiteral("Danlí")});
    QCOMPARE(s.w.srv.server.requests().size(), size_t(0));
    // Removes the first detail before the next is pushed. Don't use known after this.
    s.stack->pop();

    // An id far from the one just created, so that the local copy has no record for it.
    auto *missing = s.push(new CustomerDetailScreen(s.states(), id + 1000));
    auto *panel = missing->findChild<LoadPanel *>();
    QVERIFY(waitFor([&] { return panel->face() == LoadPanel::Face::failure; }));
    QCOMPARE(panel->failureMessage(), QStringLiteral("Cliente no encontrado en los datos locales."));
    auto *failure = panel->findChild<QWidget *>(QStringLiteral("loadPanelFailure"));
    QCOMPARE(failure->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
             QStringLiteral("No se pudo cargar la información"));
    // The title bar's reload is the only way to try again.
    QVERIFY(failure->findChildren<QPushButton *>().isEmpty());
    s.shot(QStringLiteral("customer_detail_failed"));
}

// ---- New customer -------------------------------------------------------------------------------

namespace {
BrixalonTextField *field(QWidget *screen, const QString &key)
{
    // Null for an unknown key, and the callers dereference the result at once, so a renamed field
    // crashes the test instead of failing a check.
    return screen->findChild<BrixalonTextField *>(QStringLiteral("field:") + key);
}
} // namespace

void TstCustomerScreens::createSendsTheTypedValues()
{
    Screens s;
    s.w.signIn();
    auto created = s.stack->pushForResult<PickedCustomer>(new CustomerCreateScreen(s.states()));
    auto *form = qobject_cast<CustomerCreateScreen *>(s.stack->topPage());
    QCOMPARE(form->appBar()->title(), QStringLiteral("Nuevo cliente"));
    QVERIFY(brixtest::typeInto(field(form, "name")->lineEdit(), QStringLiteral("  Bodega Sur  ")));
    // A field with nothing but blanks counts as not filled in: "phone" must be missing from the
    // sent values, not sent as "".
    QVERIFY(brixtest::typeInto(field(form, "phone")->lineEdit(), QStringLiteral("   ")));
    // insert() puts the text in without key events. It is used here for texts with characters
    // beyond plain letters, digits and hyphens, such as "@" and "í".
    field(form, "email")->lineEdit()->insert(QStringLiteral(" sur@example.hn "));
    QVERIFY(brixtest::typeInto(field(form, "vat")->lineEdit(), QStringLiteral("0801-1999")));
    QVERIFY(brixtest::typeInto(field(form, "zip")->lineEdit(), QStringLiteral("13101")));
    field(form, "city")->lineEdit()->insert(QStringLiteral("Danlí"));
    QVERIFY(s.press(form, QStringLiteral("Guardar")));

    const std::optional<PickedCustomer> result = brixtest::await(std::move(created));
    QVERIFY(result);
    QCOMPARE(result->name, QStringLiteral("Bodega Sur"));
    const auto calls = s.w.calls("res.partner/create");
    QCOMPARE(calls.size(), size_t(1));
    // The comparison is exact, so it also catches extra keys. customer_rank and user_id are not
    // typed by anyone: the app adds them, and user_id is the signed-in user.
    const Json sent = Json{{"name", "Bodega Sur"}, {"email", "sur@example.hn"}, {"zip", "13101"},        {"city", "Danlí"},
                           {"vat", "0801-1999"},   {"customer_rank", 1},        {"user_id", s.w.srv.uid}};
    QCOMPARE(j(calls[0]["args"][0]), j(sent));
    // Looks the record up on the server by its trimmed name, which ties the id handed to the
    // opener to the record really stored.
    QCOMPARE(result->id,
             qint64(s.w.srv.server.search("res.partner", Json::array({Json::array({"name", "=", "Bodega Sur"})})).at(0)));
}

void TstCustomerScreens::blankNameSendsNothing()
{
    Screens s;
    s.w.signIn();
    auto *form = s.push(new CustomerCreateScreen(s.states()));
    // The error must not show before the first attempt to save.
    QVERIFY(field(form, "name")->errorText().isEmpty());
    QVERIFY(brixtest::typeInto(field(form, "name")->lineEdit(), QStringLiteral("   ")));
    field(form, "city")->lineEdit()->insert(QStringLiteral("Danlí"));
    QVERIFY(s.press(form, QStringLiteral("Guardar")));
    QCOMPARE(field(form, "name")->errorText(), QStringLiteral("Nombre requerido."));
    // The check for blanks happens in the form, before any request is made.
    QCOMPARE(s.count("res.partner/create"), size_t(0));
    QCOMPARE(s.stack->topPage(), form);
    QCOMPARE(field(form, "city")->text(), QStringLiteral("Danlí"));
    s.shot(QStringLiteral("customer_create_error"), true);
}

void TstCustomerScreens::refusedCreationKeepsTheFields()
{
    Screens s;
    s.w.signIn();
    // The fault hits one create call. The second "Guardar" further down goes through without the
    // fault being removed.
    s.w.srv.server.addFault("res.partner/create", standin::partnerCreateRefusal());
    auto created = s.stack->pushForResult<PickedCustomer>(new CustomerCreateScreen(s.states()));
    auto *form = qobject_cast<CustomerCreateScreen *>(s.stack->topPage());
    QVERIFY(brixtest::typeInto(field(form, "name")->lineEdit(), QStringLiteral("Bodega Sur")));
    QVERIFY(brixtest::typeInto(field(form, "phone")->lineEdit(), QStringLiteral(" 2233 ")));
    QVERIFY(s.press(form, QStringLiteral("Guardar")));
    QVERIFY(waitFor([&] { return s.dialog() != nullptr; }));
    // While the dialog is open the form is still saving.
    QVERIFY(!field(form, "name")->lineEdit()->isEnabled());
    // acceptDialog returns the message it closed, so one call both checks the text and lets the
    // form carry on.
    QCOMPARE(s.acceptDialog(),
             QStringLiteral("Su usuario no tiene permiso para esta operación. Pida al administrador el acceso correspondiente."));
    QVERIFY(waitFor([&] { return field(form, "name")->lineEdit()->isEnabled(); }));
    QCOMPARE(field(form, "name")->text(), QStringLiteral("Bodega Sur"));
    // The blanks are still there: trimming applies to the sent values and leaves the field as
    // typed.
    QCOMPARE(field(form, "phone")->text(), QStringLiteral(" 2233 "));
    QCOMPARE(s.stack->topPage(), form);

    QVERIFY(s.press(form, QStringLiteral("Guardar")));
    // The same pending result survives the refusal and is fulfilled by the second attempt, so the
    // opener needn't ask again.
    const std::optional<PickedCustomer> result = brixtest::await(std::move(created));
    QVERIFY(result);
    const auto calls = s.w.calls("res.partner/create");
    QCOMPARE(calls.size(), size_t(2));
    // Nothing typed in between, so the retry must send exactly what the first attempt sent.
    QCOMPARE(j(calls[1]["args"]), j(calls[0]["args"]));
    QCOMPARE(j(calls[1]["args"][0]["phone"]), j(Json("2233")));
}

void TstCustomerScreens::listReloadsOnlyAfterACreation()
{
    Screens s;
    s.w.signIn();
    auto *list = s.push(new CustomersListScreen(s.states(), false));
    auto *fab = list->findChild<QPushButton *>(QStringLiteral("newCustomer"));
    // The button shows only when the session allows it, so the test waits for it as well as for
    // the first load before clicking.
    QVERIFY(waitFor([&] { return s.count("res.partner/search_read") == 1 && fab->isVisible(); }));

    // Back from the form: the list stays as it was.
    click(fab);
    QVERIFY(qobject_cast<CustomerCreateScreen *>(s.stack->topPage()));
    click(s.stack->topPage()->findChild<BrixalonAppBar *>()->backButton());
    QCOMPARE(s.stack->topPage(), list);
    brixtest::settle();
    // Checked after settle(), which gives an unwanted reload the chance to show up. The count is
    // still the 1 of the opening load.
    QCOMPARE(s.count("res.partner/search_read"), size_t(1));

    // A creation reloads the current search, which now shows the new customer.
    click(fab);
    auto *form = qobject_cast<CustomerCreateScreen *>(s.stack->topPage());
    QVERIFY(form);
    QVERIFY(brixtest::typeInto(field(form, "name")->lineEdit(), QStringLiteral("Bodega Sur")));
    QVERIFY(s.press(form, QStringLiteral("Guardar")));
    // Both must hold: the form has closed and the list has searched again. The log was never
    // cleared, so the reload is request number 2.
    QVERIFY(waitFor([&] { return s.stack->topPage() == list && s.count("res.partner/search_read") == 2; }));
    const int id = s.w.srv.server.search("res.partner", Json::array({Json::array({"name", "=", "Bodega Sur"})})).at(0);
    QVERIFY(waitFor([&] { return row(list, id) != nullptr; }));
}

// ---- Coordinates --------------------------------------------------------------------------------

void TstCustomerScreens::normalisation_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("shownLatitude");
    QTest::addColumn<double>("shownLongitude");
    QTest::newRow("in range") << 14.0818 << -87.2068 << 14.0818 << -87.2068;
    // Latitude is clamped and longitude wraps by full turns: 95 becomes 90, and 190 - 360 gives
    // -170.
    QTest::newRow("95, 190") << 95.0 << 190.0 << 90.0 << -170.0;
    // Longitude runs from -180 up to but not including 180, so 180 turns into -180 while -180
    // stays as it is.
    QTest::newRow("-95, 180") << -95.0 << 180.0 << -90.0 << -180.0;
    QTest::newRow("-190") << 10.0 << -190.0 << 10.0 << 170.0;
    QTest::newRow("-180 stays") << 10.0 << -180.0 << 10.0 << -180.0;
    // More than one turn is removed: 540 - 2 * 360 = -180.
    QTest::newRow("540") << 10.0 << 540.0 << 10.0 << -180.0;
}

void TstCustomerScreens::normalisation()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, shownLatitude);
    QFETCH(double, shownLongitude);
    const GeoPosition p = PartnerLocationDraft::normalised(latitude, longitude);
    QCOMPARE(p.latitude, shownLatitude);
    QCOMPARE(p.longitude, shownLongitude);
    // A position that needed normalising is shown but not saved as it stands.
    const PartnerLocationDraft draft(latitude, longitude);
    QVERIFY(draft.pickedPosition());
    // Savable exactly when normalising changed nothing. 95, 190 has a picked position at 90, -170
    // yet can't be saved, while 10, -180 can.
    QCOMPARE(draft.savable(), latitude == shownLatitude && longitude == shownLongitude);
}

void TstCustomerScreens::typedCoordinates_data()
{
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("savedLatitude");
    QTest::addColumn<double>("savedLongitude");
    // A comma works as the decimal mark, so "14,0818" is 14.0818. In the rejected rows the last
    // two columns are fillers that the test doesn't read.
    QTest::newRow("decimal commas") << "14,0818"
                                    << "-87,2068" << true << 14.0818 << -87.2068;
    QTest::newRow("points, blanks") << " 15.5042 "
                                    << " -88.025" << true << 15.5042 << -88.025;
    // Typed values out of range are refused, not normalised the way PartnerLocationDraft treats
    // the same pair.
    QTest::newRow("95, 190") << "95"
                             << "190" << false << 0.0 << 0.0;
    // Number parsers commonly accept "nan" and "inf" as valid doubles, so these two rows check
    // that the dialog turns them away.
    QTest::newRow("nan") << "nan"
                         << "1" << false << 0.0 << 0.0;
    QTest::newRow("inf") << "1"
                         << "inf" << false << 0.0 << 0.0;
    QTest::newRow("empty latitude") << ""
                                    << "1" << false << 0.0 << 0.0;
    QTest::newRow("words") << "norte"
                           << "1" << false << 0.0 << 0.0;
    // Valid numbers and in range, but 0, 0 stands for "no coordinates" and so can't be entered as
    // a point.
    QTest::newRow("0, 0") << "0"
                          << "0" << false << 0.0 << 0.0;
    QTest::newRow("two points") << "0.1.5"
                                << "-87.2" << false << 0.0 << 0.0;
    QTest::newRow("point and comma") << "14.1"
                                     << "1.2,3" << false << 0.0 << 0.0;
    // Outer blanks are dropped, as in "points, blanks", but a blank inside a number makes it
    // invalid. It must not be read as 14.
    QTest::newRow("inner blank") << "1 4"
                                 << "-87.2" << false << 0.0 << 0.0;
    QTest::newRow("a comma only") << "14,5"
                                  << "-87" << true << 14.5 << -87.0;
}

void TstCustomerScreens::typedCoordinates()
{
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(bool, accepted);
    QFETCH(double, savedLatitude);
    QFETCH(double, savedLongitude);
    Screens s;
    const int id = s.w.partner({{"name", "Bodega Sur"}});
    s.w.signIn();
    // Opened without coordinates (0, 0 counts as none).
    auto located = s.stack->pushForResult<PickedLocation>(
        new PartnerLocationScreen(s.states(), id, QStringLiteral("Bodega Sur"), 0.0, 0.0, true));
    auto *screen = qobject_cast<PartnerLocationScreen *>(s.stack->topPage());
    auto *map = screen->findChild<DesktopMapFallback *>();
    QVERIFY(map->findChild<QLabel *>(QStringLiteral("mapEmpty")));
    if (QByteArray(QTest::currentDataTag()) == "decimal commas")
        s.shot(QStringLiteral("partner_location_editable_empty"));

    QVERIFY(s.press(screen, QStringLiteral("Editar coordenadas")));
    QVERIFY(waitFor([&] { return s.overlay() != nullptr; }));
    BrixalonModalOverlay *dialog = s.overlay();
    auto *lat = dialog->findChild<BrixalonTextField *>(QStringLiteral("Latitud"));
    auto *lng = dialog->findChild<BrixalonTextField *>(QStringLiteral("Longitud"));
    // The dialog opens with "0.0" in both fields even though the map shows no point.
    QCOMPARE(lat->text(), QStringLiteral("0.0"));
    QCOMPARE(lng->text(), QStringLiteral("0.0"));
    QVERIFY(lat->lineEdit()->hasFocus());
    // typeInto has to replace the prefilled text, otherwise "14,0818" would end up next to "0.0".
    // In the "empty latitude" row it leaves the field blank.
    QVERIFY(brixtest::typeInto(lat->lineEdit(), latitude));
    QVERIFY(brixtest::typeInto(lng->lineEdit(), longitude));
    if (QByteArray(QTest::currentDataTag()) == "decimal commas")
        s.shot(QStringLiteral("partner_location_dialog"));
    QVERIFY(s.press(dialog, QStringLiteral("Aplicar")));

    if (!accepted) {
        QCOMPARE(s.acceptDialog(), QStringLiteral("Coordenadas inválidas."));
        // Looked up again rather than reusing map, so the check holds even if the screen has put a
        // new map widget in place.
        map = screen->findChild<DesktopMapFallback *>();
        QVERIFY(map->findChild<QLabel *>(QStringLiteral("mapEmpty")));
        // A refused entry must leave no point behind. Saving then explains that none is chosen,
        // and the count below shows that nothing was sent.
        QVERIFY(s.press(screen, QStringLiteral("Guardar ubicación")));
        QCOMPARE(s.acceptDialog(), QStringLiteral("Aún no hay un punto elegido. Usa \"Editar coordenadas\" para indicarlo."));
        QCOMPARE(s.count("res.partner/mobile_set_coords_v2"), size_t(0));
        QCOMPARE(s.stack->topPage(), screen);
        return;
    }
    // The expected text comes from the app's own formatter, so this checks which point is shown.
    // The format itself is pinned down in failedSaveKeepsThePoint.
    const QStringList point{DesktopMapFallback::coordinateText({QString(), savedLatitude, savedLongitude})};
    QVERIFY(waitFor([&] { return screen->findChild<DesktopMapFallback *>()->rowCoordinateTexts() == point; }));
    if (QByteArray(QTest::currentDataTag()) == "decimal commas")
        s.shot(QStringLiteral("partner_location_point"));
    QVERIFY(s.press(screen, QStringLiteral("Guardar ubicación")));
    const std::optional<PickedLocation> result = brixtest::await(std::move(located));
    QVERIFY(result);
    QCOMPARE(result->lat, savedLatitude);
    QCOMPARE(result->lng, savedLongitude);
    // The point is checked twice, in the result given to the opener and in the server's record, so
    // neither can be right while the other is wrong.
    const Json stored = *s.w.srv.server.record("res.partner", id);
    QCOMPARE(stored["partner_latitude"].get<double>(), savedLatitude);
    QCOMPARE(stored["partner_longitude"].get<double>(), savedLongitude);
}

void TstCustomerScreens::prefillKeepsOneDecimal()
{
    QCOMPARE(PartnerLocationDraft::editText(14.0), QStringLiteral("14.0"));
    QCOMPARE(PartnerLocationDraft::editText(-87.2068), QStringLiteral("-87.2068"));
    // Editing must not lose precision: 0.1 + 0.2 is not exactly 0.3 as a double, and the text has
    // all the digits needed to read the same value back.
    QCOMPARE(PartnerLocationDraft::editText(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
    // No exponent form such as 1e-05, which a user would find hard to edit.
    QCOMPARE(PartnerLocationDraft::editText(0.00001), QStringLiteral("0.00001"));
    // Negative zero loses its sign.
    QCOMPARE(PartnerLocationDraft::editText(-0.0), QStringLiteral("0.0"));
}

void TstCustomerScreens::failedSaveKeepsThePoint()
{
    Screens s;
    const int id = s.w.partner({{"name", "Bodega Sur"}});
    s.w.signIn();
    s.w.srv.server.addFault("res.partner/mobile_set_coords_v2",
                            standin::Fault::rpcError("odoo.exceptions.UserError", "Ruta cerrada."));
    // Opened with a point already set, so saving works without going through the edit dialog
    // first.
    auto *screen = s.push(new PartnerLocationScreen(s.states(), id, QStringLiteral("Bodega Sur"), 14.0, -87.2, true));
    QCOMPARE(screen->findChild<DesktopMapFallback *>()->rowCoordinateTexts(),
             QStringList{QStringLiteral("14.000000, -87.200000")});
    s.shot(QStringLiteral("partner_location_editable"), true);
    QVERIFY(s.press(screen, QStringLiteral("Guardar ubicación")));
    QCOMPARE(s.acceptDialog(), QStringLiteral("No se pudo guardar la ubicación: Ruta cerrada."));
    // One request: a refused save is reported and not repeated by itself.
    QCOMPARE(s.count("res.partner/mobile_set_coords_v2"), size_t(1));
    QCOMPARE(s.stack->topPage(), screen);
    QCOMPARE(screen->findChild<DesktopMapFallback *>()->rowCoordinateTexts(),
             QStringList{QStringLiteral("14.000000, -87.200000")});
    // Both buttons must come back after the failure, so that the user can correct the point or try
    // again. They are found by their text, and the wait covers the moment between closing the
    // dialog and the end of the save.
    for (const QString &label : {QStringLiteral("Editar coordenadas"), QStringLiteral("Guardar ubicación")}) {
        QPushButton *button = nullptr;
        for (QPushButton *b : screen->findChildren<QPushButton *>())
            if (b->text() == label)
                button = b;
        QVERIFY(button);
        QVERIFY(waitFor([&] { return button->isEnabled(); }));
    }
}

void TstCustomerScreens::readOnlyHasNoButtons()
{
    Screens s;
    const int id = s.w.partner({{"name", "Bodega Sur"}});
    s.w.signIn();
    struct Case {
        std::optional<double> lat;
        std::optional<double> lng;
        int points;
    };
    // A latitude of 0.0 with a real longitude is a point on the equator and must be shown. With
    // the longitude missing there is no point, whatever the latitude.
    for (const Case &c : {Case{0.0, -87.2, 1}, Case{0.0, std::nullopt, 0}}) {
        auto *screen = s.push(new PartnerLocationScreen(s.states(), id, QStringLiteral("Bodega Sur"), c.lat, c.lng, false));
        QCOMPARE(screen->appBar()->title(), QStringLiteral("Bodega Sur"));
        auto *map = screen->findChild<DesktopMapFallback *>();
        QCOMPARE(map->rowCoordinateTexts().size(), qsizetype(c.points));
        QStringList labels;
        for (QPushButton *b : screen->findChildren<QPushButton *>())
            labels << b->text();
        // Comparing the full list proves that neither the edit nor the save button exists in
        // read-only mode, not even hidden. "Abrir ruta" is there with and without a point.
        QCOMPARE(labels, QStringList{QStringLiteral("Abrir ruta")});
        QCOMPARE(screen->appBar()->findChildren<QToolButton *>().size(), qsizetype(1)); // the back button
        s.shot(c.points ? QStringLiteral("partner_location_readonly") : QStringLiteral("partner_location_readonly_empty"));
        // Each case leaves the stack as it found it, so the next screen doesn't lie on top of this
        // one.
        s.stack->pop();
    }
}

// Provides main() with a QApplication, which widgets need. The .moc include below belongs with it,
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstCustomerScreens)
#include "tst_customer_screens.moc"
