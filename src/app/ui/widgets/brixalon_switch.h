#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track (primary when on) with a white thumb, 52 x 32 inside a
// 44 px high touch target.
class BrixalonSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit BrixalonSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {56, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A list row of a switch: title and subtitle at the start, the switch at the end; a click
// anywhere on the row flips it.
class BrixalonSwitchRow : public QWidget {
    Q_OBJECT
public:
    BrixalonSwitchRow(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    BrixalonSwitch *toggle() const { return _switch; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    BrixalonSwitch *_switch;
};
