#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// A click inside `scope` that no control takes (empty background, labels, cards) takes the
// keyboard focus from the focused field, which ends its editing, and leaves it on the
// nearest surface around the click that takes a click's focus (a page, a dialog), so the
// page's keys (Esc, a barcode reader) keep working. Install one on the window that holds the
// page stack; dialogs drawn over that window are covered too.
class TapOutsideUnfocus : public QObject {
    Q_OBJECT
public:
    explicit TapOutsideUnfocus(QWidget *scope);

    // Whether a click on `target` is taken by a control.
    static bool isControl(const QWidget *target);
    // Where the focus goes after a click on `target` outside every control: the nearest
    // enabled widget around it that takes a click's focus, or null.
    static QWidget *surfaceOf(QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _scope;
};
