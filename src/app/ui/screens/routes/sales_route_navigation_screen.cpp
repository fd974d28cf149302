/*
 * Shows one customer's position as a single-point list behind a loading panel. The constructor
 * builds the content up front and leaves the panel loading; the first show event then runs _load,
 * which reveals it. The recalculate button runs the same coroutine again without rebuilding the
 * point.
 */
#include "ui/screens/routes/sales_route_navigation_screen.h"

#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/desktop_map_fallback.h"
#include "ui/widgets/load_panel.h"

#include <QCoroTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

SalesRouteNavigationScreen::SalesRouteNavigationScreen(const AppStates &states, const QString &partnerName, double latitude,
                                                       double longitude, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cómo llegar: ") + partnerName, parent)
{
    setObjectName(QStringLiteral("SalesRouteNavigationScreen"));
    _recalculate = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Recalcular"));
    _recalculate->setObjectName(QStringLiteral("recalculate"));
    connect(_recalculate, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_load()); });
    appBar()->addAction(_recalculate);
    _tasks.setBusyControls({_recalculate});

    const QList<BrixalonMapPoint> destination{{partnerName, latitude, longitude}};
    auto *map = new DesktopMapFallback(partnerName, QStringLiteral("Destino de navegación."), destination);
    _panel = new LoadPanel(map, this);
    _tasks.setPanel(_panel);
    body()->addWidget(_panel);
    _panel->showLoading();
    // Keeps a click from starting a load before showEvent has started the first one.
    _recalculate->setEnabled(false);
}

void SalesRouteNavigationScreen::showEvent(QShowEvent *event)
{
    ModulePage::showEvent(event);
    // std::exchange returns the old flag: false on the first show, which loads, and true on each
    // later one, which doesn't.
    if (!std::exchange(_loadedOnce, true))
        ScreenTasks::launch(_load());
}

QCoro::Task<> SalesRouteNavigationScreen::_load()
{
    // Held as a local of the coroutine, so it is released on the early return as well as at the
    // normal end.
    const auto busy = _tasks.busy();
    _loading = true;
    _panel->showLoading();
    // The zero-length sleep yields to the event loop, which lets the spinner be seen; a false
    // result leaves before the members below are touched.
    if (!co_await _tasks.run(QCoro::sleepFor(std::chrono::milliseconds(0)), FailureStyle::panel))
        co_return;
    _loading = false;
    _panel->showContent();
}
