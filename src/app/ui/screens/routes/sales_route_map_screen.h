#pragma once

#include "services/device/brixalon_map_point.h"
#include "state/route_records.h"
#include "ui/screens/common/module_page.h"

#include <QList>

#include <vector>

// The planned customers of a route that have coordinates, as a coordinate list in plan order
// (its directions run from the first to the last), with the count of those without
// coordinates underneath. Contacts no server.
class SalesRouteMapScreen : public ModulePage {
    Q_OBJECT
public:
    SalesRouteMapScreen(const AppStates &states, const QString &routeName, std::vector<RoutePlanStop> planned,
                        QWidget *parent = nullptr);

    // "n. name" for every stop with coordinates, numbered from 1 in plan order.
    static QList<BrixalonMapPoint> _points(const std::vector<RoutePlanStop> &planned);
    // Stops that are maps and lack coordinates.
    static int _missingCount(const std::vector<RoutePlanStop> &planned);
};
