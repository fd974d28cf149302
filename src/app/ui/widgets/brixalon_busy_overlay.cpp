/*
 * Stacks a spinner over a centred, wrapping message in a modal card that refuses dismissal, so the
 * code that opened it has to end it.
 */
#include "ui/widgets/brixalon_busy_overlay.h"

#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_spinner.h"

#include <QLabel>
#include <QVBoxLayout>

BrixalonBusyOverlay::BrixalonBusyOverlay(QWidget *window, const QString &message) : BrixalonModalOverlay(window)
{
    setDismissible(false);
    card()->setAccessibleName(message);
    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(28, 22, 28, 22);
    column->setSpacing(12);
    column->addWidget(new BrixalonSpinner(32, 3.5, {}, card()), 0, Qt::AlignHCenter);
    auto *label = new QLabel(message, card());
    label->setObjectName(QStringLiteral("busyMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
}

QRect BrixalonBusyOverlay::cardGeometry() const
{
    const int w = std::min(340, width() - 48);
    // The height is a constant 120, of which 44 is the two vertical margins of 22; a longer
    // message does not make the card grow.
    const int h = 76 + 44;
    return {(width() - w) / 2, (height() - h) / 2, w, h};
}
