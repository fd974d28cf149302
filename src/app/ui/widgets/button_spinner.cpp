/*
 * Shows progress on a push button by laying a spinner over the place of its icon. The icon is
 * remembered at construction and put back when spinning stops, so it should be set on the button
 * beforehand. The helper and its spinner are children of the button and are destroyed with it.
 */
#include "ui/widgets/button_spinner.h"

#include "ui/widgets/brixalon_spinner.h"

#include <QPixmap>
#include <QPushButton>

ButtonSpinner::ButtonSpinner(QPushButton *button, const QColor &color) : QObject(button), _button(button), _icon(button->icon())
{
    const int diameter = button->iconSize().height();
    _spinner = new BrixalonSpinner(diameter, 2.5, color, button);
    _spinner->setFixedSize(diameter, diameter);
    _spinner->hide();
}

// False while the button itself is not on screen, even after spinning was turned on.
bool ButtonSpinner::isSpinning() const { return _spinner->isVisible(); }

void ButtonSpinner::setSpinning(bool spinning)
{
    _spinner->setVisible(spinning);
    if (!spinning) {
        _button->setIcon(_icon);
        return;
    }
    // An empty icon of the same size keeps the label where it was.
    const QSize slot = _button->iconSize();
    const qreal ratio = _button->devicePixelRatio();
    // Sized in device pixels: an 18 px slot at ratio 2 needs 36 px.
    QPixmap blank(slot * ratio);
    blank.setDevicePixelRatio(ratio);
    blank.fill(Qt::transparent);
    _button->setIcon(QIcon(blank));
    const int content = slot.width() + _button->fontMetrics().horizontalAdvance(_button->text());
    // Finds the left edge of the centred icon and text: a 120 px button with an 18 px icon and 62
    // px of text puts the spinner at x = 20. This is worked out per call, so set the text and size
    // first.
    _spinner->move((_button->width() - content) / 2, (_button->height() - _spinner->height()) / 2);
    _spinner->raise();
}
