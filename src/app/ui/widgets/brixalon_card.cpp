/*
 * Paints the rounded surface of a card, and offers a free function that imitates a soft shadow
 * with stacked translucent rectangles. The card's setters just store a value and ask for a
 * repaint; paintEvent then builds one path and uses it for both fill and border, so their outlines
 * match.
 */
#include "ui/widgets/brixalon_card.h"

#include "ui/theme/brixalon_theme.h"

#include <QPainter>
#include <QPainterPath>

void paintBrixalonShadow(QPainter &painter, const QRectF &rect, qreal radius, int depth)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // Goes from the largest, faintest layer to the smallest, so the overlaps darken towards the
    // edge. With depth 4 the alpha rises from 0.01125 to 0.045, and the outermost layer reaches
    // 3.6 px below but 1 px above, as if lit from above. A depth of 0 draws nothing.
    for (int i = depth; i > 0; --i) {
        const qreal alpha = 0.045 * (1.0 - qreal(i - 1) / depth);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, alpha));
        const QRectF r = rect.adjusted(-i * 0.5, -i * 0.25, i * 0.5, i * 0.9);
        painter.drawRoundedRect(r, radius + i * 0.5, radius + i * 0.5);
    }
    painter.restore();
}

BrixalonCard::BrixalonCard(QWidget *parent) : QWidget(parent), _fill(brixalonTheme().colors.surface)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void BrixalonCard::setBottomCornersRounded(bool rounded)
{
    _bottomRounded = rounded;
    update();
}

void BrixalonCard::setBorderVisible(bool visible)
{
    _border = visible;
    update();
}

void BrixalonCard::setFillColor(const QColor &color)
{
    _fill = color;
    update();
}

void BrixalonCard::paintEvent(QPaintEvent *)
{
    const auto &theme = brixalonTheme();
    const qreal r = theme.metrics.radius;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px border on pixel centres, which keeps it sharp and inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    if (_bottomRounded) {
        path.addRoundedRect(box, r, r);
    } else {
        path.moveTo(box.bottomLeft());
        path.lineTo(box.left(), box.top() + r);
        // Qt counts angles anticlockwise, so a sweep of -90 from 180 runs clockwise from the left
        // side to the top.
        path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
        path.lineTo(box.right() - r, box.top());
        path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
        path.lineTo(box.bottomRight());
        path.closeSubpath();
    }
    p.fillPath(path, _fill);
    if (_border) {
        p.setPen(QPen(theme.colors.outlineVariant, 1));
        p.drawPath(path);
    }
}
