#include "ui/widgets/brixalon_pickers.h"

#include "ui/widgets/brixalon_dialogs.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>

#include <algorithm>

namespace {
constexpr int kCancelled = 0;
constexpr int kAccepted = 1;

BrixalonAlertDialog *pickerDialog(QWidget *context, const QString &title, QWidget *body)
{
    auto *dialog = new BrixalonAlertDialog(context->window(), title, QString());
    dialog->addBody(body);
    dialog->addTextAction(QStringLiteral("Cancelar"), kCancelled);
    dialog->addFilledAction(QStringLiteral("Aceptar"), kAccepted);
    return dialog;
}
} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last)
{
    if (last < first)
        std::swap(first, last);
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("pickerCalendar"));
    calendar->setAccessibleName(QStringLiteral("Fecha"));
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial.isValid() ? std::clamp(initial, first, last) : first);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumSize(300, 240);
    auto *dialog = pickerDialog(context, QStringLiteral("Seleccionar fecha"), calendar);
    // Enter or a double click on a day accepts it.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog] { dialog->finish(kAccepted); });
    // The chosen day is read when the dialog closes, before the calendar goes with it.
    auto chosen = std::make_shared<QDate>();
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, dialog,
                     [calendar, chosen] { *chosen = calendar->selectedDate(); });
    *chosen = calendar->selectedDate();
    dialog->open();
    calendar->setFocus(Qt::OtherFocusReason);
    const PendingResult<int> outcome = dialog->outcome();
    const int result = co_await outcome;
    if (result != kAccepted)
        co_return std::nullopt;
    co_return *chosen;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial)
{
    auto *edit = new QTimeEdit;
    edit->setObjectName(QStringLiteral("pickerTime"));
    edit->setAccessibleName(QStringLiteral("Hora"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setTime(initial.isValid() ? QTime(initial.hour(), initial.minute()) : QTime(0, 0));
    edit->setMinimumHeight(44);
    auto *dialog = pickerDialog(context, QStringLiteral("Seleccionar hora"), edit);
    auto chosen = std::make_shared<QTime>(edit->time());
    QObject::connect(edit, &QTimeEdit::timeChanged, dialog, [chosen](QTime t) { *chosen = t; });
    dialog->open();
    edit->setFocus(Qt::OtherFocusReason);
    const PendingResult<int> outcome = dialog->outcome();
    const int result = co_await outcome;
    if (result != kAccepted)
        co_return std::nullopt;
    co_return QTime(chosen->hour(), chosen->minute());
}

QCoro::Task<std::optional<QDateTime>> pickDateTime(QWidget *context, QDateTime initial, QDate first, QDate last)
{
    QPointer<QWidget> guard(context);
    const std::optional<QDate> day = co_await pickDate(context, initial.date(), first, last);
    if (!day || !guard)
        co_return std::nullopt;
    const std::optional<QTime> time = co_await pickTime(guard, initial.time());
    if (!time)
        co_return std::nullopt;
    co_return QDateTime(*day, *time, Qt::LocalTime);
}
