#pragma once

#include "services/device/brixalon_map_point.h"

#include <QList>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

// Stands in for a map: a header card with "Abrir ruta" (directions from the first to the
// last point in the web browser) and a card listing the first 80 points with their
// coordinates, each with an "Abrir" button. Links go through UrlLauncher::current().
class DesktopMapFallback : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxShownPoints = 80;

    DesktopMapFallback(const QString &title, const QString &subtitle, QList<BrixalonMapPoint> points, QWidget *footer = nullptr,
                       QWidget *parent = nullptr);

    QPushButton *routeButton() const { return _routeButton; }
    // The "lat, lon" text of each shown row, top to bottom.
    QStringList rowCoordinateTexts() const;
    // Runs the "Abrir" button of the shown row `index`.
    void clickRowOpen(int index);

    // A row's coordinates with six decimals: "14.081800, -87.206800".
    static QString coordinateText(const BrixalonMapPoint &point);

private:
    void _openRoute();
    void _openPoint(const BrixalonMapPoint &point);
    QWidget *buildRow(const BrixalonMapPoint &point, QWidget *parent);

    QList<BrixalonMapPoint> _points;
    QPushButton *_routeButton;
    QList<QWidget *> _rows;
};
