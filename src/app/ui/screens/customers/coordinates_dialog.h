#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

// The two texts typed into the coordinates dialog.
struct TypedCoordinates {
    QString latitude;
    QString longitude;
};

// The dialog "Ubicación del cliente" over the window of `context`: the fields "Latitud"
// (focused) and "Longitud", prefilled with the given texts, and "Cancelar" / "Aplicar".
// Completes with the texts on "Aplicar" (or Enter in a field), none otherwise.
QCoro::Task<std::optional<TypedCoordinates>> askCoordinates(QWidget *context, QString latitude, QString longitude);
