#pragma once

#include "services/device/brixalon_map_point.h"

#include <QString>
#include <QUrl>

// The web map service's base address (a setting of the build), without trailing slash.
QString mapServiceBaseUrl();

// `value` in its shortest decimal form that reads back as the same double; a whole
// number keeps one decimal ("14.0").
QString shortestDecimal(double value);

// "<base>/maps/search/?api=1&query=<lat>,<lon>"
QUrl mapPointLink(const BrixalonMapPoint &point);
// "<base>/maps/dir/?api=1&origin=<lat>,<lon>&destination=<lat>,<lon>"
QUrl mapRouteLink(const BrixalonMapPoint &origin, const BrixalonMapPoint &destination);
