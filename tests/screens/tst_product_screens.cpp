// The product list and the product detail against the stand-in: searches (typing, reader
// codes, quick scans), photo recognition through a fake file picker, picking into a
// quotation, the desktop table, the detail's stock badges, gallery and image viewer.
#include "../catalog/catalog_fixture.h"
#include "person_input.h"

#include "services/pending_result.h"
#include "services/server_values.h"
#include "ui/screens/catalog/product_detail_screen.h"
#include "ui/screens/catalog/products_list_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/file_picker.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/product_image_viewer.h"

#include "fake_file_picker.h"
#include "screenshot.h"
#include "snack_watch.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <deque>
#include <memory>

using namespace catalogtest;
using brixtest::SessionHarness;
using brixtest::SessionServerOptions;

namespace {

using OnPick = ProductsListScreen::OnPick;

// The message expected when a recognition is started offline. It is looked for inside the joined
// label texts of the dialog, so it must match the screen's wording exactly, while a title or other
// labels around it do not matter.
const QString kNeedsConnection = QStringLiteral(
    "La lectura VEXA requiere conexión. Puedes seguir buscando productos locales por código, referencia o nombre.");

// Passes on the result of waitUntil, so a caller that depends on the condition has to check it.
// waitDialog and dialogTextAndClose ignore it on purpose and look at the dialog itself afterwards.
bool waitFor(const std::function<bool()> &done) { return brixtest::waitUntil(done); }

// Draws a picture of one plain colour and returns its PNG bytes as Base64 text, the form in which
// the tests put pictures into product records and hand them to the viewer. Different colours give
// different texts, which keeps several pictures of one product apart.
QString pngBase64(QColor color, QSize size = {64, 48})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device that is already open for writing. The buffer writes straight
    // into bytes, so the array holds the whole PNG as soon as save returns.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Views replaced by a rebuild are hidden at once and deleted later: only shown ones count.
QStringList accessibleNames(QWidget *root, const QString &objectName)
{
    QStringList names;
    // findChildren goes through the whole tree and also returns hidden widgets. isVisibleTo asks
    // whether the widget would show if root were shown, so the filter does not depend on root
    // itself being on the screen.
    for (QWidget *w : root->findChildren<QWidget *>(objectName))
        if (w->isVisibleTo(root))
            names << w->accessibleName();
    return names;
}

// Collects the texts of the labels that are not hidden below root. Callers either search the list
// for one text or, for a small cell, compare it whole.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

// Returns the first shown descendant with this type and object name, or null. Tests use the null
// to prove that something is absent. Where the result is dereferenced directly, the widget must
// already be there, so wait for the panel first.
template <typename T> T *named(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

// An onPick whose answers the test gives: every call waits for its own gate.
struct GatedPick {
    // The products in the order the screen handed them over. An entry is added as soon as the
    // callback is called, before its gate is answered.
    std::vector<PickedProduct> picked;
    // One gate for each call, in the same order as picked. The test settles the element kept here
    // while the coroutine awaits a copy, so this relies on copies of a PendingResult sharing one
    // result.
    std::deque<PendingResult<bool>> gates;

    // Takes the gate by value because a coroutine keeps its parameters in its own frame. A
    // reference could dangle once the call that started the coroutine has returned.
    static QCoro::Task<bool> wait(PendingResult<bool> gate) { co_return co_await gate; }

    OnPick function()
    {
        // The callback holds a pointer to this object, so a GatedPick must neither move nor go
        // away while a screen can still call it.
        return [this](PickedProduct product) {
            picked.push_back(product);
            gates.emplace_back();
            return wait(gates.back());
        };
    }
};

// A signed-in session over the stand-in with the catalogue module, and a window with a page
// stack whose first page stands for the opener.
struct World {
    // The empty first page makes the stack's depth 1 before a test opens anything. An open list
    // gives depth 2 and a detail above it 3, which are the numbers the later depth checks count
    // on.
    explicit World(SessionServerOptions options = {}, QSize size = {1440, 900}) : c(std::move(options))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(&window);
        layout->addWidget(stack);
        stack->setFirstPage(new QWidget);
        window.resize(size);
    }
    // The picker is installed for the whole process, not for one World. Taking it out here keeps
    // the answer of one test from reaching the next.
    ~World() { FilePicker::install(nullptr); }

    // Signs in before the window is shown, so a screen opened afterwards finds a running session.
    // A failing QVERIFY leaves only this function: the failure is recorded, but the calling test
    // goes on.
    void start()
    {
        h.signIn(c.srv.config());
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Builds the states from the harness's session provider alone; the other members stay null or
    // empty. The provider belongs to the harness, so a screen made with these states must not
    // outlive it.
    AppStates states() const { return AppStates{h.provider.get(), nullptr, nullptr, {}}; }

    // Pushes a new list and returns it once its panel has left the loading face, so that the
    // caller can look up rows and buttons right away. Both layouts are reached through here; the
    // window's width decides which one is built.
    ProductsListScreen *openList(bool pickMode, OnPick onPick = {})
    {
        auto *screen = new ProductsListScreen(states(), pickMode, std::move(onPick));
        stack->push(screen);
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // pointer, hence the void lambda around it. A timeout is recorded as a failure and the
        // screen is still returned.
        [&] { QVERIFY(waitShown(screen)); }();
        return screen;
    }
    // Waits until `searches` product searches were sent and the last one is shown.
    bool waitShown(QWidget *screen, std::size_t searches = 0)
    {
        // The count is the total in the server's log, not the number since this call: after a
        // clearLog the first search is awaited with 1, the next with 2. It is needed because the
        // face alone can still be that of the previous result. With the default 0 only the face
        // decides.
        auto *panel = named<LoadPanel>(screen, QStringLiteral("productsPanel"));
        return waitFor([&] { return this->searches() >= searches && panel->face() != LoadPanel::Face::loading; });
    }
    std::size_t searches() const { return c.srv.count("product.product/search_read"); }
    // The filter of the latest product search as JSON text, taken from the first positional
    // argument, so a test can look for a typed word in it. At least one search must be in the log,
    // as back() on an empty list is undefined.
    QString lastSearchDomain() const
    {
        return J(c.srv.server.requestsTo("product.product/search_read").back().params()["args"][0]);
    }
    // Makes the fake picker answer with this path. Calling it again installs another picker, which
    // is how a test changes the chosen picture halfway.
    void usePicker(const QString &path) { brixtest::FakeFilePicker::installNew()->answer = path; }
    // Writes into the harness's home directory and returns the full path. The QFile is closed by
    // its destructor on return, so the bytes are on disk before the path is used. The content need
    // not be a real picture.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = h.home.path() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Returns null when no dialog has opened in time. The result is fetched again after the wait
    // because the condition only reports that a dialog exists.
    BrixalonAlertDialog *waitDialog()
    {
        waitFor([&] { return BrixalonAlertDialog::openOn(&window) != nullptr; });
        return BrixalonAlertDialog::openOn(&window);
    }
    // The text of the open error dialog, which is then closed.
    QString dialogTextAndClose()
    {
        // A missing dialog gives the text "no dialog" instead of a null access, so the caller's
        // check for its message fails in the normal way. The label texts are read before "Aceptar"
        // is clicked, since the labels go away with the dialog.
        BrixalonAlertDialog *dialog = waitDialog();
        if (!dialog)
            return QStringLiteral("no dialog");
        const QStringList texts = labelTexts(dialog);
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Aceptar"))
                QTest::mouseClick(b, Qt::LeftButton);
        waitFor([&] { return BrixalonAlertDialog::openOn(&window) == nullptr; });
        return texts.join(QLatin1Char('\n'));
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // window and its screens go before the session they use, and the session goes before the
    // server it talks to. The snack watch holds the window's address and therefore follows it.
    CatalogServer c;
    SessionHarness h;
    QWidget window;
    brixtest::SnackWatch snacks{&window};
    // Owned by the window through Qt's parent link, so it is never deleted here.
    PageStack *stack = nullptr;
};

// The field is looked for inside the search box, because the object name belongs to the
// surrounding widget and not to the line edit.
QLineEdit *searchEdit(QWidget *screen)
{
    return named<QWidget>(screen, QStringLiteral("productSearch"))->findChild<QLineEdit *>();
}

QWidget *listener(QWidget *screen) { return named<QWidget>(screen, QStringLiteral("scanner_focus")); }

// Presses the button with the accessible name "Buscar" inside the search box. If there is none,
// nothing is clicked, and the caller notices only through the search that does not come.
void clickSearch(QWidget *screen)
{
    for (QToolButton *b : named<QWidget>(screen, QStringLiteral("productSearch"))->findChildren<QToolButton *>())
        if (b->accessibleName() == QStringLiteral("Buscar"))
            QTest::mouseClick(b, Qt::LeftButton);
}

// Works for both layouts: the narrow one shows cards, the desktop one table rows, and hidden views
// do not count. The accessible name of a row is the product's name, so the result can be compared
// with plain names in display order.
QStringList rowNames(QWidget *screen)
{
    QStringList names = accessibleNames(screen, QStringLiteral("productCard"));
    names += accessibleNames(screen, QStringLiteral("productRow"));
    return names;
}

// A match as the recognition answers it. The match_type sorts it into the exact or the related
// count of the banner, so five rows made of two exact and three similar ones must read "Exactas: 2
// · Relacionadas: 3".
Json exactRow(int id, const std::string &name)
{
    return {{"id", id}, {"name", name}, {"match_type", "exact"}, {"match_score", 100}};
}
Json similarRow(int id, const std::string &name)
{
    return {{"id", id}, {"name", name}, {"match_type", "similar"}, {"match_score", 60}};
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a slot from the
// function of the same name with the ending _data. Tests that need a server build their own World,
// so products, request log and sign-in do not carry over from one to the next.
class TstProductScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. The theme has to be in place before any screen is built,
    // and the badge test also measures its texts with the theme's fonts.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    // Follows one search field through delayed typing, Enter and a reader's code, in the narrow
    // layout with two products. The steps build on each other: each waits for one more search than
    // the step before.
    void typedTextAndReaderCodes()
    {
        World w({}, {700, 900});
        w.c.addProduct({{"name", "Tornillo galvanizado"}, {"default_code", "TOR-100"}, {"lst_price", 2.5}});
        w.c.addProduct({{"name", "Pintura blanca"}, {"default_code", "PIN-1"}});
        w.start();
        ProductsListScreen *screen = w.openList(false);
        QCOMPARE(rowNames(screen).size(), 2);
        QVERIFY(waitFor([&] { return listener(screen)->hasFocus(); }));
        // Drops the search made by opening the list, so the counts 1 to 4 below stand only for the
        // searches that this test causes.
        w.c.srv.server.clearLog();

        // A person's typing into the field: one search, 320 ms after the last key; the field
        // keeps every key, also those typed after a pause in front of the earlier text.
        QLineEdit *edit = searchEdit(screen);
        brixtest::clickOn(edit);
        QVERIFY(edit->hasFocus());
        brixtest::typeAsPerson(QStringLiteral("torn"));
        QVERIFY(w.waitShown(screen, 1));
        brixtest::typeAsPerson(QStringLiteral("illo"));
        QVERIFY(w.waitShown(screen, 2));
        QCOMPARE(edit->text(), QStringLiteral("tornillo"));
        QVERIFY(w.lastSearchDomain().contains("tornillo"));
        QCOMPARE(rowNames(screen), QStringList{"Tornillo galvanizado"});

        // Enter in the field is its submit: one search at once for the whole text.
        brixtest::typeAsPerson(QStringLiteral(" galv"));
        // Pressed right after the typing, while the delayed search for the new text is still due.
        // The field must keep its text, as submitting does not clear it.
        brixtest::pressKey(Qt::Key_Return);
        QVERIFY(w.waitShown(screen, 3));
        QCOMPARE(edit->text(), QStringLiteral("tornillo galv"));

        // A reader's code replaces the text and searches at once, also while the field has the
        // focus and holds text.
        QVERIFY(edit->hasFocus());
        // The field still holds "tornillo galv" with the focus in it. If the code were taken for
        // ordinary typing, it would be appended and match no product.
        brixtest::scanAsReader(QStringLiteral("PIN-1"));
        QCOMPARE(edit->text(), QStringLiteral("PIN-1"));
        QVERIFY(w.waitShown(screen, 4));
        QCOMPARE(rowNames(screen), QStringList{"Pintura blanca"});
        // Four searches in all: "torn", "tornillo", the Enter and the reader's code. A delayed
        // search that still ran after an Enter or a code would raise the number.
        QCOMPARE(w.searches(), std::size_t(4));
    }

    // Sends three codes through the quick scan without a pause. Each submitted code brings up
    // another dialog, and after cancelling, the list must show the result of the last code even if
    // an earlier answer arrives late.
    void quickScanLoopFollowsTheLastCode()
    {
        World w({}, {700, 900});
        w.c.addProduct({{"name", "Tornillo"}, {"default_code", "TOR-1"}});
        w.c.addProduct({{"name", "Martillo"}, {"default_code", "MAR-1"}});
        w.c.addProduct({{"name", "Clavo"}, {"default_code", "CLA-1"}});
        w.start();
        ProductsListScreen *screen = w.openList(false);

        QTest::mouseClick(named<QPushButton>(screen, QStringLiteral("quickScan")), Qt::LeftButton);
        QDialog *previous = nullptr;
        for (const QString &code : {QStringLiteral("TOR-1"), QStringLiteral("MAR-1"), QStringLiteral("CLA-1")}) {
            QDialog *dialog = nullptr;
            QVERIFY(waitFor([&] {
                // A dialog that has just been submitted may still exist and be visible for a
                // moment. Comparing with the previous one keeps the next code from being typed
                // into the old dialog.
                for (QDialog *d : w.window.findChildren<QDialog *>(QStringLiteral("quickScanDialog")))
                    if (d->isVisible() && d != previous)
                        dialog = d;
                return dialog != nullptr;
            }));
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("quickScanField"));
            QTest::keyClicks(field, code);
            QTest::keyClick(field, Qt::Key_Return);
            previous = dialog;
        }
        // After the third code a fourth dialog is open. It gets no code; cancelling it is what
        // ends the loop.
        QDialog *last = nullptr;
        QVERIFY(waitFor([&] {
            for (QDialog *d : w.window.findChildren<QDialog *>(QStringLiteral("quickScanDialog")))
                if (d->isVisible() && d != previous)
                    last = d;
            return last != nullptr;
        }));
        for (QPushButton *b : last->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Cancelar"))
                QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(w.waitShown(screen));
        // The panel may already have left its loading face with the rows of an earlier code, so
        // the rows themselves are awaited as well.
        QVERIFY(waitFor([&] { return rowNames(screen) == QStringList{"Clavo"}; }));
        QCOMPARE(searchEdit(screen)->text(), QStringLiteral("CLA-1"));
    }

    // Each row gives the server's answer and what the screen must make of it: banner title, counts
    // line, snack text with its duration, and number of rows. An empty counts text means that the
    // banner has no counts line at all.
    void recognitionOutcomes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("snackMs");
        QTest::addColumn<int>("rows");

        Json twoAndThree = Json::array(
            {exactRow(11, "A"), exactRow(12, "B"), similarRow(13, "C"), similarRow(14, "D"), similarRow(15, "E")});
        Json fourSimilar = Json::array({similarRow(21, "F"), similarRow(22, "G"), similarRow(23, "H"), similarRow(24, "I")});
        // An answer without matches still shows the banner, with the title for similar options.
        // Its snack stays 3000 ms, against 4000 ms for the answers with matches.
        QTest::newRow("nothing") << R"({"matches":[]})"
                                 << "VEXA encontró opciones similares"
                                 << ""
                                 << "Lectura VEXA completada sin coincidencias." << 3000 << 0;
        QTest::newRow("2 exact, 3 related") << J(Json{{"matches", twoAndThree}}) << "Coincidencias VEXA verificadas"
                                            << "Exactas: 2 · Relacionadas: 3"
                                            << "VEXA encontró 2 coincidencia(s) exacta(s)." << 4000 << 5;
        QTest::newRow("4 similar") << J(Json{{"matches", fourSimilar}}) << "VEXA encontró opciones similares"
                                   << "Exactas: 0 · Relacionadas: 4"
                                   << "VEXA encontró 4 opción(es) similares; revisa antes de seleccionar." << 4000 << 4;
    }
    // Runs one recognition from the click to the rows: chosen file, request, snack, banner, list.
    // The checks after the snack read the screen directly, so the banner and the rows must be in
    // place by the time the snack appears.
    void recognitionOutcomes()
    {
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, counts);
        QFETCH(QString, snack);
        QFETCH(int, snackMs);
        QFETCH(int, rows);
        SessionServerOptions o;
        // At the default width of 1440 the desktop layout is shown, where the recognition button
        // is enabled only with the route module.
        o.salesRoutes = true;
        World w(o);
        w.start();
        standin::setSmartScanAnswer(w.c.srv.server, Json::parse(answer.toStdString()));
        w.usePicker(w.writeFile("foto.png", "imagen"));
        ProductsListScreen *screen = w.openList(true, {});

        QTest::mouseClick(named<QPushButton>(screen, QStringLiteral("vexaScan")), Qt::LeftButton);
        QCOMPARE(w.snacks.waitFor(snack), snackMs);
        const Json sent = w.c.srv.server.requestsTo("product.product/mobile_smart_product_scan").back().params();
        QCOMPARE(J(sent["kwargs"]["filename"]), J("foto.png"));
        // The bytes of the file are sent as they are, in Base64. "imagen" is no picture, so this
        // also shows that the screen does not decode the file before sending it.
        QCOMPARE(J(sent["kwargs"]["image_base64"]), J(QByteArray("imagen").toBase64().toStdString()));

        auto *banner = named<QWidget>(screen, QStringLiteral("vexaBanner"));
        QVERIFY(banner);
        QCOMPARE(named<QLabel>(banner, QStringLiteral("vexaTitle"))->text(), title);
        const QString message = named<QLabel>(banner, QStringLiteral("vexaMessage"))->text();
        QVERIFY(!message.isEmpty());
        QCOMPARE(banner->accessibleName(), message);
        auto *countsLine = named<QLabel>(banner, QStringLiteral("vexaCounts"));
        // The counts label is missing when there are no matches. The null is turned into an empty
        // text so that one comparison covers all data rows.
        QCOMPARE(countsLine ? countsLine->text() : QString(), counts);
        QCOMPARE(rowNames(screen).size(), rows);
        auto *panel = named<LoadPanel>(screen, QStringLiteral("productsPanel"));
        // No rows must give the empty face with its own text, not a content face without rows.
        QCOMPARE(panel->face(), rows == 0 ? LoadPanel::Face::empty : LoadPanel::Face::content);
        if (rows == 0)
            QVERIFY(labelTexts(panel).contains(QStringLiteral("No hay productos para mostrar")));
        QVERIFY(named<QPushButton>(screen, QStringLiteral("vexaScan"))->isEnabled());
        if (rows == 5)
            brixtest::grabToPng(&w.window, QStringLiteral("products_desktop_pick_vexa"));
    }

    // Walks through a recognition that returns only terms, a failing one, a picture that is too
    // large, and at last an ordinary search. Each step also checks that what the earlier steps put
    // on the screen has survived.
    void recognitionTermsThenSearchAndFailures()
    {
        World w({}, {700, 900});
        w.c.addProduct({{"name", "Tornillo galvanizado"}, {"default_code", "TOR-100"}});
        w.c.addProduct({{"name", "Martillo"}, {"default_code", "MAR-1"}});
        w.start();
        // Three terms and no matches: the product has to come from a search for candidates that
        // follows the recognition. "Martillo" is in the catalogue as a product that fits none of
        // the terms.
        standin::setSmartScanAnswer(w.c.srv.server, Json::parse(R"({"terms":["Tornillo","galvanizado","zinc"],"matches":[]})"));
        w.usePicker(w.writeFile("foto.png", "imagen"));
        ProductsListScreen *screen = w.openList(false);
        auto *vexa = named<QPushButton>(screen, QStringLiteral("vexaScan"));
        QVERIFY(vexa->isEnabled()); // the narrow layout does not need the route module

        // The field holds the first two terms; the matches show without a new search.
        const std::size_t before = w.searches();
        QTest::mouseClick(vexa, Qt::LeftButton);
        QVERIFY(waitFor([&] { return named<QWidget>(screen, QStringLiteral("vexaBanner")) != nullptr; }));
        QCOMPARE(searchEdit(screen)->text(), QStringLiteral("Tornillo galvanizado"));
        QVERIFY(waitFor([&] { return rowNames(screen).contains(QStringLiteral("Tornillo galvanizado")); }));
        const std::size_t afterScan = w.searches(); // the session's own candidate search
        // The candidate search is counted like any other product search, so the number taken here,
        // and not the one before the scan, is the base for the last step.
        QVERIFY(afterScan > before);

        // A failing recognition shows its text and leaves list, text and banner as they were.
        standin::setSmartScanFailure(w.c.srv.server, "Imagen ilegible");
        QTest::mouseClick(vexa, Qt::LeftButton);
        QVERIFY(w.dialogTextAndClose().contains(QStringLiteral("Imagen ilegible")));
        // The button is awaited because it may still be disabled when the dialog has closed; the
        // next click would then be lost.
        QVERIFY(waitFor([&] { return vexa->isEnabled(); }));
        QVERIFY(named<QWidget>(screen, QStringLiteral("vexaBanner")));
        QCOMPARE(searchEdit(screen)->text(), QStringLiteral("Tornillo galvanizado"));
        QVERIFY(rowNames(screen).contains(QStringLiteral("Tornillo galvanizado")));

        // A picture above 15 MB is refused before anything is sent.
        const std::size_t scans = w.c.srv.count("product.product/mobile_smart_product_scan");
        // 15 * 1024 * 1024 + 1 is 15,728,641 bytes, one more than the limit, so the test would
        // notice a limit that is even slightly too generous.
        w.usePicker(w.writeFile("grande.jpg", QByteArray(15 * 1024 * 1024 + 1, 'x')));
        QTest::mouseClick(vexa, Qt::LeftButton);
        QVERIFY(w.dialogTextAndClose().contains(QStringLiteral("La imagen supera el tamaño permitido (15 MB).")));
        QCOMPARE(w.c.srv.count("product.product/mobile_smart_product_scan"), scans);

        // "Buscar" searches the terms and removes the banner.
        clickSearch(screen);
        // One search more than after the scan. Waiting for the face alone would succeed at once,
        // because the old rows are still shown.
        QVERIFY(w.waitShown(screen, afterScan + 1));
        QVERIFY(!named<QWidget>(screen, QStringLiteral("vexaBanner")));
        QVERIFY(w.lastSearchDomain().contains("galvanizado"));
        QVERIFY(rowNames(screen).contains(QStringLiteral("Tornillo galvanizado")));
    }

    // The same window is first wide and then narrow. Without the route module the recognition is
    // disabled in the desktop layout only, while the quick scan stays available.
    void desktopRecognitionNeedsTheRouteModule()
    {
        World w;
        w.start();
        ProductsListScreen *screen = w.openList(false);
        QVERIFY(!named<QPushButton>(screen, QStringLiteral("vexaScan"))->isEnabled());
        QVERIFY(named<QPushButton>(screen, QStringLiteral("quickScan"))->isEnabled());
        w.window.resize(700, 900);
        // The button is looked up again on each try, since a change of layout may replace it and
        // an earlier pointer could then be stale.
        QVERIFY(waitFor([&] { return named<QPushButton>(screen, QStringLiteral("vexaScan"))->isEnabled(); }));

        // Offline: the connection message.
        w.usePicker(w.writeFile("foto.png", "imagen"));
        w.c.srv.server.addFault("product.product/search_read", standin::Fault::rpcError("odoo.exceptions.UserError", "caído"));
        clickSearch(screen);
        // The failing search is what takes the provider offline. The click has to wait for that,
        // or the recognition would start as if connected.
        QVERIFY(waitFor([&] { return !w.h.provider->isOnline(); }));
        QTest::mouseClick(named<QPushButton>(screen, QStringLiteral("vexaScan")), Qt::LeftButton);
        QCOMPARE(w.dialogTextAndClose().contains(kNeedsConnection), true);
        // The refusal happens on the client: not a single recognition request may reach the
        // server.
        QCOMPARE(w.c.srv.count("product.product/mobile_smart_product_scan"), std::size_t(0));
    }

    // With an onPick the list stays open and collects products until the user finishes. The gates
    // keep each add pending for as long as the test needs to look at the state in between.
    void pickingIntoAQuotation()
    {
        World w;
        const int bolt = w.c.addProduct(
            {{"name", "Tornillo"}, {"default_code", "TOR-1"}, {"barcode", "775"}, {"lst_price", 2.5}});
        w.start();
        GatedPick onPick;
        ProductsListScreen *screen = w.openList(true, onPick.function());
        auto *add = named<QToolButton>(screen, QStringLiteral("quickAdd"));
        auto *finish = named<QPushButton>(screen, QStringLiteral("finishPicking"));
        auto *pickText = named<QLabel>(screen, QStringLiteral("pickText"));
        QCOMPARE(pickText->text(), QStringLiteral("Selecciona productos para el presupuesto"));
        QCOMPARE(add->toolTip(), QStringLiteral("Agregar rápido"));

        for (int round = 1; round <= 2; ++round) {
            QTest::mouseClick(add, Qt::LeftButton);
            // Checked without waiting, so the screen has to call onPick during the click itself.
            // The two buttons below are read in the same moment, before any answer has been given.
            QCOMPARE(onPick.picked.size(), std::size_t(round));
            QVERIFY(!add->isEnabled());
            QVERIFY(!finish->isEnabled()); // an add is in flight
            // Only this answer ends the add. Until then a second click on the add button or
            // leaving through the finish button is blocked, so no answer can arrive for a list
            // that has been closed.
            onPick.gates.back().set(true);
            QVERIFY(waitFor([&] { return finish->isEnabled(); }));
            QCOMPARE(w.snacks.waitFor(QStringLiteral("Producto agregado al presupuesto.")), 2000);
        }
        QCOMPARE(pickText->text(), QStringLiteral("2 producto(s) agregado(s)"));
        QCOMPARE(add->toolTip(), QStringLiteral("Agregar otra vez"));
        const Json picked = onPick.picked.front().toJson();
        // Compares the whole object, so an additional key would fail as well. A product picked
        // from a row has no uom_id; the stock figures are 0.0 because the test set none.
        QCOMPARE(J(picked), J(Json{{"id", bolt},
                                   {"name", "Tornillo"},
                                   {"default_code", "TOR-1"},
                                   {"barcode", "775"},
                                   {"price", 2.5},
                                   {"qty_available", 0.0},
                                   {"virtual_available", 0.0}}));

        // An answer false counts nothing.
        QTest::mouseClick(add, Qt::LeftButton);
        onPick.gates.back().set(false);
        QVERIFY(waitFor([&] { return finish->isEnabled(); }));
        QCOMPARE(pickText->text(), QStringLiteral("2 producto(s) agregado(s)"));

        QTest::mouseClick(finish, Qt::LeftButton);
        // Finishing takes only the list off the stack, from depth 2 back to 1.
        QVERIFY(waitFor([&] { return w.stack->depth() == 1; }));
    }

    // Without an onPick the first chosen product is the result of the page. It is checked once
    // from a row and once through the detail, where two pages have to close.
    void pickingWithoutOnPickPopsTheProduct()
    {
        World w({}, {700, 900});
        const int bolt = w.c.addProduct({{"name", "Tornillo"}, {"default_code", "TOR-1"}, {"lst_price", 2.5}});
        w.start();

        // The quick add closes the list with the row's product.
        auto *screen = new ProductsListScreen(w.states(), true, {});
        std::optional<PickedProduct> fromList;
        // The lambda captures nothing and gets all it needs as parameters. Captures would live in
        // the temporary lambda object, which is gone after this statement, whereas parameters are
        // kept in the coroutine's frame. The result arrives later through out, so fromList must
        // live until then.
        [](PageStack *stack, QWidget *page, std::optional<PickedProduct> *out) -> QCoro::Task<> {
            *out = co_await stack->pushForResult<PickedProduct>(page);
        }(w.stack, screen, &fromList);
        QVERIFY(w.waitShown(screen));
        QTest::mouseClick(named<QToolButton>(screen, QStringLiteral("quickAdd")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return fromList.has_value(); }));
        QCOMPARE(fromList->id(), qint64(bolt));
        // A row's product has no uom_id key, while the detail's selection below has the key with
        // the value null. That difference shows which of the two was handed over.
        QVERIFY(!fromList->toJson().contains("uom_id"));

        // Adding from the detail hands the detail's selection on unchanged.
        screen = new ProductsListScreen(w.states(), true, {});
        std::optional<PickedProduct> fromDetail;
        [](PageStack *stack, QWidget *page, std::optional<PickedProduct> *out) -> QCoro::Task<> {
            *out = co_await stack->pushForResult<PickedProduct>(page);
        }(w.stack, screen, &fromDetail);
        QVERIFY(w.waitShown(screen));
        QTest::mouseClick(named<QToolButton>(screen, QStringLiteral("showDetail")), Qt::LeftButton);
        ProductDetailScreen *detail = nullptr;
        // Assigns and tests in one step: the cast gives null as long as the list is still the top
        // page.
        QVERIFY(waitFor([&] { return (detail = qobject_cast<ProductDetailScreen *>(w.stack->topPage())) != nullptr; }));
        QVERIFY(detail->allowAdd());
        QVERIFY(waitFor([&] { return named<QPushButton>(detail, QStringLiteral("addToQuote")) != nullptr; }));
        QTest::mouseClick(named<QPushButton>(detail, QStringLiteral("addToQuote")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return fromDetail.has_value(); }));
        QCOMPARE(J(fromDetail->toJson()["id"]), J(bolt));
        QCOMPARE(J(fromDetail->toJson()["uom_id"]), QStringLiteral("null"));
        // The detail passes its selection to the list, which closes in turn: from depth 3 to 1.
        QCOMPARE(w.stack->depth(), 1);
    }

    // Covers what the table shows and allows when data is missing: no stock figures, no match
    // score, and a recognised product whose id 0 refers to no record.
    void desktopRowsWithoutIdOrStock()
    {
        SessionServerOptions o;
        o.stockQuantities = false;
        // Needed only for the recognition button, which the desktop layout would otherwise keep
        // disabled.
        o.salesRoutes = true;
        World w(o);
        w.c.addProduct({{"name", "Tornillo"}, {"default_code", "TOR-1"}});
        w.start();
        standin::setSmartScanAnswer(
            w.c.srv.server, Json::parse(R"({"matches":[{"id":0,"name":"Sin id","match_type":"exact","match_score":100}]})"));
        w.usePicker(w.writeFile("foto.png", "imagen"));
        ProductsListScreen *screen = w.openList(true, {});

        // No stock figures: "-" in the table; no score: "-".
        auto *row = named<QWidget>(screen, QStringLiteral("productRow"));
        QCOMPARE(named<QLabel>(row, QStringLiteral("productExist"))->text(), QStringLiteral("Exist: -"));
        QCOMPARE(named<QLabel>(row, QStringLiteral("productDisp"))->text(), QStringLiteral("Disp: -"));
        QCOMPARE(labelTexts(named<QWidget>(row, QStringLiteral("productMatch"))), QStringList{"-"});

        // A row with id 0: clicking it, "Ver detalle" and the quick add do nothing.
        QTest::mouseClick(named<QPushButton>(screen, QStringLiteral("vexaScan")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return rowNames(screen) == QStringList{"Sin id"}; }));
        row = named<QWidget>(screen, QStringLiteral("productRow"));
        QVERIFY(!named<QToolButton>(row, QStringLiteral("showDetail"))->isEnabled());
        QVERIFY(!named<QToolButton>(row, QStringLiteral("quickAdd"))->isEnabled());
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
        // That nothing opens cannot be waited for. Running the pending events gives a page opened
        // by mistake the chance to appear before the depth is compared; 2 means the first page and
        // the list.
        QCoreApplication::processEvents();
        QCOMPARE(w.stack->depth(), 2);
        QCOMPARE(w.stack->topPage(), screen);
    }

    // The same scenario for both layouts. The object names differ, as the cards and the table have
    // scroll areas and rows of their own.
    void sessionNotificationsKeepTheRowsAndTheirPlace_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("scrollName");
        QTest::addColumn<QString>("rowName");
        QTest::newRow("narrow cards") << QSize(700, 900) << "productCards"
                                      << "productCard";
        QTest::newRow("desktop table") << QSize(1440, 900) << "productRows"
                                       << "productRow";
    }
    // Separates two kinds of change. A notification from the session may refresh the texts but has
    // to keep the row widgets and the scroll position, whereas a new query may replace the rows.
    void sessionNotificationsKeepTheRowsAndTheirPlace()
    {
        QFETCH(QSize, size);
        QFETCH(QString, scrollName);
        QFETCH(QString, rowName);
        World w({}, size);
        // Makes 40 products numbered 10 to 49, enough to need scrolling. With two digits
        // throughout, the later query "TOR-42" fits exactly one of them.
        for (int i = 10; i < 50; ++i)
            w.c.addProduct({{"name", "Tornillo " + std::to_string(i)}, {"default_code", "TOR-" + std::to_string(i)}});
        w.start();
        ProductsListScreen *screen = w.openList(false);
        // A QPointer turns null when its widget is deleted. With a plain pointer, a rebuilt view
        // that happened to get the same address would pass for the old one.
        const QPointer<QScrollArea> scroll = named<QScrollArea>(screen, scrollName);
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(waitFor([&] { return bar->maximum() > 0; }));
        // The maximum stays 0 until the rows are laid out, hence the wait before. The middle is
        // chosen so that a jump to the top or to the end would both be noticed.
        bar->setValue(bar->maximum() / 2);
        const int place = bar->value();
        QVERIFY(place > 0);
        const QPointer<QWidget> firstRow = named<QWidget>(screen, rowName);

        // The connection drops and returns: the list keeps its rows and where it was.
        SalesSessionProvider &p = *w.h.provider;
        QSignalSpy notified(&p, &SalesSessionProvider::changed);
        // The fault stays until it is cleared, so the check cannot succeed through a repeated
        // request.
        w.c.srv.server.addFault("res.users/read", standin::Fault::drop().always());
        brixtest::await(p.forceCheckOnline());
        QVERIFY(!p.isOnline());
        w.c.srv.server.clearFaults();
        brixtest::await(p.forceCheckOnline());
        QVERIFY(p.isOnline());
        // One notification for going offline and one for coming back. Without this check the test
        // would also pass if the screen had never been told anything.
        QVERIFY(notified.count() >= 2);
        brixtest::settle();
        QCOMPARE(named<QScrollArea>(screen, scrollName), scroll.data());
        QVERIFY(firstRow && firstRow->isVisibleTo(screen));
        QCOMPARE(bar->value(), place);
        QCOMPARE(rowNames(screen).size(), 40);

        // Another money format after a new sign-in: the same rows show the new prices.
        const auto prices = [&] {
            // The cards show the price in a badge and the table in a label of its own. Both are
            // gathered, so the checks below hold for either layout.
            QStringList shown = accessibleNames(screen, QStringLiteral("miniBadge"));
            for (QLabel *price : screen->findChildren<QLabel *>(QStringLiteral("productPrice")))
                if (price->isVisibleTo(screen))
                    shown << price->text();
            return shown;
        };
        QVERIFY(prices().contains(QStringLiteral("L 0.00")));
        // Changes the symbol in every currency record, so it does not matter which of them the
        // session uses. The products have no price, which is why the text to look for is 0.00.
        for (int currency : w.c.srv.server.search("res.currency", Json::array()))
            w.c.srv.server.writeRecord("res.currency", currency, Json{{"symbol", "$"}});
        brixtest::await(p.logout());
        brixtest::await(p.login(w.c.srv.config()));
        // Both halves are needed: the new format has to appear and the old one must be gone,
        // otherwise a list that was only partly refreshed would pass.
        QVERIFY(
            waitFor([&] { return prices().contains(QStringLiteral("$ 0.00")) && !prices().contains(QStringLiteral("L 0.00")); }));
        QCOMPARE(named<QScrollArea>(screen, scrollName), scroll.data());
        QVERIFY(firstRow && firstRow->isVisibleTo(screen));
        QCOMPARE(bar->value(), place);

        // Its own new query rebuilds the rows.
        brixtest::clickOn(searchEdit(screen));
        brixtest::typeAsPerson(QStringLiteral("TOR-42"));
        brixtest::pressKey(Qt::Key_Return);
        QVERIFY(waitFor([&] { return rowNames(screen) == QStringList{"Tornillo 42"}; }));
        // The old row may be deleted already or only hidden and waiting for deletion; both count
        // as replaced.
        QVERIFY(!firstRow || !firstRow->isVisibleTo(screen));
    }

    // The desktop table's match column is narrow: its badge wraps and shows the score.
    void desktopMatchBadgeShowsItsWholeText()
    {
        SessionServerOptions o;
        o.salesRoutes = true;
        World w(o);
        w.start();
        // The first match has a source and a fractional score: 84.6 is shown as 85%. The second
        // has no match_source, so its badge falls back to the word "Coincidencia".
        standin::setSmartScanAnswer(w.c.srv.server, Json{{"matches", Json::array({Json{{"id", 31},
                                                                                       {"name", "Tornillo"},
                                                                                       {"match_type", "similar"},
                                                                                       {"match_source", "Nombre"},
                                                                                       {"match_score", 84.6}},
                                                                                  exactRow(32, "Clavo")})}});
        w.usePicker(w.writeFile("foto.png", "imagen"));
        ProductsListScreen *screen = w.openList(true, {});
        brixtest::clickOn(named<QPushButton>(screen, QStringLiteral("vexaScan")));
        QVERIFY(waitFor([&] { return rowNames(screen) == (QStringList{"Tornillo", "Clavo"}); }));
        brixtest::settle();

        const QFontMetrics metrics(brixalonTheme().fontFor({12, 700}));
        QStringList texts;
        for (QWidget *cell : screen->findChildren<QWidget *>(QStringLiteral("productMatch"))) {
            if (!cell->isVisibleTo(screen))
                continue;
            auto *badge = named<QWidget>(cell, QStringLiteral("miniBadge"));
            QVERIFY(badge);
            const QString text = badge->accessibleName();
            texts << text;
            // Padding, icon and gap before the text, padding after it; 4 px above and below.
            const int textWidth = badge->width() - 39;
            // The rectangle is practically unlimited in height, so only the width makes the text
            // wrap. The width is still compared afterwards, because a single word longer than the
            // line is not broken and would stick out.
            const QRect needed = metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text);
            QVERIFY2(needed.width() <= textWidth && needed.height() + 8 <= badge->height(),
                     qPrintable(QStringLiteral("%1 in %2x%3").arg(text).arg(badge->width()).arg(badge->height())));
            QVERIFY(cell->rect().contains(badge->geometry()));
        }
        // Also proves that the loop has looked at both badges; without visible cells it would have
        // checked nothing.
        QCOMPARE(texts, (QStringList{"Similar · Nombre 85%", "Exacta · Coincidencia 100%"}));
        brixtest::grabToPng(&w.window, QStringLiteral("products_desktop_match_badges"));
    }

    void narrowCardsWithoutStock()
    {
        SessionServerOptions o;
        o.stockQuantities = false;
        World w(o, {700, 900});
        w.c.addProduct({{"name", "Tornillo"}, {"default_code", "TOR-1"}, {"lst_price", 2.5}});
        w.start();
        ProductsListScreen *screen = w.openList(false);
        const QStringList badges = accessibleNames(named<QWidget>(screen, QStringLiteral("productCard")),
                                                   QStringLiteral("miniBadge"));
        QCOMPARE(badges.size(), 1); // the price alone
        QVERIFY(!badges.front().startsWith(QStringLiteral("Exist")));
        brixtest::grabToPng(&w.window, QStringLiteral("products_narrow_browse"));
    }

    // The first three figures count as favourable above zero. The outgoing one is the other way
    // round: 0.00 is favourable and 3.00 is not.
    void stockBadges_data()
    {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QStringList>("badges");
        QTest::newRow("none at zero") << R"({"qty_available":0,"virtual_available":0,"incoming_qty":0,"outgoing_qty":0})"
                                      << QStringList{"Existencia: 0.00 Desfavorable", "Disponible: 0.00 Desfavorable",
                                                     "Entrante: 0.00 Desfavorable", "Saliente: 0.00 Favorable"};
        QTest::newRow("stock and outgoing") << R"({"qty_available":5,"virtual_available":2,"incoming_qty":4,"outgoing_qty":3})"
                                            << QStringList{"Existencia: 5.00 Favorable", "Disponible: 2.00 Favorable",
                                                           "Entrante: 4.00 Favorable", "Saliente: 3.00 Desfavorable"};
    }
    void stockBadges()
    {
        QFETCH(QString, values);
        QFETCH(QStringList, badges);
        World w;
        const int id = w.c.addProduct({{"name", "Tornillo"}});
        w.c.srv.server.writeRecord("product.product", id, Json::parse(values.toStdString()));
        w.start();
        auto *detail = new ProductDetailScreen(w.states(), id, false);
        w.stack->push(detail);
        auto *panel = named<LoadPanel>(detail, QStringLiteral("productDetailPanel"));
        QVERIFY(waitFor([&] { return panel->face() == LoadPanel::Face::content; }));
        QStringList shown;
        // The part of the object name after "stock:" differs, so the badges are picked out by the
        // prefix. Name and description are joined, for example "Existencia: 5.00" and "Favorable",
        // and the comparison also fixes the order of the badges.
        for (QWidget *b : detail->findChildren<QWidget *>())
            if (b->objectName().startsWith(QStringLiteral("stock:")))
                shown << b->accessibleName() + QLatin1Char(' ') + b->accessibleDescription();
        QCOMPARE(shown, badges);
        // The detail was opened with false as its last argument, so it offers no button for
        // adding.
        QVERIFY(!named<QPushButton>(detail, QStringLiteral("addToQuote")));
        QVERIFY(!named<QWidget>(detail, QStringLiteral("productGallery")));
        QVERIFY(!named<QWidget>(detail, QStringLiteral("detailSide"))); // no images: no right column
        QVERIFY(named<QLabel>(detail, QStringLiteral("noDescriptions")));
    }

    void detailWithoutStockFieldsOrProduct()
    {
        SessionServerOptions o;
        o.stockQuantities = false;
        World w(o, {700, 900});
        const int id = w.c.addProduct({{"name", "Servicio"}, {"description_sale", "Instalación en sitio"}});
        w.start();
        auto *detail = new ProductDetailScreen(w.states(), id, true);
        w.stack->push(detail);
        auto *panel = named<LoadPanel>(detail, QStringLiteral("productDetailPanel"));
        QVERIFY(waitFor([&] { return panel->face() == LoadPanel::Face::content; }));
        // Hidden widgets are included here on purpose: the badges must not exist at all, not
        // merely be invisible.
        for (QWidget *b : detail->findChildren<QWidget *>())
            QVERIFY(!b->objectName().startsWith(QStringLiteral("stock:")));
        QVERIFY(named<QWidget>(detail, QStringLiteral("section:Descripción de venta")));
        QVERIFY(!named<QLabel>(detail, QStringLiteral("noDescriptions")));

        // No product has the id 9999. The panel must end in its failure face, and without a
        // button, as trying again would not bring the record into being.
        auto *missing = new ProductDetailScreen(w.states(), 9999, false);
        w.stack->push(missing);
        panel = named<LoadPanel>(missing, QStringLiteral("productDetailPanel"));
        QVERIFY(waitFor([&] { return panel->face() == LoadPanel::Face::failure; }));
        QVERIFY(labelTexts(panel).contains(QStringLiteral("No se pudo cargar la información")));
        QVERIFY(!panel->findChild<QPushButton *>()); // no retry
    }

    // Opens the viewer from a thumbnail, pages on and closes it, and checks that the gallery takes
    // over the viewer's last position.
    void galleryAndViewer()
    {
        SessionServerOptions o;
        o.legacyProductImages = true;
        World w(o);
        QStringList images;
        for (QColor color : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow), QColor(Qt::cyan)})
            images << pngBase64(color);
        int templateId = 0;
        const int id = w.c.addProduct({{"name", "Tornillo"}, {"image", images[0].toStdString()}}, &templateId);
        // The first picture is on the product itself and the other four are records of their own
        // tied to the template, which makes the five thumbnails expected below.
        for (int i = 1; i < images.size(); ++i)
            w.c.srv.server.createRecord(
                "product.template.image",
                Json{{"name", "extra"}, {"product_tmpl_id", templateId}, {"image", images[i].toStdString()}});
        w.start();
        auto *detail = new ProductDetailScreen(w.states(), id, false);
        w.stack->push(detail);
        QVERIFY(waitFor([&] { return named<QWidget>(detail, QStringLiteral("productGallery")) != nullptr; }));
        QVERIFY(named<QWidget>(detail, QStringLiteral("detailSide")));
        // Searches for the thumbnails at every use instead of keeping pointers that a rebuilt
        // gallery would leave dangling.
        const auto thumbs = [&] { return detail->findChildren<ProductImageThumb *>(); };
        QCOMPARE(thumbs().size(), 5);
        brixtest::grabToPng(&w.window, QStringLiteral("product_detail_gallery"));

        // From the third thumbnail to the fifth page: the gallery then shows the fifth image.
        QTest::mouseDClick(thumbs()[2], Qt::LeftButton);
        ProductImageViewer *viewer = nullptr;
        QVERIFY(waitFor(
            [&] { return (viewer = named<ProductImageViewer>(&w.window, QStringLiteral("productImageViewer"))) != nullptr; }));
        auto *counter = named<QLabel>(viewer, QStringLiteral("viewerCounter"));
        // The index counts from 0 and the text from 1: thumbnail 2 opens as "Imagen 3 de 5". Two
        // steps lead to index 4, the last picture, where going on is no longer possible.
        QCOMPARE(counter->text(), QStringLiteral("Imagen 3 de 5"));
        auto *next = named<QPushButton>(viewer, QStringLiteral("viewerNext"));
        auto *previous = named<QPushButton>(viewer, QStringLiteral("viewerPrevious"));
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(counter->text(), QStringLiteral("Imagen 5 de 5"));
        QVERIFY(!next->isEnabled());
        QVERIFY(previous->isEnabled());
        brixtest::grabToPng(&w.window, QStringLiteral("product_image_viewer"));
        QTest::mouseClick(named<QToolButton>(viewer, QStringLiteral("viewerClose")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !named<ProductImageViewer>(&w.window, QStringLiteral("productImageViewer")); }));
        QVERIFY(thumbs()[4]->isSelected());
        QVERIFY(!thumbs()[2]->isSelected());
    }

    // Uses two kinds of bad data: a text that is not valid Base64, and "hola", which decodes well
    // but is no picture. Both must lead to a visible message rather than to a missing gallery.
    void pictureTextsThatCannotBeShown()
    {
        SessionServerOptions o;
        o.legacyProductImages = true;
        World w(o, {700, 900});
        int templateId = 0;
        const int id = w.c.addProduct({{"name", "Tornillo"}, {"image", "no es base64!"}}, &templateId);
        w.c.srv.server.createRecord(
            "product.template.image",
            Json{{"name", "texto"}, {"product_tmpl_id", templateId}, {"image", QByteArray("hola").toBase64().toStdString()}});
        w.start();
        auto *detail = new ProductDetailScreen(w.states(), id, false);
        w.stack->push(detail);
        QVERIFY(waitFor([&] { return named<QWidget>(detail, QStringLiteral("productGallery")) != nullptr; }));
        auto *warning = named<QLabel>(detail, QStringLiteral("galleryWarning"));
        QVERIFY(warning->isVisibleTo(detail));
        QCOMPARE(warning->text(), QStringLiteral("No se pudo mostrar la imagen seleccionada."));

        // Valid Base64 that is no picture is drawn the same way in the viewer.
        ProductImageCache cache;
        // The start index 7 lies outside the two pictures, and the viewer then begins at 0 rather
        // than at the last one.
        ProductImageViewer *viewer = ProductImageViewer::open(
            detail, {QStringLiteral("no es base64!"), QString::fromLatin1(QByteArray("hola").toBase64())}, 7, cache);
        QCOMPARE(viewer->currentIndex(), 0);
        QCOMPARE(viewer->findChildren<QWidget *>(QStringLiteral("viewerImageError")).size(), 2);
        // With no pictures there is nothing to open, so the result is null and callers have to
        // allow for it.
        QVERIFY(!ProductImageViewer::open(detail, {}, 0, cache));
        viewer->finish(0);

        // One picture: no strip, no arrows.
        ProductImageViewer *single = ProductImageViewer::open(detail, {pngBase64(Qt::red)}, 0, cache);
        QVERIFY(!single->findChild<QWidget *>(QStringLiteral("viewerNext")));
        QVERIFY(!single->findChild<QWidget *>(QStringLiteral("viewerStrip")));
        single->finish(0);
    }

    // Real numbers lose their fraction towards zero, so -2.9 gives -2 and not -3. A text counts
    // only if it is a whole number: "3" gives 3 but "2.9" gives 0. Null, false and a number too
    // large for 64 bits give 0 as well.
    void readings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("asInt");
        QTest::newRow("int") << "7" << qint64(7);
        QTest::newRow("text") << R"("3")" << qint64(3);
        QTest::newRow("real") << "2.9" << qint64(2);
        QTest::newRow("negative real") << "-2.9" << qint64(-2);
        QTest::newRow("text real") << R"("2.9")" << qint64(0);
        QTest::newRow("none") << "null" << qint64(0);
        QTest::newRow("false") << "false" << qint64(0);
        QTest::newRow("huge") << "1e300" << qint64(0);
    }
    void readings()
    {
        QFETCH(QString, value);
        QFETCH(qint64, asInt);
        QCOMPARE(ServerValues::asInt(Json::parse(value.toStdString())), asInt);
    }

    // The product id given by the caller is only a fallback: 42 is used when the detail has no id,
    // while a detail with id 7 keeps its 7.
    void selectionFromADetail()
    {
        const ProductSelection withoutId = ProductSelection::fromDetail(
            ProductDetail::fromJson(
                Json{{"name", nullptr}, {"default_code", false}, {"price", "2.5"}, {"images", Json::array()}}),
            42);
        // Values pass through unconverted: false stays false and the price stays the text "2.5".
        // Fields that the detail lacks appear as null, so the selection has the same keys whatever
        // the server sent.
        QCOMPARE(J(withoutId.toJson()), J(Json{{"id", 42},
                                               {"name", nullptr},
                                               {"default_code", false},
                                               {"barcode", nullptr},
                                               {"price", "2.5"},
                                               {"qty_available", nullptr},
                                               {"virtual_available", nullptr},
                                               {"uom_id", nullptr}}));
        const ProductSelection withId = ProductSelection::fromDetail(ProductDetail::fromJson(Json{{"id", 7}}), 42);
        QCOMPARE(J(withId.toJson()["id"]), J(7));
    }
};

// Supplies a main function with a QApplication, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TstProductScreens)
#include "tst_product_screens.moc"
