#pragma once

#include "services/update/app_update_config.h"

#include <QTimer>
#include <QWidget>

// Shows its child unchanged and runs the silent update check after its first frame and then
// at every period of the configuration.
class AppUpdateGate : public QWidget {
    Q_OBJECT
public:
    AppUpdateGate(AppUpdateConfig config, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    const QTimer &checkTimer() const { return _checkTimer; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _check();

    AppUpdateConfig _config;
    QWidget *_child;
    bool _started = false;
    QTimer _checkTimer;
};
