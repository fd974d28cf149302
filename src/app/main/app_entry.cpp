#include "main/app_entry.h"

#include "main/app_arguments.h"
#include "main/brixalon_ventas_app.h"
#include "main/first_frame_watcher.h"

#include <QVBoxLayout>
#include <QWidget>

extern "C" BRIX_APP_EXPORT int brixalon_app_main(QWidget *content, int argc, const char *const *argvUtf8,
                                                 BrixFirstFrameCallback onFirstFrame, void *callbackContext)
{
    if (!content)
        return 1;
    AppArguments::set(argc, argvUtf8);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new BrixalonVentasApp(content);
    layout->addWidget(root);

    new FirstFrameWatcher(root, [onFirstFrame, callbackContext] {
        if (onFirstFrame)
            onFirstFrame(callbackContext);
    });
    return 0;
}
