#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class LoadPanel;

// Where `ScreenTasks::run` shows a failure.
enum class FailureStyle {
    panel, // the failure face of the screen's LoadPanel
    dialog, // the error dialog "No se pudo completar"
    snack, // showSnack (replaces the note on screen, 2 s)
    queuedSnack, // queueSnack (waits behind the note on screen, 4 s)
    logged, // written to the log only, for failures a screen does not report
};

// How a failure becomes text: a BrixalonException gives its message, anything else
// `otherPrefix` + its own text; `prefix` goes in front of either; a non-empty `fixedText`
// replaces all of it.
struct FailureWording {
    QString prefix;
    QString otherPrefix = QStringLiteral("Error: ");
    QString fixedText;
};

// The text of `error` by `wording`.
QString failureText(const std::exception_ptr &error, const FailureWording &wording = {});
// The default wording of `style`: panels show the bare text, the others "Error: " for non-BrixalonException.
FailureWording defaultWording(FailureStyle style);

// The asynchronous side of one screen, held as a member. It survives nothing: every
// coroutine it runs keeps only a shared state with a guard to the screen, so a screen
// deleted mid-wait is never touched again.
//
//   ScreenTasks _tasks{this, _panel};
//   QCoro::Task<> CustomersListScreen::_reload() {
//       _panel->showLoading();
//       auto rows = co_await _tasks.run(_tasks.ticket("search"), _session->listCustomers(q), FailureStyle::panel);
//       if (!rows) co_return;          // screen gone, superseded, or failure already shown
//       fill(*rows);
//   }
//   connect(button, &QPushButton::clicked, this, [this] { _tasks.launch(_save()); });
class ScreenTasks {
    struct State;

public:
    // One request on a channel; a newer ticket on the same channel supersedes it.
    class Ticket {
    public:
        Ticket() = default;

    private:
        friend class ScreenTasks;
        Ticket(QString channel, quint64 number) : _channel(std::move(channel)), _number(number) { }
        QString _channel;
        quint64 _number = 0;
    };

    // Disables the busy controls while alive; on its end re-enables them and calls the busy hook, on a live screen only.
    // A control that lost the focus by being disabled gets it back at the end (the screen holds it meanwhile).
    class BusyScope {
    public:
        BusyScope(BusyScope &&other) noexcept : _state(std::move(other._state)) { }
        BusyScope &operator=(BusyScope &&) = delete;
        ~BusyScope();

    private:
        friend class ScreenTasks;
        explicit BusyScope(std::shared_ptr<State> state);
        std::shared_ptr<State> _state;
    };

    explicit ScreenTasks(QWidget *screen, LoadPanel *panel = nullptr);
    ScreenTasks(const ScreenTasks &) = delete;
    ScreenTasks &operator=(const ScreenTasks &) = delete;
    ~ScreenTasks();

    void setPanel(LoadPanel *panel);
    // The controls disabled while busy (buttons that could start another action).
    void setBusyControls(QList<QWidget *> controls);
    // Called whenever busy starts or ends, so the screen can rebuild its own enablement.
    void setBusyChanged(std::function<void()> hook);
    // The wording every run of this screen uses unless a run names its own.
    void setWording(FailureWording wording);

    // A new ticket on `channel` ("search", "detail", "action"); older tickets there lose.
    Ticket ticket(const QString &channel);
    // True while `ticket` is the newest on its channel and the screen is alive.
    bool isCurrent(const Ticket &ticket) const;
    bool isAlive() const;
    bool isBusy() const;

    // Awaits `task`; answers its value, or none when the screen is gone, a newer ticket won
    // or it failed (the failure is then shown by `style`, on a live screen and current ticket only).
    template <typename T>
    QCoro::Task<std::optional<T>> run(Ticket ticket, QCoro::Task<T> task, FailureStyle style,
                                      std::optional<FailureWording> wording = std::nullopt)
    {
        return runIn<T>(_state, std::move(ticket), std::move(task), style, std::move(wording));
    }
    // The same for a task without a value: true when it succeeded on a live screen and current ticket.
    QCoro::Task<bool> run(Ticket ticket, QCoro::Task<> task, FailureStyle style,
                          std::optional<FailureWording> wording = std::nullopt);
    // An action that no newer request supersedes.
    template <typename T>
    QCoro::Task<std::optional<T>> run(QCoro::Task<T> task, FailureStyle style,
                                      std::optional<FailureWording> wording = std::nullopt)
    {
        return run<T>(Ticket(), std::move(task), style, std::move(wording));
    }
    QCoro::Task<bool> run(QCoro::Task<> task, FailureStyle style, std::optional<FailureWording> wording = std::nullopt);

    // Disables the busy controls until the scope ends; `message` also shows the busy overlay,
    // which closes at the scope's end or before a failure is shown.
    [[nodiscard]] BusyScope busy(std::optional<QString> message = std::nullopt);
    // The busy overlay on screen, or nullptr.
    QWidget *busyOverlay() const { return _state->overlay; }

    // showConfirmDialog; true only on consent while the screen is alive.
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel, bool destructive = false);

    // Whether work may be left: true at once without `changes`, else only when the user
    // chooses "Descartar" in "Cambios sin guardar" (confirmDiscardChanges) on a live screen.
    // Await it in a statement of its own, not inside a condition.
    QCoro::Task<bool> mayDiscard(bool changes);

    // Keeps a task started from a slot or a timer running; what escapes it is logged.
    static void launch(QCoro::Task<> task);

    // `task`'s value, or none when it failed (the failure is logged): for a step an action goes
    // past when it fails. Run it through `run` so that none from `run` still means a gone screen.
    template <typename T> static QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task)
    {
        try {
            co_return std::optional<T>(co_await std::move(task));
        } catch (...) {
            logSkipped(std::current_exception());
        }
        co_return std::nullopt;
    }
    // The same for a task without a value: true when it succeeded.
    static QCoro::Task<bool> attempt(QCoro::Task<> task);

private:
    static void logSkipped(const std::exception_ptr &error);

    struct State {
        QPointer<QWidget> screen;
        QPointer<LoadPanel> panel;
        QHash<QString, quint64> newest;
        QList<QPointer<QWidget>> controls;
        std::function<void()> busyChanged;
        std::optional<FailureWording> wording;
        QPointer<QWidget> overlay;
        QPointer<QWidget> focusBeforeBusy;
        int busyDepth = 0;

        bool isCurrent(const Ticket &ticket) const;
        // Shows `error` by `style` when the screen is alive; completes when shown.
        QCoro::Task<> show(std::exception_ptr error, FailureStyle style, std::optional<FailureWording> wording);
    };

    template <typename T>
    static QCoro::Task<std::optional<T>> runIn(std::shared_ptr<State> state, Ticket ticket, QCoro::Task<T> task,
                                               FailureStyle style, std::optional<FailureWording> wording)
    {
        std::exception_ptr error;
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        if (!state->isCurrent(ticket))
            co_return std::nullopt;
        if (error) {
            co_await state->show(error, style, std::move(wording));
            co_return std::nullopt;
        }
        co_return std::move(value);
    }

    std::shared_ptr<State> _state;
};
