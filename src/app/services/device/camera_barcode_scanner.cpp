/*
 * Asks the user for one code in a dialog and hands it back through a coroutine. The dialog's
 * signals settle a shared QPromise, and scanBarcode awaits its future, so the event loop keeps
 * running meanwhile. Accepting yields the field's text, while rejecting or destroying the dialog
 * yields none. The text is trimmed only after the wait, so blank input ends as none too.
 */
#include "services/device/camera_barcode_scanner.h"

#include <QCoroFuture>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

QDialog *createQuickScanDialog(QWidget *parent, QLineEdit **fieldOut)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("quickScanDialog"));
    dialog->setWindowTitle(QStringLiteral("Escaneo rápido"));
    dialog->setMinimumWidth(360);

    auto *label = new QLabel(QStringLiteral("Código, referencia o número de parte"), dialog);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("quickScanField"));
    label->setBuddy(field);

    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QPushButton *search = buttons->addButton(QStringLiteral("Buscar"), QDialogButtonBox::AcceptRole);
    // Enter in the field submits it; no button takes that key as well.
    cancel->setAutoDefault(false);
    search->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addSpacing(8);
    layout->addWidget(buttons);

    *fieldOut = field;
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QString>> CameraBarcodeScanner::scanBarcode(QWidget *context)
{
    QLineEdit *field = nullptr;
    // QPointer turns null if the parent window deletes the dialog during the wait, which the check
    // after co_await relies on.
    QPointer<QDialog> dialog = createQuickScanDialog(context ? context->window() : nullptr, &field);

    // Settled once, when the dialog finishes or is destroyed with its parent window, so the
    // wait below always ends.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> answer = promise->future();
    promise->start();
    // The dialog is the connection's context and the field is its child, so the captured field
    // pointer is still valid whenever this runs.
    QObject::connect(dialog, &QDialog::finished, dialog, [promise, field](int result) {
        if (result == QDialog::Accepted)
            promise->addResult(std::optional<QString>(field->text()));
        else
            promise->addResult(std::optional<QString>());
        promise->finish();
    });
    // This also runs when the dialog is deleted after a normal finish; a finished QPromise ignores
    // further results, so the first answer stands. The lambda shares ownership of the promise
    // because it can run after the coroutine has returned.
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        promise->addResult(std::optional<QString>());
        promise->finish();
    });

    dialog->open();
    field->setFocus(Qt::OtherFocusReason);

    std::optional<QString> result = co_await answer;
    if (dialog)
        dialog->deleteLater();

    if (!result)
        co_return std::nullopt;
    // "  AB-1 " becomes "AB-1"; spaces alone trim to nothing and count as no code.
    const QString code = result->trimmed();
    if (code.isEmpty())
        co_return std::nullopt;
    co_return code;
}
