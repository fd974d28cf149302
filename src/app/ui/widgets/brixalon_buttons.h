#pragma once

#include "ui/widgets/brixalon_enterprise_icon.h"

#include <QPushButton>
#include <QToolButton>

#include <optional>

// The button styles of the theme. All are at least 44 x 44 logical pixels (text buttons
// keep their 40 px height inside a 44 px touch target).
enum class BrixalonButtonStyle { filled, outlined, text, chip, fab };

// A push button in `style`, optionally with an icon of the set in front of its text.
QPushButton *makeBrixalonButton(BrixalonButtonStyle style, const QString &text,
                                std::optional<BrixalonIconKind> icon = std::nullopt, QWidget *parent = nullptr);

// A square icon button (44 x 44, rounded 8) with a tooltip; the glyph is drawn in
// `color` (the on-surface-variant colour when not given) at `iconSize`.
QToolButton *makeBrixalonIconButton(BrixalonIconKind kind, const QString &toolTip, QWidget *parent = nullptr,
                                    std::optional<QColor> color = std::nullopt, int iconSize = 22);
