/*
 * Turns Qt's signal-driven position request into a single awaitable answer. currentFix puts a
 * source and a timer under a temporary owner object, and the position, error and timeout handlers
 * all set the same pending answer that the coroutine awaits. The screens share one instance, held
 * in a function-local static that forScreens fills on first use and installForScreens overwrites.
 */
#include "services/device/route_position_source.h"

#include "services/pending_result.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {
using Answer = std::optional<RouteGpsFix>;

std::optional<RoutePositionSource> &screenSource()
{
    static std::optional<RoutePositionSource> source;
    return source;
}

Answer fixOf(const QGeoPositionInfo &info)
{
    // An update without usable coordinates becomes an empty answer instead of being waited past.
    // Exactly (0, 0) counts as empty too, but a single zero does not: latitude 0 with longitude 12
    // passes.
    if (!info.isValid() || !info.coordinate().isValid())
        return std::nullopt;
    const double latitude = info.coordinate().latitude();
    const double longitude = info.coordinate().longitude();
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || (latitude == 0.0 && longitude == 0.0))
        return std::nullopt;
    RouteGpsFix fix;
    fix.latitude = latitude;
    fix.longitude = longitude;
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
        const double accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
        // A NaN, infinite or negative accuracy leaves the field unset, and the fix itself still
        // stands.
        if (std::isfinite(accuracy) && accuracy >= 0)
            fix.accuracy = accuracy;
    }
    if (info.timestamp().isValid())
        fix.timestamp = info.timestamp().toUTC();
    return fix;
}
} // namespace

RoutePositionSource::RoutePositionSource()
    : RoutePositionSource([](QObject *parent) { return QGeoPositionInfoSource::createDefaultSource(parent); })
{ }

RoutePositionSource::RoutePositionSource(Factory factory, std::chrono::milliseconds timeLimit)
    : _factory(std::move(factory)), _timeLimit(timeLimit)
{ }

QCoro::Task<std::optional<RouteGpsFix>> RoutePositionSource::currentFix() const
{
    // Owns the source and the time limit of this one request.
    auto owner = std::make_unique<QObject>();
    QGeoPositionInfoSource *source = _factory ? _factory(owner.get()) : nullptr;
    if (!source)
        co_return std::nullopt;

    PendingResult<Answer> answer;
    // The handlers are connected before requestUpdate runs, so a signal emitted from inside that
    // call is not missed.
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, owner.get(),
                     [answer](const QGeoPositionInfo &info) mutable { answer.set(fixOf(info)); });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, owner.get(),
                     [answer](QGeoPositionInfoSource::Error) mutable { answer.set(std::nullopt); });
    auto *limit = new QTimer(owner.get());
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, owner.get(), [answer]() mutable { answer.set(std::nullopt); });
    limit->start(_timeLimit);
    source->requestUpdate(int(_timeLimit.count()));

    const Answer fix = co_await answer;
    // The source may still be inside one of its own calls.
    owner.release()->deleteLater();
    co_return Answer(fix);
}

std::function<QCoro::Task<std::optional<RouteGpsFix>>()> RoutePositionSource::asFixSource() const
{
    // The returned function holds its own copy, so it keeps working after this object is gone.
    const RoutePositionSource copy = *this;
    return [copy]() { return copy.currentFix(); };
}

const RoutePositionSource &RoutePositionSource::forScreens()
{
    std::optional<RoutePositionSource> &source = screenSource();
    if (!source)
        source.emplace();
    return *source;
}

void RoutePositionSource::installForScreens(std::optional<RoutePositionSource> source) { screenSource() = std::move(source); }
