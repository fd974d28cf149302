/*
 * Turns a card into a button whose whole behaviour hangs on whether a callback is set. setOnTap
 * switches cursor, focus policy and accessible role together, and the mouse, key and paint
 * handlers test the same callback, so a card without one behaves like its base. Enter, leave and
 * focus events only ask for a repaint; paintEvent reads the hover and focus state afresh.
 */
#include "ui/widgets/tappable_card.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/accessible_role.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TappableCard::TappableCard(std::function<void()> onTap, QWidget *parent)
    : BrixalonCard(parent), _accent(brixalonTheme().colors.primary)
{
    setAttribute(Qt::WA_Hover);
    setOnTap(std::move(onTap));
}

void TappableCard::setOnTap(std::function<void()> onTap)
{
    _onTap = std::move(onTap);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(_onTap ? Qt::StrongFocus : Qt::NoFocus);
    // A screen reader says it can be pressed (its accessible name is its text).
    setAccessibleRole(this, _onTap ? QAccessible::Button : QAccessible::Client);
    update();
}

void TappableCard::setAccent(const QColor &accent)
{
    _accent = accent;
    update();
}

void TappableCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the card cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
        _onTap();
        return;
    }
    BrixalonCard::mouseReleaseEvent(event);
}

void TappableCard::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _onTap) {
        _onTap();
        return;
    }
    BrixalonCard::keyPressEvent(event);
}

void TappableCard::paintEvent(QPaintEvent *event)
{
    // The base card is painted first, so the wash and outline lie over it.
    BrixalonCard::paintEvent(event);
    if (!_onTap || (!underMouse() && !hasFocus()))
        return;
    const auto &t = brixalonTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor wash = _accent;
    wash.setAlphaF(0.04);
    p.setPen(QPen(hasFocus() ? _accent : t.colors.outline, hasFocus() ? 1.5 : 1));
    p.setBrush(wash);
    // The inset is half of the 1.5 px focus pen, which keeps the stroke inside the widget instead
    // of being clipped at its edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), t.metrics.radius, t.metrics.radius);
}

void TappableCard::enterEvent(QEnterEvent *) { update(); }
void TappableCard::leaveEvent(QEvent *) { update(); }
void TappableCard::focusInEvent(QFocusEvent *) { update(); }
void TappableCard::focusOutEvent(QFocusEvent *) { update(); }
