/*
 * Draws a turning arc whose length swells and shrinks. A timer that runs between the show and hide
 * events advances `_step`, and painting derives both the angle and the length from that one
 * counter.
 */
#include "ui/widgets/brixalon_spinner.h"

#include "ui/theme/brixalon_theme.h"

#include <QPainter>

#include <cmath>

BrixalonSpinner::BrixalonSpinner(int diameter, qreal stroke, QColor color, QWidget *parent)
    : QWidget(parent), _diameter(diameter), _stroke(stroke), _color(color.isValid() ? color : brixalonTheme().colors.primary)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Cargando"));
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // Wrapping at 360 causes no jump: by then the arc has made 5 whole turns (5 degrees a
        // step) and 2 whole length cycles (180 steps each).
        _step = (_step + 1) % 360;
        update();
    });
}

void BrixalonSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Half the pen width lies outside the path, so the box shrinks by that plus 1 px: a 4 px
    // stroke in a 40 px widget leaves a 34 px box.
    const qreal inset = _stroke / 2 + 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The arc turns steadily while its length breathes between 30 and 270 degrees.
    const qreal phase = _step * 3.14159265358979 / 90.0;
    const qreal span = 150 + 120 * std::sin(phase);
    // Subtracting half the span keeps the arc's middle on the steady rotation while both ends
    // move. At step 45 the span is 270 and the start is -225 - 135 = -360.
    const qreal start = -(_step * 5.0) - span / 2;
    // `drawArc` takes sixteenths of a degree.
    p.drawArc(box, int(start * 16), int(span * 16));
}

void BrixalonSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _timer.start();
}

void BrixalonSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}
