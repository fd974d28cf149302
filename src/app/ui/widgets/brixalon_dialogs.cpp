/*
 * Builds alert dialogs on the modal overlay and wraps them in coroutines that open one, wait for
 * its integer result and translate it for the caller. Buttons end in finish with their own number:
 * in the questions 1 confirms and 0 declines, in a choice it is the index. Actions, body and
 * initial focus are set before open, so the dialog is complete when it appears. askBeforeClosing
 * works on an existing overlay instead, giving it a close hook that may raise a question on top.
 */
#include "ui/widgets/brixalon_dialogs.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/accessible_role.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/screen_tasks.h"
#include "ui/widgets/text_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kMaxDialogWidth = 560;
constexpr int kMinDialogWidth = 280;
constexpr int kWindowMargin = 24;
} // namespace

BrixalonAlertDialog::BrixalonAlertDialog(QWidget *window, const QString &title, const QString &message)
    : BrixalonModalOverlay(window), _actions(new QWidget(card()))
{
    const auto &theme = brixalonTheme();
    setAccessibleName(title);
    setAccessibleDescription(message);
    card()->setAccessibleName(title);

    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(0);
    auto *titleLabel = new QLabel(title, card());
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setFont(theme.fontFor(theme.text.dialogTitle));
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addSpacing(16);
    auto *messageLabel = new QLabel(message, card());
    messageLabel->setObjectName(QStringLiteral("dialogMessage"));
    messageLabel->setFont(theme.fontFor(theme.text.bodyMedium));
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextTone(messageLabel, TextTone::muted);
    column->addWidget(messageLabel);
    // A hidden label takes no room in the layout, but the spacings around it stay, so the title
    // then sits 36 px above the actions.
    messageLabel->setVisible(!message.isEmpty());
    column->addSpacing(20);
    auto *actions = new QHBoxLayout(_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    // The leading stretch pushes the buttons added later to the end of the row.
    actions->addStretch();
    column->addWidget(_actions);
}

QPushButton *BrixalonAlertDialog::addTextAction(const QString &label, int result)
{
    auto *button = makeBrixalonButton(BrixalonButtonStyle::text, label, std::nullopt, _actions);
    _actions->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, result] { finish(result); });
    return button;
}

QPushButton *BrixalonAlertDialog::addFilledAction(const QString &label, int result)
{
    // Uses the checked variant with a condition that always holds, so both kinds share one click
    // path.
    return addFilledAction(label, result, [] { return true; });
}

QPushButton *BrixalonAlertDialog::addFilledAction(const QString &label, int result, std::function<bool()> accept)
{
    auto *button = makeBrixalonButton(BrixalonButtonStyle::filled, label, std::nullopt, _actions);
    _actions->layout()->addWidget(button);
    // The condition is asked again on each click; a false answer leaves the dialog open, so the
    // user can correct the input and retry.
    connect(button, &QPushButton::clicked, this, [this, result, accept = std::move(accept)] {
        if (accept())
            finish(result);
    });
    return button;
}

void BrixalonAlertDialog::addBody(QWidget *body)
{
    // The cast relies on the constructor having given the card a QVBoxLayout. Its items are title
    // 0, spacing 1, message 2, spacing 3 and actions 4, so a first body goes in at 3. That moves
    // the actions to 5, and a second body lands at 4, after the first.
    auto *column = static_cast<QVBoxLayout *>(card()->layout());
    body->setParent(card());
    // Before the spacing that precedes the actions.
    column->insertWidget(column->indexOf(_actions) - 1, body);
}

BrixalonAlertDialog *BrixalonAlertDialog::openOn(QWidget *window)
{
    // The result is null as well when the overlay found is not an alert dialog.
    return qobject_cast<BrixalonAlertDialog *>(BrixalonModalOverlay::openOn(window));
}

QWidget *BrixalonAlertDialog::initialFocus() const
{
    // The QPointer is null when no control was set or the chosen one has been destroyed; the last
    // button added then takes the focus.
    if (_initialFocus)
        return _initialFocus;
    const auto buttons = _actions->findChildren<QPushButton *>();
    return buttons.isEmpty() ? nullptr : buttons.last();
}

QRect BrixalonAlertDialog::cardGeometry() const
{
    const int available = width() - 2 * kWindowMargin;
    // The lower limit shrinks with the window, so the card never gets wider than it: a width of
    // 1000 gives 560, 300 gives 280 and 200 gives 200. It also stays below the upper limit, which
    // std::clamp requires.
    const int w = std::clamp(available, std::min(kMinDialogWidth, width()), kMaxDialogWidth);
    QLayout *layout = card()->layout();
    const int h = layout->hasHeightForWidth() ? layout->heightForWidth(w) : layout->sizeHint().height();
    // A card too tall to centre keeps its top 24 px below the window's edge, so the title stays in
    // view.
    return {(width() - w) / 2, std::max(kWindowMargin, (height() - h) / 2), w, h};
}

void BrixalonAlertDialog::keyPressEvent(QKeyEvent *event)
{
    // Buttons outside a QDialog ignore Enter: it presses the focused action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The focus widget belongs to the whole application, so the ancestor test keeps Enter from
        // pressing a button outside this dialog. Other cases fall through to the overlay.
        if (auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget()); button && isAncestorOf(button)) {
            button->click();
            return;
        }
    }
    BrixalonModalOverlay::keyPressEvent(event);
}

namespace {

// An error, a message or a question: a screen reader announces it as an alert.
QCoro::Task<int> runAlert(BrixalonAlertDialog *dialog)
{
    setAccessibleRole(dialog, QAccessible::AlertMessage);
    dialog->open();
    // Kept in a local, so the wait does not depend on the dialog object still being there.
    const PendingResult<int> outcome = dialog->outcome();
    co_return co_await outcome;
}

QWidget *windowOf(QWidget *context)
{
    // The assertion works in debug builds only; callers must pass a widget.
    Q_ASSERT(context);
    return context->window();
}

} // namespace

// The text is taken by value because a coroutine stores its parameters in its frame, where a
// reference could outlive the caller's string. The result is ignored, since the button and a
// dismissal mean the same here.
QCoro::Task<> showErrorDialog(QWidget *context, QString message)
{
    auto *dialog = new BrixalonAlertDialog(windowOf(context), QStringLiteral("No se pudo completar"), message);
    dialog->addTextAction(QStringLiteral("Aceptar"), 1);
    co_await runAlert(dialog);
}

QCoro::Task<> showInfoDialog(QWidget *context, QString title, QString message, QString closeLabel)
{
    auto *dialog = new BrixalonAlertDialog(windowOf(context), title, message);
    dialog->addTextAction(closeLabel, 1);
    co_await runAlert(dialog);
}

QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, QString title, QString message, QString confirmLabel,
                                                   bool destructive)
{
    auto *dialog = new BrixalonAlertDialog(windowOf(context), title, message);
    QPushButton *cancel = dialog->addTextAction(QStringLiteral("Cancelar"), 0);
    dialog->addFilledAction(confirmLabel, 1);
    // Enter presses the focused button, and by default that is the confirming one, added last. For
    // a destructive action it has to be the harmless one.
    if (destructive)
        dialog->setInitialFocus(cancel);
    const int result = co_await runAlert(dialog);
    // Tested first, because the comparison below would turn a dismissal into false, the answer of
    // the cancel button.
    if (result == BrixalonAlertDialog::dismissed)
        co_return std::nullopt;
    co_return result == 1;
}

QCoro::Task<bool> confirmDiscardChanges(QWidget *context)
{
    auto *dialog = new BrixalonAlertDialog(windowOf(context), QStringLiteral("Cambios sin guardar"),
                                           QStringLiteral("Si sales ahora se perderán los cambios que no guardaste."));
    QPushButton *keep = dialog->addTextAction(QStringLiteral("Seguir editando"), 0);
    dialog->addFilledAction(QStringLiteral("Descartar"), 1);
    dialog->setInitialFocus(keep);
    const int result = co_await runAlert(dialog);
    // Only 1 discards. A dismissal gives another number and so counts as going on with the
    // editing.
    co_return result == 1;
}

namespace {
QCoro::Task<> closeIfDiscarded(QPointer<BrixalonModalOverlay> dialog)
{
    const bool discard = co_await confirmDiscardChanges(dialog);
    // The dialog may have been destroyed while the question was open, so the pointer is checked
    // again after the wait.
    if (dialog && discard)
        dialog->finish(BrixalonModalOverlay::dismissed);
}
} // namespace

void askBeforeClosing(BrixalonModalOverlay *dialog, std::function<bool()> hasChanges, std::function<bool()> canClose)
{
    // Turned off so that a close request does not close the dialog at once but leaves the decision
    // to the hook.
    dialog->setDismissible(false);
    const QPointer<BrixalonModalOverlay> guard(dialog);
    dialog->setCloseRequestHook([guard, hasChanges = std::move(hasChanges), canClose = std::move(canClose)] {
        // canClose is optional, and calling an empty std::function throws, so it is tested first.
        // hasChanges has no such test and must be callable. While closing is barred, hasChanges is
        // not even asked.
        if (!guard || (canClose && !canClose()))
            return;
        if (!hasChanges())
            guard->finish(BrixalonModalOverlay::dismissed);
        else
            ScreenTasks::launch(closeIfDiscarded(guard));
    });
}

QCoro::Task<std::optional<int>> showChoiceDialog(QWidget *context, QString title, QStringList labels)
{
    auto *dialog = new BrixalonAlertDialog(windowOf(context), title, QString());
    // Created without a parent; addBody hands it to the card further down.
    auto *options = new QWidget;
    auto *column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPushButton *first = nullptr;
    for (int i = 0; i < labels.size(); ++i) {
        auto *option = makeBrixalonButton(BrixalonButtonStyle::text, labels[i], std::nullopt, options);
        option->setObjectName(QStringLiteral("choiceOption"));
        // An option with an empty label would have no name for a screen reader, so the third one,
        // for example, is called "Opción 3".
        option->setAccessibleName(labels[i].isEmpty() ? QStringLiteral("Opción %1").arg(i + 1) : labels[i]);
        option->setStyleSheet(option->styleSheet() + QStringLiteral("QPushButton { text-align: left; }"));
        // The index itself is the result, so a click on the third label finishes with 2.
        QObject::connect(option, &QPushButton::clicked, dialog, [dialog, i] { dialog->finish(i); });
        column->addWidget(option);
        if (!first)
            first = option;
    }
    dialog->addBody(options);
    // With no labels this is null, and the dialog falls back to its default focus.
    dialog->setInitialFocus(first);
    dialog->open();
    const PendingResult<int> outcome = dialog->outcome();
    const int result = co_await outcome;
    // Options finish with 0 or more, so a negative result means that none was chosen.
    if (result < 0)
        co_return std::nullopt;
    co_return result;
}
