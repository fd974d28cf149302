#pragma once

#include "state/route_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

#include <optional>
#include <vector>

class LoadPanel;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The salesperson's sales routes with today's progress; a card opens the route of the day.
// Supervisors also get "Monitoreo". For a route user, a successful load starts the tracking of
// the first route ("Obteniendo ubicación..." while the position is asked), or says that the
// location is needed, after which the next build of a successful load tries again. Follows the
// session object and the route state object.
class SalesRoutesScreen : public ModulePage {
    Q_OBJECT
public:
    explicit SalesRoutesScreen(const AppStates &states, QWidget *parent = nullptr);

    // visited / planned clamped to [0, 1]; 0 without planned customers.
    static double progressOf(const SalesRouteRow &row);

private:
    void _refresh();
    QCoro::Task<> _load();
    void _rebuild();
    QWidget *_card(const SalesRouteRow &row);
    QCoro::Task<> _startMandatoryTrackingIfNeeded(std::vector<SalesRouteRow> rows);

    LoadPanel *_panel;
    QLabel *_locating;
    QVBoxLayout *_list;
    QToolButton *_monitor;
    std::optional<std::vector<SalesRouteRow>> _rows;
    bool _trackingAttempted = false;
    ScreenTasks _tasks{this};
};
