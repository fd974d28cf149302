/*
 * Starts the application inside a widget the host supplies. It stores the arguments and installs
 * the accessibility support, then takes the instance lock before building the root view, so a
 * refused start adds nothing to the content. The result is 1 without a content widget and 2 when
 * the lock is not held.
 */
#include "main/app_entry.h"

#include "main/app_arguments.h"
#include "main/brixalon_ventas_app.h"
#include "ui/widgets/accessible_application.h"
#include "ui/widgets/accessible_scroll_area.h"
#include "ui/widgets/first_frame_watcher.h"
#include "main/single_instance_lock.h"
#include "services/device/native_share.h"

#include <QMessageBox>

#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>

extern "C" BRIX_APP_EXPORT int brixalon_app_main(QWidget *content, int argc, const char *const *argvUtf8,
                                                 BrixFirstFrameCallback onFirstFrame, void *callbackContext)
{
    if (!content)
        return 1;
    AppArguments::set(argc, argvUtf8);
    installApplicationAccessible();
    installScrollAreaAccessible();

    // A second start on the same data folder leaves the running one alone and changes nothing.
    static std::unique_ptr<SingleInstanceLock> instanceLock;
    // The static keeps the lock after this call returns, so a later call in the same process skips
    // the check.
    if (!instanceLock) {
        std::optional<QString> dataDir;
        try {
            dataDir = NativeShare::appFilesDirPath();
        } catch (const std::exception &) {
            // Without a data folder there is nothing to share; the offline store falls back.
        }
        if (dataDir) {
            auto lock = std::make_unique<SingleInstanceLock>(*dataDir);
            if (!lock->held()) {
                QMessageBox::information(nullptr, QStringLiteral("BRIXALON Ventas"), SingleInstanceLock::alreadyRunningMessage());
                return 2;
            }
            instanceLock = std::move(lock);
        }
    }

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new BrixalonVentasApp(content);
    layout->addWidget(root);

    // Both values are captured by copy, since the callback can run after this function's
    // parameters are gone.
    new FirstFrameWatcher(root, [onFirstFrame, callbackContext] {
        if (onFirstFrame)
            onFirstFrame(callbackContext);
    });
    return 0;
}
