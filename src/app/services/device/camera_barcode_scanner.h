#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// The quick scan: a small dialog in which the user types, or a reader types, one code.
class CameraBarcodeScanner {
public:
    CameraBarcodeScanner() = delete;

    // Shows "Escaneo rápido" modally over the window of `context` and completes with the
    // entered code, trimmed and non-empty, or none when the dialog is cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> scanBarcode(QWidget *context);
};
