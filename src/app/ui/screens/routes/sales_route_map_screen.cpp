/*
 * Builds a coordinate list from a route's planned stops and counts the stops that can't appear in
 * it. Only stops flagged isMap take part: those with coordinates become numbered points, the
 * others feed a footer note. The constructor does all the work once from the vector it is given,
 * so later changes to the plan don't reach an open screen.
 */
#include "ui/screens/routes/sales_route_map_screen.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/desktop_map_fallback.h"
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// An unnamed stop still gets a readable label in both the list and the footer's description.
QString stopName(const RoutePlanStop &stop) { return stop.partnerName.isEmpty() ? QStringLiteral("Cliente") : stop.partnerName; }
} // namespace

SalesRouteMapScreen::SalesRouteMapScreen(const AppStates &states, const QString &routeName, std::vector<RoutePlanStop> planned,
                                         QWidget *parent)
    : ModulePage(states, QStringLiteral("Mapa: ") + routeName, parent)
{
    setObjectName(QStringLiteral("SalesRouteMapScreen"));
    QLabel *footer = nullptr;
    // With nothing missing, footer stays null and the map widget is given no note.
    if (const int missing = _missingCount(planned); missing > 0) {
        const auto &theme = brixalonTheme();
        footer = new QLabel(QStringLiteral("Clientes sin coordenadas: %1.").arg(missing));
        footer->setObjectName(QStringLiteral("missingCoordinates"));
        footer->setAlignment(Qt::AlignCenter);
        footer->setFont(theme.fontFor(theme.text.bodyMedium));
        setTextTone(footer, TextTone::muted);
        // Which ones, for a screen reader.
        QStringList names;
        // The same test as in _missingCount, so the names read out match the number shown.
        for (const RoutePlanStop &stop : planned)
            if (stop.isMap && !stop.hasCoords())
                names.append(stopName(stop));
        footer->setAccessibleDescription(names.join(QStringLiteral(", ")));
    }
    auto *map = new DesktopMapFallback(routeName, QStringLiteral("Clientes planificados con coordenadas disponibles."),
                                       _points(planned), footer, this);
    body()->addWidget(map);
}

QList<BrixalonMapPoint> SalesRouteMapScreen::_points(const std::vector<RoutePlanStop> &planned)
{
    QList<BrixalonMapPoint> points;
    for (const RoutePlanStop &stop : planned) {
        // hasCoords() must come first, because latitude and longitude are dereferenced below.
        if (!stop.isMap || !stop.hasCoords())
            continue;
        // Numbers come from the points kept so far, so a skipped stop leaves no gap: A, B without
        // coordinates, C gives "1. A" and "2. C".
        points.append(
            {QString::number(points.size() + 1) + QStringLiteral(". ") + stopName(stop), *stop.latitude, *stop.longitude});
    }
    return points;
}

int SalesRouteMapScreen::_missingCount(const std::vector<RoutePlanStop> &planned)
{
    int missing = 0;
    for (const RoutePlanStop &stop : planned)
        if (stop.isMap && !stop.hasCoords())
            ++missing;
    return missing;
}
