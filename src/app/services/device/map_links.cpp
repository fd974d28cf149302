/*
 * Builds web map links from coordinates: each point becomes "latitude,longitude" text that is
 * appended to the base address and a fixed query.
 */
#include "services/device/map_links.h"

#include <charconv>

#ifndef BRIX_MAP_BASE_URL
#define BRIX_MAP_BASE_URL "https://www.google.com"
#endif

QString mapServiceBaseUrl()
{
    QString base = QStringLiteral(BRIX_MAP_BASE_URL);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString shortestDecimal(double value)
{
    // Fixed notation can be long: 1e308 takes 309 digits and 5e-324 takes 326 characters, so 400
    // holds every double.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    // 14 is written as "14" and becomes "14.0", while -33.45 stays as it is. The test for 'n'
    // keeps "inf" and "nan" from getting a decimal.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

static QString pair(const BrixalonMapPoint &p)
{
    return shortestDecimal(p.latitude) + QLatin1Char(',') + shortestDecimal(p.longitude);
}

QUrl mapPointLink(const BrixalonMapPoint &point)
{
    return QUrl(mapServiceBaseUrl() + QStringLiteral("/maps/search/?api=1&query=") + pair(point));
}

QUrl mapRouteLink(const BrixalonMapPoint &origin, const BrixalonMapPoint &destination)
{
    return QUrl(mapServiceBaseUrl() + QStringLiteral("/maps/dir/?api=1&origin=") + pair(origin) + QStringLiteral("&destination=")
                + pair(destination));
}
