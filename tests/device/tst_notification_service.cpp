/*
 * Checks how reminders become PowerShell scripts and timers. Scheduling registers a Windows task
 * through the runner and also starts an in-process timer, which shows the notification when it
 * fires; cancelling runs an unregister script and stops the timer. Tests with a recording runner
 * and a controlled clock decode the recorded calls, where the registration comes before the
 * timer's toast. The message box test uses the platform's own runner and the real clock instead,
 * and two table-driven tests check task name quoting and the path to powershell.exe on their own.
 */
#include "services/device/notification_service.h"
#include "services/device/powershell_runner.h"

#include "await_task.h"
#include "powershell_scripts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
using brixtest::Decoded;
using brixtest::decodeRegistration;
using brixtest::decodeRun;
using brixtest::decodeUtf8Base64;
using brixtest::embeddedBase64;
using brixtest::RecordingRunner;
using brixtest::Reminder;

// The 250 ms part shows that trigger times keep their milliseconds: two seconds later must read
// 09:30:02.250.
const QDateTime kNow(QDate(2026, 12, 16), QTime(9, 30, 0, 250));

// Hidden boxes are passed over, so null can also mean that a box was closed but not yet deleted.
QMessageBox *visibleMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

class TestNotificationService : public QObject {
    Q_OBJECT

private slots:
    void registrationScriptCarriesUserTextOnlyEncoded();
    void unregisterScriptDoublesQuotes_data();
    void unregisterScriptDoublesQuotes();
    void pastReminderFiresTwoSecondsLater();
    void secondScheduleReplacesFirst();
    void cancelStopsTimerAndUnknownIdIsNoError();
    void farReminderReArmsUntilDue();
    void withoutPowerShellTheTimerShowsMessageBox();
    void powerShellPathIsAbsoluteUnderSystemRoot_data();
    void powerShellPathIsAbsoluteUnderSystemRoot();
};

void TestNotificationService::registrationScriptCarriesUserTextOnlyEncoded()
{
    // The runner is shared, so the test can read the recorded calls while the service uses the
    // same object.
    auto runner = std::make_shared<RecordingRunner>();
    QDateTime now = kNow;
    NotificationService service(runner, [&now] { return now; });

    // The texts mix quotes, markup characters, a variable and a backtick, all special in
    // PowerShell or XML, with accented letters that a wrong encoding would damage.
    const QString title = QStringLiteral("Visita a \"Ferretería O'Brien\" <Norte> & Cía");
    const QString body = QStringLiteral("Llevar catálogo; preguntar por 'Peña' y <b>tubería</b> & $env:PATH `n");
    // The 7 ms must be padded to three digits: ".7" would mean 700 ms, so the trigger has to end
    // in ".007".
    const QDateTime at(QDate(2026, 12, 18), QTime(15, 5, 0, 7));
    brixtest::await(service.schedule(42, title, body, at));

    QCOMPARE(runner->calls.size(), 1);
    const Decoded run = decodeRun(runner->calls[0]);
    QVERIFY2(!run.script.isEmpty(), qPrintable(run.command));
    const Reminder r = decodeRegistration(run.script);
    QCOMPARE(r.taskName, QStringLiteral("BRIXALON_Ventas_Reminder_42"));
    QCOMPARE(r.triggerAt, QStringLiteral("2026-12-18T15:05:00.007"));
    QCOMPARE(r.title, title);
    QCOMPARE(r.body, body);

    // No layer holds any of the user's text in the clear.
    for (const QString &text : {run.command, run.script, r.toastScript, runner->calls[0].join(' ')}) {
        // The short pieces catch text that leaks after partial escaping, which a search for the
        // whole title or body would miss.
        for (const QString &piece : {title, body, QStringLiteral("O'Brien"), QStringLiteral("Peña"),
                                     QStringLiteral("catálogo"), QStringLiteral("<b>")})
            QVERIFY2(!text.contains(piece), qPrintable(piece));
    }

    const QString s = run.script;
    QVERIFY(s.startsWith(QStringLiteral("$ErrorActionPreference = 'Stop'\n")));
    // -EncodedCommand expects Base64 of UTF-16LE text, which .NET calls Unicode; UTF-8 bytes here
    // would decode to garbage.
    QVERIFY(s.contains(QStringLiteral("$encoded = [System.Convert]::ToBase64String([System.Text.Encoding]::Unicode.GetBytes($toastScript))")));
    QVERIFY(s.contains(QStringLiteral(
        "$powershell = Join-Path $env:SystemRoot 'System32\\WindowsPowerShell\\v1.0\\powershell.exe'\n")));
    QVERIFY(s.contains(QStringLiteral(
        "New-ScheduledTaskAction -Execute $powershell -Argument ('-NoProfile -WindowStyle Hidden -ExecutionPolicy Bypass -EncodedCommand ' + $encoded)")));
    QVERIFY(s.contains(QStringLiteral("New-ScheduledTaskTrigger -Once -At $at\n")));
    // By default Task Scheduler does not start a task on battery power and stops one when the
    // power is unplugged, so a laptop could miss its reminder without these switches.
    QVERIFY(s.contains(QStringLiteral("New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries")));
    // -Force overwrites a task of the same name, so scheduling an id again needs no unregister
    // first.
    QVERIFY(s.contains(QStringLiteral(
        "Register-ScheduledTask -TaskName $taskName -Action $action -Trigger $trigger -Settings $settings "
        "-Description 'Recordatorio BRIXALON Ventas' -Force | Out-Null")));
    QVERIFY(!s.contains(QStringLiteral("powershell.exe -")));

    const QString toast = r.toastScript;
    // Title and body are escaped when the toast script runs, because they are put into XML there.
    // Their order counts: the first text element is the toast's heading.
    const qsizetype titleText = toast.indexOf(QStringLiteral("<text>' + [System.Security.SecurityElement]::Escape($title)"));
    const qsizetype bodyText = toast.indexOf(QStringLiteral("<text>' + [System.Security.SecurityElement]::Escape($body)"));
    QVERIFY(titleText > 0 && bodyText > titleText);
    QVERIFY(toast.contains(QStringLiteral("template=\"ToastGeneric\"")));
    QVERIFY(toast.contains(QStringLiteral("CreateToastNotifier('BRIXALON Ventas').Show($toast)")));
    QVERIFY(toast.contains(QStringLiteral("} catch {")));
    QVERIFY(toast.contains(QStringLiteral("[System.Windows.Forms.MessageBox]::Show($body, $title)")));
}

void TestNotificationService::unregisterScriptDoublesQuotes_data()
{
    QTest::addColumn<QString>("taskName");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("plain") << "BRIXALON_Ventas_Reminder_7" << "'BRIXALON_Ventas_Reminder_7'";
    // Inner quotes are doubled and the whole is wrapped in quotes, so this name ends in three: two
    // for the inner quote, one to close the string.
    QTest::newRow("apostrophe") << "Tarea 'X'" << "'Tarea ''X'''";
    // PowerShell also reads U+2019 as a single quote, so it would end the string unless doubled.
    QTest::newRow("typographic quote") << QStringLiteral("O\u2019Neil") << QStringLiteral("'O\u2019\u2019Neil'");
    // With a single quote after the "a", the string would end there and Remove-Item would run as a
    // command of its own.
    QTest::newRow("closing quote and command") << "a'; Remove-Item C:\\ -Recurse; '" << "'a''; Remove-Item C:\\ -Recurse; '''";
}

void TestNotificationService::unregisterScriptDoublesQuotes()
{
    QFETCH(QString, taskName);
    QFETCH(QString, quoted);
    QCOMPARE(NotificationService::_windowsUnregisterScript(taskName),
             QStringLiteral("Unregister-ScheduledTask -TaskName %1 -Confirm:$false -ErrorAction SilentlyContinue").arg(quoted));
}

void TestNotificationService::pastReminderFiresTwoSecondsLater()
{
    auto runner = std::make_shared<RecordingRunner>();
    NotificationService service(runner, [] { return kNow; });

    const qint64 scheduled = runner->clock.elapsed(); // the timer starts after this
    // The reminder is ten minutes overdue, so its own time cannot be used as the trigger; the task
    // and the timer both get now plus two seconds.
    brixtest::await(service.schedule(5, QStringLiteral("Llamar"), QStringLiteral("Cliente 5"), kNow.addSecs(-600)));
    QCOMPARE(runner->calls.size(), 1);
    QCOMPARE(decodeRegistration(decodeRun(runner->calls[0]).script).triggerAt,
             QStringLiteral("2026-12-16T09:30:02.250"));

    QTRY_COMPARE_WITH_TIMEOUT(runner->calls.size(), 2, brixtest::kWaitCeilingMs);
    // The limit leaves 100 ms below the two seconds for a timer that fires slightly early.
    QVERIFY(runner->callMs[1] - scheduled >= 1900);

    // The fired timer shows the toast script itself.
    const QString toast = decodeRun(runner->calls[1]).script;
    QCOMPARE(decodeUtf8Base64(embeddedBase64(toast, QStringLiteral("$title = "))), QStringLiteral("Llamar"));
    QCOMPARE(decodeUtf8Base64(embeddedBase64(toast, QStringLiteral("$body = "))), QStringLiteral("Cliente 5"));
}

void TestNotificationService::secondScheduleReplacesFirst()
{
    auto runner = std::make_shared<RecordingRunner>();
    NotificationService service(runner, [] { return kNow; });

    brixtest::await(service.schedule(9, QStringLiteral("Primero"), QStringLiteral("uno"), kNow.addMSecs(300)));
    // The first reminder is due at 300 ms and the second at 600 ms, so a first timer that survived
    // would fire before the second and be noticed.
    const qint64 secondScheduled = runner->clock.elapsed(); // its timer starts after this
    brixtest::await(service.scheduleReminder(9, QStringLiteral("Segundo"), QStringLiteral("dos"), kNow.addMSecs(600)));
    QCOMPARE(runner->calls.size(), 2);
    const Reminder second = decodeRegistration(decodeRun(runner->calls[1]).script);
    QCOMPARE(second.taskName, QStringLiteral("BRIXALON_Ventas_Reminder_9"));
    QCOMPARE(second.title, QStringLiteral("Segundo"));
    QCOMPARE(second.body, QStringLiteral("dos"));
    QCOMPARE(second.triggerAt, QStringLiteral("2026-12-16T09:30:00.850"));

    // Only the second reminder's timer runs: one toast, no earlier than its time.
    QTRY_COMPARE_WITH_TIMEOUT(runner->calls.size(), 3, brixtest::kWaitCeilingMs);
    // A toast from the first timer would arrive at about 300 ms, well short of this limit.
    QVERIFY(runner->callMs[2] - secondScheduled >= 550);
    // The extra wait would reveal a further toast coming after the second reminder's.
    brixtest::quietFor(300);
    QCOMPARE(runner->calls.size(), 3);
    const QString toast = decodeRun(runner->calls[2]).script;
    QCOMPARE(decodeUtf8Base64(embeddedBase64(toast, QStringLiteral("$title = "))), QStringLiteral("Segundo"));
}

void TestNotificationService::cancelStopsTimerAndUnknownIdIsNoError()
{
    auto runner = std::make_shared<RecordingRunner>();
    // Failing calls are recorded too, so the count below still includes the registration and both
    // unregister scripts.
    runner->fail = true;
    NotificationService service(runner, [] { return kNow; });

    // A failing registration does not fail the schedule.
    brixtest::await(service.schedule(3, QStringLiteral("t"), QStringLiteral("b"), kNow.addMSecs(200)));
    brixtest::await(service.cancel(3));
    // Id 404 was never scheduled, yet its unregister script runs all the same, since a task could
    // exist without a timer in this process.
    brixtest::await(service.cancel(404));

    QCOMPARE(runner->calls.size(), 3);
    QCOMPARE(decodeRun(runner->calls[1]).script,
             QStringLiteral("Unregister-ScheduledTask -TaskName 'BRIXALON_Ventas_Reminder_3' -Confirm:$false -ErrorAction SilentlyContinue"));
    QCOMPARE(decodeRun(runner->calls[2]).script,
             QStringLiteral("Unregister-ScheduledTask -TaskName 'BRIXALON_Ventas_Reminder_404' -Confirm:$false -ErrorAction SilentlyContinue"));
    // The wait runs well past the 200 ms due time; a timer left alive would add a fourth call.
    brixtest::quietFor(500);
    QCOMPARE(runner->calls.size(), 3);
}

void TestNotificationService::farReminderReArmsUntilDue()
{
    auto runner = std::make_shared<RecordingRunner>();
    // The service reads this variable through the lambda, so assigning to it later moves the
    // service's clock.
    QDateTime now = kNow;
    // Single waits of 40 ms stand in for the int limit of a timer.
    NotificationService service(runner, [&now] { return now; }, 40ms);

    // Thirty days are 2,592,000,000 ms, more than the 2,147,483,647 an int can hold, so one
    // int-based wait could not cover them.
    const QDateTime due = kNow.addDays(30);
    brixtest::await(service.schedule(11, QStringLiteral("Renovar"), QStringLiteral("contrato"), due));
    QCOMPARE(decodeRegistration(decodeRun(runner->calls[0]).script).triggerAt,
             QStringLiteral("2027-01-15T09:30:00.250"));

    // About seven 40 ms waits pass while the clock stands still. Each must start another wait
    // instead of showing the toast, so the registration stays the only call.
    brixtest::quietFor(300);
    QCOMPARE(runner->calls.size(), 1);
    // Once the clock is within one wait of the reminder, the last wait ends at it.
    now = due.addMSecs(-30);
    QTRY_COMPARE_WITH_TIMEOUT(runner->calls.size(), 2, brixtest::kWaitCeilingMs);
}

void TestNotificationService::withoutPowerShellTheTimerShowsMessageBox()
{
    NotificationService service(PowerShellRunner::createForPlatform());
    const QString title = QStringLiteral("Cita <Ana> & \"Pérez\"");
    const QString body = QStringLiteral("Revisar <b>pedido</b> & entregar");

    brixtest::await(service.schedule(1, title, body, QDateTime::currentDateTime().addSecs(-60)));
    // An overdue reminder waits two seconds, so no box may be up as soon as the schedule returns.
    QVERIFY(!visibleMessageBox());

    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(), brixtest::kWaitCeilingMs);
    QMessageBox *box = visibleMessageBox();
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(box->text(), body);
    // Plain text keeps "<b>pedido</b>" visible as typed; Qt's automatic format could take it for
    // markup and show bold text.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    box->close();
    QTRY_VERIFY_WITH_TIMEOUT(!visibleMessageBox(), brixtest::kWaitCeilingMs);

    brixtest::await(service.cancel(1));
}

void TestNotificationService::powerShellPathIsAbsoluteUnderSystemRoot_data()
{
    QTest::addColumn<QString>("systemRoot");
    QTest::newRow("plain") << "C:\\Windows";
    // Both rows expect the same path, so a root that already ends in a backslash must not produce
    // a double one.
    QTest::newRow("trailing separator") << "C:\\Windows\\";
}

void TestNotificationService::powerShellPathIsAbsoluteUnderSystemRoot()
{
    QFETCH(QString, systemRoot);
    QCOMPARE(windowsPowerShellPath(systemRoot),
             QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
}

QTEST_MAIN(TestNotificationService)
#include "tst_notification_service.moc"
