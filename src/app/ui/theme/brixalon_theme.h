#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

// Colour roles of the application's light scheme (seed #0A6ED1). Roles that are not
// fixed by the brand follow the light tonal scheme of that seed.
struct BrixalonColorScheme {
    QColor primary{0x0A, 0x6E, 0xD1};
    QColor onPrimary{0xFF, 0xFF, 0xFF};
    QColor primaryContainer{0xD3, 0xE4, 0xFF};
    QColor onPrimaryContainer{0x00, 0x1C, 0x39};
    QColor secondary{0x07, 0x83, 0x8F};
    QColor secondaryContainer{0xD7, 0xE3, 0xF7};
    QColor onSecondaryContainer{0x10, 0x1C, 0x2B};
    QColor tertiary{0xE9, 0x73, 0x0C};
    QColor surface{0xFF, 0xFF, 0xFF};
    QColor onSurface{0x1D, 0x2D, 0x3E};
    QColor onSurfaceVariant{0x43, 0x47, 0x4E};
    QColor surfaceContainerHighest{0xE0, 0xE2, 0xE8};
    QColor inverseSurface{0x2F, 0x30, 0x33};
    QColor onInverseSurface{0xF1, 0xF0, 0xF4};
    QColor outline{0x89, 0x91, 0x9A};
    QColor outlineVariant{0xD5, 0xDA, 0xDD};
    QColor error{0xBB, 0x00, 0x00};
    QColor scaffoldBackground{0xF7, 0xF8, 0xFA};
    QColor divider{0xD5, 0xDA, 0xDD};
    QColor navigationIndicator{0xDC, 0xEE, 0xFF};
    QColor barrier{0, 0, 0, 0x8A};
};

// Text styles in logical pixels.
struct BrixalonTextStyle {
    int pixelSize;
    int weight; // CSS-like 100..900
};

struct BrixalonTextTheme {
    BrixalonTextStyle titleLarge{22, 400};
    BrixalonTextStyle titleMedium{16, 500};
    BrixalonTextStyle titleSmall{14, 500};
    BrixalonTextStyle bodyLarge{16, 400};
    BrixalonTextStyle bodyMedium{14, 400};
    BrixalonTextStyle bodySmall{12, 400};
    BrixalonTextStyle labelLarge{14, 500};
    BrixalonTextStyle labelMedium{12, 500};
    BrixalonTextStyle appBarTitle{18, 700};
    BrixalonTextStyle dialogTitle{20, 700};
};

// Measurements shared by the components, in logical pixels.
struct BrixalonMetrics {
    int radius = 8;
    int minTouch = 44;
    int inputPaddingH = 12;
    int inputPaddingV = 13;
    int listTilePaddingH = 14;
    int listTilePaddingV = 5;
    int listTileLeadingMin = 34;
    int navigationBarHeight = 64;
};

// The application's one look: palette, style sheet, base font and the values the
// painted widgets read. Install it once with `installBrixalonEnterpriseTheme`.
struct BrixalonTheme {
    BrixalonColorScheme colors;
    BrixalonTextTheme text;
    BrixalonMetrics metrics;
    QPalette palette;
    QFont font;
    QString styleSheet;

    // A font of the application's family in `style`.
    QFont fontFor(const BrixalonTextStyle &style) const;
};

// Builds the theme; every call gives the same result.
BrixalonTheme buildBrixalonEnterpriseTheme();

// The theme of the running application (built on first use).
const BrixalonTheme &brixalonTheme();

// Sets the Fusion style, the palette, the font and the style sheet on `app`.
void installBrixalonEnterpriseTheme(QApplication &app);

// Maps a CSS-like weight (100..900) to QFont::Weight.
QFont::Weight brixalonFontWeight(int cssWeight);
