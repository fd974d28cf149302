#pragma once

#include <QColor>
#include <QWidget>

// A white surface with 8 px rounded corners and a 1 px outline-variant border: the
// card look of the application. Lay its content out with a layout as usual.
class BrixalonCard : public QWidget {
    Q_OBJECT
public:
    explicit BrixalonCard(QWidget *parent = nullptr);

    // Rounds only the top corners (bottom sheets) when false.
    void setBottomCornersRounded(bool rounded);
    void setBorderVisible(bool visible);
    void setFillColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _bottomRounded = true;
    bool _border = true;
    QColor _fill;
};

// Paints a rounded rectangle with a soft shadow of `depth` px around `rect` (shared by
// the floating surfaces).
class QPainter;
void paintBrixalonShadow(QPainter &painter, const QRectF &rect, qreal radius, int depth);
