#pragma once

// Position sources for the route tests: the real RoutePositionSource over Qt Positioning's
// NMEA source replaying a recorded log in simulation mode.
//
//   RoutePositionSource gps = brixtest::nmeaReplaySource(14.0818, -87.2068);
//   provider.startTracking(3, gps.asFixSource(), uid);

#include "services/device/route_position_source.h"

#include <QBuffer>
#include <QByteArray>
#include <QNmeaPositionInfoSource>

#include <cmath>
#include <cstdio>

namespace brixtest {

// One NMEA sentence with its checksum: "$" body "*" XOR of the body's bytes.
inline QByteArray nmeaSentence(const QByteArray &body)
{
    unsigned char sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// "ddmm.mmmm,H" of a latitude (or "dddmm.mmmm,H" of a longitude).
inline QByteArray nmeaAngle(double degrees, bool latitude)
{
    const double a = std::fabs(degrees);
    const int whole = int(a);
    char buf[32];
    std::snprintf(buf, sizeof buf, latitude ? "%02d%07.4f,%c" : "%03d%07.4f,%c", whole, (a - whole) * 60.0,
                  latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E'));
    return buf;
}

// A recorded log of `fixes` one-second fixes at the position, with HDOP 0.9.
inline QByteArray nmeaLog(double latitude, double longitude, int fixes = 3)
{
    QByteArray log;
    for (int i = 0; i < fixes; ++i) {
        char time[24];
        std::snprintf(time, sizeof time, "1200%02d.00", i);
        const QByteArray where = nmeaAngle(latitude, true) + "," + nmeaAngle(longitude, false);
        log += nmeaSentence("GPGGA," + QByteArray(time) + "," + where + ",1,08,0.9,1000.0,M,0.0,M,,");
        log += nmeaSentence("GPRMC," + QByteArray(time) + ",A," + where + ",0.0,0.0,020326,,,A");
    }
    return log;
}

// A position source replaying `log` (a fresh replay for every request).
inline RoutePositionSource nmeaReplaySource(QByteArray log,
                                            std::chrono::milliseconds timeLimit = RoutePositionSource::defaultTimeLimit)
{
    return RoutePositionSource(
        [log](QObject *parent) -> QGeoPositionInfoSource * {
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto *device = new QBuffer(source);
            device->setData(log);
            device->open(QIODevice::ReadOnly);
            source->setDevice(device);
            source->setUserEquivalentRangeError(5.0);
            return source;
        },
        timeLimit);
}

inline RoutePositionSource nmeaReplaySource(double latitude, double longitude)
{
    return nmeaReplaySource(nmeaLog(latitude, longitude));
}

} // namespace brixtest
