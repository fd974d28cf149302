#pragma once

#include "services/device/brixalon_map_point.h"
#include "state/route_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>

#include <optional>
#include <vector>

class LoadPanel;
class QVBoxLayout;

// The supervisor's map for one day: the salespeople's last positions and the planned
// customers of the first salesperson's first route, as a coordinate list. Only supervisors
// and route administrators see it. Every load takes a new ticket, so an older dashboard or
// route that answers late is dropped.
class SalesRouteMonitorMapScreen : public ModulePage {
    Q_OBJECT
public:
    explicit SalesRouteMonitorMapScreen(const AppStates &states, QWidget *parent = nullptr);

    // The points of the salespeople's last positions, then of the planned stops ("n. name").
    static QList<BrixalonMapPoint> points(const std::vector<SubordinateSummary> &users,
                                          const std::vector<RoutePlanStop> &planned);
    // Latitude clamped to [-90, 90], longitude wrapped into [-180, 180).
    static BrixalonMapPoint normalised(BrixalonMapPoint point);

    QDateTime shownDate() const { return _date; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _loadDashboard();
    QCoro::Task<> _selectUser(std::optional<qint64> userId);
    QCoro::Task<> _selectRoute(qint64 routeId);
    QCoro::Task<> _pickDate();
    // The dashboard of `date` with its salespeople checked.
    static QCoro::Task<std::vector<SubordinateSummary>> fetchUsers(SalesRouteProvider *routes, QDateTime date);
    struct RouteDay {
        std::vector<RoutePlanStop> planned;
        std::vector<RouteTrackPoint> tracks;
    };
    // The route's planned stops (a `planned` that is not a list fails) and tracks of `date`.
    static QCoro::Task<RouteDay> fetchRouteDay(SalesRouteProvider *routes, qint64 routeId, QDateTime date);
    const SubordinateSummary *_selectedUser() const;
    void _rebuild();

    bool _loadedOnce = false;
    QDateTime _date;
    std::optional<std::vector<SubordinateSummary>> _users;
    std::optional<qint64> _selectedUserId;
    std::optional<qint64> _selectedRouteId;
    std::vector<RoutePlanStop> _planned;
    std::vector<RouteTrackPoint> _tracks;
    LoadPanel *_panel;
    QVBoxLayout *_mapColumn;
    ScreenTasks _tasks{this};
};
