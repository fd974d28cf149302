/*
 * Routes pointer and keyboard input to the one stored callback and passes on to BrixalonCard what
 * it does not use. Hover and focus have no flag of their own: their events request a repaint, and
 * paintEvent asks the widget for its current state.
 */
#include "ui/screens/route_tap_card.h"

#include "ui/theme/brixalon_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

RouteTapCard::RouteTapCard(std::function<void()> onTap, QWidget *parent) : BrixalonCard(parent), _onTap(std::move(onTap))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void RouteTapCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Testing the release position lets the user cancel a press by dragging off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
        _onTap();
        return;
    }
    BrixalonCard::mouseReleaseEvent(event);
}

void RouteTapCard::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && _onTap) {
        _onTap();
        return;
    }
    BrixalonCard::keyPressEvent(event);
}

void RouteTapCard::paintEvent(QPaintEvent *event)
{
    // The card is painted first, so the translucent wash and the outline lie on top of it.
    BrixalonCard::paintEvent(event);
    if (!underMouse() && !hasFocus())
        return;
    const auto &t = brixalonTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor wash = t.colors.primary;
    wash.setAlphaF(0.04);
    p.setPen(QPen(hasFocus() ? t.colors.primary : t.colors.outline, hasFocus() ? 1.5 : 1));
    p.setBrush(wash);
    // The inset is half of the 1.5 focus pen: a stroke centred at 0.75 covers 0 to 1.5 and is not
    // cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), t.metrics.radius, t.metrics.radius);
}

void RouteTapCard::enterEvent(QEnterEvent *) { update(); }
void RouteTapCard::leaveEvent(QEvent *) { update(); }
void RouteTapCard::focusInEvent(QFocusEvent *) { update(); }
void RouteTapCard::focusOutEvent(QFocusEvent *) { update(); }
