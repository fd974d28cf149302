/*
 * Loads and shows a day's salespeople and planned customers. Control runs down a chain:
 * _loadDashboard fetches the people and picks the first, _selectUser picks that person's first
 * route, and _selectRoute fetches its stops. Each step clears the older route data and calls
 * _rebuild, which draws the list again from the stored fields. The "dashboard" and "route" tickets
 * tell whether an answer still counts, and picking another date starts the chain again.
 */
#include "ui/screens/routes/monitor/sales_route_monitor_map_screen.h"

#include "services/client/brixalon_exception.h"
#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_pickers.h"
#include "ui/widgets/desktop_map_fallback.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr int kMaxWidth = 900;

// Both coordinates, when they are numbers.
std::optional<std::pair<double, double>> numbersOf(const std::optional<double> &latitude, const std::optional<double> &longitude)
{
    if (!latitude || !longitude)
        return std::nullopt;
    return std::make_pair(*latitude, *longitude);
}

// Exactly 0, 0 counts as no position; a point with a single zero, such as 0, -78.5, is kept.
bool isPlace(const std::pair<double, double> &position) { return !(position.first == 0.0 && position.second == 0.0); }
} // namespace

SalesRouteMonitorMapScreen::SalesRouteMonitorMapScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Monitoreo (Mapa)"), parent), _date(states.routes->now())
{
    setObjectName(QStringLiteral("SalesRouteMonitorMapScreen"));
    auto *date = makeBrixalonIconButton(BrixalonIconKind::calendar, QStringLiteral("Cambiar fecha"));
    date->setObjectName(QStringLiteral("pickDate"));
    connect(date, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_pickDate()); });
    appBar()->addAction(date);
    addRefreshAction([this] { ScreenTasks::launch(_loadDashboard()); });

    const ListPanel list = addListPanel(
        _tasks, QStringLiteral("No se pudo cargar el monitoreo"), [this] { ScreenTasks::launch(_loadDashboard()); },
        {16, 16, 16, 24}, kMaxWidth);
    _panel = list.panel;
    _mapColumn = new QVBoxLayout(list.column);
    _mapColumn->setContentsMargins(0, 0, 0, 0);
    PageStack::setInitialFocus(this, date);
}

void SalesRouteMonitorMapScreen::showEvent(QShowEvent *event)
{
    ModulePage::showEvent(event);
    // Only the first showing loads by itself. Showing the page again keeps its data and the chosen
    // date.
    if (std::exchange(_loadedOnce, true))
        return;
    ScreenTasks::launch(_loadDashboard());
}

BrixalonMapPoint SalesRouteMonitorMapScreen::normalised(BrixalonMapPoint point)
{
    point.latitude = std::clamp(point.latitude, -90.0, 90.0);
    if (point.longitude < -180.0 || point.longitude >= 180.0) {
        // Shifts the range to start at 0, takes the remainder and shifts back: 190 becomes 370,
        // then 10, then -170. The upper end 180 becomes -180.
        double wrapped = std::fmod(point.longitude + 180.0, 360.0);
        // fmod keeps the sign of its first operand: -190 gives -10 here, which becomes 350 and
        // ends as 170.
        if (wrapped < 0)
            wrapped += 360.0;
        point.longitude = wrapped - 180.0;
    }
    return point;
}

QList<BrixalonMapPoint> SalesRouteMonitorMapScreen::points(const std::vector<SubordinateSummary> &users,
                                                           const std::vector<RoutePlanStop> &planned)
{
    QList<BrixalonMapPoint> out;
    // Compares id, label and normalised coordinates together, so one person reported at two places
    // still gives two points, and two people at one place do as well.
    QList<std::pair<std::optional<qint64>, BrixalonMapPoint>> seen;
    for (const SubordinateSummary &user : users) {
        if (!user.lastLocation)
            continue;
        const auto position = numbersOf(user.lastLocation->latitude, user.lastLocation->longitude);
        if (!position || !isPlace(*position))
            continue;
        // A salesperson without a name is still told from the customers.
        const QString label = user.userName.isEmpty() ? QStringLiteral("Vendedor") : user.userName;
        const BrixalonMapPoint point = normalised({label, position->first, position->second});
        const bool repeated = std::any_of(seen.begin(), seen.end(), [&](const auto &earlier) {
            return earlier.first == user.userId && earlier.second.label == point.label
                   && earlier.second.latitude == point.latitude && earlier.second.longitude == point.longitude;
        });
        if (repeated)
            continue;
        seen.append({user.userId, point});
        out.append(point);
    }
    int number = 0;
    for (const RoutePlanStop &stop : planned) {
        const auto position = numbersOf(stop.latitude, stop.longitude);
        // A stop left out here uses up no number: if the second of three stops has no position,
        // the third is shown as "2.".
        if (!stop.isMap || !position || !isPlace(*position))
            continue;
        out.append(
            normalised({QString::number(++number) + QStringLiteral(". ") + stop.title, position->first, position->second}));
    }
    return out;
}

// Static, like fetchRouteDay, so that while it waits it works with its arguments and not with the
// screen's fields.
QCoro::Task<std::vector<SubordinateSummary>> SalesRouteMonitorMapScreen::fetchUsers(SalesRouteProvider *routes, QDateTime date)
{
    const SupervisorDashboard dashboard = co_await routes->supervisorDashboard(date);
    co_return dashboard.mapped();
}

QCoro::Task<SalesRouteMonitorMapScreen::RouteDay> SalesRouteMonitorMapScreen::fetchRouteDay(SalesRouteProvider *routes,
                                                                                            qint64 routeId, QDateTime date)
{
    const RoutePlan plan = co_await routes->routePlan(routeId, date);
    // Checked before the tracks are requested, so a malformed plan fails without a second request.
    if (plan.plannedMalformed)
        throw BrixalonException(QStringLiteral("La lista de clientes no tiene el formato esperado."));
    RouteDay day;
    day.planned = plan.planned;
    day.tracks = co_await routes->routeTracks(routeId, date);
    co_return day;
}

QCoro::Task<> SalesRouteMonitorMapScreen::_loadDashboard()
{
    const auto ticket = _tasks.ticket(QStringLiteral("dashboard"));
    _tasks.ticket(QStringLiteral("route")); // a route of an earlier load no longer shows
    SalesRouteProvider *routes = states().routes;
    if (!routes->isSupervisorOrAdmin()) {
        _panel->showEmpty(BrixalonIconKind::lock, QStringLiteral("Monitoreo no disponible"),
                          QStringLiteral("No tienes permisos de supervisor."));
        co_return;
    }
    _panel->showLoading();
    const FailureWording wording{QStringLiteral("Error: "), QString(), QString()};
    const auto users = co_await _tasks.run(ticket, fetchUsers(routes, _date), FailureStyle::panel, wording);
    // Without a result the stored people, selection and stops stay as they were.
    if (!users)
        co_return;
    _users = *users;
    // The selection also stays empty when the first salesperson has no id; the people are then
    // shown without a route.
    _selectedUserId = _users->empty() ? std::nullopt : _users->front().userId;
    _selectedRouteId.reset();
    _planned.clear();
    _tracks.clear();
    // Draws the salespeople right away instead of waiting for the route's stops.
    _rebuild();
    if (_selectedUserId)
        co_await _selectUser(_selectedUserId);
}

QCoro::Task<> SalesRouteMonitorMapScreen::_selectUser(std::optional<qint64> userId)
{
    _selectedUserId = userId;
    _selectedRouteId.reset();
    _planned.clear();
    _tracks.clear();
    _rebuild();
    const SubordinateSummary *user = _selectedUser();
    // Only the first route is considered: if it has no id, a later one is not tried.
    if (!user || user->routes.empty() || !user->routes.front().id)
        co_return;
    // The id goes over by value, so the wait does not depend on the user pointer, which a reload
    // of _users would leave dangling.
    co_await _selectRoute(*user->routes.front().id);
}

QCoro::Task<> SalesRouteMonitorMapScreen::_selectRoute(qint64 routeId)
{
    const auto ticket = _tasks.ticket(QStringLiteral("route"));
    _selectedRouteId = routeId;
    _planned.clear();
    _tracks.clear();
    _rebuild();
    const FailureWording wording{QStringLiteral("No se pudo cargar la ruta: "), QString(), QString()};
    // A failure here opens a dialog instead of replacing the panel, so the salespeople already
    // drawn stay visible.
    const auto day = co_await _tasks.run(ticket, fetchRouteDay(states().routes, routeId, _date), FailureStyle::dialog, wording);
    if (!day)
        co_return;
    _planned = day->planned;
    _tracks = day->tracks;
    _rebuild();
}

QCoro::Task<> SalesRouteMonitorMapScreen::_pickDate()
{
    const int year = _date.date().year();
    // The limits follow the shown date, not today: from a day in 2024 the picker gets 1 January
    // 2023 and 1 January 2025.
    const auto day = co_await _tasks.run(pickDate(this, _date.date(), QDate(year - 1, 1, 1), QDate(year + 1, 1, 1)),
                                         FailureStyle::logged);
    // The outer test covers a picker task without a result, the inner one a picker that gave no
    // day.
    if (!day || !*day)
        co_return;
    // Replaces the day and keeps the time of day.
    _date = QDateTime(**day, _date.time());
    co_await _loadDashboard();
}

// The pointer leads into _users and holds only until that list is replaced, so use it before the
// next co_await and do not store it.
const SubordinateSummary *SalesRouteMonitorMapScreen::_selectedUser() const
{
    if (!_users || !_selectedUserId)
        return nullptr;
    for (const SubordinateSummary &user : *_users)
        if (user.userId == _selectedUserId)
            return &user;
    return nullptr;
}

void SalesRouteMonitorMapScreen::_rebuild()
{
    // The map widget is made anew on each call, so the previous one has to go first or they would
    // pile up.
    detail::clearRows(_mapColumn);
    const SubordinateSummary *selected = _selectedUser();
    const QString subtitle = selected ? selected->userName : QStringLiteral("Coordenadas disponibles.");
    auto *map = new DesktopMapFallback(QStringLiteral("Monitoreo de vendedores"), subtitle,
                                       points(_users.value_or(std::vector<SubordinateSummary>{}), _planned));
    map->setObjectName(QStringLiteral("monitorMapPoints"));
    _mapColumn->addWidget(map);
    _mapColumn->addStretch(1);
    // Also ends the loading face that _loadDashboard switched on.
    _panel->showContent();
}
