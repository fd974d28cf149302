#include "services/device/scanner_listener.h"

#include "await_task.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// One thing a reader or a person does at the keyboard. Every key carries a time stamp from the
// row's own clock, as the window system stamps keys.
struct Step {
    enum Kind { Type, Return, KeypadEnter, Repeat, Wait, Stall, Block } kind;
    QString text;
    int ms = 0;
};

Step type(const QString &text, int delayMs = 5) { return {Step::Type, text, delayMs}; }
Step enter() { return {Step::Return, {}, 0}; }
Step keypadEnter() { return {Step::KeypadEnter, {}, 0}; }
Step repeat(const QString &ch, int times) { return {Step::Repeat, ch, times}; }
Step wait(int ms) { return {Step::Wait, {}, ms}; }
// The application is busy for a while: keys typed meanwhile come late, with their own stamps.
Step stall(int ms) { return {Step::Stall, {}, ms}; }
// The application does not run for a while and then finds no key yet: its timers come late.
Step block(int ms) { return {Step::Block, {}, ms}; }

// A page with a text field, wrapped in a listener with the 250 ms idle time.
struct Page {
    QStringList codes;
    QWidget window;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
    QPointer<ScannerListener> listener;

    Page()
    {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(new QLabel(QStringLiteral("Productos")));
        field = new QLineEdit;
        layout->addWidget(field);
        button = new QPushButton(QStringLiteral("Detalle"));
        layout->addWidget(button);
        listener = new ScannerListener(
            content, [this](const QString &code) { codes << code; }, 250ms, &window);
        auto *outer = new QVBoxLayout(&window);
        outer->addWidget(listener);
        window.resize(320, 200);
    }

    bool showAndWaitForListenerFocus()
    {
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        return QTest::qWaitFor([this] { return listener->hasFocus(); }, 2000);
    }
};

void sendKey(QWidget *target, QEvent::Type type, int key, const QString &text, ulong stamp, bool autoRepeat = false)
{
    QKeyEvent event(type, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier, text, autoRepeat);
    event.setTimestamp(stamp);
    QApplication::sendEvent(target, &event);
}

void click(QWidget *target, int key, const QString &text, ulong stamp)
{
    sendKey(target, QEvent::KeyPress, key, text, stamp);
    sendKey(target, QEvent::KeyRelease, key, text, stamp);
}

void run(QWidget *target, const QList<Step> &steps)
{
    ulong clock = 1000;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Type:
            for (const QChar c : step.text) {
                QTest::qWait(step.ms);
                clock += step.ms;
                click(target, QTest::asciiToKey(c.toLatin1()), c, clock);
            }
            break;
        case Step::Return:
            click(target, Qt::Key_Return, QStringLiteral("\r"), clock);
            break;
        case Step::KeypadEnter:
            click(target, Qt::Key_Enter, QStringLiteral("\r"), clock);
            break;
        case Step::Repeat: {
            // A held key: one press, then repeated presses flagged as auto-repeat, which the
            // field types but the listener does not collect.
            const int key = QTest::asciiToKey(step.text.at(0).toLatin1());
            sendKey(target, QEvent::KeyPress, key, step.text, clock);
            for (int i = 0; i < step.ms; ++i)
                sendKey(target, QEvent::KeyPress, key, step.text, clock, true);
            sendKey(target, QEvent::KeyRelease, key, step.text, clock);
            break;
        }
        case Step::Wait:
            QTest::qWait(step.ms);
            clock += step.ms;
            break;
        case Step::Stall:
            QTest::qWait(step.ms);
            break;
        case Step::Block:
            QThread::msleep(step.ms);
            QCoreApplication::processEvents();
            break;
        }
    }
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestScannerListener : public QObject {
    Q_OBJECT

private slots:
    void collectsCodesTypedIntoFocusedField_data();
    void collectsCodesTypedIntoFocusedField();
    void codeEndsOnlyAfterIdleTimeSinceLastCharacter();
    void readerBurstOutsideFieldSurvivesAStall();
    void takesFocusAfterFirstFrameAndCollectsWithoutField();
    void unfinishedCodeIsDroppedWhenListenerGoes();
};

void TestScannerListener::collectsCodesTypedIntoFocusedField_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<int>("returnsInField");

    QTest::newRow("reader with Enter: once, at the Enter")
        << QList<Step>{type("7501234567890"), enter(), wait(400)} << QStringList{"7501234567890"} << "7501234567890" << 0;
    QTest::newRow("keys that stop without Enter stay the field's")
        << QList<Step>{type("ABC-123"), wait(400)} << QStringList{} << "ABC-123" << 0;
    QTest::newRow("a pause longer than idle starts the code anew")
        << QList<Step>{type("123"), wait(400), type("456"), enter()} << QStringList{"456"} << "123456" << 0;
    QTest::newRow("a busy moment inside a reader's burst splits nothing")
        << QList<Step>{type("7860"), stall(400), type("000001200"), enter()} << QStringList{"7860000001200"} << "7860000001200"
        << 0;
    QTest::newRow("a person's typing and Enter are the field's")
        << QList<Step>{type("PIN", 60), wait(400), type("-04", 60), enter()} << QStringList{} << "PIN-04" << 1;
    QTest::newRow("a person's keys that came late together stay the field's")
        << QList<Step>{type("PIN-", 1), wait(400), type("045", 1), wait(400)} << QStringList{} << "PIN-045" << 0;
    QTest::newRow("blanks around a code are removed")
        << QList<Step>{type("  X-9 1  "), enter()} << QStringList{"X-9 1"} << "  X-9 1  " << 0;
    QTest::newRow("blanks only call nothing; an Enter with no code is the field's")
        << QList<Step>{type("   "), enter(), enter(), wait(400)} << QStringList{} << "   " << 2;
    QTest::newRow("held key counts once") << QList<Step>{type("xy"), repeat("a", 4), enter()} << QStringList{"xya"} << "xyaaaaa"
                                          << 0;
    QTest::newRow("keypad Enter is no terminator")
        << QList<Step>{type("55"), keypadEnter(), type("66"), enter()} << QStringList{"5566"} << "5566" << 1;
    QTest::newRow("code, Enter, next code") << QList<Step>{type("111"), enter(), type("222"), enter()}
                                            << QStringList{"111", "222"} << "111222" << 0;
}

void TestScannerListener::collectsCodesTypedIntoFocusedField()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, codes);
    QFETCH(QString, fieldText);
    QFETCH(int, returnsInField);

    Page page;
    QVERIFY(page.showAndWaitForListenerFocus());
    page.field->setFocus();
    QVERIFY(page.field->hasFocus());
    QSignalSpy returns(page.field, &QLineEdit::returnPressed);

    run(page.field, steps);

    QCOMPARE(page.codes, codes);
    QCOMPARE(page.field->text(), fieldText);
    // The Enter that ends a code is handled by the listener and never reaches the field.
    QCOMPARE(returns.count(), returnsInField);
}

void TestScannerListener::codeEndsOnlyAfterIdleTimeSinceLastCharacter()
{
    Page page;
    QVERIFY(page.showAndWaitForListenerFocus());

    // Outside a text field a person's keys count too. A click waits its delay before the press
    // and again before the release: 200 ms between characters stays within the idle time, so
    // this is one code, not three.
    page.button->setFocus();
    QTest::keyClicks(page.button, QStringLiteral("A1B"), Qt::NoModifier, 100);
    QTRY_COMPARE_WITH_TIMEOUT(page.codes, QStringList{"A1B"}, brixtest::kWaitCeilingMs);
    brixtest::quietFor(300);
    QCOMPARE(page.codes, QStringList{"A1B"});
}

void TestScannerListener::readerBurstOutsideFieldSurvivesAStall()
{
    Page page;
    QVERIFY(page.showAndWaitForListenerFocus());
    page.button->setFocus();

    // The idle time runs out while the application is held up; the rest of the code is read only
    // afterwards.
    run(page.button, {type("7860"), block(400), type("000001001"), enter()});
    QCOMPARE(page.codes, QStringList{"7860000001001"});

    // A real pause still ends a code, late timer or not.
    run(page.button, {type("42"), wait(600)});
    QCOMPARE(page.codes, (QStringList{"7860000001001", "42"}));
}

void TestScannerListener::takesFocusAfterFirstFrameAndCollectsWithoutField()
{
    Page page;
    QVERIFY(page.showAndWaitForListenerFocus());

    QTest::keyClicks(page.listener, QStringLiteral("ZX81"), Qt::NoModifier, 5);
    QTest::keyClick(page.listener, Qt::Key_Return);
    QCOMPARE(page.codes, QStringList{"ZX81"});

    // A focused widget that ignores characters passes them on to its parents: they still
    // count once.
    page.button->setFocus();
    QTest::keyClicks(page.button, QStringLiteral("77"), Qt::NoModifier, 5);
    QTest::keyClick(page.button, Qt::Key_Return);
    QCOMPARE(page.codes, (QStringList{"ZX81", "77"}));

    // Once another widget has the focus, the listener leaves it there.
    page.field->setFocus();
    page.window.update();
    brixtest::quietFor(100);
    QVERIFY(page.field->hasFocus());
}

void TestScannerListener::unfinishedCodeIsDroppedWhenListenerGoes()
{
    QStringList codes;
    auto *window = new QWidget;
    auto *field = new QLineEdit;
    auto *listener = new ScannerListener(
        field, [&codes](const QString &code) { codes << code; }, 250ms, window);
    (new QVBoxLayout(window))->addWidget(listener);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY_WITH_TIMEOUT(listener->hasFocus(), brixtest::kWaitCeilingMs);
    field->setFocus();

    QTest::keyClicks(field, QStringLiteral("987"), Qt::NoModifier, 5);
    delete window;
    brixtest::quietFor(400);
    QCOMPARE(codes, QStringList{});
}

QTEST_MAIN(TestScannerListener)
#include "tst_scanner_listener.moc"
