#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class PowerShellRunner;
class QTimer;

// Agenda reminders: an in-process one-shot timer per reminder id, plus a one-shot Windows
// scheduled task that shows the notification even when the application is closed.
class NotificationService : public QObject {
public:
    using Clock = std::function<QDateTime()>;

    // `maxTimerInterval` is the longest single wait of a reminder timer; a reminder further
    // away re-arms its timer until it is due.
    explicit NotificationService(std::shared_ptr<PowerShellRunner> runner, Clock clock = {},
                                 std::chrono::milliseconds maxTimerInterval = kMaxTimerInterval);
    ~NotificationService() override;

    // The process-wide instance with the platform's PowerShell and the system clock, unless
    // another was installed.
    static NotificationService &instance();
    // Makes `instance()` answer `service` (not owned); nullptr goes back to the process's own.
    static void setInstance(NotificationService *service);

    // Shows a due reminder in the application's own style where the platform shows none:
    // its title and the text that `reminderText` gives.
    using Presenter = std::function<void(const QString &title, const QString &text)>;

    QCoro::Task<> init();
    // `startsAt`, the activity's start when known, is said in the application's own reminder box.
    QCoro::Task<> schedule(qint64 id, QString title, QString body, QDateTime scheduledAt, QDateTime startsAt = {});
    QCoro::Task<> scheduleReminder(qint64 id, QString title, QString body, QDateTime scheduledAt);
    QCoro::Task<> cancel(qint64 id);

    // Where the platform shows no reminder, `presenter` shows it (none: a plain message box).
    void setPresenter(Presenter presenter) { _presenter = std::move(presenter); }
    // The body, then "Inicio: " and the start in local time unless the body says it already.
    static QString reminderText(const QString &body, const QDateTime &startsAt);

    // Script builders, public so the generated PowerShell can be checked.
    static QString _windowsTaskName(qint64 id);
    static QString _windowsToastScript(const QString &title, const QString &body);
    static QString _windowsRegistrationScript(qint64 id, const QString &title, const QString &body, const QDateTime &reminderAt);
    static QString _windowsUnregisterScript(const QString &taskName);
    static QStringList _powerShellArguments(const QString &script);

    static constexpr std::chrono::milliseconds kMaxTimerInterval{std::chrono::hours(24 * 24)};

private:
    struct PendingTimer {
        QTimer *timer = nullptr;
        QDateTime dueAt;
        bool finalStep = false; // the running wait ends at dueAt
        QString title;
        QString body;
        QDateTime startsAt;
    };

    QCoro::Task<> _scheduleWindows(qint64 id, QString title, QString body, QDateTime scheduledAt, QDateTime startsAt);
    QCoro::Task<> _showWindowsReminder(QString title, QString body, QDateTime startsAt);
    QCoro::Task<> _runPowerShell(QString script);
    QCoro::Task<> _unregisterWindowsTask(QString taskName);

    void _removeTimer(qint64 id);
    void _armTimer(qint64 id);
    void _onTimerExpired(qint64 id);
    QDateTime _now() const;

    std::shared_ptr<PowerShellRunner> _runner;
    Clock _clock;
    std::chrono::milliseconds _maxTimerInterval;
    std::map<qint64, PendingTimer> timers;
    Presenter _presenter;
};
