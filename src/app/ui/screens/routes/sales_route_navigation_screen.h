#pragma once

#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

class LoadPanel;
class QToolButton;

// One customer as the destination of a trip: a coordinate list of that single point, whose
// directions action opens the point's web-map link. "Recalcular" shows the spinner for a
// moment and then the same destination; nothing is computed and no server is contacted.
class SalesRouteNavigationScreen : public ModulePage {
    Q_OBJECT
public:
    SalesRouteNavigationScreen(const AppStates &states, const QString &partnerName, double latitude, double longitude,
                               QWidget *parent = nullptr);

    bool loading() const { return _loading; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows the spinner, then (on the next turn of the event loop) the destination.
    QCoro::Task<> _load();

    bool _loading = true;
    bool _loadedOnce = false;
    QToolButton *_recalculate;
    LoadPanel *_panel;
    ScreenTasks _tasks{this};
};
