/*
 * Holds the coordinates being chosen for a customer, from initial values or typed text. The
 * constructor brings usable initial values into range, while `apply` takes typed text only if
 * `parseTyped` accepts it as it stands. The text getters prefer the picked point and fall back to
 * the initial values.
 */
#include "state/partner_location_draft.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

#include <cmath>

namespace {
bool isFinite(const std::optional<double> &value) { return value && std::isfinite(*value); }

// One typed coordinate: blanks trimmed, every "," taken as the decimal point, then one decimal
// number (a sign, digits with at most one point, an exponent); anything else is none.
std::optional<double> typedCoordinate(const QString &text)
{
    // "12,5" reads as 12.5, but "1,234.5" turns into "1.234.5" and is refused for its two points.
    // An exponent too large for a double passes the pattern and becomes infinite, which
    // `parseTyped` refuses.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    QString decimal = text.trimmed();
    decimal.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!number.match(decimal).hasMatch())
        return std::nullopt;
    return decimal.toDouble();
}
} // namespace

PartnerLocationDraft::PartnerLocationDraft(std::optional<double> latitude, std::optional<double> longitude)
    : _latitude(latitude), _longitude(longitude)
{
    if (hasInitialCoords(latitude, longitude)) {
        _picked = normalised(*latitude, *longitude);
        // Savable from the start only if normalising moved nothing: a longitude of 200 is picked
        // as -160 and leaves this false.
        _savable = _picked->latitude == *latitude && _picked->longitude == *longitude;
    }
}

bool PartnerLocationDraft::hasInitialCoords(std::optional<double> latitude, std::optional<double> longitude)
{
    // Only the pair 0, 0 counts as no coordinates; a single zero is a valid equator or meridian
    // value.
    return isFinite(latitude) && isFinite(longitude) && !(*latitude == 0 && *longitude == 0);
}

GeoPosition PartnerLocationDraft::normalised(double latitude, double longitude)
{
    GeoPosition p{std::clamp(latitude, -90.0, 90.0), longitude};
    if (longitude < -180 || longitude >= 180) {
        // Wraps into -180 up to but not including 180. For 190, 370 leaves 10 and gives -170; for
        // -190, `fmod` keeps the sign and leaves -10, raised to 350, which gives 170.
        double turn = std::fmod(longitude + 180, 360.0);
        if (turn < 0)
            turn += 360;
        p.longitude = turn - 180;
    }
    return p;
}

std::optional<GeoPosition> PartnerLocationDraft::parseTyped(const QString &latitude, const QString &longitude)
{
    const std::optional<double> lat = typedCoordinate(latitude);
    const std::optional<double> lng = typedCoordinate(longitude);
    if (!isFinite(lat) || !isFinite(lng))
        return std::nullopt;
    // Out of range is refused here, not clamped or wrapped, and a typed 180 is kept as 180.
    if (*lat < -90 || *lat > 90 || *lng < -180 || *lng > 180 || (*lat == 0 && *lng == 0))
        return std::nullopt;
    return GeoPosition{*lat, *lng};
}

QString PartnerLocationDraft::editText(double value)
{
    // Negative zero also equals 0, so it shows without a sign.
    if (value == 0)
        return QStringLiteral("0.0");
    // The shortest digits that read back as the same double, without an exponent; 12 becomes
    // "12.0".
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString PartnerLocationDraft::latitudeText() const
{
    if (_picked)
        return editText(_picked->latitude);
    return isFinite(_latitude) ? editText(*_latitude) : QString();
}

QString PartnerLocationDraft::longitudeText() const
{
    if (_picked)
        return editText(_picked->longitude);
    return isFinite(_longitude) ? editText(*_longitude) : QString();
}

bool PartnerLocationDraft::apply(const QString &latitude, const QString &longitude)
{
    const std::optional<GeoPosition> typed = parseTyped(latitude, longitude);
    // A refusal returns before anything is assigned, so the earlier point and its savable flag
    // stay.
    if (!typed)
        return false;
    _picked = typed;
    _savable = true;
    return true;
}
