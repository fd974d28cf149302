#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>

class BrixalonSpinner;
class QPushButton;

// Shows a small spinner in place of a push button's icon while `setSpinning(true)`; the
// label keeps its place. Owned by the button.
class ButtonSpinner : public QObject {
    Q_OBJECT
public:
    // `color`: the button's label colour.
    ButtonSpinner(QPushButton *button, const QColor &color);

    void setSpinning(bool spinning);
    bool isSpinning() const;

private:
    QPointer<QPushButton> _button;
    QIcon _icon;
    BrixalonSpinner *_spinner;
};
