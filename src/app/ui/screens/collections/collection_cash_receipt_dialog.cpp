/*
 * Asks for a cash amount and a note in a dialog and hands both back as one receipt, or nothing.
 * The coroutine builds the fields and opens the dialog, then suspends until an outcome arrives.
 * The accept handler parses and checks the amount while the dialog is still open, and writes the
 * receipt into storage it shares with the coroutine. The coroutine reads that storage only after
 * the registered outcome, so a cancelled dialog yields no half-filled receipt.
 */
#include "ui/screens/collections/collection_cash_receipt_dialog.h"

#include "ui/screens/collections/collection_values.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_text_field.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace detail {

namespace {
constexpr int kCancelled = 0;
constexpr int kRegistered = 1;

// Why `typed` is refused as the amount of an invoice with `residual` left; empty when accepted.
QString amountError(const TypedAmount &typed, double residual)
{
    if (typed.nonFinite)
        return QStringLiteral("Ingresa un monto válido.");
    // Missing text counts as 0 and is refused here, so the dereference in the next check has a
    // value.
    if (!(typed.value.value_or(0) > 0))
        return QStringLiteral("Ingresa un monto mayor que cero.");
    // The excess is compared with a tolerance rather than zero, because the prefill is in cents
    // and the residual may carry finer fractions: 20.00 against 19.998 is over by 0.002.
    if (*typed.value - residual > kResidualTolerance)
        return QStringLiteral("No puede superar el saldo pendiente.");
    return QString();
}
} // namespace

QCoro::Task<std::optional<CashReceipt>> showCashReceiptDialog(QWidget *context, QString number, double residual)
{
    auto *dialog = new BrixalonAlertDialog(context->window(), QStringLiteral("Recibir efectivo"),
                                           number.isEmpty() ? QStringLiteral("Documento seleccionado") : number);
    dialog->setObjectName(QStringLiteral("cashReceiptDialog"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *amount = new BrixalonTextField(QStringLiteral("Monto recibido"), body);
    amount->setObjectName(QStringLiteral("receiptAmount"));
    amount->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount->setText(receiptPrefill(residual));
    column->addWidget(amount);
    auto *note = new NoteField(QStringLiteral("Nota"), body);
    note->setObjectName(QStringLiteral("receiptNote"));
    column->addWidget(note);
    dialog->addBody(body);

    // Shared ownership lets the handler and the suspended coroutine both reach the receipt,
    // whichever of them is released first.
    auto receipt = std::make_shared<CashReceipt>();
    dialog->addTextAction(QStringLiteral("Cancelar"), kCancelled);
    QPushButton *registerButton = dialog->addFilledAction(QStringLiteral("Registrar"), kRegistered,
                                                          [amount, note, residual, receipt] {
                                                              const TypedAmount typed = readTypedAmount(amount->text());
                                                              const QString error = amountError(typed, residual);
                                                              amount->setErrorText(error);
                                                              // Returning false refuses the registration and
                                                              // leaves the receipt untouched; the error text set
                                                              // above stays under the field.
                                                              if (!error.isEmpty())
                                                                  return false;
                                                              *receipt = CashReceipt{*typed.value, note->text().trimmed()};
                                                              return true;
                                                          });
    // Return goes through the button, so it gets the same check as a click.
    QObject::connect(amount->lineEdit(), &QLineEdit::returnPressed, registerButton, &QPushButton::click);
    dialog->setInitialFocus(amount->lineEdit());
    // Read back from the field, so the closing question compares like with like and an untouched
    // amount doesn't count as an edit. A note of spaces alone doesn't count either.
    const QString prefill = amount->text();
    askBeforeClosing(dialog, [amount, note, prefill] { return amount->text() != prefill || !note->text().trimmed().isEmpty(); });
    dialog->open();
    const PendingResult<int> outcome = dialog->outcome();
    const int result = co_await outcome;
    if (result != kRegistered)
        co_return std::nullopt;
    co_return std::optional<CashReceipt>(*receipt);
}

} // namespace detail
