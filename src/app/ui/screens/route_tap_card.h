#pragma once

#include "ui/widgets/brixalon_card.h"

#include <functional>

// A card of the route screens that a click, Enter or Space opens; it takes the keyboard focus
// and shows hover and focus.
class RouteTapCard : public BrixalonCard {
    Q_OBJECT
public:
    explicit RouteTapCard(std::function<void()> onTap, QWidget *parent = nullptr);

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
};
