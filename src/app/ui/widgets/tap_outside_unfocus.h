#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// A click inside `scope` that no control takes (empty background, labels, cards) takes
// the keyboard focus from the focused field, which ends its editing. Install one on the
// window that holds the page stack; dialogs drawn over that window are covered too.
class TapOutsideUnfocus : public QObject {
    Q_OBJECT
public:
    explicit TapOutsideUnfocus(QWidget *scope);

    // Whether a click on `target` is taken by a control.
    static bool isControl(const QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _scope;
};
