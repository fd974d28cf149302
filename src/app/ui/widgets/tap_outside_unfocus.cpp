/*
 * Watches mouse presses through an event filter on the whole application and moves the keyboard
 * focus when a press inside the scope lands on no control. eventFilter rules a press out by scope,
 * then by isControl, then by where the focus is now. surfaceOf then picks the widget that receives
 * the focus; without one, the focus is just cleared.
 */
#include "ui/widgets/tap_outside_unfocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>

TapOutsideUnfocus::TapOutsideUnfocus(QWidget *scope) : QObject(scope), _scope(scope) { qApp->installEventFilter(this); }

bool TapOutsideUnfocus::isControl(const QWidget *target)
{
    if (target->focusPolicy() & Qt::ClickFocus)
        return true;
    if (auto *label = qobject_cast<const QLabel *>(target))
        return label->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
    // Starts at the target itself, so a press on an inner part, such as the viewport of an item
    // view, counts as a press on the control around it.
    for (const QWidget *w = target; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QAbstractSlider *>(w)
            || qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QComboBox *>(w)
            || qobject_cast<const QTabBar *>(w) || qobject_cast<const QMenu *>(w) || qobject_cast<const QLineEdit *>(w)
            || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QTextEdit *>(w)
            || qobject_cast<const QPlainTextEdit *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

QWidget *TapOutsideUnfocus::surfaceOf(QWidget *target)
{
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if ((w->focusPolicy() & Qt::ClickFocus) && w->isEnabled())
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

bool TapOutsideUnfocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !_scope || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    // isAncestorOf stays within one window, so presses in a separate top-level window are left
    // alone.
    if (target != _scope && !_scope->isAncestorOf(target))
        return false;
    if (isControl(target))
        return false;
    QWidget *focused = QApplication::focusWidget();
    // The focus stays put when the press is on or inside the focused widget, or when the focus
    // lies outside the scope.
    if (!focused || focused == target || focused->isAncestorOf(target) || !(focused == _scope || _scope->isAncestorOf(focused)))
        return false;
    if (QWidget *surface = surfaceOf(target))
        surface->setFocus(Qt::MouseFocusReason);
    else
        focused->clearFocus();
    // Returning false lets the press go on to its target.
    return false;
}
