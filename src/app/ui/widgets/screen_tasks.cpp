/*
 * Runs a screen's coroutines so that a late result cannot reach a screen that is gone or has asked
 * again. Each run awaits its task, checks its ticket against the shared State, and only then
 * returns the result or shows the failure. Coroutines and busy scopes hold State by shared_ptr, so
 * it can outlive ScreenTasks, whose destructor empties the screen pointer they all test. Busy
 * scopes nest through a counter: the outermost one disables the controls and the last to end
 * restores them along with the focus.
 */
#include "ui/widgets/screen_tasks.h"

#include "services/client/brixalon_exception.h"
#include "ui/widgets/brixalon_busy_overlay.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/load_panel.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcScreenTasks, "brixalon.ui.tasks")

QString failureText(const std::exception_ptr &error, const FailureWording &wording)
{
    // Fixed text wins before the error is looked at. Past this point error must not be null, since
    // rethrowing a null exception_ptr is undefined.
    if (!wording.fixedText.isEmpty())
        return wording.fixedText;
    try {
        std::rethrow_exception(error);
    } catch (const BrixalonException &e) {
        return wording.prefix + e.message;
    } catch (const std::exception &e) {
        // With the prefix "Guardar: " and the default otherPrefix, an exception saying "timeout"
        // reads "Guardar: Error: timeout".
        return wording.prefix + wording.otherPrefix + QString::fromUtf8(e.what());
    } catch (...) {
        return wording.prefix + wording.otherPrefix + QStringLiteral("error desconocido");
    }
}

FailureWording defaultWording(FailureStyle style)
{
    if (style == FailureStyle::panel)
        return {QString(), QString(), QString()};
    // Empty braces keep the struct's member defaults, so otherPrefix stays "Error: "; the three
    // empty strings above remove it for panels.
    return {};
}

bool ScreenTasks::State::isCurrent(const Ticket &ticket) const
{
    if (!screen)
        return false;
    // A ticket without a channel is never superseded. Otherwise the numbers must match: after
    // tickets 1 and 2 on "search", only 2 is current.
    return ticket._channel.isEmpty() || newest.value(ticket._channel) == ticket._number;
}

QCoro::Task<> ScreenTasks::State::show(std::exception_ptr error, FailureStyle style, std::optional<FailureWording> runWording)
{
    // The run's own wording comes first, then the screen's, then the style's default. One replaces
    // another whole; their fields are not merged.
    const FailureWording chosen = runWording ? *runWording : wording ? *wording : defaultWording(style);
    const QString text = failureText(error, chosen);
    QWidget *target = screen;
    if (!target)
        co_return;
    // Returns before the overlay is closed, so a failure that is only logged leaves the busy
    // message up.
    if (style == FailureStyle::logged) {
        qCWarning(lcScreenTasks).noquote() << "not shown:" << text;
        co_return;
    }
    // Closed first so that the busy overlay does not stay up along with the failure message.
    if (overlay)
        static_cast<BrixalonModalOverlay *>(overlay.data())->finish(0);
    switch (style) {
    case FailureStyle::panel:
        // The panel is optional and may have been deleted, in which case the failure still
        // appears, as a dialog. Awaiting the dialog holds up the caller's run, while snacks let it
        // go on at once.
        if (panel)
            panel->showFailure(text);
        else
            co_await showErrorDialog(target, text);
        break;
    case FailureStyle::dialog:
        co_await showErrorDialog(target, text);
        break;
    case FailureStyle::snack:
        showSnack(target, text);
        break;
    case FailureStyle::queuedSnack:
        queueSnack(target, text);
        break;
    case FailureStyle::logged:
        break;
    }
}

QCoro::Task<bool> ScreenTasks::attempt(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        logSkipped(std::current_exception());
    }
    co_return false;
}

void ScreenTasks::logSkipped(const std::exception_ptr &error)
{
    qCWarning(lcScreenTasks).noquote() << "a step failed and was skipped:" << failureText(error);
}

ScreenTasks::ScreenTasks(QWidget *screen, LoadPanel *panel) : _state(std::make_shared<State>())
{
    _state->screen = screen;
    _state->panel = panel;
}

// Suspended runs still own the State, so clearing it here is what stops them. The hook is dropped
// as well, since it may refer to the screen.
ScreenTasks::~ScreenTasks()
{
    // The screen is being destroyed: nothing resumes into it from here on.
    _state->screen = nullptr;
    _state->panel = nullptr;
    _state->controls.clear();
    _state->busyChanged = nullptr;
}

void ScreenTasks::setPanel(LoadPanel *panel) { _state->panel = panel; }

// Call it while no busy scope is open: only the list held at the end is re-enabled, so controls
// swapped out halfway would stay disabled.
void ScreenTasks::setBusyControls(QList<QWidget *> controls)
{
    _state->controls.clear();
    for (QWidget *control : controls)
        _state->controls.append(control);
}

void ScreenTasks::setBusyChanged(std::function<void()> hook) { _state->busyChanged = std::move(hook); }

void ScreenTasks::setWording(FailureWording wording) { _state->wording = std::move(wording); }

ScreenTasks::Ticket ScreenTasks::ticket(const QString &channel)
{
    Q_ASSERT(!channel.isEmpty());
    // A new channel starts at 0, so its first ticket is number 1.
    const quint64 number = ++_state->newest[channel];
    return Ticket(channel, number);
}

bool ScreenTasks::isCurrent(const Ticket &ticket) const { return _state->isCurrent(ticket); }

bool ScreenTasks::isAlive() const { return !_state->screen.isNull(); }

bool ScreenTasks::isBusy() const { return _state->busyDepth > 0; }

QCoro::Task<bool> ScreenTasks::run(Ticket ticket, QCoro::Task<> task, FailureStyle style, std::optional<FailureWording> wording)
{
    // Copied before the wait because this object may be destroyed meanwhile; the copy also keeps
    // State alive while show waits on a dialog.
    std::shared_ptr<State> state = _state;
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler.
        error = std::current_exception();
    }
    // Checked before the error, so a superseded request fails silently.
    if (!state->isCurrent(ticket))
        co_return false;
    if (error) {
        co_await state->show(error, style, std::move(wording));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> ScreenTasks::run(QCoro::Task<> task, FailureStyle style, std::optional<FailureWording> wording)
{
    return run(Ticket(), std::move(task), style, std::move(wording));
}

ScreenTasks::BusyScope::BusyScope(std::shared_ptr<State> state) : _state(std::move(state))
{
    if (++_state->busyDepth == 1) {
        // Read before the controls are disabled, because disabling the focused one moves the focus
        // away.
        QWidget *focused = QApplication::focusWidget();
        for (const QPointer<QWidget> &control : _state->controls)
            if (control)
                control->setEnabled(false);
        // Runs before the focus test below, so a control that the hook disables is covered too.
        if (_state->busyChanged)
            _state->busyChanged();
        // A control disabled while it had the focus hands it to its screen, not to the next
        // control in the chain (a "back" button), and gets it back at the end.
        _state->focusBeforeBusy = nullptr;
        if (focused && !focused->isEnabled() && _state->screen && _state->screen->isAncestorOf(focused)) {
            _state->focusBeforeBusy = focused;
            _state->screen->setFocus(Qt::OtherFocusReason);
        }
    }
}

ScreenTasks::BusyScope::~BusyScope()
{
    // A moved-from scope has no state and must not count down a second time.
    if (!_state)
        return;
    // With two scopes open, the first to end takes the depth from 2 to 1 and changes nothing.
    if (--_state->busyDepth > 0)
        return;
    if (_state->overlay)
        static_cast<BrixalonModalOverlay *>(_state->overlay.data())->finish(0);
    if (!_state->screen)
        return;
    for (const QPointer<QWidget> &control : _state->controls)
        if (control)
            control->setEnabled(true);
    // Called after the blanket re-enabling, so the screen can disable again whatever its own rules
    // forbid.
    if (_state->busyChanged)
        _state->busyChanged();
    QWidget *back = std::exchange(_state->focusBeforeBusy, nullptr);
    if (!back)
        return;
    const QPointer<QWidget> screen = _state->screen;
    // Gives the focus back only if nothing else has taken it in the meantime. Used as the
    // connection's context below, back also ends the connection if it is deleted first.
    const auto giveBack = [back, screen] {
        QWidget *focused = QApplication::focusWidget();
        if (screen && back->isVisible() && back->isEnabled() && (!focused || focused == screen))
            back->setFocus(Qt::OtherFocusReason);
    };
    // A dialog still open (the failure's) gives the focus back to the screen when it closes.
    if (BrixalonModalOverlay *dialog = BrixalonModalOverlay::openOn(screen->window()))
        QObject::connect(dialog, &QObject::destroyed, back, giveBack);
    else
        giveBack();
}

ScreenTasks::BusyScope ScreenTasks::busy(std::optional<QString> message)
{
    // A nested call with a message keeps the overlay already open, and its own message is not
    // shown.
    if (message && _state->screen && !_state->overlay) {
        auto *overlay = new BrixalonBusyOverlay(_state->screen->window(), *message);
        // It goes with the screen, even while the scope's coroutine still waits.
        QObject::connect(_state->screen, &QObject::destroyed, overlay, [overlay] { overlay->finish(0); });
        overlay->open();
        _state->overlay = overlay;
    }
    return BusyScope(_state);
}

QCoro::Task<bool> ScreenTasks::confirm(QString title, QString message, QString confirmLabel, bool destructive)
{
    const QPointer<QWidget> screen = _state->screen;
    if (!screen)
        co_return false;
    const std::optional<bool> answer = co_await showConfirmDialog(screen, title, message, confirmLabel, destructive);
    // The screen is tested again because it may have gone while the dialog was open; a dialog
    // closed without an answer counts as no.
    co_return screen &&answer == true;
}

QCoro::Task<bool> ScreenTasks::mayDiscard(bool changes)
{
    const QPointer<QWidget> screen = _state->screen;
    // Comes before the changes test, so a gone screen answers false even with nothing to discard.
    if (!screen)
        co_return false;
    if (!changes)
        co_return true;
    const bool discard = co_await confirmDiscardChanges(screen);
    co_return screen &&discard;
}

namespace {
// Catches everything, since launch discards the returned task and nobody would see an exception
// stored in it.
QCoro::Task<> keep(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const BrixalonException &e) {
        qCWarning(lcScreenTasks) << "a screen task ended with:" << e.message;
    } catch (const std::exception &e) {
        qCWarning(lcScreenTasks) << "a screen task ended with:" << e.what();
    } catch (...) {
        qCWarning(lcScreenTasks) << "a screen task ended with an unknown failure";
    }
}
} // namespace

void ScreenTasks::launch(QCoro::Task<> task) { keep(std::move(task)); }
