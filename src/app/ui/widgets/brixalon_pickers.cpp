/*
 * Asks the user for a date, a time or both in a modal dialog, as coroutines that resume once the
 * dialog closes. Each picker builds its editor, wraps it in the shared dialog and mirrors the
 * choice into a value of its own, because the editor may be gone by the time the caller resumes.
 * The combined picker runs the other two in turn. An empty optional means that nothing was
 * accepted.
 */
#include "ui/widgets/brixalon_pickers.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_enterprise_icon.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>

#include <algorithm>

namespace {
// The pickers compare the outcome with kAccepted only, so any other result counts as no choice,
// not just this one.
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
    // std::clamp below needs its lower bound not to exceed the upper one, so swapped limits are
    // put in order first.
    if (last < first)
        std::swap(first, last);
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("pickerCalendar"));
    calendar->setAccessibleName(QStringLiteral("Fecha"));
    calendar->setLocale(QLocale(QLocale::Spanish));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setDateRange(first, last);
    // The start day is pulled into the range: with 10 to 20 March allowed, 25 March opens on the
    // 20th. An invalid date opens on the first allowed day.
    calendar->setSelectedDate(initial.isValid() ? std::clamp(initial, first, last) : first);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumSize(300, 240);
    const auto &t = brixalonTheme();
    calendar->setStyleSheet(QStringLiteral("QWidget#qt_calendar_navigationbar { background-color: %1; }"
                                           "QCalendarWidget QToolButton { color: %2; font-weight: 600; padding: 4px 8px; }")
                                .arg(t.colors.surface.name(), t.colors.onSurface.name()));
    // The arrow buttons are internal children of QCalendarWidget and are found by their Qt object
    // names; if the lookup fails, the calendar keeps its default arrows.
    if (auto *prev = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth"))) {
        prev->setIcon(brixalonIcon(BrixalonIconKind::chevronLeft, 18, t.colors.onSurfaceVariant));
        prev->setToolTip(QStringLiteral("Mes anterior"));
        prev->setAccessibleName(prev->toolTip());
    }
    if (auto *next = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setIcon(brixalonIcon(BrixalonIconKind::chevronRight, 18, t.colors.onSurfaceVariant));
        next->setToolTip(QStringLiteral("Mes siguiente"));
        next->setAccessibleName(next->toolTip());
    }
    auto *dialog = pickerDialog(context, QStringLiteral("Seleccionar fecha"), calendar);
    // Enter or a double click on a day accepts it.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog] { dialog->finish(kAccepted); });
    // The chosen day is read when the dialog closes, before the calendar goes with it.
    auto chosen = std::make_shared<QDate>();
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, dialog,
                     [calendar, chosen] { *chosen = calendar->selectedDate(); });
    *chosen = calendar->selectedDate();
    dialog->setInitialFocus(calendar);
    dialog->open();
    // The coroutine waits on its own copy of the outcome and does not touch the dialog after
    // resuming.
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
    // Seconds are dropped to match the HH:mm display: 14:35:50 opens as 14:35. An invalid time
    // opens as 00:00.
    edit->setTime(initial.isValid() ? QTime(initial.hour(), initial.minute()) : QTime(0, 0));
    edit->setMinimumHeight(44);
    auto *dialog = pickerDialog(context, QStringLiteral("Seleccionar hora"), edit);
    auto chosen = std::make_shared<QTime>(edit->time());
    QObject::connect(edit, &QTimeEdit::timeChanged, dialog, [chosen](QTime t) { *chosen = t; });
    // Enter accepts the typed time (the field itself ignores the key).
    if (auto *typed = edit->findChild<QLineEdit *>())
        QObject::connect(typed, &QLineEdit::returnPressed, dialog, [dialog] { dialog->finish(kAccepted); });
    dialog->setInitialFocus(edit);
    dialog->open();
    const PendingResult<int> outcome = dialog->outcome();
    const int result = co_await outcome;
    if (result != kAccepted)
        co_return std::nullopt;
    co_return QTime(chosen->hour(), chosen->minute());
}

QCoro::Task<std::optional<QDateTime>> pickDateTime(QWidget *context, QDateTime initial, QDate first, QDate last)
{
    // The context widget can be destroyed while the date dialog is open. The QPointer then turns
    // null, and the second dialog is not built on a dead widget.
    QPointer<QWidget> guard(context);
    const std::optional<QDate> day = co_await pickDate(context, initial.date(), first, last);
    if (!day || !guard)
        co_return std::nullopt;
    const std::optional<QTime> time = co_await pickTime(guard, initial.time());
    // Cancelling the time also discards the day already picked, so the caller gets both parts or
    // nothing.
    if (!time)
        co_return std::nullopt;
    co_return QDateTime(*day, *time, Qt::LocalTime);
}
