/*
 * Exercises the pieces screens are built from: load panel, task runner, dialogs, pickers, snacks,
 * bottom sheet and page stack. init builds a shown, active window with a PatternScreen in it, and
 * cleanup destroys both. The load and save tests launch a coroutine on a PendingResult, check the
 * waiting state, set the answer and then wait for the outcome, because the coroutine may resume
 * later. The page stack tests hide the screen and put a StackFixture into the same window.
 */
#include "await_task.h"
#include "failure_of.h"
#include "fake_file_picker.h"
#include "find_buttons.h"
#include "person_input.h"
#include "services/client/brixalon_exception.h"
#include "services/typed_decimal.h"
#include "screenshot.h"
#include "temp_home.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/brixalon_busy_overlay.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_pickers.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "services/pending_result.h"
#include "ui/widgets/screen_tasks.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QTimeEdit>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

// What a test hands a pending task: a value, or a failure to throw.
struct Answer {
    // Read only when error is null.
    QString value;
    std::exception_ptr error;
};

// The pending result is taken by value, so the suspended coroutine keeps its own handle while the
// test sets the answer through another copy.
QCoro::Task<QString> answerOf(PendingResult<Answer> pending)
{
    const Answer answer = co_await pending;
    // An error wins over a value. Rethrown here, it comes out of the caller's co_await as if the
    // awaited work had thrown it.
    if (answer.error)
        std::rethrow_exception(answer.error);
    co_return answer.value;
}

Answer failing(const QString &message) { return {{}, std::make_exception_ptr(BrixalonException(message))}; }

// A screen made of the pattern's pieces: a panel whose content is one label.
class PatternScreen : public QWidget {
public:
    explicit PatternScreen(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        rows = new QLabel(this);
        panel = new LoadPanel(rows, this);
        panel->setFailureLook(BrixalonIconKind::warning, QStringLiteral("No se pudieron cargar los clientes"));
        panel->setRetry([this] { ++retries; });
        action = new QPushButton(QStringLiteral("Guardar"), this);
        layout->addWidget(panel);
        layout->addWidget(action);
        // The runner needs both widgets, so this follows their creation: panel failures are shown
        // on this panel, and a busy scope disables this button.
        tasks.setPanel(panel);
        tasks.setBusyControls({action});
    }

    // Shows the loading face at once, then the rows or a failure. It can outlive the screen while
    // suspended, so after the co_await it touches members only when a text came back.
    QCoro::Task<> reload(PendingResult<Answer> pending)
    {
        panel->showLoading();
        // Reloads share the ticket name "search", so starting a newer one makes the older one's
        // answer stale, whichever arrives first.
        const std::optional<QString> text = co_await tasks.run(tasks.ticket(QStringLiteral("search")), answerOf(pending),
                                                               FailureStyle::panel);
        // No text covers a failure, a stale answer and a deleted screen alike. The coroutine just
        // ends, and in the last case there are no members left to touch.
        if (!text)
            co_return;
        rows->setText(*text);
        panel->showContent();
    }

    QCoro::Task<> save(PendingResult<Answer> pending)
    {
        // A named local, so the busy state spans the co_await and ends on success and failure
        // alike. An unnamed temporary would end it before the work starts.
        const auto scope = tasks.busy(QStringLiteral("Guardando..."));
        const std::optional<QString> done = co_await tasks.run(answerOf(pending), FailureStyle::dialog);
        if (done)
            rows->setText(*done);
    }

    QLabel *rows;
    LoadPanel *panel;
    QPushButton *action;
    int retries = 0;
    // Declared last and so destroyed first of the members. The widgets above are still there then,
    // since QWidget deletes its children later, in its own destructor.
    ScreenTasks tasks{this};
};

// Searches the open overlay alone, so a button of the same text on the screen behind it is not
// taken by mistake.
QPushButton *dialogButton(QWidget *window, const QString &text)
{
    return brixtest::buttonWithText(BrixalonModalOverlay::openOn(window), text);
}

} // namespace

class TstScreenPattern : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }
    // Qt Test runs init and cleanup around each data row as well, so the rows of a table do not
    // share a window.
    void init();
    void cleanup();

    void latestReloadWins();
    void failureShowsOnPanelWithRetry();
    void deletedScreenIsNotTouched();
    void busyScopeDisablesAndRestores();
    void failureText_data();
    void failureText();

    void queuedSnackWaitsForTheShownOne();
    void nonDismissibleSheetCallsItsHook();
    void pickDateTimeClampsAndCombines();
    void typedDigitsSetTheTime();
    void choiceDialogAnswersTheIndex();
    void pickImage_data();
    void pickImage();
    void pickerStartsInThePicturesFolder();

    void parseTypedDecimal_data();
    void parseTypedDecimal();

    void backPopsAndReturnsFocus_data();
    void backPopsAndReturnsFocus();
    void backGoesThroughThePageHandler();
    void enterPressesTheFocusedButton();
    void confirmationFocus_data();
    void confirmationFocus();

    void gallery_data();
    void gallery();

private:
    std::unique_ptr<QWidget> _window;
    // Owned by the window. One test deletes the screen itself, and a QPointer then turns null
    // where a plain pointer would dangle.
    QPointer<PatternScreen> _screen;
};

void TstScreenPattern::init()
{
    _window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(_window.get());
    _screen = new PatternScreen(_window.get());
    layout->addWidget(_screen);
    _window->resize(800, 600);
    _window->show();
    // Focus checks and key presses go by the application's focus widget, which needs an active
    // window.
    QApplication::setActiveWindow(_window.get());
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
}

void TstScreenPattern::cleanup()
{
    _window.reset();
    // A test may have installed a fake picker; it is taken out here so that the next test does not
    // meet it.
    FilePicker::install(nullptr);
}

void TstScreenPattern::latestReloadWins()
{
    PendingResult<Answer> first;
    PendingResult<Answer> second;
    // The coroutine runs up to its first wait inside launch, so the loading face can be checked
    // below without waiting.
    ScreenTasks::launch(_screen->reload(first));
    ScreenTasks::launch(_screen->reload(second));
    QCOMPARE(_screen->panel->face(), LoadPanel::Face::loading);
    QVERIFY(_screen->panel->findChild<QWidget *>(QStringLiteral("loadPanelLoading"))->isVisible());

    // The newer reload is answered first, while the older one is still pending.
    second.set({QStringLiteral("segunda"), {}});
    QTRY_COMPARE_WITH_TIMEOUT(_screen->rows->text(), QStringLiteral("segunda"), brixtest::kWaitCeilingMs);
    // The older answer arrives last, and fails: neither its rows nor its failure show.
    first.set(failing(QStringLiteral("vieja")));
    // One more reload shows that the stale failure has not blocked the panel: it still reaches its
    // content face.
    PendingResult<Answer> third;
    ScreenTasks::launch(_screen->reload(third));
    third.set({QStringLiteral("tercera"), {}});
    QTRY_COMPARE_WITH_TIMEOUT(_screen->rows->text(), QStringLiteral("tercera"), brixtest::kWaitCeilingMs);
    QCOMPARE(_screen->panel->face(), LoadPanel::Face::content);
    QVERIFY(_screen->panel->findChild<QWidget *>(QStringLiteral("loadPanelContent"))->isVisible());
}

void TstScreenPattern::failureShowsOnPanelWithRetry()
{
    PendingResult<Answer> pending;
    ScreenTasks::launch(_screen->reload(pending));
    // A plain runtime_error, not a BrixalonException, so the text has to come from what().
    pending.set({{}, std::make_exception_ptr(std::runtime_error("socket cerrado"))});
    QTRY_COMPARE_WITH_TIMEOUT(_screen->panel->face(), LoadPanel::Face::failure, brixtest::kWaitCeilingMs);
    // A panel shows the failure's own text, without "Error: ".
    QCOMPARE(_screen->panel->failureMessage(), QStringLiteral("socket cerrado"));
    auto *failure = _screen->panel->findChild<QWidget *>(QStringLiteral("loadPanelFailure"));
    QVERIFY(failure && failure->isVisible());
    QCOMPARE(failure->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
             QStringLiteral("No se pudieron cargar los clientes"));
    QPushButton *retry = nullptr;
    for (auto *b : failure->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Reintentar"))
            retry = b;
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QCOMPARE(_screen->retries, 1);

    _screen->panel->showEmpty(BrixalonIconKind::customers, QStringLiteral("No hay clientes para mostrar"),
                              QStringLiteral("Prueba otra búsqueda."));
    QCOMPARE(_screen->panel->face(), LoadPanel::Face::empty);
    QCOMPARE(_screen->panel->findChildren<QWidget *>(QStringLiteral("loadPanelEmpty")).size(), 1);
    // Moving on to another face must also drop the old failure's text.
    QVERIFY(_screen->panel->failureMessage().isEmpty());
}

void TstScreenPattern::deletedScreenIsNotTouched()
{
    PendingResult<Answer> load;
    PendingResult<Answer> action;
    ScreenTasks::launch(_screen->reload(load));
    // The second coroutine waits inside a busy scope whose overlay lies on the window, not on the
    // screen, so deleting the screen does not remove it as a child.
    ScreenTasks::launch(_screen->save(action));
    QVERIFY(BrixalonModalOverlay::openOn(_window.get()));
    // Deleted outright while both coroutines are suspended, so the screen is gone before either
    // answer is set.
    delete _screen.data();
    // The busy overlay of the gone screen leaves with it.
    QTRY_VERIFY_WITH_TIMEOUT(!BrixalonModalOverlay::openOn(_window.get()), brixtest::kWaitCeilingMs);
    load.set({QStringLiteral("filas"), {}});
    action.set(failing(QStringLiteral("no guardado")));
    // Both resumptions pass without touching the screen or showing an error dialog.
    bool drained = false;
    // The zero timer gives the event loop at least one turn after the answers are set; without it
    // the checks could run before the coroutines resume.
    QTimer::singleShot(0, [&drained] { drained = true; });
    QTRY_VERIFY_WITH_TIMEOUT(drained, brixtest::kWaitCeilingMs);
    // Pending deletions are carried out first, so an overlay found below is not one that was
    // merely waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!BrixalonModalOverlay::openOn(_window.get()));
}

void TstScreenPattern::busyScopeDisablesAndRestores()
{
    int changes = 0;
    _screen->tasks.setBusyChanged([&changes] { ++changes; });
    PendingResult<Answer> action;
    ScreenTasks::launch(_screen->save(action));
    QVERIFY(_screen->tasks.isBusy());
    QVERIFY(!_screen->action->isEnabled());
    // The hook runs once on entering the busy state and once on leaving it: 1 here, 2 at the end.
    QCOMPARE(changes, 1);
    auto *overlay = BrixalonModalOverlay::openOn(_window.get());
    QVERIFY(overlay);
    QCOMPARE(overlay->findChild<QLabel *>(QStringLiteral("busyMessage"))->text(), QStringLiteral("Guardando..."));
    // The busy overlay refuses Escape.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Comparing the pointers also rules out that the overlay closed and a new one opened.
    QCOMPARE(BrixalonModalOverlay::openOn(_window.get()), overlay);

    action.set(failing(QStringLiteral("Sin permiso para guardar.")));
    QTRY_VERIFY_WITH_TIMEOUT(BrixalonAlertDialog::openOn(_window.get()), brixtest::kWaitCeilingMs);
    QCOMPARE(BrixalonAlertDialog::openOn(_window.get())->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text(),
             QStringLiteral("Sin permiso para guardar."));
    QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Aceptar")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!_screen->tasks.isBusy(), brixtest::kWaitCeilingMs);
    QVERIFY(_screen->action->isEnabled());
    QCOMPARE(changes, 2);
}

void TstScreenPattern::failureText_data()
{
    // In these rows the result is prefix, then otherPrefix unless the error is a
    // BrixalonException, then the message. With an empty prefix and "Error: ", boom becomes
    // "Error: boom" while "Sin conexión." stays bare.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("otherPrefix");
    QTest::addColumn<QString>("expected");
    // kind: 0 BrixalonException, 1 std::exception, 2 anything else.
    QTest::newRow("brixalon, default") << 0 << ""
                                       << "Error: "
                                       << "Sin conexión.";
    QTest::newRow("other, default") << 1 << ""
                                    << "Error: "
                                    << "Error: boom";
    QTest::newRow("unknown, default") << 2 << ""
                                      << "Error: "
                                      << "Error: error desconocido";
    QTest::newRow("brixalon, own prefix") << 0 << "No se pudo registrar la visita: "
                                          << ""
                                          << "No se pudo registrar la visita: Sin conexión.";
    QTest::newRow("other, own prefix") << 1 << "No se pudo registrar la visita: "
                                       << ""
                                       << "No se pudo registrar la visita: boom";
    QTest::newRow("brixalon keeps its message under an unexpected-failure prefix") << 0 << ""
                                                                                   << "Ocurrió un error inesperado al conectar: "
                                                                                   << "Sin conexión.";
    QTest::newRow("other under an unexpected-failure prefix") << 1 << ""
                                                              << "Ocurrió un error inesperado al conectar: "
                                                              << "Ocurrió un error inesperado al conectar: boom";
    QTest::newRow("panel: bare text") << 1 << ""
                                      << ""
                                      << "boom";
}

void TstScreenPattern::failureText()
{
    QFETCH(int, kind);
    QFETCH(QString, prefix);
    QFETCH(QString, otherPrefix);
    QFETCH(QString, expected);
    std::exception_ptr error;
    // The last branch throws an int, which has no message of its own; its row expects the fixed
    // text "error desconocido".
    if (kind == 0)
        error = std::make_exception_ptr(BrixalonException(QStringLiteral("Sin conexión.")));
    else if (kind == 1)
        error = std::make_exception_ptr(std::runtime_error("boom"));
    else
        error = std::make_exception_ptr(42);
    // The :: is needed because this slot has the same name as the function under test.
    QCOMPARE(::failureText(error, FailureWording{prefix, otherPrefix, QString()}), expected);
}

void TstScreenPattern::queuedSnackWaitsForTheShownOne()
{
    auto *host = BrixalonSnackHost::forWindow(_window.get());
    // Connected before the first note, so the record holds the notes from the start and can be
    // counted.
    QSignalSpy shown(host, &BrixalonSnackHost::noteShown);
    showSnack(_screen, QStringLiteral("primera"), std::chrono::milliseconds(200));
    queueSnack(_screen, QStringLiteral("segunda"));
    // Checked straight after queueing: a queued note must leave the one on screen alone.
    QCOMPARE(host->currentMessage(), QStringLiteral("primera"));
    // The first note has to run out its 200 ms before the second takes its place.
    QTRY_COMPARE_WITH_TIMEOUT(host->currentMessage(), QStringLiteral("segunda"), brixtest::kWaitCeilingMs);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("primera"));
    // showSnack still replaces what waits and what shows.
    queueSnack(_screen, QStringLiteral("tercera"));
    // "tercera" is still waiting behind "segunda" at this point, so both the waiting and the shown
    // note have to give way.
    showSnack(_screen, QStringLiteral("cuarta"));
    QTRY_COMPARE_WITH_TIMEOUT(host->currentMessage(), QStringLiteral("cuarta"), brixtest::kWaitCeilingMs);
    // Searches the record of shown notes, so even a brief appearance of "tercera" would fail the
    // test.
    QVERIFY(std::none_of(shown.begin(), shown.end(),
                         [](const QList<QVariant> &args) { return args.at(0).toString() == QStringLiteral("tercera"); }));
}

void TstScreenPattern::nonDismissibleSheetCallsItsHook()
{
    auto *content = new QPushButton(QStringLiteral("Listo"));
    int requests = 0;
    bool done = false;
    // The lambda captures by reference and is kept in a named variable, because the suspended
    // coroutine goes on using its captures. The test therefore waits for done before it returns.
    auto run = [&]() -> QCoro::Task<> {
        co_await showBottomSheet(_screen, content, false, [&requests] { ++requests; });
        done = true;
    };
    ScreenTasks::launch(run());
    auto *sheet = BrixalonBottomSheet::openOn(_window.get());
    QVERIFY(sheet);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The point lies on the sheet's widget outside the content. Together with Escape it makes two
    // close requests, and both must reach the hook and leave the sheet open.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(requests, 2);
    QCOMPARE(BrixalonBottomSheet::openOn(_window.get()), sheet);
    QVERIFY(!done);
    // With dismissal refused, closing has to come from code; this is what lets the co_await in run
    // go on.
    sheet->closeWith(1);
    QTRY_VERIFY_WITH_TIMEOUT(done, brixtest::kWaitCeilingMs);
}

void TstScreenPattern::pickDateTimeClampsAndCombines()
{
    const QDate first(2025, 1, 1);
    const QDate last(2025, 12, 31);
    std::optional<QDateTime> picked;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        // The start value breaks the range on purpose: 2027-05-03 lies past the last day, so the
        // calendar must open on 2025-12-31. The time 9:41:27 comes back as 9:41, without its
        // seconds.
        picked = co_await pickDateTime(_screen, QDateTime(QDate(2027, 5, 3), QTime(9, 41, 27)), first, last);
        done = true;
    };
    ScreenTasks::launch(run());
    auto *calendar = _window->findChild<QCalendarWidget *>(QStringLiteral("pickerCalendar"));
    QVERIFY(calendar);
    QCOMPARE(calendar->selectedDate(), last);
    QCOMPARE(calendar->minimumDate(), first);
    QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Aceptar")), Qt::LeftButton);
    // Both steps have a button "Aceptar", so the time step must be there before the next click,
    // which could otherwise hit the date step again.
    QTRY_VERIFY_WITH_TIMEOUT(_window->findChild<QWidget *>(QStringLiteral("pickerTime")), brixtest::kWaitCeilingMs);
    QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Aceptar")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(done, brixtest::kWaitCeilingMs);
    QCOMPARE(picked, std::optional<QDateTime>(QDateTime(last, QTime(9, 41))));

    // Cancelling the date stops before the time.
    done = false;
    ScreenTasks::launch(run());
    QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Cancelar")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(done, brixtest::kWaitCeilingMs);
    // picked still held the first run's value, so an empty result shows that the cancelled run has
    // replaced it.
    QCOMPARE(picked, std::nullopt);
    QVERIFY(!BrixalonModalOverlay::openOn(_window.get()));
}

// Digits typed into the time picker set the time; Enter accepts it.
void TstScreenPattern::typedDigitsSetTheTime()
{
    _window->show();
    QApplication::setActiveWindow(_window.get());
    auto task = pickTime(_screen, QTime(9, 41));
    QTRY_VERIFY_WITH_TIMEOUT(_window->findChild<QWidget *>(QStringLiteral("pickerTime")), brixtest::kWaitCeilingMs);
    // Typed keys go to the focused widget, so the time field must have the focus before the digits
    // are sent.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget()->objectName(), QStringLiteral("pickerTime"), brixtest::kWaitCeilingMs);
    // Four digits with no colon or arrow key: 14 fills the hours, the editor moves on by itself,
    // and 30 fills the minutes.
    brixtest::typeAsPerson(QStringLiteral("1430"));
    QCOMPARE(_window->findChild<QTimeEdit *>(QStringLiteral("pickerTime"))->time(), QTime(14, 30));
    brixtest::pressKey(Qt::Key_Return);
    // A QCoro task can be moved but not copied, so it is handed over to await.
    QCOMPARE(brixtest::await(std::move(task)), std::optional<QTime>(QTime(14, 30)));
}

void TstScreenPattern::choiceDialogAnswersTheIndex()
{
    const std::optional<int> none = [&] {
        // The second label is empty, so this also shows that such an entry does not keep the
        // dialog from opening and being cancelled.
        auto task = showChoiceDialog(_screen, QStringLiteral("Seleccionar agenda"), {QStringLiteral("Ana"), QString()});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        return brixtest::await(std::move(task));
    }();
    QCOMPARE(none, std::nullopt);
    auto task = showChoiceDialog(_screen, QStringLiteral("Seleccionar agenda"), {QStringLiteral("Ana"), QStringLiteral("Luis")});
    // The first choice has the focus when the dialog opens, so Enter would pick it at once.
    QCOMPARE(dialogButton(_window.get(), QStringLiteral("Ana")), QApplication::focusWidget());
    QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Luis")), Qt::LeftButton);
    // The answer is a position counted from zero: "Luis" is second, hence 1.
    QCOMPARE(brixtest::await(std::move(task)), std::optional<int>(1));
}

void TstScreenPattern::pickImage_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("failure");
    // The limit is inclusive: a file of exactly this size is accepted, and the next row, one byte
    // larger, is refused.
    QTest::newRow("at the cap") << kMaxPickedImageBytes << true << QString();
    QTest::newRow("over the cap") << kMaxPickedImageBytes + 1 << true << "La imagen supera el tamaño permitido (15 MB).";
    // The file is not created, so size goes unused. The expected text is only the start of the
    // message, and the rest is left open.
    QTest::newRow("unreadable") << qint64(0) << false << "No se pudo abrir la imagen: ";
}

void TstScreenPattern::pickImage()
{
    QFETCH(qint64, size);
    QFETCH(bool, exists);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("foto.png"));
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize fills the new length with zero bytes, so this is no real picture; what counts is
        // its name and size.
        QVERIFY(file.resize(size));
    }
    auto *fake = brixtest::FakeFilePicker::installNew();
    fake->answer = path;
    if (failure.isEmpty()) {
        // The :: reaches the free function, as this slot has the same name.
        const std::optional<PickedImage> image = brixtest::await(::pickImage(_screen));
        QVERIFY(image);
        QCOMPARE(image->name, QStringLiteral("foto.png"));
        QCOMPARE(image->bytes.size(), size);
    } else {
        QVERIFY(brixtest::failureOf(::pickImage(_screen)).startsWith(failure));
    }
    QCOMPARE(fake->lastFilter, QStringLiteral("Imágenes (*.jpg *.jpeg *.png *.webp *.bmp)"));
    // An empty answer is a person closing the file dialog: it gives no image and no failure.
    fake->answer.reset();
    QCOMPARE(brixtest::await(::pickImage(_screen)), std::nullopt);
}

// The file dialog opens in the pictures folder, else at home, never in the working folder.
void TstScreenPattern::pickerStartsInThePicturesFolder()
{
    const brixtest::TempHome home;
    // qgetenv gives a null array for an unset variable, which is how the end of the test tells
    // unset from empty.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // No user-dirs file: the pictures folder is HOME/Pictures.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    const QString pictures = home.path() + QStringLiteral("/Pictures");
    // The pictures folder does not exist yet, so home is the answer. Once it is created the same
    // call gives another result, so the folder must be looked up anew.
    QCOMPARE(pickerStartFolder(), home.path());
    QVERIFY(QDir().mkpath(pictures));
    QCOMPARE(pickerStartFolder(), pictures);
    // TempHome does not cover this variable, so it is put back by hand; otherwise later tests
    // would see a path whose folder is gone.
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

void TstScreenPattern::parseTypedDecimal_data()
{
    // Rows that are not readable carry 0.0 as a filler, which the test does not compare.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "150" << true << 150.0;
    // With both marks present the last one is the decimal mark, so 1,234.50 here and 1.234,50 in
    // the next row both give 1234.5.
    QTest::newRow("comma groups, dot decimal") << "1,234.50" << true << 1234.5;
    QTest::newRow("dot groups, comma decimal") << "1.234,50" << true << 1234.5;
    QTest::newRow("single comma is decimal") << "12,5" << true << 12.5;
    QTest::newRow("single dot is decimal") << "12.5" << true << 12.5;
    QTest::newRow("blanks dropped") << " 1 250,75 " << true << 1250.75;
    QTest::newRow("no-break space dropped") << QStringLiteral("1\u00A0250,75") << true << 1250.75;
    // A lone mark is read as decimal, but one that repeats can only be grouping: 1,234,567 is over
    // a million.
    QTest::newRow("repeated comma groups") << "1,234,567" << true << 1234567.0;
    QTest::newRow("repeated dot groups") << "1.234.567" << true << 1234567.0;
    QTest::newRow("negative") << "-3,5" << true << -3.5;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("trailing letters") << "12abc" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("exponent") << "1e5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("only a mark") << "," << false << 0.0;
    // The comma comes after the dot and so would be the decimal mark, but a number cannot have two
    // of them.
    QTest::newRow("decimal mark twice beside the grouping mark") << "1.2,3,4" << false << 0.0;
    // A double ends near 1.8e308, so 400 nines would become infinite; the text must count as
    // unreadable.
    QTest::newRow("400 digits") << QString(400, QLatin1Char('9')) << false << 0.0;
}

void TstScreenPattern::parseTypedDecimal()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(double, value);
    const std::optional<double> parsed = ::parseTypedDecimal(text);
    QCOMPARE(parsed.has_value(), readable);
    // The comparison above has made sure that a value is present when readable is true, so it can
    // be dereferenced.
    if (readable)
        QCOMPARE(*parsed, value);
}

namespace {
// A stack whose first page has two tiles; the second opens a page with a field and a named initial control.
struct StackFixture {
    explicit StackFixture(QWidget *window)
    {
        stack = new PageStack(window);
        // The window must already have a layout; init gives it one.
        window->layout()->addWidget(stack);
        auto *first = new QWidget;
        auto *column = new QVBoxLayout(first);
        otherTile = new QPushButton(QStringLiteral("Clientes"), first);
        tile = new QPushButton(QStringLiteral("Ajustes"), first);
        column->addWidget(otherTile);
        column->addWidget(tile);
        // The lambda holds the fixture's address, so the tile may be clicked only while the
        // fixture is alive.
        QObject::connect(tile, &QPushButton::clicked, stack, [this] { openPage(); });
        stack->show();
        // Set once the stack is visible; the tests expect the page's first control to have the
        // focus as soon as the fixture is built.
        stack->setFirstPage(first);
    }
    void openPage()
    {
        page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addWidget(new QLineEdit(page));
        pageButton = new QPushButton(QStringLiteral("Guardar"), page);
        column->addWidget(pageButton);
        // The line edit comes first in the page, so finding the focus on this button proves that
        // the named control was used. It is named before push, which moves the focus.
        PageStack::setInitialFocus(page, pageButton);
        stack->push(page);
    }
    PageStack *stack;
    QPushButton *tile;
    QPushButton *otherTile;
    // A QPointer, since the page may be deleted once it is popped.
    QPointer<QWidget> page;
    QPushButton *pageButton = nullptr;
};
} // namespace

void TstScreenPattern::backPopsAndReturnsFocus_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Alt+Left") << "alt-left";
    QTest::newRow("mouse back button") << "mouse";
    QTest::newRow("app bar style back: goBack") << "goBack";
}

void TstScreenPattern::backPopsAndReturnsFocus()
{
    QFETCH(QString, how);
    // The fixture shares the window with the screen, whose own button must not take part in the
    // focus.
    _screen->hide();
    StackFixture f(_window.get());
    QVERIFY(f.otherTile->hasFocus()); // the first page's first control
    // The second tile is chosen because the first gets the focus anyway; only so can a focus that
    // returns be told from the default one.
    f.tile->setFocus();
    QTest::keyClick(f.tile, Qt::Key_Space);
    // Compared without waiting, so the key press must have pushed the page before it returned.
    QCOMPARE(f.stack->depth(), 2);
    QVERIFY(f.pageButton->hasFocus());
    if (how == QLatin1String("escape"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (how == QLatin1String("alt-left"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    else if (how == QLatin1String("mouse"))
        QTest::mouseClick(f.page, Qt::BackButton, {}, QPoint(5, 5));
    else
        f.stack->goBack();
    QCOMPARE(f.stack->depth(), 1);
    QVERIFY(f.tile->hasFocus());
    // On the first page Back does nothing.
    QTest::keyClick(f.tile, Qt::Key_Escape);
    QCOMPARE(f.stack->depth(), 1);
}

void TstScreenPattern::backGoesThroughThePageHandler()
{
    _screen->hide();
    StackFixture f(_window.get());
    f.openPage();
    int asked = 0;
    // This handler only counts and does not pop, so the depth stays 2: with a handler set, leaving
    // is up to the handler.
    PageStack::setBackHandler(f.page, [&asked] { ++asked; });
    QTest::keyClick(f.pageButton, Qt::Key_Escape);
    QCOMPARE(asked, 1);
    QCOMPARE(f.stack->depth(), 2);
    // While a dialog is open, Escape is the dialog's.
    auto task = showInfoDialog(f.page, QStringLiteral("Aviso"), QStringLiteral("Texto"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    brixtest::await(std::move(task));
    // Still 1: the second Escape closed the dialog and did not reach the page's handler.
    QCOMPARE(asked, 1);
    QCOMPARE(f.stack->depth(), 2);
    QVERIFY(f.pageButton->hasFocus()); // the dialog handed the focus back
}

void TstScreenPattern::enterPressesTheFocusedButton()
{
    _screen->hide();
    StackFixture f(_window.get());
    f.tile->setFocus();
    QTest::keyClick(f.tile, Qt::Key_Return);
    QCOMPARE(f.stack->depth(), 2);
    QSignalSpy pressed(f.pageButton, &QPushButton::clicked);
    // Key_Enter is the number pad's key and Key_Return, used above, the main one; both must press
    // the button.
    QTest::keyClick(f.pageButton, Qt::Key_Enter);
    QCOMPARE(pressed.size(), 1);
    f.pageButton->setEnabled(false);
    // A disabled button ignores the key, so the count stays at 1.
    QTest::keyClick(f.pageButton, Qt::Key_Enter);
    QCOMPARE(pressed.size(), 1);
}

void TstScreenPattern::confirmationFocus_data()
{
    // answer is what Return should give on the focused button: false on "Cancelar", true on
    // "Enviar".
    QTest::addColumn<bool>("destructive");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("answer");
    QTest::newRow("destructive: Cancelar") << true << "Cancelar" << false;
    QTest::newRow("plain: the confirm button") << false << "Enviar" << true;
}

void TstScreenPattern::confirmationFocus()
{
    QFETCH(bool, destructive);
    QFETCH(QString, focused);
    QFETCH(bool, answer);
    auto task = showConfirmDialog(_screen, QStringLiteral("Borrar datos locales"), QStringLiteral("¿Continuar?"),
                                  destructive ? QStringLiteral("Borrar") : QStringLiteral("Enviar"), destructive);
    // Read straight after the call, so the dialog must open and place its focus before its task is
    // awaited.
    QCOMPARE(QApplication::focusWidget(), dialogButton(_window.get(), focused));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(brixtest::await(std::move(task)), std::optional<bool>(answer));
}

void TstScreenPattern::gallery_data()
{
    QTest::addColumn<int>("width");
    // The widths lie on either side of the 800 pixel limit that the grid placement below uses.
    QTest::newRow("1440") << 1440;
    QTest::newRow("narrow") << 400;
}

// Screenshots for review: the four faces, the drop-down, the busy overlay, the pickers and the choice dialog.
void TstScreenPattern::gallery()
{
    QFETCH(int, width);
    _window->resize(width, 700);
    _screen->hide();
    auto *faces = new QWidget(_window.get());
    auto *grid = new QGridLayout(faces);
    for (int i = 0; i < 4; ++i) {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->addWidget(new QLabel(QStringLiteral("Ferretería Sol · 2 cotizaciones")));
        auto *drop = new BrixalonDropDown(QStringLiteral("Plazo de pago"));
        drop->addItem(QStringLiteral("Contado"), 0);
        drop->addItem(QStringLiteral("30 días"), 2);
        column->addWidget(drop);
        column->addStretch();
        auto *panel = new LoadPanel(content);
        panel->setFailureLook(BrixalonIconKind::warning, QStringLiteral("No se pudieron cargar los clientes"));
        // An empty hook, which gives the panel a retry action without doing anything.
        panel->setRetry([] {});
        // Index 0 gets no call and so shows the face a new panel starts with.
        if (i == 1)
            panel->showFailure(QStringLiteral("Sin conexión con el servidor."));
        else if (i == 2)
            panel->showEmpty(BrixalonIconKind::customers, QStringLiteral("No hay clientes para mostrar"),
                             QStringLiteral("Prueba con otro criterio de búsqueda."), QStringLiteral("Actualizar"), [] {});
        else if (i == 3)
            panel->showContent();
        // Above 800 pixels the panels stand in one row of four. Otherwise they form two rows of
        // two, where index 3 goes to row 1, column 1.
        grid->addWidget(panel, width > 800 ? 0 : i / 2, width > 800 ? i : i % 2);
    }
    _window->layout()->addWidget(faces);
    QTRY_VERIFY_WITH_TIMEOUT(faces->isVisible(), brixtest::kWaitCeilingMs);
    brixtest::grabToPng(_window.get(), QStringLiteral("pattern_faces_%1").arg(width));

    auto *busy = new BrixalonBusyOverlay(_window.get(), QStringLiteral("Sincronizando datos locales..."));
    busy->open();
    brixtest::grabToPng(_window.get(), QStringLiteral("pattern_busy_%1").arg(width));
    // Finished before the first picker opens, so that dialogButton finds the picker's overlay and
    // not this one.
    busy->finish(0);

    // The task is kept and not awaited yet: the dialog stays open for the picture, is then
    // answered by a click, and await collects the result. The hidden screen still serves to find
    // the window.
    auto date = pickDate(_screen, QDate(2026, 3, 2), QDate(2025, 1, 1), QDate(2027, 1, 1));
    brixtest::grabToPng(_window.get(), QStringLiteral("pattern_date_%1").arg(width));
    QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Cancelar")), Qt::LeftButton);
    QCOMPARE(brixtest::await(std::move(date)), std::nullopt);

    auto time = pickTime(_screen, QTime(9, 30));
    brixtest::grabToPng(_window.get(), QStringLiteral("pattern_time_%1").arg(width));
    QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Aceptar")), Qt::LeftButton);
    // Accepted without a change, the picker gives back the time it was opened with.
    QCOMPARE(brixtest::await(std::move(time)), std::optional<QTime>(QTime(9, 30)));

    auto choice = showChoiceDialog(_screen, QStringLiteral("Seleccionar agenda"),
                                   {QStringLiteral("Ana Torres"), QStringLiteral("Luis Peña"), QStringLiteral("Mi agenda")});
    brixtest::grabToPng(_window.get(), QStringLiteral("pattern_choice_%1").arg(width));
    // Closing the dialog and awaiting its task leaves no question open when the window is
    // destroyed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(brixtest::await(std::move(choice)), std::nullopt);
}

QTEST_MAIN(TstScreenPattern)
#include "tst_screen_pattern.moc"
