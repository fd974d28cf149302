#pragma once

#include <QString>

// A labelled position in degrees.
struct BrixalonMapPoint {
    QString label;
    double latitude = 0;
    double longitude = 0;
};
