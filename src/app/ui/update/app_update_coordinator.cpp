/*
 * Runs one update check at a time: it asks the service for a release, then opens the dialog and
 * waits for it to close, or tells the user the outcome. Two process-wide flags carry the state,
 * _checking during the query and _dialogOpen while the dialog is up.
 */
#include "ui/update/app_update_coordinator.h"

#include "services/coroutine_wakeup.h"
#include "services/update/app_update_exception.h"
#include "services/update/app_update_service.h"
#include "ui/update/app_update_dialog.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>

QCoro::Task<> AppUpdateCoordinator::waitUntilClosed(QDialog *dialog)
{
    struct Latch {
        CoroutineWakeup wakeup;
        bool closed = false;
    };
    auto latch = std::make_shared<Latch>();
    // Resumes from the event loop, once, whichever of the two signals comes first.
    auto close = [latch] {
        if (latch->closed)
            return;
        latch->closed = true;
        // The zero timer leaves the signal's call stack first, so the waiting coroutine does not
        // run inside the dialog's own closing or destructor code.
        QTimer::singleShot(0, QCoreApplication::instance(), [latch] { latch->wakeup.notify(); });
    };
    QObject::connect(dialog, &QDialog::finished, QCoreApplication::instance(), close);
    QObject::connect(dialog, &QObject::destroyed, QCoreApplication::instance(), close);
    co_await latch->wakeup.wait();
}

QCoro::Task<> AppUpdateCoordinator::checkAndPrompt(QWidget *context, AppUpdateConfig config, bool silentWhenCurrent)
{
    if (_checking || _dialogOpen)
        co_return;
    _checking = true;
    // The widget may be deleted while the query is awaited; this pointer then turns null instead
    // of dangling.
    QPointer<QWidget> shown(context);
    QString failure;
    bool failed = false;
    try {
        const std::optional<AppUpdateRelease> release = co_await AppUpdateService::checkForUpdate(config);
        if (!shown) {
            _checking = _dialogOpen = false;
            co_return;
        }
        if (!release) {
            if (!silentWhenCurrent)
                showSnack(shown, QStringLiteral("La aplicación está actualizada."), std::chrono::seconds(4));
            _checking = _dialogOpen = false;
            co_return;
        }
        _checking = false;
        _dialogOpen = true;
        auto *dialog = new AppUpdateDialog(config, *release, shown->window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        co_await waitUntilClosed(dialog);
    } catch (const AppUpdateException &error) {
        // co_await is not allowed in a catch block, so the failure is kept and shown below.
        failed = true;
        failure = error.message;
    } catch (...) {
        failed = true;
        failure = QStringLiteral("No se pudo consultar el portal. Verifica la conexión e inténtalo nuevamente.");
    }
    // silentWhenCurrent mutes failures too, not just the "up to date" message.
    if (failed && shown && !silentWhenCurrent)
        co_await showInfoDialog(shown, QStringLiteral("Actualización"), failure, QStringLiteral("Cerrar"));
    _checking = _dialogOpen = false;
}
