/*
 * Wraps one child in a layout without margins and launches an update check once the child's first
 * frame is reported, then at each timer timeout. The first show event arms both.
 */
#include "ui/update/app_update_gate.h"

#include "ui/update/app_update_coordinator.h"
#include "ui/widgets/first_frame_watcher.h"
#include "ui/widgets/screen_tasks.h"

#include <QVBoxLayout>

AppUpdateGate::AppUpdateGate(AppUpdateConfig config, QWidget *child, QWidget *parent)
    : QWidget(parent), _config(std::move(config)), _child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    _checkTimer.setInterval(_config.timings.checkPeriod);
    connect(&_checkTimer, &QTimer::timeout, this, &AppUpdateGate::_check);
}

void AppUpdateGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event after each hide, so without the flag every return would add
    // another watcher and restart the period.
    if (_started)
        return;
    _started = true;
    new FirstFrameWatcher(_child, [this] { _check(); });
    _checkTimer.start();
}

void AppUpdateGate::_check()
{
    // checkAndPrompt handles its failures itself; the keeper logs anything that still escapes.
    ScreenTasks::launch(AppUpdateCoordinator::checkAndPrompt(this, _config, true));
}
