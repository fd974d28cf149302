/*
 * Shows one destination point, swapping a spinner and the map list in the page body. _load sets
 * _loading and calls _rebuild, then a zero timer clears the flag and rebuilds again. The first
 * show event queues _load, and the recalculate button calls it directly.
 */
#include "ui/screens/sales_route_navigation_screen.h"

#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_spinner.h"
#include "ui/widgets/desktop_map_fallback.h"

#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

SalesRouteNavigationScreen::SalesRouteNavigationScreen(const AppStates &states, const QString &partnerName,
                                                       double latitude, double longitude, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cómo llegar: ") + partnerName, parent), _partnerName(partnerName),
      _latitude(latitude), _longitude(longitude)
{
    setObjectName(QStringLiteral("SalesRouteNavigationScreen"));
    _recalculate = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Recalcular"));
    _recalculate->setObjectName(QStringLiteral("recalculate"));
    connect(_recalculate, &QToolButton::clicked, this, [this] { _load(); });
    appBar()->addAction(_recalculate);
    _rebuild();
}

void SalesRouteNavigationScreen::showEvent(QShowEvent *event)
{
    ModulePage::showEvent(event);
    // Only the first show finds the flag false; showing the page again keeps its present content.
    if (!std::exchange(_loadedOnce, true))
        QTimer::singleShot(0, this, [this] { _load(); });
}

void SalesRouteNavigationScreen::_load()
{
    _loading = true;
    // _rebuild picks the content from _loading, so the flag has to be set first. The timer below
    // lets the event loop run in between, so the spinner can be painted.
    _rebuild();
    // The screen as context: a screen closed meanwhile gets no second rebuild.
    QTimer::singleShot(0, this, [this] {
        _loading = false;
        _rebuild();
    });
}

void SalesRouteNavigationScreen::_rebuild()
{
    // Disabled while loading, so clicks can't start overlapping loads.
    _recalculate->setEnabled(!_loading);
    // Never called from inside the content, so it may go at once.
    delete _content;
    if (_loading) {
        _content = new QWidget(this);
        _content->setObjectName(QStringLiteral("loading"));
        auto *centre = new QVBoxLayout(_content);
        auto *spinner = new BrixalonSpinner(40, 4, {}, _content);
        spinner->setAccessibleName(QStringLiteral("Cargando"));
        centre->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
        const QList<BrixalonMapPoint> destination{{_partnerName, _latitude, _longitude}};
        _content = new DesktopMapFallback(_partnerName, QStringLiteral("Destino de navegación."), destination, nullptr, this);
    }
    // Deleting the old widget also took it out of its layout, so this one takes its place.
    body()->addWidget(_content);
}
