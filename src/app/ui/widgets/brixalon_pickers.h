#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QWidget>

#include <optional>

// Modal pickers over the window of `context`, each with "Cancelar" and "Aceptar"; a dismissed
// picker answers none. The calendar is "pickerCalendar", the time field "pickerTime".

// A day between `first` and `last`; `initial` is clamped into that range.
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last);
// An hour and minute (seconds 0).
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial);
// pickDate, then (while `context` lives) pickTime; the local date-time at seconds 0, or none when either is cancelled.
QCoro::Task<std::optional<QDateTime>> pickDateTime(QWidget *context, QDateTime initial, QDate first, QDate last);
