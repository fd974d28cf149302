/*
 * Two factories that return plain Qt buttons set up for the theme, without subclasses. The style
 * travels as a string in the dynamic property brixStyle, while sizes, cursor and icon colours are
 * set here in code, so a new style needs an entry in styleName and a look at the colour and size
 * choices as well.
 */
#include "ui/widgets/brixalon_buttons.h"

#include "ui/theme/brixalon_theme.h"

namespace {

const char *styleName(BrixalonButtonStyle style)
{
    switch (style) {
    case BrixalonButtonStyle::filled:
        return "filled";
    case BrixalonButtonStyle::outlined:
        return "outlined";
    case BrixalonButtonStyle::text:
        return "text";
    case BrixalonButtonStyle::chip:
        return "chip";
    case BrixalonButtonStyle::fab:
        return "fab";
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new style is left out.
    return "filled";
}

// The icon is drawn in one fixed colour, so it has to be chosen per style to stand out from the
// button's fill. Outlined and text buttons take the default branch.
QColor foregroundFor(BrixalonButtonStyle style)
{
    const auto &c = brixalonTheme().colors;
    switch (style) {
    case BrixalonButtonStyle::filled:
    case BrixalonButtonStyle::fab:
        return c.onPrimary;
    case BrixalonButtonStyle::chip:
        return c.onSurfaceVariant;
    default:
        return c.primary;
    }
}

} // namespace

QPushButton *makeBrixalonButton(BrixalonButtonStyle style, const QString &text, std::optional<BrixalonIconKind> icon,
                                QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("brixStyle", QString::fromLatin1(styleName(style)));
    button->setCursor(Qt::PointingHandCursor);
    const int minTouch = brixalonTheme().metrics.minTouch;
    if (style == BrixalonButtonStyle::chip) {
        button->setCheckable(true);
        button->setMinimumHeight(32);
    } else if (style == BrixalonButtonStyle::fab) {
        button->setMinimumSize(56, 56);
    } else if (style == BrixalonButtonStyle::text) {
        // The size is a minimum, so a long label can still widen the button.
        button->setMinimumSize(minTouch, 40);
    } else {
        button->setMinimumSize(minTouch, minTouch);
    }
    if (icon) {
        const int size = style == BrixalonButtonStyle::chip ? 16 : 18;
        // The icon carries the gap to the label on its right, which the style does not leave.
        const int gap = text.isEmpty() ? 0 : 8;
        button->setIcon(brixalonIcon(*icon, size, foregroundFor(style), gap));
        // The icon size includes the gap: 26 x 18 for a filled button with text. With 18 x 18 Qt
        // would shrink the whole pixmap to fit, glyph included. Without text the gap is 0 and the
        // glyph stays centred.
        button->setIconSize(QSize(size + gap, size));
    }
    return button;
}

QToolButton *makeBrixalonIconButton(BrixalonIconKind kind, const QString &toolTip, QWidget *parent, std::optional<QColor> color,
                                    int iconSize)
{
    auto *button = new QToolButton(parent);
    button->setProperty("brixStyle", QStringLiteral("icon"));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    // The button has no text, so the tooltip doubles as the name a screen reader speaks.
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    const int minTouch = brixalonTheme().metrics.minTouch;
    button->setFixedSize(minTouch, minTouch);
    button->setIcon(brixalonIcon(kind, iconSize, color.value_or(brixalonTheme().colors.onSurfaceVariant)));
    button->setIconSize(QSize(int(iconSize), int(iconSize)));
    return button;
}
