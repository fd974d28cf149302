#pragma once

#include "state/route_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

#include <optional>

class LoadPanel;
class QVBoxLayout;

// The supervisor's list of salespeople with today's visits, orders, amount and last reported
// position. Only supervisors and route administrators see it; for anyone else it shows the
// refusal and asks the server nothing. A newer load wins over an older one still waiting.
class SalesRouteMonitorScreen : public ModulePage {
    Q_OBJECT
public:
    explicit SalesRouteMonitorScreen(const AppStates &states, QWidget *parent = nullptr);

private:
    void _refresh();
    QCoro::Task<> _load();
    void _show();

    LoadPanel *_panel;
    QVBoxLayout *_rows;
    std::optional<SupervisorDashboard> _dashboard;
    ScreenTasks _tasks{this};
};
