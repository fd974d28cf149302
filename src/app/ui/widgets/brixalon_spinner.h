#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate circular progress indicator: a rotating arc of `stroke` px in a circle
// `diameter` px wide. It animates only while shown.
class BrixalonSpinner : public QWidget {
    Q_OBJECT
public:
    explicit BrixalonSpinner(int diameter = 40, qreal stroke = 4, QColor color = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {_diameter, _diameter}; }
    bool isAnimating() const { return _timer.isActive(); }
    void setColor(const QColor &color)
    {
        _color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _diameter;
    qreal _stroke;
    QColor _color;
    int _step = 0;
    QTimer _timer;
};
