#pragma once

#include "services/update/app_update_config.h"

#include <QCoroTask>

class QDialog;
class QWidget;

// Runs one update check, reports its outcome and opens the update dialog; checks and dialogs
// never overlap across the whole process.
class AppUpdateCoordinator {
public:
    static QCoro::Task<> checkAndPrompt(QWidget *context, AppUpdateConfig config = {}, bool silentWhenCurrent = false);

    static bool checking() { return _checking; }
    static bool dialogOpen() { return _dialogOpen; }

    // Resumes when `dialog` has closed or been destroyed.
    static QCoro::Task<> waitUntilClosed(QDialog *dialog);

private:
    static inline bool _checking = false;
    static inline bool _dialogOpen = false;
};
