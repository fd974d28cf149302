/*
 * Drives dialogs, bottom sheets, snack notes, the page stack and the focus-clearing helper with
 * simulated input, and checks what the waiting caller gets back. The usual path is to open
 * something and keep its task, act on the widget while the task is pending, then await the task
 * and compare its result. Closing without an answer arrives as an empty optional or an empty
 * std::any, which is not the same as false. A fresh active window is built before each run and
 * destroyed after it, while the page stack tests work on a PageStack of their own.
 */
#include "await_task.h"
#include "find_buttons.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/tap_outside_unfocus.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Hands the open dialog, not the window, to the search, and looks the dialog up anew on each call.
// Call it only while a dialog is open.
QPushButton *dialogButton(QWidget *window, const QString &text)
{
    return brixtest::buttonWithText(BrixalonAlertDialog::openOn(window), text);
}

} // namespace

class TstUiOverlays : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }
    void init();
    // Qt Test calls init() and cleanup() around each test function, and around each data row of
    // one. Resetting is harmless when a test has already destroyed the window itself.
    void cleanup() { _window.reset(); }

    void confirmDialogOutcomes_data();
    void confirmDialogOutcomes();
    void errorDialogWithEmptyMessage();
    void dialogResumesWhenWindowCloses();

    void bottomSheetOutcomes_data();
    void bottomSheetOutcomes();

    void snackKeepsOnlyTheLastNote();

    void pageStackPopsWithResult();
    void pageStackCloseToFirst();
    void pageStackDestroyedResumesOpeners();
    void appBarBackButtonPopsItsPage();

    void tapOutsideRemovesFocus();

private:
    std::unique_ptr<QWidget> _window;
    // This and the two pointers below are children of _window and die with it, so they must not be
    // used after _window is reset.
    QLineEdit *_edit = nullptr;
    QToolButton *_noFocusButton = nullptr;
    QLabel *_background = nullptr;
};

void TstUiOverlays::init()
{
    _window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(_window.get());
    _edit = new QLineEdit(_window.get());
    _noFocusButton = new QToolButton(_window.get());
    // Lets tapOutsideRemovesFocus() click a control that never takes the focus itself.
    _noFocusButton->setFocusPolicy(Qt::NoFocus);
    _background = new QLabel(QStringLiteral("fondo"), _window.get());
    layout->addWidget(_edit);
    layout->addWidget(_noFocusButton);
    // The stretch gives the label the rest of the window, a plain area with no control in it to
    // click on.
    layout->addWidget(_background, 1);
    _window->resize(800, 600);
    _window->show();
    QApplication::setActiveWindow(_window.get());
    // The focus checks need an active window. If this fails, Qt Test skips the test function
    // instead of running it on a half-ready window.
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
}

void TstUiOverlays::confirmDialogOutcomes_data()
{
    QTest::addColumn<QString>("how");
    // One int carries three outcomes, so that closing without an answer stays apart from
    // declining: Escape expects -1, while Cancelar expects 0.
    QTest::addColumn<int>("expected"); // -1 none, 0 false, 1 true
    QTest::newRow("confirm button") << "confirm" << 1;
    QTest::newRow("Cancelar") << "cancel" << 0;
    QTest::newRow("click outside") << "outside" << -1;
    QTest::newRow("Escape") << "escape" << -1;
    QTest::newRow("Enter on the focused confirm button") << "enter" << 1;
}

void TstUiOverlays::confirmDialogOutcomes()
{
    QFETCH(QString, how);
    QFETCH(int, expected);
    // Opened from the line edit, yet looked up on the window below: the dialog has to attach
    // itself to the window of the widget it is given.
    auto task = showConfirmDialog(_edit, QStringLiteral("Eliminar línea"), QStringLiteral("¿Seguro?"),
                                  QStringLiteral("Eliminar"));
    auto *dialog = BrixalonAlertDialog::openOn(_window.get());
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // The dialog widget covers the whole window and its card is just a part of it. That is why a
    // click at (5, 5) on the dialog counts as a click outside.
    QCOMPARE(dialog->geometry(), _window->rect());
    QVERIFY(dialogButton(_window.get(), QStringLiteral("Cancelar")));
    QPushButton *confirm = dialogButton(_window.get(), QStringLiteral("Eliminar"));
    QVERIFY(confirm);
    QCOMPARE(confirm->property("brixStyle").toString(), QStringLiteral("filled"));

    // The two key cases go to whatever holds the focus instead of to a named button, so they also
    // prove that opening the dialog moved the focus into it.
    if (how == "confirm")
        QTest::mouseClick(confirm, Qt::LeftButton);
    else if (how == "cancel")
        QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Cancelar")), Qt::LeftButton);
    else if (how == "outside")
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    else if (how == "enter")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    const std::optional<bool> result = brixtest::await(std::move(task));
    // For -1 the right side is false, so the result must be empty. For 0 it is true, and the value
    // is then compared as an int: false becomes 0.
    QCOMPARE(result.has_value(), expected >= 0);
    if (result)
        QCOMPARE(int(*result), expected);
    QVERIFY(!BrixalonAlertDialog::openOn(_window.get()));
}

void TstUiOverlays::errorDialogWithEmptyMessage()
{
    auto task = showErrorDialog(_edit, QString());
    auto *dialog = BrixalonAlertDialog::openOn(_window.get());
    QVERIFY(dialog);
    // The title is checked because it has to be there even when the message is empty.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("No se pudo completar"));
    // A click inside the card (not on a control) leaves the dialog open.
    QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(BrixalonAlertDialog::openOn(_window.get()));
    QTest::mouseClick(dialogButton(_window.get(), QStringLiteral("Aceptar")), Qt::LeftButton);
    brixtest::await(std::move(task));
}

void TstUiOverlays::dialogResumesWhenWindowCloses()
{
    auto task = showConfirmDialog(_edit, QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("Sí"));
    // Destroys the window, and the dialog with it, while the task is still pending. The caller
    // must be resumed with an empty result rather than wait forever.
    _window.reset();
    QCOMPARE(brixtest::await(std::move(task)), std::optional<bool>());
}

void TstUiOverlays::bottomSheetOutcomes_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("content closes with a value") << "value";
    QTest::newRow("click on the barrier") << "outside";
    QTest::newRow("Escape") << "escape";
}

void TstUiOverlays::bottomSheetOutcomes()
{
    QFETCH(QString, how);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *quantity = new QLineEdit(content);
    auto *accept = new QPushButton(QStringLiteral("Aplicar"), content);
    layout->addWidget(quantity);
    layout->addWidget(accept);
    // The sheet is looked up at the time of the click, because the content is not in a sheet yet
    // when the connection is made. toInt() makes the stored value an int, the exact type
    // std::any_cast asks for below.
    connect(accept, &QPushButton::clicked, content,
            [content, quantity] { BrixalonBottomSheet::of(content)->closeWith(quantity->text().toInt()); });

    auto task = showBottomSheet(_edit, content);
    auto *sheet = BrixalonBottomSheet::openOn(_window.get());
    QVERIFY(sheet);
    // QRect::bottom() is the last row inside the rectangle, 599 for a height of 600. Both sides
    // use the same convention, so equality means the card touches the window's lower edge.
    QCOMPARE(sheet->card()->geometry().bottom(), _window->rect().bottom());
    // The window is 800 wide, so a card that simply filled it would fail here.
    QVERIFY(sheet->card()->width() <= 640);
    // Nothing in the test sets this focus; opening the sheet has to do it.
    QVERIFY(quantity->hasFocus());

    if (how == "value") {
        QTest::keyClicks(quantity, QStringLiteral("12"));
        QTest::mouseClick(accept, Qt::LeftButton);
    } else if (how == "outside") {
        // The card sits at the bottom, so a point near the top left corner hits the barrier.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        QTest::keyClick(quantity, Qt::Key_Escape);
    }
    const std::any result = brixtest::await(std::move(task));
    if (how == "value")
        QCOMPARE(std::any_cast<int>(result), 12);
    else
        QVERIFY(!result.has_value());
    QVERIFY(!BrixalonModalOverlay::openOn(_window.get()));
}

void TstUiOverlays::snackKeepsOnlyTheLastNote()
{
    // The host is fetched before the first note, so that the spies are connected in time to see it
    // appear.
    auto *host = BrixalonSnackHost::forWindow(_window.get());
    QSignalSpy shown(host, &BrixalonSnackHost::noteShown);
    QSignalSpy hidden(host, &BrixalonSnackHost::noteHidden);
    brixtest::await(showSnack(_edit, QStringLiteral("uno")));
    brixtest::await(showSnack(_edit, QStringLiteral("dos")));
    // Sent from another widget of the same window, which must still reach the same host. It
    // arrives while the second note is waiting and takes its place, so the second one never
    // appears.
    brixtest::await(showSnack(_background, QStringLiteral("tres"), std::chrono::milliseconds(400)));
    QCOMPARE(BrixalonSnackHost::forWindow(_window.get()), host);

    QTRY_COMPARE_WITH_TIMEOUT(host->currentMessage(), QStringLiteral("tres"), brixtest::kWaitCeilingMs);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("uno"));
    QCOMPARE(shown.at(1).at(0).toString(), QStringLiteral("tres"));
    // The first note was cut short, long before its 2 s; the third leaves after its own time.
    QCOMPARE(hidden.size(), 1);
    // With a window height of 600, the host must end above 592.
    QVERIFY(host->geometry().bottom() < _window->height() - 8);
    QTRY_VERIFY_WITH_TIMEOUT(!host->isShowingNote(), brixtest::kWaitCeilingMs);
    // Both notes that appeared are now gone, and the count of shown ones is still 2, so the
    // replaced note did not turn up late.
    QCOMPARE(hidden.size(), 2);
    QCOMPARE(shown.size(), 2);
}

void TstUiOverlays::pageStackPopsWithResult()
{
    PageStack stack;
    stack.setFirstPage(new QLabel(QStringLiteral("inicio")));
    auto *page = new QLabel(QStringLiteral("selector"));
    auto picked = stack.pushForResult<int>(page);
    QCOMPARE(stack.depth(), 2);
    QCOMPARE(stack.currentWidget(), page);
    QCOMPARE(PageStack::of(page), &stack);
    // Becomes null when the page is deleted. The check on it further down waits, so the deletion
    // may come some time after the pop.
    QPointer<QLabel> guard(page);
    PageStack::of(page)->pop(42);
    QCOMPARE(brixtest::await(std::move(picked)), std::optional<int>(42));
    QCOMPARE(stack.depth(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!guard, brixtest::kWaitCeilingMs);

    // A value of another type, or none, reaches the opener as none.
    auto other = stack.pushForResult<int>(new QLabel);
    stack.pop(QStringLiteral("texto"));
    QCOMPARE(brixtest::await(std::move(other)), std::optional<int>());
    auto none = stack.pushForResult<int>(new QLabel);
    stack.pop();
    QCOMPARE(brixtest::await(std::move(none)), std::optional<int>());

    // The first page never pops.
    stack.pop(1);
    QCOMPARE(stack.depth(), 1);
}

void TstUiOverlays::pageStackCloseToFirst()
{
    PageStack stack;
    auto *first = new QLabel(QStringLiteral("inicio"));
    stack.setFirstPage(first);
    auto a = stack.pushForResult<int>(new QLabel);
    // A plain push between two pages with waiting openers, so closing has to cope with a page that
    // nobody awaits. The depth is 1 + 3 = 4.
    stack.push(new QLabel);
    auto c = stack.pushForResult<int>(new QLabel);
    QCOMPARE(stack.depth(), 4);
    stack.closeToFirst();
    QCOMPARE(stack.depth(), 1);
    QCOMPARE(stack.currentWidget(), first);
    // Neither page was popped with a value, so both openers must resume with none.
    QCOMPARE(brixtest::await(std::move(a)), std::optional<int>());
    QCOMPARE(brixtest::await(std::move(c)), std::optional<int>());
}

void TstUiOverlays::pageStackDestroyedResumesOpeners()
{
    auto stack = std::make_unique<PageStack>();
    stack->setFirstPage(new QLabel);
    auto lower = stack->pushForResult<int>(new QLabel);
    auto upper = stack->pushForResult<int>(new QLabel);
    // The tasks are awaited after the stack is gone, so they must be able to finish without it.
    stack.reset();
    QCOMPARE(brixtest::await(std::move(upper)), std::optional<int>());
    QCOMPARE(brixtest::await(std::move(lower)), std::optional<int>());
}

void TstUiOverlays::appBarBackButtonPopsItsPage()
{
    PageStack stack;
    auto *first = new QWidget;
    auto *firstBar = new BrixalonAppBar(QStringLiteral("Inicio"), first);
    stack.setFirstPage(first);
    auto *second = new QWidget;
    auto *bar = new BrixalonAppBar(QStringLiteral("Clientes"), second);
    auto opened = stack.pushForResult<int>(second);
    stack.resize(600, 400);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    // isHidden() tells whether the button itself was hidden, whatever its parents do.
    QVERIFY(!bar->backButton()->isHidden());
    QCOMPARE(bar->backButton()->toolTip(), QStringLiteral("Atrás"));
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    QCOMPARE(brixtest::await(std::move(opened)), std::optional<int>());
    QCOMPARE(stack.depth(), 1);
    QVERIFY(firstBar->isVisible());
    QVERIFY(firstBar->backButton()->isHidden());
}

void TstUiOverlays::tapOutsideRemovesFocus()
{
    // The helper is a child of the window and is deleted with it, so the pointer need not be kept.
    new TapOutsideUnfocus(_window.get());
    _edit->setFocus();
    QVERIFY(_edit->hasFocus());
    // The button cannot take focus, so the edit loses it here only if the helper treats a click on
    // a control as one outside.
    QTest::mouseClick(_noFocusButton, Qt::LeftButton);
    QVERIFY2(_edit->hasFocus(), "a control took the click");
    QTest::mouseClick(_edit, Qt::LeftButton);
    QVERIFY(_edit->hasFocus());
    QTest::mouseClick(_background, Qt::LeftButton);
    QVERIFY(!_edit->hasFocus());
    // The focus must be cleared altogether, not passed on to another widget.
    QVERIFY(!QApplication::focusWidget());
}

QTEST_MAIN(TstUiOverlays)
#include "tst_ui_overlays.moc"
