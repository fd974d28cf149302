/*
 * Keeps each reminder twice, as a timer in this process and as a Windows scheduled task registered
 * through PowerShell. Scheduling arms the timer before the PowerShell run starts, so a failed
 * registration leaves the timer working. A due timer drops its entry and runs a toast script; the
 * application's own box stands in only when PowerShell is unavailable. The timers map is the
 * shared state, and an expiry finds its entry by id. Titles and bodies travel into the scripts as
 * Base64, which keeps their quotes and line breaks from being read as PowerShell.
 */
#include "services/device/notification_service.h"

#include "services/best_effort.h"
#include "services/client/brixalon_date_utils.h"
#include "services/device/powershell_runner.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

const QString kTaskPrefix = QStringLiteral("BRIXALON_Ventas_Reminder_");
const QString kTaskDescription = QStringLiteral("Recordatorio BRIXALON Ventas");
const QString kAppId = QStringLiteral("BRIXALON Ventas");
constexpr qint64 kPastReminderDelayMs = 2000;

QString base64Utf8(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

// Writes the low byte of each UTF-16 unit first, whatever the machine's byte order, because
// -EncodedCommand expects UTF-16LE. "A" becomes the bytes 41 00 and then "QQA=".
QString base64Utf16Le(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xff));
        bytes.append(char(unit >> 8));
    }
    return QString::fromLatin1(bytes.toBase64());
}

// A PowerShell single-quoted literal. PowerShell also closes such a literal at the
// typographic single quotes, so each of them is doubled as well.
QString singleQuoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        out += c;
        if (c == QLatin1Char('\'') || c == QChar(0x2018) || c == QChar(0x2019) || c == QChar(0x201A) || c == QChar(0x201B))
            out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

// The Base64 alphabet has no quote character, so the text can stand in a single-quoted literal
// without doubling anything.
QString decodedUtf8Expression(const QString &base64)
{
    return QStringLiteral("[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('%1'))").arg(base64);
}

} // namespace

// The interval is clamped to at least 1 ms, since a zero step would never reach the due time and
// would re-arm endlessly. The upper bound of 24 days is 2,073,600,000 ms, which still fits the int
// that QTimer takes.
NotificationService::NotificationService(std::shared_ptr<PowerShellRunner> runner, Clock clock,
                                         std::chrono::milliseconds maxTimerInterval)
    : _runner(std::move(runner)), _clock(std::move(clock)),
      _maxTimerInterval(std::clamp(maxTimerInterval, std::chrono::milliseconds(1), kMaxTimerInterval))
{ }

NotificationService::~NotificationService() = default;

namespace {
// Not owned and not cleared automatically: whoever installs a service must call
// setInstance(nullptr) before destroying it.
NotificationService *installedService = nullptr;
}

NotificationService &NotificationService::instance()
{
    if (installedService)
        return *installedService;
    // Kept until the process ends, like the reminders it holds.
    static NotificationService *service = new NotificationService(PowerShellRunner::createForPlatform());
    return *service;
}

void NotificationService::setInstance(NotificationService *service) { installedService = service; }

QCoro::Task<> NotificationService::init()
{
    // Reminder times are local date-times handled by QDateTime, which needs no time-zone
    // database of ours: there is nothing to prepare.
    co_return;
}

QCoro::Task<> NotificationService::schedule(qint64 id, QString title, QString body, QDateTime scheduledAt, QDateTime startsAt)
{
    co_await _scheduleWindows(id, std::move(title), std::move(body), std::move(scheduledAt), std::move(startsAt));
}

QCoro::Task<> NotificationService::scheduleReminder(qint64 id, QString title, QString body, QDateTime scheduledAt)
{
    co_await schedule(id, std::move(title), std::move(body), std::move(scheduledAt));
}

// The timer goes first, so the reminder cannot fire in this process while PowerShell is still
// removing the task.
QCoro::Task<> NotificationService::cancel(qint64 id)
{
    co_await init();
    _removeTimer(id);
    co_await _unregisterWindowsTask(_windowsTaskName(id));
}

QCoro::Task<> NotificationService::_scheduleWindows(qint64 id, QString title, QString body, QDateTime scheduledAt,
                                                    QDateTime startsAt)
{
    co_await init();

    const QDateTime now = _now();
    // A reminder already past is moved just ahead of now: one for 09:00 scheduled at 09:05:00
    // becomes 09:05:02. The timer and the scheduled task both use this adjusted time.
    const QDateTime reminderAt = scheduledAt < now ? now.addMSecs(kPastReminderDelayMs) : scheduledAt;

    // Scheduling an id again replaces its timer. Without this the old QTimer would stay connected
    // and fire for the new entry.
    _removeTimer(id);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // Qt's default coarse timers may be off by 5 percent, which is three minutes for a reminder an
    // hour away.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id] { _onTimerExpired(id); });
    timers[id] = PendingTimer{timer, reminderAt, false, title, body, startsAt};
    _armTimer(id);

    const QString script = _windowsRegistrationScript(id, title, body, reminderAt);
    // Whatever comes of it, the in-process timer shows the reminder while the application runs.
    co_await bestEffort(_runPowerShell(script));
}

void NotificationService::_removeTimer(qint64 id)
{
    const auto it = timers.find(id);
    if (it == timers.end())
        return;
    it->second.timer->stop();
    // deleteLater is needed because this also runs from the timer's own timeout handler, where
    // deleting it directly would destroy the signal's sender.
    it->second.timer->deleteLater();
    timers.erase(it);
}

// Needs an existing entry, since at() throws for an unknown id. With the default limit, a reminder
// 60 days away waits 24, 24 and 12 days, and only the last wait sets finalStep. Each step is
// computed from the clock anew, so a clock change is picked up at the next arming; a due time
// already passed gives a wait of 0.
void NotificationService::_armTimer(qint64 id)
{
    PendingTimer &pending = timers.at(id);
    const qint64 remaining = std::max<qint64>(0, _now().msecsTo(pending.dueAt));
    // A QTimer waits at most an int of milliseconds: a far-off reminder waits in steps and
    // looks at the clock again after each of them.
    const qint64 step = std::min<qint64>(remaining, _maxTimerInterval.count());
    pending.finalStep = step == remaining;
    pending.timer->start(int(step));
}

void NotificationService::_onTimerExpired(qint64 id)
{
    const auto it = timers.find(id);
    if (it == timers.end())
        return;
    if (!it->second.finalStep) {
        _armTimer(id);
        return;
    }
    // Copied out before _removeTimer erases the entry that holds them.
    const QString title = it->second.title;
    const QString body = it->second.body;
    const QDateTime startsAt = it->second.startsAt;
    _removeTimer(id);
    // Nobody awaits this task, so the coroutine has to deal with failures of the run itself.
    _showWindowsReminder(title, body, startsAt);
}

QString NotificationService::reminderText(const QString &body, const QDateTime &startsAt)
{
    // With no valid start, or one the body already contains in the same format, the body is
    // returned unchanged. Otherwise "Visita" gets a second line with the start, and an empty body
    // gets that line alone without a leading break.
    if (!startsAt.isValid())
        return body;
    const QString start = BrixalonDateUtils::formatHuman(startsAt);
    if (body.contains(start))
        return body;
    return (body.isEmpty() ? QString() : body + QLatin1Char('\n')) + QStringLiteral("Inicio: ") + start;
}

QDateTime NotificationService::_now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

QCoro::Task<> NotificationService::_showWindowsReminder(QString title, QString body, QDateTime startsAt)
{
    // Only locals are used after the wait: the service may be gone by then.
    const std::shared_ptr<PowerShellRunner> runner = _runner;
    const QPointer<NotificationService> self(this);
    bool unavailable = false;
    try {
        co_await runner->run(_powerShellArguments(_windowsToastScript(title, body)));
    } catch (const PowerShellUnavailableError &) {
        // Only this error leads to the application's own box. Other failures end quietly, as the
        // toast script carries its own message-box fallback.
        unavailable = true;
    } catch (...) { }
    if (!unavailable)
        co_return;
    const QString text = reminderText(body, startsAt);
    // The presenter belongs to the service, so it is used only while the service lives; otherwise
    // the plain box appears.
    if (self && self->_presenter) {
        self->_presenter(title, text);
        co_return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
    // Plain text keeps Qt from interpreting markup that happens to be in a title or body.
    box->setTextFormat(Qt::PlainText);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    // The box has no parent and show() does not block, so it must delete itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

QCoro::Task<> NotificationService::_runPowerShell(QString script)
{
    // This copy keeps the runner alive until the run ends, even if the service is destroyed
    // meanwhile.
    const std::shared_ptr<PowerShellRunner> runner = _runner;
    co_await runner->run(_powerShellArguments(script));
}

QCoro::Task<> NotificationService::_unregisterWindowsTask(QString taskName)
{
    // A task that cannot be removed, or does not exist, is no error of the caller.
    const QString script = _windowsUnregisterScript(taskName);
    co_await bestEffort(_runPowerShell(script));
}

// The name depends only on the id, so a task registered in an earlier run of the application can
// still be found: id 7 gives "BRIXALON_Ventas_Reminder_7".
QString NotificationService::_windowsTaskName(qint64 id) { return kTaskPrefix + QString::number(id); }

// 'Stop' turns PowerShell errors inside the try into exceptions, so a failed toast reaches the
// catch and its message box. Title and body are XML-escaped while the toast is built, since a bare
// & or < would make LoadXml fail.
QString NotificationService::_windowsToastScript(const QString &title, const QString &body)
{
    return QStringLiteral(
               "$title = %1\n"
               "$body = %2\n"
               "try {\n"
               "  $ErrorActionPreference = 'Stop'\n"
               "  [Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = WindowsRuntime] | "
               "Out-Null\n"
               "  [Windows.Data.Xml.Dom.XmlDocument, Windows.Data.Xml.Dom.XmlDocument, ContentType = WindowsRuntime] | Out-Null\n"
               "  $xml = New-Object Windows.Data.Xml.Dom.XmlDocument\n"
               "  $xml.LoadXml('<toast><visual><binding template=\"ToastGeneric\"><text>' + "
               "[System.Security.SecurityElement]::Escape($title) + '</text><text>' + "
               "[System.Security.SecurityElement]::Escape($body) + '</text></binding></visual></toast>')\n"
               "  $toast = New-Object Windows.UI.Notifications.ToastNotification $xml\n"
               "  [Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier(%3).Show($toast)\n"
               "} catch {\n"
               "  Add-Type -AssemblyName System.Windows.Forms\n"
               "  [System.Windows.Forms.MessageBox]::Show($body, $title) | Out-Null\n"
               "}\n")
        .arg(decodedUtf8Expression(base64Utf8(title)), decodedUtf8Expression(base64Utf8(body)), singleQuoted(kAppId));
}

// The toast script is embedded as Base64, decoded while registering, and encoded again as UTF-16LE
// for the task's own -EncodedCommand. -Force replaces a task of the same name, which matches how
// the timer is replaced.
QString NotificationService::_windowsRegistrationScript(qint64 id, const QString &title, const QString &body,
                                                        const QDateTime &reminderAt)
{
    // Written as local time without an offset, which the script parses as it stands: 09:30 UTC in
    // a UTC+2 zone becomes 11:30:00.000.
    const QString at = reminderAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return QStringLiteral("$ErrorActionPreference = 'Stop'\n"
                          "$taskName = %1\n"
                          "$at = [datetime]::Parse(%2, [System.Globalization.CultureInfo]::InvariantCulture)\n"
                          "$toastScript = %3\n"
                          "$encoded = [System.Convert]::ToBase64String([System.Text.Encoding]::Unicode.GetBytes($toastScript))\n"
                          "$powershell = Join-Path $env:SystemRoot 'System32\\WindowsPowerShell\\v1.0\\powershell.exe'\n"
                          "$action = New-ScheduledTaskAction -Execute $powershell -Argument ('-NoProfile -WindowStyle Hidden "
                          "-ExecutionPolicy Bypass -EncodedCommand ' + $encoded)\n"
                          "$trigger = New-ScheduledTaskTrigger -Once -At $at\n"
                          "$settings = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries\n"
                          "Register-ScheduledTask -TaskName $taskName -Action $action -Trigger $trigger -Settings $settings "
                          "-Description %4 -Force | Out-Null\n")
        .arg(singleQuoted(_windowsTaskName(id)), singleQuoted(at),
             decodedUtf8Expression(base64Utf8(_windowsToastScript(title, body))), singleQuoted(kTaskDescription));
}

QString NotificationService::_windowsUnregisterScript(const QString &taskName)
{
    return QStringLiteral("Unregister-ScheduledTask -TaskName %1 -Confirm:$false -ErrorAction SilentlyContinue")
        .arg(singleQuoted(taskName));
}

// The script is wrapped twice: as UTF-8 Base64 inside a short ASCII command, then that command as
// UTF-16LE Base64. The process therefore receives no quotes, spaces or line breaks from the script
// on its command line.
QStringList NotificationService::_powerShellArguments(const QString &script)
{
    const QString command = QStringLiteral("Invoke-Expression (%1)").arg(decodedUtf8Expression(base64Utf8(script)));
    return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"),     QStringLiteral("-EncodedCommand"), base64Utf16Le(command)};
}
