// The window's input model as a person meets it: keys go where the focus is, clicks go
// through the window, and no single key throws typed work away.
#include "await_task.h"
#include "find_buttons.h"
#include "person_input.h"
#include "services/device/scanner_listener.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/screen_tasks.h"
#include "ui/widgets/tap_outside_unfocus.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// A page as the screens build it: a card of controls inside a barcode listener, with a
// label as its background.
struct Page : QWidget {
    // Tests compare the whole list, so a code handed over twice or in pieces fails as well.
    QStringList codes;
    QWidget *card;
    QLabel *background;
    QLineEdit *search;
    QPlainTextEdit *note;
    QComboBox *choice;
    QPushButton *save;
    ScannerListener *listener;
    int saves = 0;

    Page()
    {
        card = new QWidget;
        auto *column = new QVBoxLayout(card);
        background = new QLabel(QStringLiteral("Fondo"));
        background->setMinimumHeight(60);
        search = new QLineEdit;
        note = new QPlainTextEdit;
        choice = new QComboBox;
        choice->addItems({QStringLiteral("Contado"), QStringLiteral("Crédito 30 días")});
        save = new QPushButton(QStringLiteral("Guardar"));
        // The casts give the braced list one element type; with mixed pointer types none could be
        // deduced.
        for (QWidget *w : {static_cast<QWidget *>(background), static_cast<QWidget *>(search), static_cast<QWidget *>(note),
                           static_cast<QWidget *>(choice), static_cast<QWidget *>(save)})
            column->addWidget(w);
        connect(save, &QPushButton::clicked, this, [this] { ++saves; });
        listener = new ScannerListener(
            card, [this](const QString &code) { codes << code; }, 250ms, this);
        (new QVBoxLayout(this))->addWidget(listener);
    }
};

// The application's frame: a page stack under one tap detector, with a first page below.
struct Frame {
    // The stack is a child of this window, so the pointers below are good only while the frame
    // lives.
    QWidget window;
    PageStack *stack;
    Page *page;

    Frame()
    {
        stack = new PageStack(&window);
        (new QVBoxLayout(&window))->addWidget(stack);
        new TapOutsideUnfocus(&window);
        stack->setFirstPage(new QLabel(QStringLiteral("Inicio")));
        // The page under test goes on top of the first one: the depth starts at 2, and a step back
        // that succeeds leaves 1.
        page = new Page;
        stack->push(page);
        window.resize(600, 500);
    }

    // False when the window does not become active or the listener does not get the focus, so
    // tests check it before they send input. Waiting for the listener keeps its one focus grab
    // from coming later and taking the focus from a control the test has just chosen.
    bool show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        // The listener takes the focus once, after its first frame.
        return QTest::qWaitForWindowActive(&window) && brixtest::waitUntil([this] { return page->listener->hasFocus(); });
    }
};

// Text for failure messages. No focus at all is one of the outcomes it has to report, hence the
// null case.
QString focusedName()
{
    QWidget *w = QApplication::focusWidget();
    return w ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("<nowhere>");
}

} // namespace

// Sends clicks, keys and reader scans to a window and checks where they land, by the codes, saves,
// field texts and stack depth. Each test builds its window as a local, so focus and counters start
// afresh.
class TstInputModel : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so their widgets are built with the theme already on the
    // application.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void backgroundClickKeepsTheFocusOnThePage();
    void clickIntoMultiLineFieldFocusesIt();
    void enterPressesFocusedButtonButNotAfterAScan();
    void dropDownKeepsItsLetters();
    void scanInAFieldIsOneCode();
    void focusOfARemovedControlReturnsToThePage();

    void leavingChangedWorkAsks_data();
    void leavingChangedWorkAsks();

    void fieldErrorIsTheAccessibleDescription();
};

void TstInputModel::backgroundClickKeepsTheFocusOnThePage()
{
    Frame frame;
    QVERIFY(frame.show());
    brixtest::clickOn(frame.page->search);
    QVERIFY(frame.page->search->hasFocus());

    brixtest::clickOn(frame.page->background);
    QVERIFY2(!frame.page->search->hasFocus(), "the click outside every control ends the editing");
    QWidget *focused = QApplication::focusWidget();
    // An unfocused search field is not enough, since having no focus widget would pass that check
    // too. The focus must stay on the page or inside it for the keys that follow to reach it.
    QVERIFY2(focused && (focused == frame.page || frame.page->isAncestorOf(focused)), qPrintable(focusedName()));

    // The page still hears the reader and Esc.
    brixtest::scanAsReader(QStringLiteral("7860000001200"));
    QCOMPARE(frame.page->codes, QStringList{QStringLiteral("7860000001200")});
    // The digits went to the listener and left nothing in the field that was being edited a moment
    // ago.
    QCOMPARE(frame.page->search->text(), QString());
    brixtest::pressKey(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(frame.stack->depth(), 1, brixtest::kWaitCeilingMs);
}

void TstInputModel::clickIntoMultiLineFieldFocusesIt()
{
    Frame frame;
    QVERIFY(frame.show());
    brixtest::clickOn(frame.page->search);
    // The viewport is the child widget that takes the mouse in a text edit, so the clicked widget
    // is not the one expected to hold the focus.
    brixtest::clickOn(frame.page->note->viewport());
    QVERIFY2(frame.page->note->hasFocus(), qPrintable(focusedName()));
    brixtest::typeAsPerson(QStringLiteral("Pago parcial"));
    QCOMPARE(frame.page->note->toPlainText(), QStringLiteral("Pago parcial"));
}

void TstInputModel::enterPressesFocusedButtonButNotAfterAScan()
{
    Frame frame;
    QVERIFY(frame.show());
    frame.page->save->setFocus();
    brixtest::pressKey(Qt::Key_Return);
    QCOMPARE(frame.page->saves, 1);
    QVERIFY(frame.page->codes.isEmpty());

    // A reader's Return ends its code: it presses nothing and leaves nothing.
    brixtest::scanAsReader(QStringLiteral("7860000001200"));
    QCOMPARE(frame.page->codes, QStringList{QStringLiteral("7860000001200")});
    // The save button was given the focus above, so a Return let through to it would make this 2.
    QCOMPARE(frame.page->saves, 1);
    QCOMPARE(frame.stack->depth(), 2);
}

void TstInputModel::dropDownKeepsItsLetters()
{
    Frame frame;
    QVERIFY(frame.show());
    frame.page->choice->setFocus();
    // Both choices begin with C, so this letter is one the combo box can use for its own keyboard
    // search.
    brixtest::typeAsPerson(QStringLiteral("c"));
    // The pause leaves time for a late code: it outlasts the 250 ms the page gives its listener.
    brixtest::quietFor(400);
    QVERIFY(frame.page->codes.isEmpty());
}

void TstInputModel::scanInAFieldIsOneCode()
{
    Frame frame;
    QVERIFY(frame.show());
    brixtest::clickOn(frame.page->search);
    // A person's typing and Enter are the field's.
    QSignalSpy submitted(frame.page->search, &QLineEdit::returnPressed);
    // The trailing newline is the person's Enter: it must give one returnPressed and, even after
    // the pause, no code.
    brixtest::typeAsPerson(QStringLiteral("PIN-045\n"));
    brixtest::quietFor(400);
    QVERIFY(frame.page->codes.isEmpty());
    QCOMPARE(submitted.count(), 1);
    // The reader's burst is handed alone, whatever the field holds already; its Return goes no further.
    brixtest::scanAsReader(QStringLiteral("7860000001200"));
    // The field still holds the typed text. A code joined with it would read PIN-0457860000001200
    // and fail here.
    QCOMPARE(frame.page->codes, QStringList{QStringLiteral("7860000001200")});
    QCOMPARE(submitted.count(), 1);
}

void TstInputModel::focusOfARemovedControlReturnsToThePage()
{
    Frame frame;
    QVERIFY(frame.show());
    auto *doomed = new QPushButton(QStringLiteral("Editar"), frame.page->card);
    frame.page->card->layout()->addWidget(doomed);
    doomed->show();
    doomed->setFocus();
    QVERIFY(doomed->hasFocus());
    // A direct delete, not deleteLater, so the focused control is gone before the next line runs.
    delete doomed;
    // The focus may come back in a later event, so wait for a focus widget before asking which one
    // it is.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, brixtest::kWaitCeilingMs);
    QWidget *focused = QApplication::focusWidget();
    QVERIFY2(focused == frame.page || frame.page->isAncestorOf(focused), qPrintable(focusedName()));
    // The focus position alone does not show that the listener still gets keys; a scan does.
    brixtest::scanAsReader(QStringLiteral("111"));
    QCOMPARE(frame.page->codes, QStringList{QStringLiteral("111")});
}

// key and modifiers make the attempt to leave. answer is a button's text or one of the marks
// <Enter> and <Esc>, which stand for a key press. left tells whether the page is gone afterwards.
void TstInputModel::leavingChangedWorkAsks_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("left");

    QTest::newRow("Esc, keep editing") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "Seguir editando" << false;
    QTest::newRow("Alt+Left, discard") << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::AltModifier) << "Descartar" << true;
    // Enter presses the focused answer, which the test requires to be "Seguir editando", so this
    // row stays on the page.
    QTest::newRow("Esc, Enter on the focused answer") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "<Enter>" << false;
    QTest::newRow("Esc, Esc again") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "<Esc>" << false;
}

void TstInputModel::leavingChangedWorkAsks()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, answer);
    QFETCH(bool, left);

    Frame frame;
    Page *page = frame.page;
    // Locals go in reverse order, so tasks is destroyed while the page it was built with still
    // exists.
    ScreenTasks tasks(page);
    PageStack::setBackHandler(page, [page, &tasks] {
        // page and tasks are passed as parameters because a coroutine keeps its parameters while
        // suspended. Captures would belong to the lambda object, a temporary that is gone after
        // this statement, while the question may still be open.
        ScreenTasks::launch([](Page *p, ScreenTasks &t) -> QCoro::Task<> {
            // Read when the person tries to leave, not when the handler is set, so the text typed
            // below counts as changed work.
            const bool typed = !p->note->toPlainText().isEmpty();
            const bool leave = co_await t.mayDiscard(typed);
            if (!leave)
                co_return;
            PageStack::of(p)->pop();
        }(page, tasks));
    });
    QVERIFY(frame.show());
    brixtest::clickOn(page->note->viewport());
    brixtest::typeAsPerson(QStringLiteral("Entregar el lunes"));

    brixtest::pressKey(key, modifiers);
    QTRY_VERIFY_WITH_TIMEOUT(BrixalonAlertDialog::openOn(&frame.window), brixtest::kWaitCeilingMs);
    BrixalonAlertDialog *dialog = BrixalonAlertDialog::openOn(&frame.window);
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("Cambios sin guardar")), qPrintable(texts.join(" | ")));
    QVERIFY(texts.contains(QStringLiteral("Si sales ahora se perderán los cambios que no guardaste.")));
    QPushButton *keep = brixtest::buttonWithText(dialog, QStringLiteral("Seguir editando"));
    QVERIFY(keep && brixtest::buttonWithText(dialog, QStringLiteral("Descartar")));
    // The answer that loses nothing has to hold the focus; the <Enter> row relies on it.
    QVERIFY2(keep->hasFocus(), qPrintable(focusedName()));

    if (answer == QLatin1String("<Enter>"))
        brixtest::pressKey(Qt::Key_Return);
    else if (answer == QLatin1String("<Esc>"))
        brixtest::pressKey(Qt::Key_Escape);
    else
        brixtest::clickOn(brixtest::buttonWithText(dialog, answer));
    QTRY_VERIFY_WITH_TIMEOUT(!BrixalonAlertDialog::openOn(&frame.window), brixtest::kWaitCeilingMs);
    // The coroutine may resume and pop the page after the dialog has gone, so pending events run
    // before the depth is read.
    brixtest::settle();

    QCOMPARE(frame.stack->depth(), left ? 1 : 2);
    // Staying must also keep the work: the note still holds what was typed before the question.
    if (!left)
        QCOMPARE(page->note->toPlainText(), QStringLiteral("Entregar el lunes"));
}

void TstInputModel::fieldErrorIsTheAccessibleDescription()
{
    QWidget window;
    auto *field = new BrixalonTextField(QStringLiteral("Nombre / Razón social"), &window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setErrorText(QStringLiteral("Nombre requerido."));
    // The error is set on the outer field but read from its line edit, so the text has to be
    // passed on to the inner widget.
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(field->lineEdit());
    QVERIFY(a11y);
    QCOMPARE(a11y->text(QAccessible::Description), QStringLiteral("Nombre requerido."));
    QCOMPARE(a11y->text(QAccessible::Name), QStringLiteral("Nombre / Razón social"));
    // The same interface is read again: an empty error must clear the description, not leave the
    // last one standing.
    field->setErrorText(QString());
    QCOMPARE(a11y->text(QAccessible::Description), QString());
}

QTEST_MAIN(TstInputModel)
#include "tst_input_model.moc"
