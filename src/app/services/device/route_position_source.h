#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

class QGeoPositionInfoSource;
class QObject;

// A position fix: degrees, and what the platform adds.
struct RouteGpsFix {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> accuracy; // horizontal, metres
    QDateTime timestamp; // UTC; invalid when the platform gave none
};

// The route screens' position source: asks the platform's location service (Qt
// Positioning's default source) for one fix, within a time limit. No source, location off,
// permission refused, an error, the time limit or a fix that is not finite or lies at (0, 0)
// all answer none. Each call asks a source of its own, so calls may overlap.
class RoutePositionSource {
public:
    // Makes the source a call asks, parented to the given object; nullptr when there is none.
    using Factory = std::function<QGeoPositionInfoSource *(QObject *parent)>;

    static constexpr std::chrono::milliseconds defaultTimeLimit{15000};

    // The platform's default source.
    RoutePositionSource();
    explicit RoutePositionSource(Factory factory, std::chrono::milliseconds timeLimit = defaultTimeLimit);

    QCoro::Task<std::optional<RouteGpsFix>> currentFix() const;

    // The fix source form the route state object's tracking takes.
    std::function<QCoro::Task<std::optional<RouteGpsFix>>()> asFixSource() const;

    // The one source every route screen asks: the platform's unless replaced.
    static const RoutePositionSource &forScreens();
    // Replaces it (tests install a replay); none restores the platform's.
    static void installForScreens(std::optional<RoutePositionSource> source);

private:
    Factory _factory;
    std::chrono::milliseconds _timeLimit;
};
