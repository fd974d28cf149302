/*
 * Drives the dialog that scanBarcode opens over a page: the user types a code, and the task ends
 * with the trimmed text or with no value. Each test starts the task, finds the dialog or its field
 * among the page's children, acts on it, and only then awaits the task. One test runs a table of
 * ways to leave the dialog; the other deletes the page while the dialog is still open.
 */
#include "services/device/camera_barcode_scanner.h"

#include "await_task.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

// The label must match exactly, and the result goes straight to mouseClick, so a button action in
// the table has to equal a label in the dialog.
QPushButton *buttonNamed(QDialog *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

class TestCameraBarcodeScanner : public QObject {
    Q_OBJECT

private slots:
    void answersTrimmedCodeOrNone_data();
    void answersTrimmedCodeOrNone();
    void endsWithNoneWhenPageWindowCloses();
};

void TestCameraBarcodeScanner::answersTrimmedCodeOrNone_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("Buscar trims the code") << "  ABC 123  "
                                           << "Buscar" << std::optional<QString>("ABC 123");
    QTest::newRow("Enter submits, as a reader types it") << " 7501031311309 "
                                                         << "Enter" << std::optional<QString>("7501031311309");
    // Three blanks trim to an empty string, which counts as no code rather than as an empty one.
    QTest::newRow("Buscar on a blank field") << "   "
                                             << "Buscar" << std::optional<QString>();
    // From here on the rows type a usable code, so a missing result can only come from the way the
    // dialog was left.
    QTest::newRow("Cancelar") << "X-1"
                              << "Cancelar" << std::optional<QString>();
    QTest::newRow("Escape") << "X-1"
                            << "Escape" << std::optional<QString>();
    QTest::newRow("window closed") << "X-1"
                                   << "Close" << std::optional<QString>();
}

void TestCameraBarcodeScanner::answersTrimmedCodeOrNone()
{
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(std::optional<QString>, expected);

    QWidget page;
    page.resize(400, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // The task is kept, not awaited yet: it needs the answer that the test gives to the dialog
    // below.
    auto task = CameraBarcodeScanner::scanBarcode(&page);

    auto *dialog = page.findChild<QDialog *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Escaneo rápido"));
    auto *field = dialog->findChild<QLineEdit *>();
    QVERIFY(field);
    QCOMPARE(dialog->findChild<QLabel *>()->text(), QStringLiteral("Código, referencia o número de parte"));
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), brixtest::kWaitCeilingMs);

    QTest::keyClicks(field, typed);
    if (action == QLatin1String("Enter"))
        QTest::keyClick(field, Qt::Key_Return);
    else if (action == QLatin1String("Escape"))
        QTest::keyClick(field, Qt::Key_Escape);
    else if (action == QLatin1String("Close"))
        dialog->close();
    else
        QTest::mouseClick(buttonNamed(dialog, action), Qt::LeftButton);

    QCOMPARE(brixtest::await(std::move(task)), expected);
    // The dialog is released once it has answered.
    QTRY_VERIFY_WITH_TIMEOUT(page.findChildren<QDialog *>().isEmpty(), brixtest::kWaitCeilingMs);
}

void TestCameraBarcodeScanner::endsWithNoneWhenPageWindowCloses()
{
    auto *page = new QWidget;
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));

    auto task = CameraBarcodeScanner::scanBarcode(page);
    QTest::keyClicks(page->findChild<QLineEdit *>(), QStringLiteral("123"));
    // The dialog goes down with its page while "123" is still typed in it; the task must end with
    // no value rather than stay pending.
    delete page;

    QCOMPARE(brixtest::await(std::move(task)), std::optional<QString>());
}

QTEST_MAIN(TestCameraBarcodeScanner)
#include "tst_camera_barcode_scanner.moc"
