/*
 * Centres a column of tile, title, message and optional button, all fixed at construction. The
 * button pointer stays null unless both a label and a callback came in, so users of actionButton()
 * must test it.
 */
#include "ui/widgets/app_empty_state.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AppEmptyState::AppEmptyState(BrixalonEnterpriseIcon *icon, const QString &title, const QString &message,
                             std::optional<QString> actionLabel, std::function<void()> onAction, QWidget *parent)
    : QWidget(parent)
{
    const auto &theme = brixalonTheme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto *centre = new QHBoxLayout;
    auto *panel = new QWidget(this);
    panel->setMaximumWidth(420);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    // The 100 to 1 stretch gives the panel nearly all the width until its maximum stops it. In 300
    // px it gets about 294; in 1000 px it stops at 420 and each side takes 290.
    centre->addWidget(panel, 100);
    centre->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);

    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    // With zero spacing the gaps come from the explicit calls alone: 16 px under the tile, 8 under
    // the title and 16 above the button.
    column->setSpacing(0);
    column->addWidget(new BrixalonIconTile(icon, 58, theme.colors.surfaceContainerHighest, theme.colors.outlineVariant, panel), 0,
                      Qt::AlignHCenter);
    column->addSpacing(16);
    auto *titleLabel = new QLabel(title, panel);
    titleLabel->setObjectName(QStringLiteral("emptyTitle"));
    titleLabel->setFont(theme.fontFor(theme.text.titleMedium));
    titleLabel->setAlignment(Qt::AlignCenter);
    // Wrapping lets a long title grow downwards instead of forcing the panel wider.
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addSpacing(8);
    auto *messageLabel = new QLabel(message, panel);
    messageLabel->setObjectName(QStringLiteral("emptyMessage"));
    messageLabel->setFont(theme.fontFor(theme.text.bodyMedium));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    setTextTone(messageLabel, TextTone::muted);
    column->addWidget(messageLabel);

    // Calling an empty std::function throws, so a label without a callback makes no button. An
    // empty label string still counts as given, since the test is on the optional.
    if (actionLabel && onAction) {
        column->addSpacing(16);
        _action = makeBrixalonButton(BrixalonButtonStyle::filled, *actionLabel, BrixalonIconKind::sync, panel);
        // The sync glyph at 24 px (the button's icon carries the gap to the label).
        _action->setIconSize(QSize(24 + 8, 24));
        // The last 8 pairs with the 8 in the icon size above, 32 px wide in all; change them
        // together.
        _action->setIcon(brixalonIcon(BrixalonIconKind::sync, 24, theme.colors.onPrimary, 8));
        // The callback is moved into the connection, so onAction must not be used after this line.
        connect(_action, &QPushButton::clicked, this, [action = std::move(onAction)] { action(); });
        column->addWidget(_action, 0, Qt::AlignHCenter);
    }
}
