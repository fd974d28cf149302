/*
 * Paints a two-state switch and builds a settings row around it. The checked state lives in the
 * button base class and painting just reads it, so a flip needs no extra bookkeeping. The row
 * holds no state of its own: it forwards clicks on its texts and margins to the switch, whose
 * signals are the ones to connect to.
 */
#include "ui/widgets/brixalon_switch.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

BrixalonSwitch::BrixalonSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void BrixalonSwitch::paintEvent(QPaintEvent *)
{
    const auto &c = brixalonTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track is centred in the taller widget: at 44 px high it starts at y = 8, which leaves
    // room around it for clicks and the focus ring.
    const QRectF track(2, (height() - 28) / 2.0, 48, 28);
    const bool on = isChecked();
    QColor fill = on ? c.primary : c.surfaceContainerHighest;
    QColor border = on ? c.primary : c.outline;
    QColor thumb = on ? c.onPrimary : c.outline;
    if (!isEnabled()) {
        fill.setAlphaF(0.38);
        border.setAlphaF(0.38);
        // An alpha of 97 out of 255 is the same 0.38 used for the fill and border. When on, the
        // thumb takes the opaque surface colour instead, so it stands out from the faded track.
        thumb = on ? c.surface : QColor(c.outline.red(), c.outline.green(), c.outline.blue(), 97);
    }
    p.setPen(QPen(border, 1.5));
    p.setBrush(fill);
    // Inset by half the 1.5 px pen, so the border stays inside the track.
    p.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
    const qreal d = on ? 20 : 14;
    // The thumb's centre lies 14 px, half the track height, from the end it rests at: x = 36 when
    // on, 16 when off.
    const qreal cx = on ? track.right() - 14 : track.left() + 14;
    p.setPen(Qt::NoPen);
    p.setBrush(thumb);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
    if (hasFocus()) {
        QColor ring = c.primary;
        ring.setAlphaF(0.35);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), 16, 16);
    }
}

BrixalonSwitchRow::BrixalonSwitchRow(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), _switch(new BrixalonSwitch(this))
{
    const auto &t = brixalonTheme();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setFont(t.fontFor(t.text.titleSmall));
    titleLabel->setWordWrap(true);
    auto *subtitleLabel = new QLabel(subtitle, this);
    subtitleLabel->setFont(t.fontFor(t.text.bodySmall));
    subtitleLabel->setWordWrap(true);
    setTextTone(subtitleLabel, TextTone::muted);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
    // The switch has no text of its own, so a screen reader gets the row's title and subtitle
    // through it.
    _switch->setAccessibleName(title);
    _switch->setAccessibleDescription(subtitle);
}

// A left click on the switch itself is accepted by the button and does not reach the row, so it
// flips once. Releasing outside the row cancels the click.
void BrixalonSwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _switch->isEnabled())
        _switch->click();
    QWidget::mouseReleaseEvent(event);
}
