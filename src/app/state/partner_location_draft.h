#pragma once

#include <QString>

#include <optional>

// A position in degrees.
struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
};

// The coordinates being shown and edited for one customer. Coordinates handed in by the
// opener (from the route plan) are shown normalised; coordinates the user types are taken
// only when they are real coordinates, never brought into range. Only a position the user
// typed, or an opener's position that needed no normalisation, may be saved.
class PartnerLocationDraft {
public:
    PartnerLocationDraft(std::optional<double> latitude, std::optional<double> longitude);

    // Both given, finite and not both zero.
    static bool hasInitialCoords(std::optional<double> latitude, std::optional<double> longitude);
    // Latitude clamped into [-90, 90]; longitude wrapped into [-180, 180).
    static GeoPosition normalised(double latitude, double longitude);
    // Two typed numbers (blanks trimmed, "," read as the decimal point, one number each) with
    // latitude in [-90, 90], longitude in [-180, 180], not (0, 0); none for anything else.
    static std::optional<GeoPosition> parseTyped(const QString &latitude, const QString &longitude);
    // The shortest text that reads back as `value`, whole values with one decimal ("14.0").
    static QString editText(double value);

    const std::optional<GeoPosition> &pickedPosition() const { return _picked; }
    // Whether `pickedPosition` may be stored as it is.
    bool savable() const { return _picked && _savable; }

    // The texts the edit dialog starts with: the shown position, else the opener's values.
    QString latitudeText() const;
    QString longitudeText() const;

    // Takes the typed pair when `parseTyped` accepts it; false leaves everything as it was.
    bool apply(const QString &latitude, const QString &longitude);

private:
    std::optional<double> _latitude;
    std::optional<double> _longitude;
    std::optional<GeoPosition> _picked;
    bool _savable = false;
};
