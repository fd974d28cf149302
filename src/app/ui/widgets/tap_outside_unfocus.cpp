#include "ui/widgets/tap_outside_unfocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>

TapOutsideUnfocus::TapOutsideUnfocus(QWidget *scope) : QObject(scope), _scope(scope) { qApp->installEventFilter(this); }

bool TapOutsideUnfocus::isControl(const QWidget *target)
{
    if (target->focusPolicy() & Qt::ClickFocus)
        return true;
    if (auto *label = qobject_cast<const QLabel *>(target))
        return label->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
    for (const QWidget *w = target; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QAbstractSlider *>(w)
            || qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QComboBox *>(w)
            || qobject_cast<const QTabBar *>(w) || qobject_cast<const QMenu *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

bool TapOutsideUnfocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !_scope || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    if (target != _scope && !_scope->isAncestorOf(target))
        return false;
    if (isControl(target))
        return false;
    QWidget *focused = QApplication::focusWidget();
    if (focused && (focused == _scope || _scope->isAncestorOf(focused)))
        focused->clearFocus();
    return false;
}
