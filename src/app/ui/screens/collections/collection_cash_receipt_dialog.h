#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace detail {

// What the cash receipt dialog gives: the amount received and the note, trimmed.
struct CashReceipt {
    double amount = 0;
    QString note;
};

// "Recibir efectivo" for the invoice `number` over the window of `context`: the amount starts
// at the residual in cents; "Registrar" accepts an amount above zero that exceeds the residual
// by at most the tolerance and otherwise names the fault under the field, keeping what was
// typed. None when cancelled or dismissed.
QCoro::Task<std::optional<CashReceipt>> showCashReceiptDialog(QWidget *context, QString number, double residual);

} // namespace detail
