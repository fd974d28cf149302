#pragma once

#include "ui/widgets/brixalon_card.h"

#include <functional>

// A card that acts as one button: a click, Enter or Space runs `onTap`; hover and focus
// draw a light wash and a stronger outline (in the accent, the theme's primary by default); a
// screen reader sees a button. Without `onTap` it is a plain card.
class TappableCard : public BrixalonCard {
    Q_OBJECT
public:
    explicit TappableCard(std::function<void()> onTap, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    void setAccent(const QColor &accent);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<void()> _onTap;
    QColor _accent;
};
